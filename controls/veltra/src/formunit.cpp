/*
 * Adapts a form to the screen width, measured against an 800-pixel base. SetScreenScale reports a
 * percentage, resizes the form, and recursively scales hand-placed children and the fonts they set
 * themselves. At 640 or 1024 pixels it then adjusts the fonts of the form's direct children again.
 * ClearCtrolBuf empties line edits and resets combo boxes.
 */
#include "qelv/veltra/formunit.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace qelv::veltra {

namespace {

int mulDiv(int value, int m, int d)
{
    // Multiplies in 64 bits before dividing, so large products do not overflow; the result
    // truncates.
    return static_cast<int>(static_cast<long long>(value) * m / d);
}

// Font size in points, or in pixels for a font given in pixels.
int fontSize(const QFont &f)
{
    return f.pointSize() > 0 ? f.pointSize() : f.pixelSize();
}

void setFontSize(QWidget *w, int size)
{
    QFont f = w->font();
    if (size < 1)
        size = 1;
    if (f.pointSize() > 0)
        f.setPointSize(size);
    else
        f.setPixelSize(size);
    w->setFont(f);
}

// Positions and sizes of controls placed by hand scale; those under a layout follow it. Fonts
// a control set itself scale too, the others follow their parent's.
void scaleContents(QWidget *parent, int m, int d)
{
    const auto children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        if (w->isWindow())
            continue;
        // Children under a layout keep their geometry, but their fonts and their own children are
        // still scaled.
        if (!parent->layout()) {
            const QRect g = w->geometry();
            w->setGeometry(mulDiv(g.x(), m, d), mulDiv(g.y(), m, d), mulDiv(g.width(), m, d),
                           mulDiv(g.height(), m, d));
        }
        if (w->testAttribute(Qt::WA_SetFont))
            setFontSize(w, mulDiv(fontSize(w->font()), m, d));
        scaleContents(w, m, d);
    }
}

} // namespace

void ClearCtrolBuf(QWidget *form)
{
    if (!form)
        return;
    for (QLineEdit *edit : form->findChildren<QLineEdit *>()) {
        QWidget *owner = edit->parentWidget();
        // Skips the line edits that belong to combo and spin boxes.
        if (qobject_cast<QComboBox *>(owner) || qobject_cast<QAbstractSpinBox *>(owner))
            continue;
        edit->clear();
    }
    for (QComboBox *combo : form->findChildren<QComboBox *>())
        combo->setCurrentIndex(0);
}

void SetScreenScale(QWidget *form, int &scale)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    SetScreenScale(form, scale, screen ? screen->geometry().size() : QSize(800, 600));
}

void SetScreenScale(QWidget *form, int &scale, const QSize &screen)
{
    const int width = screen.width();
    // For example, 1024 gives 128; the scale is set even when there is no form.
    scale = mulDiv(width, 100, 800);
    if (!form)
        return;
    if (width != 800) {
        form->resize(mulDiv(form->width(), width, 800),
                     mulDiv(form->height(), screen.height(), 600));
        scaleContents(form, width, 800);
    }
    if (width != 640 && width != 1024)
        return;
    const auto controls = form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        QWidget *w = *it;
        if (w->isWindow())
            continue;
        const int size = fontSize(w->font());
        // At 640 a size of 9 becomes 9 * 640 / 800 + 4 = 11. At 1024 the factor 1024 / 800 is the
        // integer 1, so 9 becomes 7. Either change comes on top of any scaling done above.
        setFontSize(w, width == 640 ? mulDiv(size, 640, 800) + 4 : size * (1024 / 800) - 2);
    }
}

} // namespace qelv::veltra
