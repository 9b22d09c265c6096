/*
 * Hands out zero-filled byte buffers that remember their own size, and edits "name=value;"
 * parameter strings kept in them. VornGetMem puts a 16-byte header holding the size in front of
 * each block and records the payload pointer in a locked set. VornMemSize, VornFreeMem and the
 * buffer readers consult that set first, so a pointer not handed out here reads as size 0 and is
 * never freed. SetBufferParamsValue reads the buffer as text, rewrites one pair, and writes it
 * back only if the result plus a terminating zero still fits.
 */
#include "qelv/core/funcparams.h"

#include "qelv/core/gbk.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace qelv {

namespace {

// Header in front of each payload; 16 bytes keep the payload aligned like malloc's blocks.
struct BufferHeader
{
    std::uint64_t size;
    std::uint64_t reserved;
};
static_assert(sizeof(BufferHeader) == 16);

// Payloads handed out and not yet freed. A pointer is looked up here before anything in front
// of it is read, so foreign pointers and pointers freed already are never dereferenced.
std::mutex liveMutex;
std::unordered_set<const void *> &liveBlocks()
{
    // Allocated once and never deleted, so the set outlives static destructors that may still free
    // blocks.
    static auto *blocks = new std::unordered_set<const void *>;
    return *blocks;
}

// Payload size of a live block; 0 for any other pointer. The header is read while the lock is
// held, so a free on another thread cannot release the block in between.
std::size_t liveSize(const void *p)
{
    if (!p)
        return 0;
    std::lock_guard lock(liveMutex);
    if (!liveBlocks().contains(p))
        return 0;
    const auto *header = reinterpret_cast<const BufferHeader *>(static_cast<const char *>(p) -
                                                                sizeof(BufferHeader));
    return static_cast<std::size_t>(header->size);
}

struct Item
{
    std::string_view name;
    std::string_view value;
    bool hasEq = false;
};

std::vector<std::string_view> splitItems(std::string_view s)
{
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t k = s.find(';', start);
        if (k == std::string_view::npos) {
            items.push_back(s.substr(start));
            break;
        }
        items.push_back(s.substr(start, k - start));
        start = k + 1;
    }
    return items;
}

Item parseItem(std::string_view item)
{
    Item it;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
        it.value = item;
        return it;
    }
    it.name = item.substr(0, eq);
    it.value = item.substr(eq + 1);
    it.hasEq = true;
    return it;
}

std::string setValue(std::string_view params, std::string_view name, std::string_view value)
{
    const std::string pair = std::string(name) + "=" + std::string(value);
    if (params.empty())
        return pair;
    std::vector<std::string_view> items = splitItems(params);
    // Empty items left by doubled or trailing ';' are dropped, so rewriting an existing name also
    // tidies the string.
    std::erase_if(items, [](std::string_view i) { return i.empty(); });
    std::size_t found = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item it = parseItem(items[i]);
        if (it.hasEq && it.name == name) {
            found = i;
            break;
        }
    }
    // Name not present: the pair is appended after a ';', so "a=1" with c=x gives "a=1;c=x".
    if (found == items.size()) {
        std::string out(params);
        if (out.back() != ';')
            out += ';';
        return out + pair;
    }
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An empty value removes the pair, and any other value replaces it in place: "a=1;b=2"
        // with b=3 gives "a=1;b=3;", and with b empty it gives "a=1;".
        if (i == found) {
            if (!value.empty())
                out += pair + ";";
            continue;
        }
        // Items without "=" are written back as they stood.
        out += std::string(items[i]) + ";";
    }
    return out;
}

} // namespace

