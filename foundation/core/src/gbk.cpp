/*
 * Converts between UTF-8 and GBK through iconv and measures UTF-8 text by the bytes it would take
 * in GBK, plus small ASCII-only case, compare and trim helpers. Each converting routine holds a
 * thread_local Converter, so iconv descriptors are never shared between threads, and each resets
 * the shift state before use. ASCII bytes bypass iconv, and validSeqAt decides which UTF-8
 * sequences reach it. Any byte or character that cannot be converted becomes one '?', which is
 * also how the length routines count it.
 */
#include "qelv/core/gbk.h"

#include <cerrno>
#include <stdexcept>

#include <iconv.h>

namespace qelv::text {
namespace {

class Converter
{
public:
    Converter(const char *to, const char *from)
        : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Resets the conversion state on every call, so a failure left by the previous conversion
    // cannot affect the next.
    iconv_t handle() const
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

// Length of the UTF-8 sequence starting with byte c, 0 when c cannot start one.
int utf8SeqLength(unsigned char c)
{
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes from 0xF5 up would start
    // code points above U+10FFFF, so these give 0.
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

// Length of a valid UTF-8 sequence at s[i], 0 when invalid or truncated.
std::size_t validSeqAt(std::string_view s, std::size_t i)
{
    const int n = utf8SeqLength(static_cast<unsigned char>(s[i]));
    if (n == 0 || i + n > s.size())
        return 0;
    for (int k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto b1 = n > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
    // The second-byte limits exclude overlong three- and four-byte forms (E0, F0), UTF-16
    // surrogates (ED A0 and up) and values above U+10FFFF (F4 90 and up).
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 > 0x8F))
        return 0;
    return static_cast<std::size_t>(n);
}

// Converts one valid UTF-8 character to GBK; empty when GBK lacks it.
std::string charToGbk(std::string_view ch)
{
    // Callers pass only validated sequences, so a single byte here is ASCII, which GBK keeps
    // unchanged.
    if (ch.size() == 1)
        return std::string(ch);
    thread_local Converter conv("GBK", "UTF-8");
    iconv_t cd = conv.handle();
    char in[4];
    ch.copy(in, ch.size());
    char out[8];
    char *inp = in;
    size_t inLeft = ch.size();
    char *outp = out;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1))
        return {};
    return std::string(out, sizeof out - outLeft);
}

} // namespace

std::size_t appendFromGbk(std::string &out, std::string_view gbk)
{
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // 0x80 and 0xFF are not GBK lead bytes, so each becomes '?' on its own.
        if (c == 0x80 || c == 0xFF) {
            out.push_back('?');
            ++i;
            continue;
        }
        // A lead byte in the last position ends the loop without output, and the returned count is
        // then one less than gbk.size(), which marks that byte as not consumed.
        if (i + 1 >= gbk.size())
            break; // trailing half character
        // Opened on the first double-byte character: text that is all ASCII never loads the codec.
        thread_local Converter conv("UTF-8", "GBK");
        iconv_t cd = conv.handle();
        char in[2] = {gbk[i], gbk[i + 1]};
        char buf[8];
        char *inp = in;
        size_t inLeft = 2;
        char *outp = buf;
        size_t outLeft = sizeof buf;
        // On a pair GBK cannot map, only the lead byte is skipped, so the second byte is examined
        // again as a possible ASCII or lead byte.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.append(buf, sizeof buf - outLeft);
        i += 2;
    }
    return i;
}

std::string fromGbk(std::string_view gbk)
{
    std::string out;
    // Each two-byte GBK character becomes at most three UTF-8 bytes, hence the half-again reserve.
    out.reserve(gbk.size() * 3 / 2 + 1);
    appendFromGbk(out, gbk);
    return out;
}

