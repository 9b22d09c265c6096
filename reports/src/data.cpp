/*
 * Holds the report data layer: components link into a tree by non-owning parent/child pointers, a
 * data source wraps a query cursor, and a data view owns its declared fields and forwards cursor
 * moves and reads to its source. Reads by name throw when the source or column is missing, and
 * give an empty value past the end. Display text uses the matching declared field's format when
 * there is one.
 */
#include "qelv/pressa/data.h"

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/core/numfmt.h"
#include "qelv/pressa/error.h"

#include <algorithm>
#include <cmath>

namespace qelv::pressa {

// ---- Component ----

Component::Component(std::string name)
    : Name(std::move(name))
{}

Component::~Component()
{
    // Children are only unlinked, not destroyed; clearing their pointer directly keeps this loop
    // from changing m_children while it walks it.
    for (Component *c : m_children)
        c->m_parent = nullptr;
    SetParent(nullptr);
}

void Component::SetParent(Component *parent)
{
    // Makes a repeated call a no-op, so a component is never listed twice under one parent.
    if (m_parent == parent)
        return;
    if (m_parent) {
        auto &siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    m_parent = parent;
    if (parent)
        parent->m_children.push_back(this);
}

void Component::BeforeReport(ReportRun &) {}

void Component::AfterReport(ReportRun &) {}

// ---- data sources ----

DataSource::~DataSource() = default;

QueryDataSource::QueryDataSource(conduit::Query &query)
    : m_query(query)
{}

void QueryDataSource::First()
{
    m_query.first();
}

void QueryDataSource::Next()
{
    m_query.next();
}

bool QueryDataSource::Eof() const
{
    return m_query.eof();
}

int QueryDataSource::FieldIndex(std::string_view name) const
{
    return m_query.fieldIndex(name);
}

Variant QueryDataSource::Value(int index) const
{
    return m_query.field(index);
}

// ---- fields ----

std::string DataField::Display(const Variant &value) const
{
    if (value.isNullOrEmpty())
        return {};
    const std::string &fmt = DisplayFormat;
    switch (Kind()) {
    case FieldKind::String: return value.toString();
    case FieldKind::DateTime: {
        const DateTime t = value.toDateTime();
        if (!fmt.empty())
            return t.format(fmt);
        // Time is shown only when the day fraction exceeds 1e-9: 45000.5 gives a date with time,
        // 45000.0 the date alone.
        const double frac = t.days() - std::floor(t.days());
        return t.format(frac > 1e-9 ? "yyyy-mm-dd hh:nn:ss" : "yyyy-mm-dd");
    }
    case FieldKind::Integer:
        if (fmt.empty())
            return std::to_string(value.toInt());
        return num::formatFloat(fmt, static_cast<double>(value.toInt()));
    case FieldKind::Float:
        if (fmt.empty())
            return num::floatToStr(value.toDouble());
        return num::formatFloat(fmt, value.toDouble());
    case FieldKind::BCD:
        if (fmt.empty())
            return value.toCurrency().toString();
        return num::formatFloat(fmt, value.toCurrency());
    }
    return value.toString();
}

// ---- data view ----

TRaveDataView::~TRaveDataView()
{
    // The fields are children of the view: let them go before the view's own bookkeeping.
    m_fields.clear();
}

void TRaveDataView::adopt(std::unique_ptr<DataField> field)
{
    // m_fields owns the field; the parent link only lists it among the view's children.
    field->Owner = this;
    field->SetParent(this);
    m_fields.push_back(std::move(field));
}

DataField *TRaveDataView::FindField(std::string_view fieldName) const
{
    // ASCII case-insensitive; with duplicate names the first adopted field wins.
    for (const auto &f : m_fields)
        if (text::sameTextAscii(f->FieldName, fieldName))
            return f.get();
    return nullptr;
}

void TRaveDataView::First()
{
    if (m_source)
        m_source->First();
}

void TRaveDataView::Next()
{
    if (m_source)
        m_source->Next();
}

bool TRaveDataView::Eof() const
{
    // No source counts as the end, so a loop over the view runs zero times.
    return !m_source || m_source->Eof();
}

bool TRaveDataView::HasField(std::string_view fieldName) const
{
    return FindField(fieldName) || (m_source && m_source->FieldIndex(fieldName) >= 0);
}

Variant TRaveDataView::Value(std::string_view fieldName) const
{
    if (!m_source)
        throw ReportError("Data view [" + Name + "] has no dataset.");
    const int i = m_source->FieldIndex(fieldName);
    if (i < 0)
        throw ReportError("Field [" + std::string(fieldName) + "] not found in data view [" + Name +
                          "].");
    // The column is still checked first; past the end an empty value is returned, which Display
    // shows as empty text.
    if (m_source->Eof())
        return Variant();
    return m_source->Value(i);
}

std::string TRaveDataView::DisplayValue(std::string_view fieldName) const
{
    const Variant v = Value(fieldName);
    if (const DataField *f = FindField(fieldName))
        return f->Display(v);
    return v.toString();
}

} // namespace qelv::pressa
