/*
 * A vertical list of buttons and pictures stacked in an inner strip (m_itemPanel), with an
 * optional title panel above it and a two-button pager along the bottom edge. Each add or delete
 * changes the strip's height by the item height plus m_buttonSpace and then calls heightRule.
 * heightRule shows the pager only when the strip does not fit, and otherwise moves the strip back
 * to its unpaged place. Style setters store a value and re-apply every style to all items through
 * RefreshControls. PageDown and PageUp move the strip one item at a time: m_topIndex is the item
 * at the top of the view, and m_scrollOffset is how far the strip has moved up.
 */
#include "qelv/tilebox/vornlistbox.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <cmath>

namespace qelv::tilebox {

namespace gdi = veltra::gdi;
using veltra::toQColor;

namespace {

// Setting the Window role and turning on auto-fill makes Qt paint the widget's background in this
// colour.
void fillWith(QWidget *w, TColor color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, toQColor(color));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// A one-pixel vertical line in a colour.
class Separator : public QWidget
{
public:
    using QWidget::QWidget;
    // Set this before the separator is painted; it fills its whole rectangle.
    TColor color = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        gdi::fillRect(p, rect(), color);
    }
};

// The bitmap holds two images side by side: the left half is used for the normal state and the
// right half for the disabled state. An 18 x 5 bitmap gives two 9 x 5 pixmaps.
QIcon glyphIcon(const QImage &bitmap)
{
    const int w = bitmap.width() / 2;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(bitmap.copy(0, 0, w, bitmap.height())), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(bitmap.copy(w, 0, w, bitmap.height())), QIcon::Disabled);
    return icon;
}

} // namespace

// Any name other than the two arrow names yields a null image.
QImage PackageBitmap(const QString &name)
{
    const bool up = name == QStringLiteral("VORN_BMP_UP");
    if (!up && name != QStringLiteral("VORN_BMP_DOWN"))
        return QImage();
    // Two 9 x 5 arrows: black for the enabled button, grey for the disabled one.
    QImage img(18, 5, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int image = 0; image < 2; ++image) {
        const QRgb c = image == 0 ? qRgb(0, 0, 0) : qRgb(160, 160, 160);
        for (int row = 0; row < 5; ++row) {
            // Row r covers x from 4 - r to 4 + r. Row 0 is the single tip pixel at x = 4 and row 4
            // spans x = 0 to 8. The up arrow puts the tip at y = 0, and the down arrow flips it to
            // y = 4. Adding 9 * image moves the grey copy into the right half.
            const int y = up ? row : 4 - row;
            for (int x = 4 - row; x <= 4 + row; ++x)
                img.setPixel(9 * image + x, y, c);
        }
    }
    return img;
}

TVornListBox::TVornListBox(QWidget *parent)
    : QWidget(parent)
    , m_itemPanel(new QWidget(this))
    , m_upBitmap(PackageBitmap(QStringLiteral("VORN_BMP_UP")))
    , m_downBitmap(PackageBitmap(QStringLiteral("VORN_BMP_DOWN")))
{
    fillWith(this, m_color);
    fillWith(m_itemPanel, m_color);
    // The strip starts with zero height and grows as items are appended.
    m_itemPanel->setGeometry(m_firstButtonLeft, m_firstButtonTop, width() - m_firstButtonLeft, 0);
}

TVornListBox::~TVornListBox() = default;

