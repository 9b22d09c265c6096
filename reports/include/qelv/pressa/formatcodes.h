#pragma once

// Formatting codes inside report texts. A code is a run of bytes from byte 1 to byte 4; byte 2
// separates two commands inside one code; byte 3 inside a parameter is left out. A command is
// one letter followed by its parameter:
//
//   B I U K    bold, italic, underline, strike-out ("1" on, anything else off)
//   P S        superscript, subscript
//   N          font name            Z  size in points (decimal)     C  colour (decimal $00BBGGRR)
//   H          pitch "D", "F", "V"  R  reset to Arial 12, then r    r  styles, colour, pitch off
//   J          justification digit (0 centre, 1 left, 2 right, 3 block)
//   L F E      left, first-line and right indent in inches (decimal)
//
// Texts are UTF-8, which never contains the bytes 1 to 4 inside a character.

#include "qelv/pressa/fonts.h"
#include "qelv/pressa/global.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qelv::pressa::codes {

constexpr char kStart = '\x01';
constexpr char kSeparator = '\x02';
constexpr char kSkip = '\x03';
constexpr char kEnd = '\x04';

// Justification values.
enum Justify : int { kCenter = 0, kLeft = 1, kRight = 2, kBlock = 3 };

struct Command
{
    char letter = 0;
    std::string param;
    friend bool operator==(const Command &, const Command &) = default;
};

struct FormatState
{
    FontSpec font;
    bool superscript = false;
    bool subscript = false;
    int justify = kLeft;
    double leftIndent = 0.0;  // inches
    double firstIndent = 0.0; // inches, added on the first line of a paragraph
    double rightIndent = 0.0; // inches
    friend bool operator==(const FormatState &, const FormatState &) = default;
};

// Whether the text carries a code (byte 1).
QELV_PRESSA_EXPORT bool contains(std::string_view text);
// Bytes of the text outside codes.
QELV_PRESSA_EXPORT std::size_t plainLength(std::string_view text);
// The text without its codes.
QELV_PRESSA_EXPORT std::string strip(std::string_view text);

// The commands of a text of codes, in order (bytes outside codes are passed over).
QELV_PRESSA_EXPORT std::vector<Command> commands(std::string_view codes);
// One code holding the commands.
QELV_PRESSA_EXPORT std::string make(const std::vector<Command> &commands);

// Applies every command of the codes to the state.
QELV_PRESSA_EXPORT void apply(FormatState &state, std::string_view codes);
// One code that sets every part of the state.
QELV_PRESSA_EXPORT std::string fromState(const FormatState &state);
// The justification the codes of a line set, else the fallback.
QELV_PRESSA_EXPORT int justifyOf(std::string_view line, int fallback);

// Pieces of a coded text: the codes before a run of plain text, and the run.
struct Piece
{
    std::string_view codes;
    std::string_view text;
};
// Takes the next piece from pos; false at the end.
QELV_PRESSA_EXPORT bool nextPiece(std::string_view text, std::size_t &pos, Piece &piece);

// Decimal text of a number for a parameter ("0.25", "12").
QELV_PRESSA_EXPORT std::string number(double value);

} // namespace qelv::pressa::codes
