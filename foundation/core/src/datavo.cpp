/*
 * A named parameter bag. Each entry pairs a name, matched case-insensitively for ASCII, with a
 * type tag and a heap holder that has a raw scalar byte area, a string and a variant. Typed
 * setters build a holder and pass it to setParamByName, which appends a new entry or replaces an
 * existing one. Typed getters look up the name and return a default when it is absent.
 * Pointer-kind entries delete their TObject on replacement, removal or destruction, unless
 * delParameterWithoutFree is used. Dynamic-array pointers are only nulled here.
 */
#include "qelv/core/datavo.h"

#include "qelv/core/gbk.h"

#include <cstring>
#include <stdexcept>

namespace qelv {

namespace {

// memcpy lets the byte area be read as any scalar without alignment or aliasing trouble.
template<typename T>
T readScalar(const unsigned char *bytes)
{
    static_assert(sizeof(T) <= 8);
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}

template<typename T>
void writeScalar(unsigned char *bytes, T v)
{
    static_assert(sizeof(T) <= 8);
    std::memcpy(bytes, &v, sizeof(T));
}

void destroyObject(TObject *obj) noexcept
{
    try {
        delete obj;
    } catch (...) {
        // A failing destructor must not stop the release of the rest of the bag.
    }
}

} // namespace

std::int32_t TParamValue::asInt() const
{
    return readScalar<std::int32_t>(scalar);
}
std::uint32_t TParamValue::asHandle() const
{
    return readScalar<std::uint32_t>(scalar);
}
double TParamValue::asDouble() const
{
    return readScalar<double>(scalar);
}
// Bools use only the first byte of the scalar area.
bool TParamValue::asBool() const
{
    return scalar[0] != 0;
}
void *TParamValue::asPointer() const
{
    return readScalar<void *>(scalar);
}
void TParamValue::setInt(std::int32_t v)
{
    writeScalar(scalar, v);
}
void TParamValue::setHandle(std::uint32_t v)
{
    writeScalar(scalar, v);
}
void TParamValue::setDouble(double v)
{
    writeScalar(scalar, v);
}
void TParamValue::setBool(bool v)
{
    scalar[0] = v ? 1 : 0;
}
void TParamValue::setPointer(void *p)
{
    writeScalar(scalar, p);
}

TDataVO::TDataVO() = default;

// Entries are removed from the back, so each erase shifts nothing, and every owned object is
// freed.
TDataVO::~TDataVO()
{
    while (!m_entries.empty())
        removeAt(m_entries.size() - 1, true);
}

// Linear scan that returns size() as the not-found marker. Names stay unique because
// setParamByName replaces an existing match instead of adding a second one.
std::size_t TDataVO::indexOf(std::string_view name) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (text::sameTextAscii(m_entries[i]->name, name))
            return i;
    }
    return m_entries.size();
}

void TDataVO::FreeValuePointer(TParamRec *entry, bool freeObject)
{
    if (!entry || !entry->value)
        return;
    // The stored pointer is cleared before the object is deleted, so the holder never keeps the
    // address while the destructor runs.
    if (freeObject && entry->kind == prPointer) {
        auto *obj = static_cast<TObject *>(entry->value->asPointer());
        entry->value->setPointer(nullptr);
        destroyObject(obj);
    } else if (freeObject && entry->kind == prDyArray) {
        // Dynamic-array values are only nulled; the memory they point to is not released here.
        entry->value->setPointer(nullptr);
    }
    entry->value.reset();
}