QWidget *TVornListBox::Item(int index) const
{
    // The index is zero-based here, while DeleteItems takes a one-based position. Out-of-range
    // indexes give nullptr.
    return index >= 0 && index < ButtonCount() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

int TVornListBox::itemHeight(int index) const
{
    const QWidget *item = Item(index);
    // A missing item counts as height 0, so the paging arithmetic can ask for indexes past the
    // end.
    return item ? item->height() : 0;
}

int TVornListBox::titleHeight() const
{
    return m_titlePanel ? m_titlePanel->height() : 0;
}

void TVornListBox::SetColor(TColor value)
{
    m_color = value;
    fillWith(this, value);
    fillWith(m_itemPanel, value);
    // The title panel exists only after AddTitleImage.
    if (m_titlePanel)
        fillWith(m_titlePanel, value);
}

void TVornListBox::applyStyle(TVornBtnBmp *b) const
{
    b->SetBtnStyle(m_btnStyle);
    b->SetButtonAlignment(m_buttonAlignment);
    b->SetButtonHasBorder(m_buttonHasBorder);
    b->SetButtonHotSelect(m_buttonHotSelect);
    b->SetButtonSelectHasLBorder(m_buttonSelectHasLBorder);
    b->SetButtonSelectHasRBorder(m_buttonSelectHasRBorder);
    b->SetButtonColor(m_buttonColor);
    b->SetButtonColorBorder(m_buttonColorBorder);
    b->SetButtonColorHot(m_buttonColorHot);
    b->SetButtonColorSelect(m_buttonColorSelect);
    b->SetButtonColorLight(m_buttonColorLight);
    // The top line is drawn only when there is a gap between buttons.
    b->SetButtonHasTopLine(m_buttonSpace != 0);
}

void TVornListBox::styleChanged()
{
    // Every style setter funnels through here, so all items and the pager are restyled at once.
    RefreshControls();
}

void TVornListBox::SetButtonSpace(int value)
{
    m_buttonSpace = value;
    styleChanged();
}
void TVornListBox::SetBtnStyle(TBtnStyle value)
{
    m_btnStyle = value;
    styleChanged();
}
void TVornListBox::SetButtonAlignment(TAlignment value)
{
    m_buttonAlignment = value;
    styleChanged();
}
void TVornListBox::SetButtonHasBorder(bool value)
{
    m_buttonHasBorder = value;
    styleChanged();
    repaint();
}
void TVornListBox::SetButtonHotSelect(bool value)
{
    m_buttonHotSelect = value;
    styleChanged();
}
void TVornListBox::SetButtonSelectHasLBorder(bool value)
{
    m_buttonSelectHasLBorder = value;
    styleChanged();
}
void TVornListBox::SetButtonSelectHasRBorder(bool value)
{
    m_buttonSelectHasRBorder = value;
    styleChanged();
}
void TVornListBox::SetButtonColor(TColor value)
{
    m_buttonColor = value;
    styleChanged();
}
void TVornListBox::SetButtonColorBorder(TColor value)
{
    m_buttonColorBorder = value;
    styleChanged();
}
void TVornListBox::SetButtonColorHot(TColor value)
{
    m_buttonColorHot = value;
    styleChanged();
}
void TVornListBox::SetButtonColorSelect(TColor value)
{
    m_buttonColorSelect = value;
    styleChanged();
}
void TVornListBox::SetButtonColorLight(TColor value)
{
    m_buttonColorLight = value;
    styleChanged();
}
void TVornListBox::SetImageHasBoder(bool value)
{
    m_imageHasBoder = value;
    styleChanged();
}

void TVornListBox::SetFirstButtonLeft(int value)
{
    m_firstButtonLeft = value;
    // Only the horizontal position changes. widthRule then makes the strip and every item fill the
    // remaining width.
    m_itemPanel->move(value, m_itemPanel->y());
    widthRule();
}

void TVornListBox::SetFirstButtonTop(int value)
{
    m_firstButtonTop = value;
    // The title's height is added so the strip sits directly under the title.
    m_itemPanel->move(m_itemPanel->x(), value + titleHeight());
    heightRule();
}

void TVornListBox::widthRule()
{
    // With a 120-wide widget and the strip at x = 4, the strip and every item become 116 wide.
    const int w = width() - m_itemPanel->x();
    m_itemPanel->resize(w, m_itemPanel->height());
    for (QWidget *item : m_items)
        item->resize(w, item->height());
}

void TVornListBox::moveItemPanel(int dy)
{
    // A positive dy moves the strip down, which undoes paging.
    m_itemPanel->move(m_itemPanel->x(), m_itemPanel->y() + dy);
}

// Created lazily by heightRule the first time the list overflows, and reused afterwards.
void TVornListBox::createPager()
{
    m_pager = new framewell::TVornPanelBox(this);
    m_pager->SetColor(m_color);
    m_pager->SetBorderColor(m_buttonColorBorder);
    m_pager->SetHasBorder(m_buttonHasBorder);
    m_pager->setGeometry(0, height() - PagerHeight, width(), PagerHeight);
    const int buttonHeight = PagerHeight - 2;
    // The up button takes half the inner width, rounded. At width 120 it is 59 wide at x = 1, the
    // separator sits at x = 60, and the down button starts at x = 61 with width 58, leaving column
    // 119 for the border.
    const int upWidth = static_cast<int>(std::nearbyint((width() - 2) / 2.0));

    auto makeButton = [this](const QImage &bitmap, const QString &hint) {
        auto *b = new QToolButton(m_pager);
        b->setAutoRaise(true);
        b->setIcon(glyphIcon(bitmap));
        // The icon size is half the bitmap width because the glyph holds two images.
        b->setIconSize(QSize(bitmap.width() / 2, bitmap.height()));
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_upButton = makeButton(m_upBitmap, QStringLiteral("向上翻"));
    m_upButton->setGeometry(1, 1, upWidth, buttonHeight);
    // The strip starts unpaged, so there is nothing to page up to.
    m_upButton->setEnabled(false);
    auto *separator = new Separator(m_pager);
    separator->color = m_buttonColorBorder;
    separator->setGeometry(upWidth + 1, 1, 1, buttonHeight);
    separator->setVisible(m_buttonHasBorder);
    m_separator = separator;
    m_downButton = makeButton(m_downBitmap, QStringLiteral("向下翻"));
    m_downButton->setGeometry(upWidth + 2, 1, width() - upWidth - 3, buttonHeight);
    m_downButton->setEnabled(true);
    connect(m_upButton, &QToolButton::clicked, this,
            [this] { veltra::guarded("TVornListBox page up", [&] { PageUp(); }); });
    connect(m_downButton, &QToolButton::clicked, this,
            [this] { veltra::guarded("TVornListBox page down", [&] { PageDown(); }); });
    // A new pager always starts from the unpaged position.
    m_topIndex = 0;
    m_scrollOffset = 0;
}

void TVornListBox::heightRule()
{
    // T is the title image height, P the strip height and H the widget height.
    const int T = m_titleImage ? m_titleImage->height() : 0;
    const int P = m_itemPanel->height();
    const int H = height();
    const int count = ButtonCount();
    // needed is the smallest height at which paging makes sense: the title, the first item, its
    // gap and the pager. With fewer than two items it is just T.
    const int needed = count >= 2 ? T + itemHeight(0) + m_buttonSpace + PagerHeight : T;
    // No pager is shown when everything fits, when there are fewer than two items, or when the
    // widget cannot show even one item above the pager. In those cases the strip is moved back
    // down by the current offset.
    if (T + P <= H || count < 2 || needed >= H) {
        if (m_pager)
            m_pager->hide();
        moveItemPanel(m_scrollOffset);
        m_topIndex = 0;
        m_scrollOffset = 0;
        return;
    }
    if (!m_pager)
        createPager();
    // The geometry is refreshed on every call so that the pager follows resizes.
    m_pager->setGeometry(0, H - PagerHeight, width(), PagerHeight);
    if (m_scrollOffset > 0) {
        // room is the free space between the strip's visible bottom and the pager. With the strip
        // paged up by 50 and 30 pixels freed, the strip moves down 30 and the offset becomes 20.
        const int room = H - T - m_pager->height() - (P - m_scrollOffset);
        if (room > 0 && room < m_scrollOffset) {
            moveItemPanel(room);
            m_scrollOffset -= room;
            m_topIndex = 0;
        }
    }
    // Up is enabled only while the strip is paged. Down is enabled unconditionally here, and
    // PageDown disables it once the end is reached.
    m_upButton->setEnabled(m_scrollOffset > 0);
    m_downButton->setEnabled(true);
    m_pager->show();
    // Raising keeps the pager above the strip, which may extend underneath it.
    m_pager->raise();
}

void TVornListBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_titlePanel)
        m_titlePanel->resize(width(), m_titlePanel->height());
    widthRule();
    heightRule();
}

