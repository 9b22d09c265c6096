/*
 * Measures text for report layout in units that do not depend on any screen or printer. A report
 * font spec is mapped to an installed family and turned into a QFont with hinting and kerning off.
 * That font is measured against a one-pixel image whose resolution is kMeasureDpi. FontMeasurer is
 * a process-wide singleton whose cache maps name, size, bold, italic and pitch to font metrics,
 * with a shortcut for repeated lookups of the same spec. Every width and height is a device-pixel
 * value divided by kMeasureDpi, so results come out in inches.
 */
#include "qelv/pressa/fonts.h"

#include <QFontMetricsF>
#include <QImage>

#include <map>
#include <memory>
#include <tuple>

namespace qelv::pressa {

namespace {

const char *const kCjkFamily = "WenQuanYi Micro Hei";

// One alias: a report font name and the installed family that replaces it.
struct Alias
{
    const char *name;
    const char *family;
};

// Report font names and the installed families that stand for them (metric-compatible where
// such a family exists).
const Alias kAliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"Verdana", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"宋体", kCjkFamily},
    {"新宋体", kCjkFamily},
    {"SimSun", kCjkFamily},
    {"NSimSun", kCjkFamily},
    {"黑体", kCjkFamily},
    {"SimHei", kCjkFamily},
    {"楷体", kCjkFamily},
    {"楷体_GB2312", kCjkFamily},
    {"KaiTi", kCjkFamily},
    {"仿宋", kCjkFamily},
    {"仿宋_GB2312", kCjkFamily},
    {"FangSong", kCjkFamily},
    {"微软雅黑", kCjkFamily},
    {"Microsoft YaHei", kCjkFamily},
};

// Sets the style but no size, so drawing and measuring share one setup. Glyphs missing from the
// mapped family fall back to the CJK family listed second. Without hinting and kerning, widths
// scale linearly with size. Pitch 2 is the value the 'H' code stores for fixed pitch.
QFont baseFont(const FontSpec &face)
{
    QFont f;
    f.setFamilies({FontMeasurer::familyFor(face.name), QString::fromLatin1(kCjkFamily)});
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    f.setWeight(face.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(face.italic);
    f.setUnderline(face.underline);
    f.setStrikeOut(face.strikeOut);
    if (face.pitch == 2)
        f.setFixedPitch(true);
    return f;
}

} // namespace

// Trims the name and compares it case-insensitively with each alias, returning the mapped family.
// A blank name gives the default sans family. An unknown name passes through trimmed, so " arial "
// maps through the Arial alias while "Foo" stays "Foo".
QString FontMeasurer::familyFor(std::string_view name)
{
    const QString n = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    if (n.isEmpty())
        return QStringLiteral("Liberation Sans");
    for (const Alias &a : kAliases)
        if (n.compare(QString::fromUtf8(a.name), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(a.family);
    return n;
}

// Builds a font for drawing at an explicit pixel size, raising any size below 1 to 1.
QFont FontMeasurer::makeFont(const FontSpec &face, int pixelSize)
{
    QFont f = baseFont(face);
    f.setPixelSize(pixelSize < 1 ? 1 : pixelSize);
    return f;
}

// Metrics built once for each distinct cache key.
struct FontMeasurer::Entry
{
    QFontMetricsF metrics;
};

// State behind the singleton: the device fixes the resolution, entries owns the metrics by key,
// and last/lastEntry remember the most recent lookup. Underline and strike-out are not in the key
// and are cleared before measuring, so specs that differ only in them share one entry.
struct FontMeasurer::Cache
{
    QImage device;
    using Key = std::tuple<std::string, double, bool, bool, int>;
    std::map<Key, std::unique_ptr<Entry>> entries;
    FontSpec last;
    Entry *lastEntry = nullptr;
};

FontMeasurer::FontMeasurer()
    : m_cache(new Cache)
{
    // A one-pixel canvas whose logical resolution is the measuring resolution.
    m_cache->device = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Converts dots per inch to dots per metre, since one inch is 0.0254 metres.
    const int dotsPerMeter = qRound(kMeasureDpi / 0.0254);
    m_cache->device.setDotsPerMeterX(dotsPerMeter);
    m_cache->device.setDotsPerMeterY(dotsPerMeter);
}

FontMeasurer &FontMeasurer::instance()
{
    // Created on the first call and never deleted.
    static FontMeasurer *measurer = new FontMeasurer;
    return *measurer;
}

// Checks the last spec used first, which is fast for runs of text in one font, then the map. On a
// miss, the map is emptied once it holds 64 entries, and lastEntry goes with it because it points
// into the map. The size is clamped to 0.01..4000, and the test !(size > 0) also catches NaN. The
// returned reference lives only until a later miss clears the cache.
FontMeasurer::Entry &FontMeasurer::entry(const FontSpec &face)
{
    Cache &c = *m_cache;
    if (c.lastEntry && c.last.name == face.name && c.last.size == face.size &&
        c.last.bold == face.bold && c.last.italic == face.italic && c.last.pitch == face.pitch)
        return *c.lastEntry;
    Cache::Key key{face.name, face.size, face.bold, face.italic, face.pitch};
    auto it = c.entries.find(key);
    if (it == c.entries.end()) {
        // Hostile page streams can name any number of fonts: keep the cache small.
        if (c.entries.size() >= 64) {
            c.entries.clear();
            c.lastEntry = nullptr;
        }
        QFont f = baseFont(face);
        f.setUnderline(false);
        f.setStrikeOut(false);
        double size = face.size;
        if (!(size > 0.0))
            size = 0.01;
        if (size > 4000.0)
            size = 4000.0;
        f.setPointSizeF(size);
        it = c.entries.emplace(key, std::make_unique<Entry>(Entry{QFontMetricsF(f, &c.device)}))
                 .first;
    }
    c.last = face;
    c.lastEntry = it->second.get();
    return *c.lastEntry;
}

double FontMeasurer::textWidth(const FontSpec &face, std::string_view text)
{
    // Empty text returns 0 without touching the cache; other text is read as UTF-8.
    if (text.empty())
        return 0.0;
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return entry(face).metrics.horizontalAdvance(s) / kMeasureDpi;
}

double FontMeasurer::ascent(const FontSpec &face)
{
    return entry(face).metrics.ascent() / kMeasureDpi;
}

double FontMeasurer::descent(const FontSpec &face)
{
    return entry(face).metrics.descent() / kMeasureDpi;
}

double FontMeasurer::lineHeight(const FontSpec &face)
{
    const QFontMetricsF &m = entry(face).metrics;
    // Includes leading, so this is the baseline-to-baseline distance rather than just the glyph
    // extent.
    return (m.ascent() + m.descent() + m.leading()) / kMeasureDpi;
}

} // namespace qelv::pressa