void TDataVO::removeAt(std::size_t i, bool freeObject)
{
    // The record is moved out and erased before its value is released, so anything the destructor
    // does to this bag sees the entry already gone.
    std::unique_ptr<TParamRec> rec = std::move(m_entries[i]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    // Only pointer and array kinds are released; other kinds just drop their holder.
    FreeValuePointer(rec.get(), freeObject && (rec->kind == prPointer || rec->kind == prDyArray));
}

void TDataVO::setParamByName(std::string_view name, TParamType kind,
                             std::unique_ptr<TParamValue> holder)
{
    // A missing holder is replaced by an empty one, so every stored entry has a value.
    if (!holder)
        holder = std::make_unique<TParamValue>();
    const std::size_t i = indexOf(name);
    if (i == m_entries.size()) {
        auto rec = std::make_unique<TParamRec>();
        // Stored names are cut to kMaxNameBytes by gbkLeft.
        rec->name = text::gbkLeft(name, kMaxNameBytes);
        rec->kind = kind;
        rec->value = std::move(holder);
        m_entries.push_back(std::move(rec));
        return;
    }
    TParamRec *rec = m_entries[i].get();
    bool freeOld = false;
    // Re-storing the same pointer under the same kind keeps the object alive. Any other
    // replacement of a pointer or array entry frees it, for example storing an int over an object
    // entry deletes the object.
    if (rec->kind == prPointer || rec->kind == prDyArray) {
        const bool sameValue = kind == rec->kind && rec->value &&
                               holder->asPointer() == rec->value->asPointer();
        freeOld = !sameValue;
    }
    FreeValuePointer(rec, freeOld);
    rec->kind = kind;
    rec->value = std::move(holder);
}

void TDataVO::setStringParameter(std::string_view name, std::string_view value)
{
    auto h = std::make_unique<TParamValue>();
    h->text = std::string(value);
    setParamByName(name, prString, std::move(h));
}

void TDataVO::setIntParameter(std::string_view name, std::int32_t value)
{
    auto h = std::make_unique<TParamValue>();
    h->setInt(value);
    setParamByName(name, prInt, std::move(h));
}

void TDataVO::setDoubleParameter(std::string_view name, double value)
{
    auto h = std::make_unique<TParamValue>();
    h->setDouble(value);
    setParamByName(name, prDouble, std::move(h));
}

void TDataVO::setBoolParameter(std::string_view name, bool value)
{
    auto h = std::make_unique<TParamValue>();
    h->setBool(value);
    setParamByName(name, prBool, std::move(h));
}

void TDataVO::setDateTimeParameter(std::string_view name, DateTime value)
{
    auto h = std::make_unique<TParamValue>();
    // Dates are stored as their day count in the double slot, in the same layout as double
    // parameters.
    h->setDouble(value.days());
    setParamByName(name, prDatetime, std::move(h));
}

void TDataVO::setHandleParameter(std::string_view name, std::uint32_t value)
{
    auto h = std::make_unique<TParamValue>();
    h->setHandle(value);
    setParamByName(name, prHandle, std::move(h));
}

void TDataVO::setVariantParameter(std::string_view name, const Variant &value)
{
    auto h = std::make_unique<TParamValue>();
    h->variant = value;
    setParamByName(name, prVariant, std::move(h));
}

void TDataVO::setObjectParameter(std::string_view name, TObject *value)
{
    auto h = std::make_unique<TParamValue>();
    h->setPointer(value);
    setParamByName(name, prPointer, std::move(h));
}

void TDataVO::setDyArrayParameter(std::string_view name, void *value)
{
    auto h = std::make_unique<TParamValue>();
    h->setPointer(value);
    setParamByName(name, prDyArray, std::move(h));
}

TParamRec *TDataVO::getParamByName(std::string_view name) const
{
    const std::size_t i = indexOf(name);
    return i == m_entries.size() ? nullptr : m_entries[i].get();
}

std::string TDataVO::getStringParameter(std::string_view name, std::string_view def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? rec->value->text : std::string(def);
}

std::int32_t TDataVO::getIntParameter(std::string_view name, std::int32_t def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? rec->value->asInt() : def;
}

double TDataVO::getDoubleParameter(std::string_view name, double def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? rec->value->asDouble() : def;
}

bool TDataVO::getBoolParameter(std::string_view name, bool def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? rec->value->asBool() : def;
}

DateTime TDataVO::getDateTimeParameter(std::string_view name, DateTime def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? DateTime(rec->value->asDouble()) : def;
}

std::uint32_t TDataVO::getHandleParameter(std::string_view name, std::uint32_t def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? rec->value->asHandle() : def;
}

TObject *TDataVO::getObjectParameter(std::string_view name, TObject *def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? static_cast<TObject *>(rec->value->asPointer()) : def;
}

void *TDataVO::getDyArrayParameter(std::string_view name, void *def) const
{
    const TParamRec *rec = getParamByName(name);
    return rec && rec->value ? rec->value->asPointer() : def;
}

// A missing name gives Variant(0), while an entry without a holder gives an empty Variant.
Variant TDataVO::getVariantParameter(std::string_view name) const
{
    const TParamRec *rec = getParamByName(name);
    if (!rec)
        return Variant(0);
    return rec->value ? rec->value->variant : Variant();
}

void TDataVO::delParameter(std::string_view name)
{
    const std::size_t i = indexOf(name);
    if (i < m_entries.size())
        removeAt(i, true);
}

// Removes the entry without deleting its object, leaving the caller responsible for it.
void TDataVO::delParameterWithoutFree(std::string_view name)
{
    const std::size_t i = indexOf(name);
    if (i < m_entries.size())
        removeAt(i, false);
}

std::int32_t TDataVO::getCount() const
{
    return static_cast<std::int32_t>(m_entries.size());
}

std::string TDataVO::GetParamName(std::int32_t index) const
{
    const TParamRec *rec = GetParameters(index);
    return rec ? rec->name : std::string();
}

// Negative indices throw, while indices past the end return null.
TParamRec *TDataVO::GetParameters(std::int32_t index) const
{
    if (index < 0)
        throw std::out_of_range("TDataVO: negative entry index");
    const auto i = static_cast<std::size_t>(index);
    return i < m_entries.size() ? m_entries[i].get() : nullptr;
}

} // namespace qelv