void TVornListBox::singleSelection(TVornBtnBmp *sender, bool &allow)
{
    // This hook never vetoes. With single selection on, it deselects the other buttons.
    allow = true;
    if (!m_singleSelected)
        return;
    for (QWidget *item : m_items) {
        auto *b = qobject_cast<TVornBtnBmp *>(item);
        // Buttons are matched by ListIndex, not by pointer. Disabled buttons keep their selection.
        if (b && b->BtnEnabled() && b->Selected() && b->ListIndex() != sender->ListIndex()) {
            b->SetSelected(false);
            b->repaint();
        }
    }
}

TVornBtnBmp *TVornListBox::AddButton(const TButtonAttr &attr)
{
    auto *b = new TVornBtnBmp(m_itemPanel);
    // Each new button goes at the strip's current bottom, spans the strip's width and is
    // m_buttonHeight tall.
    b->setGeometry(0, m_itemPanel->height(), m_itemPanel->width(), m_buttonHeight);
    b->SetCode(attr.Code);
    b->SetCaption(attr.Caption);
    b->SetIcon(LoadPicture(attr.IconFile));
    b->SetBackBMP(LoadPicture(attr.BackFile));
    b->SetSelectBMP(LoadPicture(attr.SelectFile));
    b->SetHotBMP(LoadPicture(attr.HotFile));
    b->OnBeforeClick = [this](TVornBtnBmp *sender, bool &allow) { singleSelection(sender, allow); };
    b->OnAfterClick = [](TVornBtnBmp *) {};
    b->OnClick = attr.OnClick;
    b->SetBtnEnabled(attr.Enabled);
    // The counter is pre-incremented, so the first list index is 1. The shown code only increases
    // it, even across deletes and clears.
    b->SetListIndex(++m_counter);
    applyStyle(b);
    b->show();
    m_items.push_back(b);
    // A gap follows every item, including the last one.
    m_itemPanel->resize(m_itemPanel->width(), m_itemPanel->height() + b->height() + m_buttonSpace);
    heightRule();
    return b;
}

