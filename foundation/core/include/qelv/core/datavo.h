#pragma once

// TDataVO: the named, typed property bag handed around the whole system. Entries keep their
// insertion order; names compare without regard to ASCII letter case only (every other byte,
// both bytes of a GBK character included, must match). Objects stored with setObjectParameter
// belong to the bag; arrays stored with setDyArrayParameter are only borrowed.

#include "qelv/core/datetime.h"
#include "qelv/core/global.h"
#include "qelv/core/object.h"
#include "qelv/core/variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelv {

enum TParamType : std::uint8_t {
    prString = 0,
    prInt = 1,
    prDouble = 2,
    prBool = 3,
    prDatetime = 4,
    prHandle = 5,
    prVariant = 6,
    prPointer = 7, // an object owned by the bag
    prDyArray = 8, // a pointer the bag only borrows
};

// One value holder: the text, the variant and an 8-byte scalar part shared by the other kinds.
// The scalar getters read the part of their own kind whatever kind was stored: the integer and
// handle readings share the same 32 bits, the object and array readings the same pointer, the
// double and date-time readings the same 8 bytes.
struct QELV_CORE_EXPORT TParamValue
{
    std::string text;
    Variant variant;
    alignas(8) unsigned char scalar[8] = {};

    std::int32_t asInt() const;
    std::uint32_t asHandle() const;
    double asDouble() const;
    bool asBool() const;
    void *asPointer() const;

    void setInt(std::int32_t v);
    void setHandle(std::uint32_t v);
    void setDouble(double v);
    void setBool(bool v);
    void setPointer(void *p);
};

struct QELV_CORE_EXPORT TParamRec
{
    std::string name; // at most 255 bytes in its GBK form
    TParamType kind = prString;
    std::unique_ptr<TParamValue> value;
};

class QELV_CORE_EXPORT TDataVO : public TObject
{
public:
    static constexpr std::size_t kMaxNameBytes = 255;

    TDataVO();
    // Releases the entries from the last to the first, destroying owned objects.
    ~TDataVO() override;

    void setStringParameter(std::string_view name, std::string_view value);
    void setIntParameter(std::string_view name, std::int32_t value);
    void setDoubleParameter(std::string_view name, double value);
    void setBoolParameter(std::string_view name, bool value);
    void setDateTimeParameter(std::string_view name, DateTime value);
    void setHandleParameter(std::string_view name, std::uint32_t value);
    void setVariantParameter(std::string_view name, const Variant &value);
    // The bag takes the object. Storing the object already held under this name keeps it; any
    // other value stored over it destroys it. An object must not be stored under two names.
    void setObjectParameter(std::string_view name, TObject *value);
    void setDyArrayParameter(std::string_view name, void *value);
    // Inserts or replaces an entry; the bag takes the holder (a null holder counts as an empty
    // one).
    void setParamByName(std::string_view name, TParamType kind, std::unique_ptr<TParamValue> holder);

    std::string getStringParameter(std::string_view name, std::string_view def) const;
    std::int32_t getIntParameter(std::string_view name, std::int32_t def) const;
    double getDoubleParameter(std::string_view name, double def) const;
    bool getBoolParameter(std::string_view name, bool def) const;
    DateTime getDateTimeParameter(std::string_view name, DateTime def) const;
    std::uint32_t getHandleParameter(std::string_view name, std::uint32_t def) const;
    // Ownership stays with the bag.
    TObject *getObjectParameter(std::string_view name, TObject *def) const;
    void *getDyArrayParameter(std::string_view name, void *def) const;
    // A copy of the entry's variant; a variant holding 0 when the name is missing.
    Variant getVariantParameter(std::string_view name) const;
    TParamRec *getParamByName(std::string_view name) const;

    // The object of a prPointer entry as T, or null when missing, of another kind (whose bytes
    // are no object) or of another class.
    template<typename T>
    T *getObject(std::string_view name) const
    {
        const TParamRec *rec = getParamByName(name);
        if (!rec || rec->kind != prPointer || !rec->value)
            return nullptr;
        return dynamic_cast<T *>(static_cast<TObject *>(rec->value->asPointer()));
    }

    // Removes the first entry of that name, destroying an owned object; nothing when missing.
    void delParameter(std::string_view name);
    // Removes the entry without destroying its object: the caller takes a prPointer object over.
    void delParameterWithoutFree(std::string_view name);

    std::int32_t getCount() const;
    // Name of the entry at index (insertion order, from 0); "" at or past the count.
    // A negative index throws std::out_of_range.
    std::string GetParamName(std::int32_t index) const;
    TParamRec *GetParameters(std::int32_t index) const;

    // Releases the entry's holder; with freeObject set a prPointer object is destroyed first and
    // a prDyArray pointer cleared.
    static void FreeValuePointer(TParamRec *entry, bool freeObject);

private:
    std::size_t indexOf(std::string_view name) const;
    void removeAt(std::size_t i, bool freeObject);

    std::vector<std::unique_ptr<TParamRec>> m_entries;
};

} // namespace qelv
