#pragma once

// Byte-level HTML tokenizer: turns a byte stream into one flat array of elements, each with its
// typed attributes, in document order. No document tree is built and no code page is converted.
//
// Reading rules the callers rely on: a carriage return or line feed is never delivered and the
// spaces after it are dropped, so the text on both sides of a line break joins; a tag's
// attribute text is cut at 1024 bytes; comments and script bodies make no text.

#include "qelv/ambrel/global.h"
#include "qelv/ambrel/htmltypes.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelv::ambrel {

struct AMBREL_EXPORT THTMLAttribute
{
    TElementAttributeID ID = eaUnknown;
    // Selects the value: StrValue for atString, IntValue for atNumber, atPercent and atColor,
    // AlignValue for atAlign.
    TAttributeType AttrType = atString;
    std::string StrValue;
    // Colours are 0x00BBGGRR; a size that began with "+" is -(100000 + n).
    std::int32_t IntValue = 0;
    TAttrAlign AlignValue = aaLeft;
};

struct AMBREL_EXPORT THTMLElement
{
    THTMLElementID ID = heTEXT;
    std::vector<THTMLAttribute> Attributes; // in the order they were read
};

using THTMLElementArray = std::vector<THTMLElement>;

// A file that cannot be opened for reading.
class AMBREL_EXPORT EFOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One entity and the byte it stands for.
struct TCTableEntry
{
    const char *Text;
    std::uint8_t Value;
};
constexpr int kEntityCount = 100;
// "&nbsp;" (a plain space), "&quot;", "&amp;", "&lt;", "&gt;", then the Latin-1 entities for the
// bytes 161 to 255 in ascending order.
AMBREL_EXPORT extern const TCTableEntry EntityTable[kEntityCount];

// 16-bit name hash: for each byte, rotate left by 5 within 16 bits, then XOR the byte into the
// low 8 bits; 0 for an empty name.
AMBREL_EXPORT std::uint16_t NameHash(const std::string &name);

// Colour text to 0x00BBGGRR: one of the sixteen HTML colour names (any case), or a hexadecimal
// number with an optional leading "#" whose low byte becomes blue, the next green, the third
// red; anything unreadable (and all bits set) gives 0.
AMBREL_EXPORT std::int32_t HTMLColorValue(const std::string &text);

// Replaces the entities of the entity table in table order, each over the whole text, left to
// right without overlap; a later entity sees the result of the earlier ones ("&amp;lt;" ends as
// "<"). Numeric references and entities without their ";" stay.
AMBREL_EXPORT void DecodeHTMLText(std::string &text);

class AMBREL_EXPORT THTMLParser
{
public:
    // Binds the caller's array: loading appends to it, Clear and the destructor empty it.
    explicit THTMLParser(THTMLElementArray &elements);
    ~THTMLParser();
    THTMLParser(const THTMLParser &) = delete;
    THTMLParser &operator=(const THTMLParser &) = delete;

    // Throws EFOpenError when the file cannot be opened.
    void LoadFromFile(const std::string &fileName);
    // Tokenizes the whole stream into the bound array, which ends with heEOF. A failure while
    // reading stops the loading: "HTML Error on line #" and the count of carriage returns read
    // so far goes to OnError, and the elements read so far stay. The element count is kept
    // between loads, so a second load appends.
    void LoadFromStream(std::istream &stream);

    // The first atString attribute of the element with that identifier; Value is emptied and
    // the result false when there is none.
    bool GetStrAttribute(const THTMLElement &element, TElementAttributeID attr,
                         std::string &value) const;
    // The first attribute with that identifier, of any type; nullptr when there is none.
    const THTMLAttribute *GetAttribute(const THTMLElement &element, TElementAttributeID attr) const;
    // Empties every attribute list, then the bound array.
    void Clear();

    // Identifier of a name, compared in upper case (ASCII letters only) and not trimmed;
    // heUNKNOWN / eaUnknown when the table lacks it.
    THTMLElementID GetElementID(const std::string &name) const;
    TElementAttributeID GetAttributeID(const std::string &name) const;

    // Receives the text of a tokenizing failure; by default the system's notifier shows it.
    std::function<void(const std::string &message)> OnError;

    std::int64_t LineCount() const { return m_line; }
    std::size_t ElementCount() const { return m_count; }

protected:
    std::size_t NewElement(THTMLElementID id);
    bool ReadStream();
    bool GetNextChar(char &ch);
    bool GetNextTag();
    void DoComment(char &ch);
    void DoScript();
    void ScanAttributes(std::size_t index, std::string text);
    void AddAttribute(std::size_t index, TElementAttributeID id, std::string value);

private:
    void CreateHash();

    std::uint16_t m_elementHash[kElementNameCount];
    std::uint16_t m_attributeHash[kAttributeNameCount];
    std::istream *m_stream = nullptr;
    std::vector<char> m_buffer;
    std::int32_t m_bufPos = 0;
    std::int32_t m_bufLen = 0;
    std::size_t m_count = 0;
    THTMLElementArray &m_elements;
    std::int64_t m_line = 0;
};

} // namespace qelv::ambrel