namespace {

// Converts a run of valid UTF-8 characters in one pass; a character GBK lacks becomes '?'.
void runToGbk(std::string_view run, std::string &out)
{
    thread_local Converter conv("GBK", "UTF-8");
    iconv_t cd = conv.handle();
    char *in = const_cast<char *>(run.data());
    std::size_t inLeft = run.size();
    char buf[4096];
    while (inLeft > 0) {
        char *outp = buf;
        std::size_t outLeft = sizeof buf;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        // E2BIG only means buf filled up; it has just been flushed, so the loop carries on. Any
        // other failure is a character GBK lacks: it becomes '?', is skipped by its own length
        // (the run holds only valid sequences), and the codec state is reset.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.push_back('?');
            const std::size_t n = validSeqAt(std::string_view(in, inLeft), 0);
            in += n;
            inLeft -= n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

} // namespace

std::string toGbk(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            // ASCII is the same in GBK: copied a run at a time, past the codec.
            std::size_t end = i + 1;
            while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80)
                ++end;
            out.append(utf8.substr(i, end - i));
            i = end;
            continue;
        }
        // Characters outside the basic plane one by one: the codec drops some of them silently.
        const std::size_t first = validSeqAt(utf8, i);
        // Invalid bytes (first == 0) become '?' one byte at a time. Four-byte characters go
        // through charToGbk one at a time and become '?' when it yields nothing.
        if (first == 0 || first == 4) {
            const std::string g = first ? charToGbk(utf8.substr(i, first)) : std::string();
            out += g.empty() ? std::string("?") : g;
            i += first ? first : 1;
            continue;
        }
        // From here up to the next ASCII or invalid byte or wider character, in one call.
        std::size_t end = i;
        // Collects only two- and three-byte sequences, so the run handed to runToGbk is valid and
        // free of ASCII and four-byte characters.
        for (std::size_t n; end < utf8.size() && (n = validSeqAt(utf8, end)) > 1 && n < 4;)
            end += n;
        runToGbk(utf8.substr(i, end - i), out);
        i = end;
    }
    return out;
}

// Counts ASCII and invalid bytes as 1, and every other character as its GBK width, or as 1 for the
// '?' it would become; "a中" gives 1 + 2 = 3.
std::size_t gbkLength(std::string_view utf8)
{
    std::size_t len = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            ++len;
            ++i;
            continue;
        }
        const std::size_t n = validSeqAt(utf8, i);
        if (n == 0) {
            ++len;
            ++i;
            continue;
        }
        const std::string g = charToGbk(utf8.substr(i, n));
        len += g.empty() ? 1 : g.size();
        i += n;
    }
    return len;
}

std::string gbkLeft(std::string_view utf8, std::size_t maxBytes)
{
    std::size_t len = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t n = 1;
        std::size_t w = 1;
        if (c >= 0x80) {
            n = validSeqAt(utf8, i);
            if (n == 0) {
                n = 1;
            } else {
                const std::string g = charToGbk(utf8.substr(i, n));
                w = g.empty() ? 1 : g.size();
            }
        }
        // Stops before the first character that would pass maxBytes, so no character is split:
        // "中文" with maxBytes 3 keeps only "中".
        if (len + w > maxBytes)
            break;
        len += w;
        i += n;
    }
    return std::string(utf8.substr(0, i));
}

std::size_t gbkBytePos(std::string_view utf8, std::size_t charIndex)
{
    std::size_t len = 0;
    std::size_t i = 0;
    std::size_t index = 0;
    // Sums the GBK widths of the first charIndex characters, giving the GBK byte offset where the
    // next one starts; "a中b" with charIndex 2 gives 3.
    while (i < utf8.size() && index < charIndex) {
        std::size_t n = validSeqAt(utf8, i);
        std::size_t w = 1;
        if (n == 0) {
            n = 1;
        } else if (n > 1) {
            const std::string g = charToGbk(utf8.substr(i, n));
            w = g.empty() ? 1 : g.size();
        }
        len += w;
        i += n;
        ++index;
    }
    return len;
}

std::string gbkBytesLeft(std::string_view gbk, std::size_t maxBytes)
{
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        // Works on GBK bytes: 0x81 to 0xFE lead a two-byte character. A lead byte without its
        // partner at the end, or a character that would cross maxBytes, ends the prefix.
        const std::size_t w = (c > 0x80 && c < 0xFF) ? 2 : 1;
        if (i + w > maxBytes || i + w > gbk.size())
            break;
        i += w;
    }
    return std::string(gbk.substr(0, i));
}

std::size_t utf8Length(std::string_view utf8)
{
    std::size_t count = 0;
    for (char ch : utf8) {
        // Any byte that is not a 10xxxxxx continuation byte counts as one character, valid or not.
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

bool isValidUtf8(std::string_view utf8)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t n = validSeqAt(utf8, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

int compareTextAscii(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool sameTextAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && compareTextAscii(a, b) == 0;
}

std::string trimLeft(std::string_view s)
{
    std::size_t i = 0;
    // Every byte up to and including space counts as blank, so tabs, newlines and other control
    // characters are trimmed too.
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
        ++i;
    return std::string(s.substr(i));
}

std::string trimRight(std::string_view s)
{
    std::size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return std::string(s.substr(0, n));
}

std::string trim(std::string_view s)
{
    return trimRight(trimLeft(s));
}

} // namespace qelv::text
