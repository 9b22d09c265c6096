/*
 * Holds two fixed name tables of upper-case spellings: one for HTML elements and one for
 * attributes. Their sizes come from kElementNameCount and kAttributeNameCount. Entries are
 * addressed by index, so the written order matters: moving or inserting one shifts the index of
 * every entry after it. Besides tag names, the element table carries entries for things that are
 * not tags, namely text, the document, a doctype, an unknown name and the end of input.
 */
#include "qelv/ambrel/htmltypes.h"

namespace qelv::ambrel {

// Element spellings are stored in upper case. TEXT and DOCUMENT lead the list, the tag names from
// A to VAR follow in alphabetical order, and DOCTYPE, UNKNOWN and EOF close it.
const char *const ElementNames[kElementNameCount] = {
    "TEXT",    "DOCUMENT", "A",        "ABBR",     "ACRONYM", "ADDRESS",    "APPLET",   "AREA",
    "B",       "BASE",     "BASEFONT", "BDO",      "BIG",     "BLOCKQUOTE", "BODY",     "BR",
    "BUTTON",  "CAPTION",  "CENTER",   "CITE",     "CODE",    "COL",        "COLGROUP", "DD",
    "DEL",     "DFN",      "DIR",      "DIV",      "DL",      "DT",         "EM",       "FIELDSET",
    "FONT",    "FORM",     "FRAME",    "FRAMESET", "H1",      "H2",         "H3",       "H4",
    "H5",      "H6",       "HEAD",     "HR",       "HTML",    "I",          "IFRAME",   "ILAYER",
    "IMG",     "INPUT",    "INS",      "ISINDEX",  "KBD",     "LABEL",      "LAYER",    "LEGEND",
    "LI",      "LINK",     "MAP",      "MENU",     "META",    "NOFRAMES",   "NOLAYER",  "NOSCRIPT",
    "OBJECT",  "OL",       "OPTGROUP", "OPTION",   "P",       "PARAM",      "PRE",      "Q",
    "S",       "SAMP",     "SCRIPT",   "SELECT",   "SMALL",   "SPAN",       "STRIKE",   "STRONG",
    "STYLE",   "SUB",      "SUP",      "TABLE",    "TBODY",   "TD",         "TEXTAREA", "TFOOT",
    "TH",      "THEAD",    "TITLE",    "TR",       "TT",      "U",          "UL",       "VAR",
    "DOCTYPE", "UNKNOWN",  "EOF",
};

// Attribute spellings are stored in upper case and closed by UNKNOWN. The order is not strictly
// alphabetical (ACCEPTCHARSET precedes ACCEPT, LINK precedes LEFTMARGIN, ADONL sits between PROMPT
// and REL), so nothing may assume the array is sorted. HTTP-EQUIV keeps its hyphen.
const char *const AttributeNames[kAttributeNameCount] = {
    "ABBR",        "ACCEPTCHARSET", "ACCEPT",      "ACCESSKEY",  "ACTION",      "ALIGN",
    "ALT",         "ARCHIVE",       "AXIS",        "BACKGROUND", "BGCOLOR",     "BORDER",
    "CELLPADDING", "CHAR",          "CHAROFF",     "CHARSET",    "CHECKED",     "CITE",
    "CLASS",       "CLASSID",       "CLEAR",       "CODE",       "CODEBASE",    "CODETYPE",
    "COLOR",       "COLS",          "COLSPAN",     "COMPACT",    "CONTENT",     "COORDS",
    "DATA",        "DATETIME",      "DECLARE",     "DEFER",      "DIR",         "DISABLED",
    "ENCTYPE",     "FACE",          "FOR",         "FRAME",      "FRAMEBORDER", "HEADERS",
    "HEIGHT",      "HREF",          "HREFLANG",    "HSPACE",     "HTTP-EQUIV",  "ID",
    "ISMAP",       "LABEL",         "LANG",        "LANGUAGE",   "LINK",        "LEFTMARGIN",
    "LONGDESC",    "MARGINHEIGHT",  "MARGINWIDTH", "MAXLENGTH",  "MEDIA",       "METHOD",
    "MULTIPLE",    "NAME",          "NOHREF",      "NORESIZE",   "NOSHADE",     "NOWRAP",
    "OBJECT",      "ONBLUR",        "ONCHANGE",    "ONCLICK",    "ONDBLCLICK",  "ONFOCUS",
    "ONKEYDOWN",   "ONKEYPRESS",    "ONKEYUP",     "ONLOAD",     "ONMOUSEDOWN", "ONMOUSEMOVE",
    "ONMOUSEOUT",  "ONMOUSEOVER",   "ONMOUSEUP",   "ONRESET",    "ONSELECT",    "ONSUBMIT",
    "ONUNLOAD",    "PROFILE",       "PROMPT",      "ADONL",      "REL",         "REV",
    "ROWS",        "ROWSPAN",       "RULES",       "SCHEME",     "SCOPE",       "SCROLLING",
    "SELECTED",    "SHAPE",         "SIZE",        "SPAN",       "SRC",         "STANDBY",
    "START",       "STYLE",         "SUMMARY",     "TABINDEX",   "TARGET",      "TEXT",
    "TITLE",       "TOPMARGIN",     "TYPE",        "USEMAP",     "VALIGN",      "VALUE",
    "VALUETYPE",   "VERSION",       "VLINK",       "VSPACE",     "WIDTH",       "UNKNOWN",
};

} // namespace qelv::ambrel
