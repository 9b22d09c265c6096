#pragma once

// A bounded reader of rich text (RTF) that turns it into plain UTF-8 text with formatting codes
// (formatcodes.h). It reads character formatting (\b \i \ul \strike \fs \f \cf \plain),
// paragraphs (\par \line \tab \pard \ql \qc \qr \qj \li \ri \fi), the font and colour tables,
// \'xx bytes in the document's code page (936 is GBK) and \uN characters; every other control
// word and destination is passed over. Texts come from outside (data fields), so the reader keeps
// to fixed limits: at most kMaxInput bytes are read, groups nest at most kMaxDepth deep (deeper
// content is dropped) and the output never exceeds kMaxOutput bytes.

#include "qelv/pressa/formatcodes.h"
#include "qelv/pressa/global.h"

#include <string>
#include <string_view>

namespace qelv::pressa {

constexpr std::size_t kRtfMaxInput = 1u << 20;
constexpr std::size_t kRtfMaxOutput = 1u << 20;
constexpr int kRtfMaxDepth = 64;

// Whether the text, after leading blanks, begins with "{\rtf" (letter case ignored).
QELV_PRESSA_EXPORT bool looksLikeRtf(std::string_view text);

// The text with codes; formatting is given relative to the base state.
QELV_PRESSA_EXPORT std::string rtfToCodes(std::string_view rtf, const codes::FormatState &base = {});

} // namespace qelv::pressa
