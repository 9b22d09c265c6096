#pragma once

// Data of a report: the rows a data view reads (DataSource, with an adapter over the database
// layer's query), the named connection a data view is bound to, and typed fields with their
// display formats.

#include "qelv/core/variant.h"
#include "qelv/pressa/component.h"
#include "qelv/pressa/global.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::conduit {
class Query;
}

namespace qelv::pressa {

// Rows read front to back; a report run starts them with First.
class QELV_PRESSA_EXPORT DataSource
{
public:
    virtual ~DataSource();
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // Index of a field by name (ASCII case ignored), -1 when absent.
    virtual int FieldIndex(std::string_view name) const = 0;
    virtual Variant Value(int index) const = 0;
};

// The rows of a query of the database layer (not owned; it must outlive the run).
class QELV_PRESSA_EXPORT QueryDataSource : public DataSource
{
public:
    explicit QueryDataSource(conduit::Query &query);
    void First() override;
    void Next() override;
    bool Eof() const override;
    int FieldIndex(std::string_view name) const override;
    Variant Value(int index) const override;

private:
    conduit::Query &m_query;
};

// A dataset made available to data views under a connection name.
struct TRvDataSetConnection
{
    std::string Name;
    DataSource *DataSet = nullptr; // not owned
};

enum class FieldKind { String, DateTime, Integer, Float, BCD };

class QELV_PRESSA_EXPORT DataField : public Component
{
public:
    using Component::Component;
    std::string FieldName;
    std::string FullName;
    std::string DisplayFormat;

    virtual FieldKind Kind() const = 0;
    // The value as the report shows it: through DisplayFormat, or the kind's default form.
    std::string Display(const Variant &value) const;
};

class QELV_PRESSA_EXPORT TRaveStringField : public DataField
{
public:
    using DataField::DataField;
    FieldKind Kind() const override { return FieldKind::String; }
};

class QELV_PRESSA_EXPORT TRaveDateTimeField : public DataField
{
public:
    using DataField::DataField;
    FieldKind Kind() const override { return FieldKind::DateTime; }
};

class QELV_PRESSA_EXPORT TRaveIntegerField : public DataField
{
public:
    using DataField::DataField;
    FieldKind Kind() const override { return FieldKind::Integer; }
};

class QELV_PRESSA_EXPORT TRaveFloatField : public DataField
{
public:
    using DataField::DataField;
    FieldKind Kind() const override { return FieldKind::Float; }
};

class QELV_PRESSA_EXPORT TRaveBCDField : public DataField
{
public:
    using DataField::DataField;
    FieldKind Kind() const override { return FieldKind::BCD; }
};

// A data object of the project: reads the rows of the dataset its connection names. Its fields
// are its children.
class QELV_PRESSA_EXPORT TRaveDataView : public Component
{
public:
    using Component::Component;
    ~TRaveDataView() override;

    std::string ConnectionName;

    template<class F>
    F *AddField(const std::string &name, const std::string &fieldName)
    {
        auto f = std::make_unique<F>(name);
        f->FieldName = fieldName;
        f->FullName = fieldName;
        F *raw = f.get();
        adopt(std::move(f));
        return raw;
    }
    // A declared field by field name (ASCII case ignored), nullptr when none.
    DataField *FindField(std::string_view fieldName) const;
    const std::vector<std::unique_ptr<DataField>> &Fields() const { return m_fields; }

    // The rows during a run.
    void Bind(DataSource *source) { m_source = source; }
    DataSource *Source() const { return m_source; }
    void First();
    void Next();
    bool Eof() const;
    bool HasField(std::string_view fieldName) const;
    // Raw value of a dataset field of the current row; throws ReportError for an unknown field.
    Variant Value(std::string_view fieldName) const;
    // The value as text: through the declared field's display format when there is one.
    std::string DisplayValue(std::string_view fieldName) const;

private:
    void adopt(std::unique_ptr<DataField> field);
    std::vector<std::unique_ptr<DataField>> m_fields;
    DataSource *m_source = nullptr;
};

} // namespace qelv::pressa