TVornImage *TVornListBox::AddBtnImage(const TImageAttr &attr)
{
    auto *image = new TVornImage(m_itemPanel);
    // The order of these calls matters. SetHighth must run before auto height is switched on,
    // because afterwards it is ignored. The picture must be loaded before SetAutoHighth so that
    // the resize uses its height.
    image->setGeometry(0, m_itemPanel->height(), m_itemPanel->width(), image->height());
    image->SetHighth(attr.Height);
    image->SetHasBoder(m_imageHasBoder);
    image->SetColorBorder(m_buttonColorBorder);
    image->LoadFromFile(attr.FileName);
    image->SetAutoHighth(attr.AutoHeight);
    image->show();
    m_items.push_back(image);
    m_itemPanel->resize(m_itemPanel->width(),
                        m_itemPanel->height() + image->height() + m_buttonSpace);
    heightRule();
    image->repaint();
    return image;
}

TVornImage *TVornListBox::AddTitleImage(const TImageAttr &attr)
{
    // Only one title exists. Later calls return it unchanged and ignore attr.
    if (m_titleImage)
        return m_titleImage;
    m_titlePanel = new QWidget(this);
    fillWith(m_titlePanel, m_color);
    m_titleImage = new TVornImage(m_titlePanel);
    m_titleImage->setGeometry(0, 0, width(), m_titleImage->height());
    m_titleImage->SetHighth(attr.Height);
    m_titleImage->SetHasBoder(m_imageHasBoder);
    m_titleImage->SetColorBorder(m_buttonColorBorder);
    m_titleImage->LoadFromFile(attr.FileName);
    m_titleImage->SetAutoHighth(attr.AutoHeight);
    m_titlePanel->setGeometry(0, 0, width(), m_titleImage->height());
    m_titlePanel->show();
    // Re-applying the top offset pushes the strip below the new title and reruns heightRule.
    SetFirstButtonTop(m_firstButtonTop);
    m_titleImage->repaint();
    return m_titleImage;
}

TVornImage *TVornListBox::SetTitleImage(const TImageAttr &attr)
{
    if (!m_titleImage)
        return AddTitleImage(attr);
    // attr.Height is not applied to an existing title; only the frame, picture and auto height
    // are.
    m_titleImage->SetHasBoder(m_imageHasBoder);
    m_titleImage->SetColorBorder(m_buttonColorBorder);
    m_titleImage->LoadFromFile(attr.FileName);
    m_titleImage->SetAutoHighth(attr.AutoHeight);
    return m_titleImage;
}

void TVornListBox::release(QWidget *item)
{
    // A button's own OnClick may remove it: it is freed once its click has been handled.
    item->hide();
    item->deleteLater();
}

void TVornListBox::DeleteItems(int n)
{
    // n is a one-based position. Values outside 1..ButtonCount() are ignored.
    if (n < 1 || n > ButtonCount())
        return;
    QWidget *item = m_items[static_cast<std::size_t>(n - 1)];
    // Every item below the removed one moves up by its height plus the gap, and the strip shrinks
    // by the same amount.
    const int shift = item->height() + m_buttonSpace;
    for (std::size_t i = static_cast<std::size_t>(n); i < m_items.size(); ++i)
        m_items[i]->move(m_items[i]->x(), m_items[i]->y() - shift);
    m_items.erase(m_items.begin() + (n - 1));
    release(item);
    m_itemPanel->resize(m_itemPanel->width(), m_itemPanel->height() - shift);
    heightRule();
}

void TVornListBox::ClearItems()
{
    // Each item is hidden now and freed later by deleteLater.
    for (QWidget *item : m_items)
        release(item);
    m_items.clear();
    m_itemPanel->resize(m_itemPanel->width(), 0);
    // The strip starts again at the top, not where it had been paged to.
    m_itemPanel->move(m_itemPanel->x(), m_firstButtonTop + titleHeight());
    m_topIndex = 0;
    m_scrollOffset = 0;
    heightRule();
}

