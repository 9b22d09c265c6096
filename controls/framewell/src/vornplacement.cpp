// Fonts, small value helpers, image lists, screens and window placement.

#include "qelv/framewell/vorncommon.h"
#include "qelv/veltra/imagelist.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOperatingSystemVersion>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace qelv::framewell {

// The translation and rotation happen inside a saved painter state, so they do not leak to the
// caller. The baseline starts at origin and turns angle degrees counter-clockwise.
void TRotatedFont::draw(QPainter &canvas, const QPoint &origin, const QString &text) const
{
    canvas.save();
    canvas.setFont(font);
    canvas.translate(origin);
    canvas.rotate(-angle); // counter-clockwise on the screen
    canvas.drawText(0, 0, text);
    canvas.restore();
}

TRotatedFont RotateFont(const QFont &font, int angle)
{
    QFont rotated(font);
    // The style attributes are copied explicitly, and any weight collapses to plain bold or
    // normal.
    rotated.setWeight(font.bold() ? QFont::Bold : QFont::Normal);
    rotated.setItalic(font.italic());
    rotated.setUnderline(font.underline());
    rotated.setStrikeOut(font.strikeOut());
    // Fixed-pitch fonts get the TypeWriter hint, so a substitute font is also monospaced.
    if (font.fixedPitch()) {
        rotated.setFixedPitch(true);
        rotated.setStyleHint(QFont::TypeWriter);
    }
    return {rotated, angle};
}

bool IsTrueTypeFont(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    // A font counts as TrueType when its data has a glyf table, which holds TrueType outlines.
    return raw.isValid() && !raw.fontTable("glyf").isEmpty();
}

int Min(int a, int b)
{
    return std::min(a, b);
}
int Max(int a, int b)
{
    return std::max(a, b);
}
double MinFloat(double a, double b)
{
    return std::min(a, b);
}
double MaxFloat(double a, double b)
{
    return std::max(a, b);
}
void Swap(int &a, int &b)
{
    std::swap(a, b);
}
void Swap(std::uint16_t &a, std::uint16_t &b)
{
    std::swap(a, b);
}

namespace {

// The image with every pixel of the transparent colour see-through.
QPixmap masked(const QImage &image, QRgb transparent)
{
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Only the RGB part is compared, so the key pixel's alpha is ignored; matching pixels become
    // fully transparent.
    const QRgb key = transparent & 0xFFFFFF;
    for (int y = 0; y < argb.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
    }
    return QPixmap::fromImage(argb);
}

const QScreen *screenOf(const QWidget *w)
{
    // Falls back to the primary screen when there is no widget, or when the widget has no screen.
    if (w)
        if (const QScreen *s = w->screen())
            return s;
    return QGuiApplication::primaryScreen();
}

// Rectangle of a widget in screen coordinates (with its frame when it is a window).
QRect globalRect(const QWidget *w)
{
    if (!w)
        return {};
    // For a window, the frame geometry includes its title bar and frame.
    if (w->isWindow())
        return w->frameGeometry();
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

void centre(const QWidget *control, const QWidget *window, const QRect &area, int &x, int &y)
{
    const QRect target = globalRect(window);
    const QSize size = control ? control->frameGeometry().size() : QSize(0, 0);
    // Example: a target at x 100, width 400, and a control 200 wide give x = 200. Afterwards the
    // control is pulled back inside the area's right and bottom edges, and then kept from going
    // left of or above 0.
    x = target.left() + (target.width() - size.width()) / 2;
    y = target.top() + (target.height() - size.height()) / 2;
    const int right = area.left() + area.width(), bottom = area.top() + area.height();
    if (!area.isEmpty() && x + size.width() > right)
        x = right - size.width();
    if (!area.isEmpty() && y + size.height() > bottom)
        y = bottom - size.height();
    x = std::max(x, 0);
    y = std::max(y, 0);
}

} // namespace

void AddImageToImageList(veltra::TCustomImageList *list, const QImage &bitmap, bool withDisabled,
                         int &index, int &disabledIndex)
{
    // -1 means no image was added.
    index = -1;
    disabledIndex = -1;
    if (!list || bitmap.isNull())
        return;
    // The transparent colour is taken from column 0, row 15, or from the last row for images under
    // 16 pixels high.
    const QRgb transparent = bitmap.pixel(0, std::min(15, bitmap.height() - 1));
    // A square image is added whole, as a single entry.
    if (bitmap.width() == bitmap.height()) {
        list->Add(masked(bitmap, transparent));
        index = list->Count() - 1;
        return;
    }
    const int w = list->Width(), h = list->Height();
    if (withDisabled) {
        // A strip gives two cells: index points to the second cell added and disabledIndex to the
        // first.
        list->Add(masked(bitmap.copy(0, 0, w, h), transparent));
        list->Add(masked(bitmap.copy(w, 0, w, h), transparent));
        index = list->Count() - 1;
        disabledIndex = list->Count() - 2;
        return;
    }
    list->Add(masked(bitmap.copy(0, 0, w, h), transparent));
    index = list->Count() - 1;
}

bool RunningUnder(TVornWindowsVersion version)
{
    return RunningUnder(version, QOperatingSystemVersion::current());
}

bool RunningUnder(TVornWindowsVersion version, const QOperatingSystemVersion &os)
{
    if (os.type() != QOperatingSystemVersion::Windows)
        return false;
    // A negative minor version is treated as 0.
    const int major = os.majorVersion(), minor = std::max(0, os.minorVersion());
    switch (version) {
    // Any major version of 4 or lower counts as NT.
    case TVornWindowsVersion::WinNT: return major <= 4;
    case TVornWindowsVersion::Win2000: return major == 5 && minor == 0;
    case TVornWindowsVersion::WinXP: return major == 5 && minor == 1;
    case TVornWindowsVersion::WinServer2003: return major == 5 && minor == 2;
    case TVornWindowsVersion::Win95:
    case TVornWindowsVersion::Win98:
    case TVornWindowsVersion::WinMe:
        // The 9x family never runs a program of this toolkit.
        return false;
    }
    return false;
}

bool FullColorSupport()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // More than 8 bits per pixel counts as full colour.
    return screen && screen->depth() > 8;
}

QRect GetDesktopClientRect()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect GetActiveWorkArea(const QWidget *control)
{
    return GetMonitorWorkArea(screenOf(control));
}

int GetActiveWorkAreaWidth(const QWidget *control)
{
    return GetActiveWorkArea(control).width();
}

int GetActiveWorkAreaHeight(const QWidget *control)
{
    return GetActiveWorkArea(control).height();
}

QRect GetMonitorWorkArea(const QScreen *monitor)
{
    return monitor ? monitor->availableGeometry() : QRect();
}

QRect GetMonitorBoundsRect(const QScreen *monitor)
{
    return monitor ? monitor->geometry() : QRect();
}

void CenterToWindow(const QWidget *control, const QWidget *window, int &x, int &y)
{
    centre(control, window, GetActiveWorkArea(window), x, y);
}

void CenterToForm(const QWidget *control, const QWidget *form, int &x, int &y)
{
    // The control is centred on the form's top-level window, inside that window screen's work
    // area.
    CenterToWindow(control, form ? form->window() : nullptr, x, y);
}

void CenterToMDIChild(const QWidget *control, const QWidget *mdiChild, int &x, int &y)
{
    // An MDI child is centred within the primary screen's available area, not its own screen's
    // work area.
    centre(control, mdiChild, GetDesktopClientRect(), x, y);
}

} // namespace qelv::framewell
