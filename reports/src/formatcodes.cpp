/*
 * Handles the inline formatting codes embedded in report text. A code opens with kStart, closes
 * with kEnd and holds commands separated by kSeparator, each a letter followed by its parameter.
 * commands parses a code string into letter/parameter pairs, make and fromState build one back,
 * and apply folds commands into a FormatState. That state carries the font, sub/superscript,
 * justification and indents. nextPiece splits mixed text into alternating groups of codes and
 * plain runs, so callers can measure each run in the font in effect.
 */
#include "qelv/pressa/formatcodes.h"

#include "qelv/core/numfmt.h"

#include <charconv>
#include <cmath>

namespace qelv::pressa::codes {

bool contains(std::string_view text)
{
    // True as soon as a start character appears, even one with no matching end.
    return text.find(kStart) != std::string_view::npos;
}

namespace {

// Hands each character outside the codes to visit.
template<typename Visit>
void forEachPlain(std::string_view text, Visit visit)
{
    // Characters from kStart through the next kEnd are skipped; an unterminated code swallows the
    // rest of the text.
    bool inCode = false;
    for (char c : text) {
        if (inCode) {
            if (c == kEnd)
                inCode = false;
        } else if (c == kStart) {
            inCode = true;
        } else {
            visit(c);
        }
    }
}

} // namespace

std::size_t plainLength(std::string_view text)
{
    std::size_t n = 0;
    forEachPlain(text, [&n](char) { ++n; });
    return n;
}

std::string strip(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    forEachPlain(text, [&out](char c) { out += c; });
    return out;
}

// A command letter is the first character after kStart, kSeparator or another kStart inside a
// code. The characters after it, up to the next separator or end, form its parameter, with kSkip
// characters dropped. Text outside codes is ignored, and parameter characters that come before any
// command are discarded.
std::vector<Command> commands(std::string_view codes)
{
    std::vector<Command> out;
    bool inCode = false;
    bool atCommand = false;
    for (char c : codes) {
        if (!inCode) {
            if (c == kStart) {
                inCode = true;
                atCommand = true;
            }
            continue;
        }
        if (c == kEnd) {
            inCode = false;
        } else if (c == kSeparator) {
            atCommand = true;
        } else if (c == kStart) {
            atCommand = true;
        } else if (atCommand) {
            out.push_back(Command{c, {}});
            atCommand = false;
        } else if (c != kSkip && !out.empty()) {
            out.back().param += c;
        }
    }
    return out;
}

// Inverse of commands; an empty list gives an empty string, not an empty code.
std::string make(const std::vector<Command> &commands)
{
    if (commands.empty())
        return {};
    std::string out(1, kStart);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i > 0)
            out += kSeparator;
        out += commands[i].letter;
        out += commands[i].param;
    }
    out += kEnd;
    return out;
}

namespace {

// Only exactly "1" sets a flag; any other parameter, including an empty one, clears it.
bool on(const std::string &param)
{
    return param == "1";
}

// An unparsable parameter keeps the current value.
double decimal(const std::string &param, double fallback)
{
    double v = 0.0;
    return num::tryParseDouble(param, v) ? v : fallback;
}

} // namespace

