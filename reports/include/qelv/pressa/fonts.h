#pragma once

// Fonts of the report package: the font description components carry, the mapping of the font
// names reports use onto installed families, and the one measuring service that layout, memo
// line breaking and page-stream replay share, so that all three agree on every width.
//
// Measuring needs a QGuiApplication (Qt's font database), as drawing does.

#include "qelv/pressa/global.h"

#include <QFont>

#include <cstdint>
#include <string>
#include <string_view>

namespace qelv::pressa {

// Colour values are $00BBGGRR.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

struct FontSpec
{
    std::string name = "Arial";
    double size = 10.0; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint32_t colour = kBlack;
    int pitch = 0;    // 0 default, 1 variable, 2 fixed
    int rotation = 0; // degrees, counter-clockwise

    double heightInches() const { return size / 72.0; }
    friend bool operator==(const FontSpec &, const FontSpec &) = default;
};

class QELV_PRESSA_EXPORT FontMeasurer
{
public:
    // Widths are measured on a canvas of this many pixels per inch, unhinted.
    static constexpr double kMeasureDpi = 1248.0;

    // The installed family a report font name stands for ("Arial" is Liberation Sans, "宋体" and
    // the other Chinese faces are WenQuanYi Micro Hei); other names stay as they are.
    static QString familyFor(std::string_view name);
    // A font for drawing, em height in pixels of the target device; Chinese characters missing
    // from the face come from WenQuanYi Micro Hei.
    static QFont makeFont(const FontSpec &face, int pixelSize);

    // The shared instance (GUI thread).
    static FontMeasurer &instance();

    // Width of UTF-8 text in inches.
    double textWidth(const FontSpec &face, std::string_view text);
    double ascent(const FontSpec &face);     // inches
    double descent(const FontSpec &face);    // inches
    double lineHeight(const FontSpec &face); // ascent + descent + leading, inches

private:
    FontMeasurer();
    struct Entry;
    Entry &entry(const FontSpec &face);
    struct Cache;
    Cache *m_cache;
};

} // namespace qelv::pressa