bool VornGetMem(char *&p, std::int32_t size)
{
    // A non-positive size succeeds with a null pointer, which the other routines treat as size 0.
    if (size <= 0) {
        p = nullptr;
        return true;
    }
    void *block = std::calloc(1, sizeof(BufferHeader) + static_cast<std::size_t>(size));
    if (!block)
        return false;
    static_cast<BufferHeader *>(block)->size = static_cast<std::uint64_t>(size);
    char *payload = static_cast<char *>(block) + sizeof(BufferHeader);
    try {
        std::lock_guard lock(liveMutex);
        liveBlocks().insert(payload);
    } catch (const std::bad_alloc &) {
        // If the set cannot grow, the block is released, so the failure leaks nothing.
        std::free(block);
        return false;
    }
    p = payload;
    return true;
}

bool VornFreeMem(void *p)
{
    if (!p)
        return true;
    {
        std::lock_guard lock(liveMutex);
        // A pointer missing from the set, whether foreign or already freed, is left alone and
        // still reported as success.
        if (liveBlocks().erase(p) == 0)
            return true;
    }
    std::free(static_cast<char *>(p) - sizeof(BufferHeader));
    return true;
}

std::size_t VornMemSize(const void *p)
{
    return liveSize(p);
}

std::string ReadParamBuffer(const char *buf)
{
    const std::size_t size = VornMemSize(buf);
    if (size == 0)
        return std::string();
    // strnlen stops at the block's size, so a buffer without a terminating zero is read up to its
    // end and no further.
    return std::string(buf, strnlen(buf, size));
}

bool WriteParamBuffer(char *buf, std::string_view text)
{
    const std::size_t size = VornMemSize(buf);
    // The text must leave at least one byte for the terminating zero, so an 8-byte buffer takes at
    // most 7 characters; the rest of the buffer is zero-filled.
    if (size == 0 || text.size() >= size)
        return false;
    std::memcpy(buf, text.data(), text.size());
    std::memset(buf + text.size(), 0, size - text.size());
    return true;
}

bool SetBufferParamsValue(char *buf, std::string_view name, std::string_view value)
{
    if (VornMemSize(buf) == 0)
        return false;
    std::string params = ReadParamBuffer(buf);
    if (!TrySetFuncParamsValue(params, name, value))
        return false;
    return WriteParamBuffer(buf, params);
}

std::string GetFuncParamsValue(std::string_view params, std::string_view name)
{
    for (std::string_view item : splitItems(params)) {
        const Item it = parseItem(item);
        // The first item with this name and a non-empty value wins, so in "a=;a=2" the value of a
        // is "2".
        if (it.hasEq && it.name == name && !it.value.empty())
            return std::string(it.value);
    }
    return std::string();
}

bool SafeParamPair(std::string_view name, std::string_view value)
{
    // The value may contain '=' because an item splits at its first '='; a ';' in either part
    // would start a new item.
    return name.find_first_of(";=") == std::string_view::npos &&
           value.find(';') == std::string_view::npos;
}

std::string SetFuncParamsValue(std::string_view params, std::string_view name,
                               std::string_view value)
{
    if (!SafeParamPair(name, value))
        return std::string(params);
    return setValue(params, name, value);
}

bool TrySetFuncParamsValue(std::string &params, std::string_view name, std::string_view value)
{
    if (!SafeParamPair(name, value))
        return false;
    params = setValue(params, name, value);
    return true;
}

void TFuncConfig::fitFields()
{
    // Each text field is cut to the longest whole-character prefix that fits the given number of
    // GBK bytes; the type and zone fields are also upper-cased in ASCII.
    CODE = text::gbkLeft(CODE, 100);
    COMMENT = text::gbkLeft(COMMENT, 100);
    FUNC_NAME = text::gbkLeft(FUNC_NAME, 100);
    DISPLAY = text::gbkLeft(DISPLAY, 100);
    STYPE = text::upperAscii(text::gbkLeft(STYPE, 10));
    HOTKEY = text::gbkLeft(HOTKEY, 10);
    SHORTCUT = text::gbkLeft(SHORTCUT, 10);
    PTYPE = text::upperAscii(text::gbkLeft(PTYPE, 50));
    OPENEDZONE = text::upperAscii(OPENEDZONE);
    CLOSEDZONE = text::upperAscii(CLOSEDZONE);
}

} // namespace qelv