// Commands apply in order, so later ones win. 'Z' rounds to a whole size and takes its magnitude,
// ignoring non-finite values and ones of 10000 or more; Z-11.6 gives 12. 'R' sets name and size,
// then falls through to 'r'. 'r' clears styles, colour, pitch, rotation and scripts but keeps
// indents and justification. Unknown letters are ignored.
void apply(FormatState &state, std::string_view codes)
{
    for (const Command &c : commands(codes)) {
        FontSpec &f = state.font;
        switch (c.letter) {
        case 'B': f.bold = on(c.param); break;
        case 'I': f.italic = on(c.param); break;
        case 'U': f.underline = on(c.param); break;
        case 'K': f.strikeOut = on(c.param); break;
        case 'P': state.superscript = on(c.param); break;
        case 'S': state.subscript = on(c.param); break;
        case 'N': f.name = c.param; break;
        case 'Z': {
            const double z = decimal(c.param, f.size);
            if (std::isfinite(z) && std::fabs(z) < 10000.0)
                f.size = std::fabs(std::nearbyint(z));
            break;
        }
        case 'C': {
            long long v = 0;
            if (num::tryParseInt(c.param, v))
                f.colour = static_cast<std::uint32_t>(v);
            break;
        }
        case 'H':
            // 'F' gives pitch 2, 'V' gives 1, and anything else, including an empty parameter,
            // gives 0.
            f.pitch = c.param.empty() ? 0 : c.param[0] == 'F' ? 2 : c.param[0] == 'V' ? 1 : 0;
            break;
        case 'R':
            f.name = "Arial";
            f.size = 12.0;
            [[fallthrough]];
        case 'r':
            f.bold = f.underline = f.italic = f.strikeOut = false;
            f.colour = kBlack;
            f.pitch = 0;
            f.rotation = 0;
            state.superscript = state.subscript = false;
            break;
        case 'J':
            if (!c.param.empty() && c.param[0] >= '0' && c.param[0] <= '3')
                state.justify = c.param[0] - '0';
            break;
        case 'L': state.leftIndent = decimal(c.param, state.leftIndent); break;
        case 'F': state.firstIndent = decimal(c.param, state.firstIndent); break;
        case 'E': state.rightIndent = decimal(c.param, state.rightIndent); break;
        default: break;
        }
    }
}

std::string number(double value)
{
    // Non-finite values become "0".
    if (!std::isfinite(value))
        return "0";
    char buf[400];
    // Prints six fixed decimals, then trims trailing zeros and a dangling point: 12.0 gives "12"
    // and 0.25 gives "0.25". -0.0000001 prints as "-0.000000", trims to "-0" and becomes "0". The
    // 400-byte buffer holds the largest finite double in fixed form.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    std::string s(buf, res.ptr);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    return s;
}

// Writes the whole state as one code, so applying it to any state restores every field listed
// here. Pitch 0 is written as "D", which apply reads back as 0.
std::string fromState(const FormatState &state)
{
    const FontSpec &f = state.font;
    const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    return make({{'N', f.name},
                 {'Z', number(f.size)},
                 {'B', flag(f.bold)},
                 {'I', flag(f.italic)},
                 {'U', flag(f.underline)},
                 {'K', flag(f.strikeOut)},
                 {'P', flag(state.superscript)},
                 {'S', flag(state.subscript)},
                 {'C', std::to_string(f.colour)},
                 {'H', f.pitch == 2   ? "F"
                       : f.pitch == 1 ? "V"
                                      : "D"},
                 {'J', std::to_string(state.justify)},
                 {'L', number(state.leftIndent)},
                 {'F', number(state.firstIndent)},
                 {'E', number(state.rightIndent)}});
}

// The last valid 'J' in the line wins; digits outside 0-3 are ignored and leave the fallback.
int justifyOf(std::string_view line, int fallback)
{
    int j = fallback;
    for (const Command &c : commands(line))
        if (c.letter == 'J' && !c.param.empty() && c.param[0] >= '0' && c.param[0] <= '3')
            j = c.param[0] - '0';
    return j;
}

// Moves pos past a group of consecutive codes, then past plain text up to the next kStart. Either
// part can be empty; text starting with plain characters gives empty codes. An unterminated code
// runs to the end of the text. Returns false only when pos is already at the end.
bool nextPiece(std::string_view text, std::size_t &pos, Piece &piece)
{
    if (pos >= text.size())
        return false;
    const std::size_t codesStart = pos;
    while (pos < text.size() && text[pos] == kStart) {
        const std::size_t end = text.find(kEnd, pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    piece.codes = text.substr(codesStart, pos - codesStart);
    const std::size_t runStart = pos;
    const std::size_t next = text.find(kStart, pos);
    pos = next == std::string_view::npos ? text.size() : next;
    piece.text = text.substr(runStart, pos - runStart);
    return true;
}

} // namespace qelv::pressa::codes