// Only the first button whose code matches is selected. Every other selected button is then
// cleared, so an unknown code clears all selections.
void TVornListBox::SetBtnSelected(const QString &code)
{
    TVornBtnBmp *chosen = nullptr;
    for (QWidget *item : m_items)
        if (auto *b = qobject_cast<TVornBtnBmp *>(item); b && !chosen && b->Code() == code)
            chosen = b;
    if (chosen) {
        chosen->SetSelected(true);
        chosen->repaint();
    }
    for (QWidget *item : m_items)
        if (auto *b = qobject_cast<TVornBtnBmp *>(item); b && b != chosen && b->Selected()) {
            b->SetSelected(false);
            b->repaint();
        }
}

void TVornListBox::SetBtnUnSelected(const QString &code)
{
    // Every button with this code is cleared, not just the first.
    for (QWidget *item : m_items)
        if (auto *b = qobject_cast<TVornBtnBmp *>(item); b && b->Code() == code) {
            b->SetSelected(false);
            b->repaint();
        }
}

void TVornListBox::RefreshControls()
{
    // Pictures take only the frame settings; buttons get the full style.
    auto frame = [this](TVornImage *image) {
        image->SetHasBoder(m_imageHasBoder);
        image->SetColorBorder(m_buttonColorBorder);
    };
    if (m_titleImage)
        frame(m_titleImage);
    for (QWidget *item : m_items) {
        if (auto *b = qobject_cast<TVornBtnBmp *>(item))
            applyStyle(b);
        else if (auto *image = qobject_cast<TVornImage *>(item))
            frame(image);
    }
    if (m_pager) {
        m_pager->SetHasBorder(m_buttonHasBorder);
        m_pager->SetBorderColor(m_buttonColorBorder);
        // The static_cast relies on createPager having stored a Separator here. The new colour
        // shows on the separator's next paint.
        static_cast<Separator *>(m_separator)->color = m_buttonColorBorder;
        m_separator->setVisible(m_buttonHasBorder);
    }
    repaint();
}

void TVornListBox::PageDown()
{
    if (!m_pager)
        return;
    const int T = m_titleImage ? m_titleImage->height() : 0;
    // A step is normally the top item's height plus the gap.
    int step = itemHeight(m_topIndex) + m_buttonSpace;
    // hidden is how much of the strip still lies below the pager's top edge.
    const int hidden = T + m_itemPanel->height() - m_scrollOffset + PagerHeight - height();
    // m_topIndex advances only if a whole step remains and it is not the last item.
    if (hidden >= step && m_topIndex < ButtonCount() - 1)
        ++m_topIndex;
    // The last step is cut to what remains, and down is disabled. If hidden is 10 and the step is
    // 35, the strip moves only 10.
    if (hidden <= step) {
        step = hidden;
        m_downButton->setEnabled(false);
    }
    moveItemPanel(-step);
    m_scrollOffset += step;
    m_upButton->setEnabled(true);
}

void TVornListBox::PageUp()
{
    if (!m_pager || (m_topIndex == 0 && m_scrollOffset == 0))
        return;
    int s = 0;
    // s is the offset at which item m_topIndex sits exactly at the top.
    for (int i = 0; i < m_topIndex; ++i)
        s += itemHeight(i) + m_buttonSpace;
    int step;
    // When the strip is aligned, it goes back one whole item. After a shortened last PageDown
    // step, it first goes back only the partial amount. With 35-pixel items, m_topIndex 3 gives s
    // = 105, and an offset of 115 yields a step of 10.
    if (s == m_scrollOffset) {
        --m_topIndex;
        step = itemHeight(m_topIndex) + m_buttonSpace;
    } else {
        step = std::abs(m_scrollOffset - s);
    }
    // At index 0 both branches bring the offset to 0, so up is disabled.
    if (m_topIndex == 0)
        m_upButton->setEnabled(false);
    moveItemPanel(step);
    m_scrollOffset -= step;
    m_downButton->setEnabled(true);
}

void TVornListBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    gdi::fillRect(p, rect(), m_color);
    // Without borders only the background is filled. With borders, the left, right and bottom
    // edges are drawn, but no top edge.
    if (!m_buttonHasBorder)
        return;
    const int W = width(), H = height();
    gdi::line(p, 0, 0, 0, H, m_buttonColorBorder);
    gdi::line(p, W - 1, 0, W - 1, H, m_buttonColorBorder);
    gdi::line(p, 0, H - 1, W, H - 1, m_buttonColorBorder);
}

} // namespace qelv::tilebox
