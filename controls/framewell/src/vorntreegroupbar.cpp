/*
 * Builds a vertical bar of collapsible groups, each a caption panel over a hidden-until-opened
 * virtual string tree. The bar keeps its groups in order, stacks them from the scroll position,
 * and shows either a TVornScrollBar or a strip of up and down buttons. After any change,
 * AlignControls repositions the groups and can repeat until the scroll bar's showing state
 * settles. A caption tracks hover and press, and on release it toggles its group through
 * SetOpened. SetOpened asks the OnCanOpen or OnCanClose handlers first and, when only one group
 * may be open, closes the others before opening.
 */
#include "qelv/framewell/vorntreegroupbar.h"

#include "qelv/core/guard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace qelv::framewell {

namespace gdi = veltra::gdi;

namespace {

constexpr TColor kBarBorder = RGB(161, 201, 224);
constexpr TColor kBarColor = RGB(243, 249, 254);
constexpr TColor kGroupColor = RGB(228, 241, 253);
constexpr TColor kCaptionColor = RGB(197, 225, 252);

// Fills one pixel.
void plot(QPainter &p, int x, int y, TColor c)
{
    gdi::fillRect(p, x, y, x + 1, y + 1, c);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TVornTreeCaption

TVornTreeCaption::TVornTreeCaption(QWidget *parent)
    : TVornPanel(parent)
{
    SetBorderColor(kBarBorder);
    SetBorderWidth(1);
    SetBorderSides(sdBottom);
    SetColor(kCaptionColor);
    resize(80, 28);
    QFont f = font();
    f.setBold(true);
    f.setPointSize(10);
    setFont(f);
    SetUseGradients(true);
    SetGradientColorStart(RGB(243, 249, 254));
    SetGradientColorStop(kCaptionColor);
    setMouseTracking(true);
    UpdateDownColors();
    // Starts active and closed, which also sets the cursor.
    ChangeStatus(true, false);
}

void TVornTreeCaption::UpdateDownColors()
{
    // Half weight between the shadow colour and the hot colour.
    m_downColor = BlendColors(clBtnShadow, m_captionHotColor, 128);
}

void TVornTreeCaption::SetCaptionHotColor(TColor value)
{
    if (m_captionHotColor == value)
        return;
    m_captionHotColor = value;
    UpdateDownColors();
    update();
}

void TVornTreeCaption::SetFontColor(TColor value)
{
    if (m_fontColor == value)
        return;
    m_fontColor = value;
    update();
}

void TVornTreeCaption::ChangeStatus(bool active, bool opened)
{
    m_active = active;
    m_opened = opened;
    updateCursor();
    // Repaints synchronously, so the new state shows before the call returns.
    repaint();
}

void TVornTreeCaption::ToggleState()
{
    if (!m_treeGroup)
        return;
    if (TVornTreeGroupBar *bar = m_treeGroup->TreeGroupBar())
        bar->SetClickedGroupIndex(m_treeGroup->GetTreeGroupIndex());
    m_treeGroup->SetOpened(!m_treeGroup->storedOpened());
    // Reads back the group's actual state, which stays as it was if a handler refused the change.
    m_opened = m_treeGroup->Opened();
}

// Hover, press and the hand cursor require an active, enabled caption on a group that allows
// toggling.
bool TVornTreeCaption::interactive() const
{
    return m_active && isEnabled() && m_treeGroup && m_treeGroup->CanToggled();
}

bool TVornTreeCaption::inside(const QPoint &p) const
{
    return m_treeGroup && QRect(0, 0, width(), height()).contains(p);
}

void TVornTreeCaption::setState(TVornCaptionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

void TVornTreeCaption::updateCursor()
{
    if (interactive())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

TColor TVornTreeCaption::TextColor() const
{
    // An inactive caption uses the deactive colour; hot and down use their own colours unless
    // these are too close to the face, in which case the text colour is blended toward the face.
    TColor text = m_active ? m_fontColor : m_captionDeactiveColor;
    if (m_active && isEnabled()) {
        const TColor face = Color();
        if (m_state == TVornCaptionState::csHot) {
            text = ColorsTooClose(m_captionHotColor, face) ? BlendColors(text, face, 128)
                                                           : m_captionHotColor;
        } else if (m_state == TVornCaptionState::csDown) {
            text = ColorsTooClose(m_downColor, face) ? BlendColors(text, face, 96) : m_downColor;
        }
    }
    return text;
}

// Deliberately a no-op.
void TVornTreeCaption::DrawCaption(QPainter &, const QRect &)
{
    // The caption text is drawn by paintEvent.
}

void TVornTreeCaption::paintEvent(QPaintEvent *event)
{
    TVornPanel::paintEvent(event);
    QPainter p(this);
    const TColor text = TextColor();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int w = width(), h = height();

    // Text starts 8 pixels in, or after a caption image at image width + 12.
    int textStart = 8;
    if (m_treeGroup) {
        veltra::TCustomImageList *images = m_treeGroup->CaptionImageList();
        const int index = m_treeGroup->CaptionImageIndex();
        if (images && index != -1) {
            const int x = rtl ? w - 8 - images->Width() : 8;
            images->Draw(p, x, (h - images->Height()) / 2, index, isEnabled() && m_active);
            textStart = images->Width() + 12;
        }
    }

    const QString caption = m_treeGroup ? m_treeGroup->Caption() : TVornPanel::Caption();
    p.setFont(font());
    p.setPen(veltra::toQColor(text));
    const QFontMetrics fm(font());
    // Centres using the height of the bounding box of "Pp".
    const int top = (h - fm.boundingRect(QStringLiteral("Pp")).height()) / 2;
    // 24 pixels are kept free on the side where the circle button sits.
    const QRect textRect = rtl ? QRect(24, top, w - textStart - 24, h - top)
                               : QRect(textStart, top, w - 24 - textStart, h - top);
    p.drawText(textRect, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine,
               caption);

    if (m_treeGroup) {
        const TVornTreeGroupBar *bar = m_treeGroup->TreeGroupBar();
        // The 15-pixel button sits 4 pixels in on the left for right-to-left, otherwise 20 from
        // the right, filled in the bar colour or the default bar colour.
        DrawCircleBtn(p, m_opened, rtl ? 4 : w - 20, (h - 15) / 2, bar ? bar->Color() : kBarColor,
                      text);
        // Three pixels at each top corner are painted in the group colour.
        if (m_treeGroup->SmoothCorner()) {
            const TColor g = m_treeGroup->Color();
            for (const QPoint &pt : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(w - 1, 0),
                                     QPoint(w - 2, 0), QPoint(w - 1, 1)})
                plot(p, pt.x(), pt.y(), g);
        }
    }
}

void TVornTreeCaption::DrawCircleBtn(QPainter &p, bool opened, int x, int y, TColor backColor,
                                     TColor foreColor)
{
    // Each row of the 15-row fill gives the first and last column to fill.
    static const int rows[15][2] = {{5, 9},  {3, 11}, {2, 12}, {1, 13}, {1, 13},
                                    {0, 14}, {0, 14}, {0, 14}, {0, 14}, {0, 14},
                                    {1, 13}, {1, 13}, {2, 12}, {3, 11}, {5, 9}};
    for (int dy = 0; dy < 15; ++dy)
        gdi::fillRect(p, x + rows[dy][0], y + dy, x + rows[dy][1] + 1, y + dy + 1, backColor);

    // Edge pixels half way between the disc and what was there.
    if (p.device() && p.device()->devType() == QInternal::Image) {
        auto *image = static_cast<QImage *>(p.device());
        for (const QPoint &d : {QPoint(4, 0), QPoint(10, 0), QPoint(0, 4), QPoint(14, 4),
                                QPoint(0, 10), QPoint(14, 10), QPoint(4, 14), QPoint(10, 14)}) {
            const QPoint at(x + d.x(), y + d.y());
            if (!image->rect().contains(at))
                continue;
            const QRgb old = image->pixel(at);
            plot(p, at.x(), at.y(),
                 BlendColors(backColor, RGB(qRed(old), qGreen(old), qBlue(old)), 128));
        }
    }

    static const std::vector<int> up[9] = {{7},           {6, 7, 8},     {5, 6, 8, 9},
                                           {4, 5, 9, 10}, {7},           {6, 7, 8},
                                           {5, 6, 8, 9},  {4, 5, 9, 10}, {}};
    static const std::vector<int> down[9] = {{},           {4, 5, 9, 10}, {5, 6, 8, 9},
                                             {6, 7, 8},    {7},           {4, 5, 9, 10},
                                             {5, 6, 8, 9}, {6, 7, 8},     {7}};
    // The opened state uses the up table; each row lists the columns plotted in that row, starting
    // 3 pixels below the top.
    const auto &table = opened ? up : down;
    for (int i = 0; i < 9; ++i)
        for (int dx : table[i])
            plot(p, x + dx, y + 3 + i, foreColor);
}

void TVornTreeCaption::mousePressEvent(QMouseEvent *event)
{
    // Other buttons and presses without a group or outside the caption go to the panel.
    if (event->button() != Qt::LeftButton || !m_treeGroup || !inside(event->position().toPoint())) {
        TVornPanel::mousePressEvent(event);
        return;
    }
    if (TVornTreeGroupBar *bar = m_treeGroup->TreeGroupBar())
        bar->setFocus(Qt::MouseFocusReason);
    // A caption that is not interactive still accepts the press, so it does not reach the panel.
    if (interactive()) {
        m_state = TVornCaptionState::csDown;
        update();
        m_pressed = true;
    }
    event->accept();
}

void TVornTreeCaption::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_treeGroup)
        return TVornPanel::mouseMoveEvent(event);
    const bool in = inside(event->position().toPoint()) && interactive();
    // Down shows only while a press that started here is held; hot otherwise.
    setState(in ? (m_pressed ? TVornCaptionState::csDown : TVornCaptionState::csHot)
                : TVornCaptionState::csNormal);
    updateCursor();
}

void TVornTreeCaption::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release whose press started here, on an active and enabled caption, is handled.
    if (!m_treeGroup || !m_active || !isEnabled() || !m_pressed) {
        TVornPanel::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    m_state = TVornCaptionState::csHot;
    if (inside(event->position().toPoint()) && m_treeGroup->CanToggled()) {
        // Repaints the hot state before toggling, because the toggle can run handlers and
        // re-layout; guarded keeps their exceptions out of the event loop.
        repaint();
        qelv::guarded("TVornTreeCaption::mouseReleaseEvent", [this] { ToggleState(); });
    } else {
        update();
    }
    event->accept();
}

// Sends a left press and release at (0,0), which lies inside the caption, so an interactive
// caption toggles as if clicked.
void TVornTreeCaption::ClickAtOrigin()
{
    const QPointF origin(0, 0);
    const QPointF global = mapToGlobal(origin);
    QMouseEvent press(QEvent::MouseButtonPress, origin, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, origin, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release);
}

void TVornTreeCaption::MouseEnter()
{
    TVornPanel::MouseEnter();
    update();
}

void TVornTreeCaption::MouseLeave()
{
    TVornPanel::MouseLeave();
    m_state = TVornCaptionState::csNormal;
    update();
}

bool TVornTreeCaption::event(QEvent *event)
{
    // Tooltips appear only while the caption is hot.
    if (event->type() == QEvent::ToolTip && m_state != TVornCaptionState::csHot) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return TVornPanel::event(event);
}

// ---------------------------------------------------------------------------------------------
// TVornTreeGroup

TVornTreeGroup::TVornTreeGroup(QWidget *parent)
    : TVornPanel(parent)
{
    SetBorderWidth(0);
    SetBorderSides(0);
    m_caption = new TVornTreeCaption(this);
    m_caption->SetTreeGroup(this);
    // The tree stays hidden until the group opens, and AdjustTreeGroupHeight then shows it.
    m_tree = new TVirtualStringTree(this);
    m_tree->hide();
    m_tree->setBorderVisible(false);
    m_tree->SetColor(veltra::toQColor(kGroupColor));
    m_tree->SetScrollBarMode(TVirtualStringTree::TScrollBarMode::sbmFlat);
    SetColor(kGroupColor);
    AdjustTreeGroupHeight();
}

TVornTreeGroup::~TVornTreeGroup()
{
    // Leaves the bar's list so it holds no pointer to a destroyed group.
    if (m_bar)
        m_bar->RemoveTreeGroup(this);
}

void TVornTreeGroup::layoutChildren()
{
    const int ch = m_caption->height();
    m_caption->setGeometry(0, 0, width(), ch);
    // The caption spans the top and the tree fills the rest, never with a negative height.
    m_tree->setGeometry(0, ch, width(), std::max(0, height() - ch));
}

void TVornTreeGroup::resizeEvent(QResizeEvent *event)
{
    TVornPanel::resizeEvent(event);
    layoutChildren();
    if (OnResize)
        OnResize(this);
}

QString TVornTreeGroup::Caption() const
{
    // The qualified call reads the panel's own caption text.
    return m_caption->TVornPanel::Caption();
}

void TVornTreeGroup::SetCaption(const QString &text)
{
    m_caption->TVornPanel::SetCaption(text);
}

void TVornTreeGroup::SetSmoothCorner(bool value)
{
    if (m_smoothCorner == value)
        return;
    m_smoothCorner = value;
    m_caption->update();
}

void TVornTreeGroup::SetTreeGroupBar(TVornTreeGroupBar *bar)
{
    if (m_bar == bar)
        return;
    // Passing null only detaches the group; attach sets m_bar when a bar is given.
    if (m_bar)
        m_bar->RemoveTreeGroup(this);
    if (bar) {
        setParent(bar);
        bar->AddTreeGroup(this);
    }
}

int TVornTreeGroup::GetTreeGroupIndex() const
{
    return m_bar ? m_bar->IndexOf(this) : -1;
}

void TVornTreeGroup::SetTreeGroupIndex(int index)
{
    if (!m_bar)
        return;
    const int last = m_bar->GetTreeGroupCount() - 1;
    // An index outside 0..count-1 throws.
    if (index > last || index < 0)
        throw EListError(QStringLiteral("%1 is an invalid TreeGroupIndex value. TreeGroupIndex "
                                        "must be between 0 and %2")
                             .arg(index)
                             .arg(last)
                             .toStdString());
    m_bar->MoveTreeGroup(this, index);
}

void TVornTreeGroup::SetCaptionImages(veltra::TCustomImageList *images)
{
    if (m_captionImages)
        disconnect(m_captionImages, nullptr, this, nullptr);
    m_captionImages = images;
    if (images)
        connect(images, &veltra::TCustomImageList::Change, m_caption, qOverload<>(&QWidget::update));
    m_caption->update();
}

void TVornTreeGroup::SetCaptionImageIndex(int index)
{
    if (m_captionImageIndex == index)
        return;
    m_captionImageIndex = index;
    m_caption->update();
}

veltra::TCustomImageList *TVornTreeGroup::CaptionImageList() const
{
    // The group's own list wins; otherwise the bar's list, or null off a bar.
    if (m_captionImages)
        return m_captionImages;
    return m_bar ? m_bar->CaptionImages() : nullptr;
}

int TVornTreeGroup::TreeCaptionHeight() const
{
    return m_caption ? m_caption->height() : 22;
}

QRect TVornTreeGroup::TreeCaptionRect() const
{
    return QRect(m_caption->x(), m_caption->y(), m_caption->width(), TreeCaptionHeight());
}

void TVornTreeGroup::SetOpenedHeight(int value)
{
    // Negative heights are ignored, and the resize happens only while open.
    if (m_openedHeight == value || value < 0)
        return;
    m_openedHeight = value;
    if (m_opened)
        AdjustTreeGroupHeight();
}

void TVornTreeGroup::SetAutoHeight(bool value)
{
    if (m_autoHeight == value)
        return;
    m_autoHeight = value;
    if (m_opened)
        AdjustTreeGroupHeight();
}

void TVornTreeGroup::AdjustTreeGroupHeight()
{
    int h = TreeCaptionHeight();
    if (m_opened)
        h += m_autoHeight ? m_tree->VisibleCount() * m_tree->DefaultNodeHeight() : m_openedHeight;
    resize(width(), h);
    layoutChildren();
    m_tree->setVisible(m_opened);
    // Lets the bar restack the groups below this one.
    if (m_bar)
        m_bar->PositionGroups();
}

// An inactive group can never change; otherwise the close or open handler may set allow to false.
bool TVornTreeGroup::CanChange()
{
    if (!m_active)
        return false;
    bool allow = true;
    if (m_opened) {
        if (OnCanClose)
            OnCanClose(this, allow);
    } else if (OnCanOpen) {
        OnCanOpen(this, allow);
    }
    return allow;
}

void TVornTreeGroup::ChangeTo(bool opened)
{
    m_opened = opened;
    if (opened) {
        if (OnOpen)
            OnOpen(this);
    } else if (OnClose) {
        OnClose(this);
    }
    AdjustTreeGroupHeight();
    m_caption->ChangeStatus(m_active, opened);
    // Lets the bar scroll so this group comes into view.
    if (m_bar)
        m_bar->AlignControls(this);
    if (opened)
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            child->update();
}

void TVornTreeGroup::SetOpened(bool value)
{
    if (!m_bar) {
        // Off a bar, the value is stored with no handlers or resize.
        m_opened = value;
        return;
    }
    if (value == m_opened || !CanChange())
        return;
    // In single-open mode, each open, non-fixed, toggleable group must agree to close. The first
    // refusal cancels the open, and groups closed before it stay closed.
    if (value && !m_bar->AllowOpenMulti() && !m_fixed) {
        for (int i = 0; i < m_bar->GetTreeGroupCount(); ++i) {
            TVornTreeGroup *other = m_bar->GetTreeGroup(i);
            if (other == this || !other->m_opened || other->m_fixed || !other->m_canToggled)
                continue;
            if (!other->CanChange())
                return;
            other->ChangeTo(false);
        }
    }
    ChangeTo(value);
}

void TVornTreeGroup::SetActive(bool value)
{
    // Closing goes through SetOpened, so a handler can keep the group open while it still becomes
    // inactive.
    if (!value && Opened())
        SetOpened(false);
    m_active = value;
    m_caption->ChangeStatus(m_active, m_opened);
}

// ---------------------------------------------------------------------------------------------
// TVornTreeGroupBar

TVornTreeGroupBar::TVornTreeGroupBar(QWidget *parent)
    : TVornPanel(parent)
    , m_vertScrollBar(new TVornScrollBar(this, Qt::Vertical))
{
    resize(160, height());
    SetBorderColor(kBarBorder);
    SetColor(kBarColor);
    setFocusPolicy(Qt::ClickFocus);
    // Any position change from the scroll bar restacks the groups.
    m_vertScrollBar->realignOwner = [this] { AlignControls(nullptr); };
    CreateScrollButtons();
    m_strip->SetBorderColor(kBarBorder);
    // Focus moving into a group opens that group; see onFocusChanged.
    connect(qApp, &QApplication::focusChanged, this, &TVornTreeGroupBar::onFocusChanged);
    UpdateScrollBar();
    UpdateScrollBtn();
}

TVornTreeGroupBar::~TVornTreeGroupBar()
{
    // The flag stops layout passes while DeleteAll removes each group.
    m_destroying = true;
    disconnect(qApp, nullptr, this, nullptr);
    DeleteAll();
}

void TVornTreeGroupBar::CreateScrollButtons()
{
    m_strip = new TVornPanel(this);
    m_strip->SetColor(kGroupColor);
    m_strip->hide();
    // Sits in a hidden strip; UpdateScrollBtnPositions puts the down button on the left half and
    // the up button on the right.
    m_upBtn = new TVornSpeedButton(m_strip);
    m_upBtn->SetScrollStyle(TVornScrollStyle::scsUp);
    m_upBtn->SetFlat(true);
    connect(m_upBtn, &QAbstractButton::clicked, this, [this] { ScrollUpHandler(); });
    m_downBtn = new TVornSpeedButton(m_strip);
    m_downBtn->SetScrollStyle(TVornScrollStyle::scsDown);
    m_downBtn->SetFlat(true);
    connect(m_downBtn, &QAbstractButton::clicked, this, [this] { ScrollDownHandler(); });
}

void TVornTreeGroupBar::SetCaptionImages(veltra::TCustomImageList *images)
{
    if (m_captionImages)
        disconnect(m_captionImages, nullptr, this, nullptr);
    m_captionImages = images;
    if (images)
        connect(images, &veltra::TCustomImageList::Change, this, [this] { RepaintGroups(); });
    AlignControls(nullptr);
}

void TVornTreeGroupBar::SetGroupBorderSize(int value)
{
    if (m_groupBorderSize == value)
        return;
    m_groupBorderSize = value;
    AlignControls(nullptr);
}

TVornTreeGroup *TVornTreeGroupBar::GetTreeGroup(int index) const
{
    // Out of range gives null, so SetClickedGroupIndex with a bad index clears the click.
    if (index < 0 || index >= static_cast<int>(m_groups.size()))
        return nullptr;
    return m_groups[static_cast<size_t>(index)];
}

int TVornTreeGroupBar::GetTreeGroupCount() const
{
    return static_cast<int>(m_groups.size());
}

int TVornTreeGroupBar::ClickedGroupIndex() const
{
    return m_clickedGroup ? IndexOf(m_clickedGroup) : -1;
}

void TVornTreeGroupBar::SetClickedGroupIndex(int index)
{
    m_clickedGroup = GetTreeGroup(index);
}

int TVornTreeGroupBar::IndexOf(const TVornTreeGroup *group) const
{
    const auto it = std::find(m_groups.begin(), m_groups.end(), group);
    return it == m_groups.end() ? -1 : static_cast<int>(it - m_groups.begin());
}

// Creates the group that the parameterless Add and Insert calls attach.
TVornTreeGroup *TVornTreeGroupBar::TreeGroupClass()
{
    return new TVornTreeGroup(this);
}

void TVornTreeGroupBar::attach(TVornTreeGroup *group, int index)
{
    // Null and already attached groups are ignored, and a group on another bar leaves it first.
    if (!group || IndexOf(group) >= 0)
        return;
    if (group->m_bar)
        group->m_bar->RemoveTreeGroup(group);
    // The index is clamped: 10 on a bar of 3 groups appends at 3.
    index = std::clamp(index, 0, GetTreeGroupCount());
    m_groups.insert(m_groups.begin() + index, group);
    if (group->parentWidget() != this)
        group->setParent(this);
    group->m_bar = this;
    group->show();
    // Keeps the button strip above the groups.
    m_strip->raise();
    if (OnInitTree)
        OnInitTree(this, group->VirtualStringTree());
    group->AdjustTreeGroupHeight();
    PositionGroups();
}

void TVornTreeGroupBar::AddTreeGroup(TVornTreeGroup *group)
{
    attach(group, GetTreeGroupCount());
}

TVornTreeGroup *TVornTreeGroupBar::AddTreeGroup()
{
    TVornTreeGroup *group = TreeGroupClass();
    AddTreeGroup(group);
    return group;
}

void TVornTreeGroupBar::InsertTreeGroup(int index, TVornTreeGroup *group)
{
    attach(group, index);
}

TVornTreeGroup *TVornTreeGroupBar::InsertTreeGroup(int index)
{
    TVornTreeGroup *group = TreeGroupClass();
    InsertTreeGroup(index, group);
    return group;
}

void TVornTreeGroupBar::RemoveTreeGroup(TVornTreeGroup *group)
{
    const int index = IndexOf(group);
    if (index < 0)
        return;
    // After this, the caller owns the group, which is hidden and has no parent.
    if (OnFinalTree)
        OnFinalTree(this, group->VirtualStringTree());
    group->m_bar = nullptr;
    group->hide();
    group->setParent(nullptr);
    m_groups.erase(m_groups.begin() + index);
    if (group == m_clickedGroup)
        m_clickedGroup = nullptr;
    if (!m_destroying)
        PositionGroups();
}

void TVornTreeGroupBar::DeleteTreeGroup(TVornTreeGroup *group)
{
    if (IndexOf(group) < 0)
        return;
    RemoveTreeGroup(group);
    delete group;
}

void TVornTreeGroupBar::DeleteTreeGroup(int index)
{
    DeleteTreeGroup(GetTreeGroup(index));
}

void TVornTreeGroupBar::DeleteAll()
{
    // Runs backwards so the remaining indexes stay valid.
    for (int i = GetTreeGroupCount() - 1; i >= 0; --i)
        DeleteTreeGroup(i);
}

void TVornTreeGroupBar::MoveTreeGroup(TVornTreeGroup *group, int index)
{
    const int from = IndexOf(group);
    // An out-of-range target is ignored here; SetTreeGroupIndex throws before reaching it.
    if (from < 0 || index < 0 || index >= GetTreeGroupCount())
        return;
    m_groups.erase(m_groups.begin() + from);
    m_groups.insert(m_groups.begin() + index, group);
    PositionGroups();
}

QRect TVornTreeGroupBar::ClientRect() const
{
    QRect r = contentsRect();
    // Excludes the scroll bar's width while it is shown.
    if (m_vertScrollBar->Visible() && IsScrollBarVisible())
        r.setWidth(r.width() - m_vertScrollBar->barExtent());
    return r;
}

int TVornTreeGroupBar::GroupTop(const TVornTreeGroup *group) const
{
    // Relative to the contents top; negative once the group has scrolled above it.
    return group->y() - contentsRect().top();
}

int TVornTreeGroupBar::GroupBottom(const TVornTreeGroup *group) const
{
    return GroupTop(group) + group->height();
}

void TVornTreeGroupBar::ReAdjustGroups()
{
    for (TVornTreeGroup *group : m_groups)
        group->AdjustTreeGroupHeight();
    PositionGroups();
}

void TVornTreeGroupBar::PositionGroups()
{
    const QRect client = ClientRect();
    const int gbs = m_groupBorderSize;
    int previousBottom = 0;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        TVornTreeGroup *group = m_groups[i];
        // The first group starts at the border minus the scroll position, and each later one a
        // border below the previous one: border 4 and position 10 put the first top at -6, and one
        // 30 high puts the next at 28.
        const int top = i == 0 ? gbs - m_vertScrollBar->Position() : previousBottom + gbs;
        if (!group->isHidden()) {
            group->setGeometry(client.left() + gbs, client.top() + top, client.width() - 2 * gbs,
                               group->height());
            previousBottom = top + group->height();
        } else {
            // A hidden group gets zero height at the previous bottom and does not move the stack
            // on.
            group->setGeometry(client.left() + gbs, client.top() + previousBottom,
                               client.width() - 2 * gbs, 0);
        }
    }
}

int TVornTreeGroupBar::GetTotalHeight() const
{
    if (m_groups.empty())
        return 2 * m_groupBorderSize;
    // Border 4, first top -6 and last bottom 100 give 114.
    return 2 * m_groupBorderSize + GroupBottom(m_groups.back()) - GroupTop(m_groups.front());
}

void TVornTreeGroupBar::ShowEntireGroup(TVornTreeGroup *group)
{
    if (!group || !group->storedOpened())
        return;
    UpdateScrollBar();
    const int clientHeight = ClientHeight();
    const int top = GroupTop(group), bottom = GroupBottom(group);
    // A group taller than the client aligns its top, a visible group running off the bottom moves
    // up to show its bottom, and a group above the view moves down.
    if (group->height() > clientHeight)
        ScrollControls(-top);
    else if (bottom > clientHeight && top > 0)
        ScrollControls(clientHeight - bottom);
    else if (top < 0)
        ScrollControls(-top);
}

void TVornTreeGroupBar::ScrollControls(int delta)
{
    if (delta == 0)
        return;
    // Sets m_updating only for this scope, so AlignControls reached through realignOwner returns
    // early while the groups move.
    struct Flag
    {
        bool &f;
        explicit Flag(bool &flag)
            : f(flag)
        {
            f = true;
        }
        ~Flag() { f = false; }
    } updating(m_updating);
    for (TVornTreeGroup *group : m_groups)
        group->move(group->x(), group->y() + delta);
    // The groups already moved by delta, so the scroll position moves the other way.
    m_vertScrollBar->SetPosition(m_vertScrollBar->Position() - delta);
    UpdateScrollBar();
    UpdateScrollBtn();
}

void TVornTreeGroupBar::ScrollInView(QWidget *control)
{
    for (TVornTreeGroup *group : m_groups) {
        if (group->isAncestorOf(control)) {
            // Opening the group lets ChangeTo bring it into view.
            group->SetOpened(true);
            return;
        }
    }
}

void TVornTreeGroupBar::RepaintGroups()
{
    for (TVornTreeGroup *group : m_groups) {
        group->update();
        group->TreeCaption()->update();
    }
}

bool TVornTreeGroupBar::IsScrollBarVisible() const
{
    return m_vertScrollBar->scrollBarShowing();
}

void TVornTreeGroupBar::placeScrollBar()
{
    QScrollBar *bar = m_vertScrollBar->scrollBar();
    const bool show = m_vertScrollBar->Visible() && IsScrollBarVisible();
    if (show) {
        const QRect c = contentsRect();
        const int w = m_vertScrollBar->barExtent();
        // Placed along the right edge at full contents height.
        bar->setGeometry(c.left() + c.width() - w, c.top(), w, c.height());
        bar->raise();
    }
    bar->setVisible(show);
}

void TVornTreeGroupBar::UpdateScrollBar()
{
    if (m_updating || m_destroying)
        return;
    m_updating = true;
    // The range is zero when the scroll bar is not Visible.
    const int range = m_vertScrollBar->Visible() ? GetTotalHeight() : 0;
    if (m_vertScrollBar->NeedsScrollBarVisible(range))
        m_vertScrollBar->Update(true, false, range);
    else
        m_vertScrollBar->Update(false, false, range);
    placeScrollBar();
    m_updating = false;
}

void TVornTreeGroupBar::UpdateScrollBtn()
{
    // The strip is used only when the scroll bar is not Visible.
    if (m_vertScrollBar->Visible()) {
        m_strip->hide();
        return;
    }
    UpdateScrollBtnPositions();
    UpdateScrollBtnVisibility();
}

void TVornTreeGroupBar::UpdateScrollBtnPositions()
{
    const QRect client = ClientRect();
    const int gbs = m_groupBorderSize;
    m_strip->setGeometry(client.left() + gbs, client.top() + client.height() - kStripHeight,
                         client.width() - 2 * gbs, kStripHeight);
    const QRect inner = m_strip->contentsRect();
    const int half = inner.width() / 2;
    m_downBtn->setGeometry(inner.left(), inner.top(), half, inner.height());
    m_upBtn->setGeometry(inner.left() + half, inner.top(), half, inner.height());
    m_strip->raise();
}

void TVornTreeGroupBar::UpdateScrollBtnVisibility()
{
    const int total = GetTotalHeight(), clientHeight = ClientHeight();
    // Also shown when the content fits but leaves less spare room than the strip takes.
    const bool show = total > clientHeight ||
                      (total < clientHeight && clientHeight - total < kStripHeight);
    m_strip->setVisible(show);
    if (m_groups.empty()) {
        m_downBtn->setEnabled(false);
        m_upBtn->setEnabled(false);
        return;
    }
    const int gbs = m_groupBorderSize;
    // Down stays enabled while the last bottom, plus border and strip, lies below the client.
    m_downBtn->setEnabled(GroupBottom(m_groups.back()) + gbs + kStripHeight - clientHeight > 0);
    m_upBtn->setEnabled(GroupTop(m_groups.front()) - gbs < 0);
}

void TVornTreeGroupBar::ScrollDownHandler()
{
    if (m_groups.empty())
        return;
    const int d = GroupBottom(m_groups.back()) + m_groupBorderSize + kStripHeight - ClientHeight();
    if (d > 0) {
        // Scrolls at most 8 pixels per click: a gap of 5 moves 5, a gap of 20 moves 8.
        ScrollControls(d > 7 ? -8 : -d);
        update();
    }
}

void TVornTreeGroupBar::ScrollUpHandler()
{
    if (m_groups.empty())
        return;
    const int d = GroupTop(m_groups.front()) - m_groupBorderSize;
    if (d < 0) {
        ScrollControls(d < -7 ? 8 : -d);
        update();
    }
}

void TVornTreeGroupBar::AlignControls(QWidget *control)
{
    if (m_updating || m_destroying)
        return;
    auto *group = qobject_cast<TVornTreeGroup *>(control);
    // Repeats until the scroll bar's showing state is stable; bounded against oscillation.
    for (int pass = 0; pass < 3; ++pass) {
        const bool before = IsScrollBarVisible();
        if (!m_groups.empty()) {
            PositionGroups();
            const int clientHeight = ClientHeight();
            const int firstTop = GroupTop(m_groups.front());
            const int lastBottom = GroupBottom(m_groups.back());
            // When scrolled down with a gap below the last group, content that fits returns to the
            // top; otherwise the last group is pulled down to the bottom edge.
            if (lastBottom < clientHeight && firstTop < 0)
                ScrollControls(clientHeight > GetTotalHeight() ? -firstTop
                                                               : clientHeight - lastBottom);
            ShowEntireGroup(group);
            UpdateScrollBtn();
        }
        UpdateScrollBar();
        if (IsScrollBarVisible() == before)
            break;
    }
    RepaintGroups();
}

void TVornTreeGroupBar::resizeEvent(QResizeEvent *event)
{
    TVornPanel::resizeEvent(event);
    UpdateScrollBar();
    UpdateScrollBtn();
    AlignControls(nullptr);
}

void TVornTreeGroupBar::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy < 0) {
        // Each wheel event moves one increment regardless of delta size; without the scroll bar it
        // clicks the enabled button instead.
        if (m_vertScrollBar->IsScrollBarVisible())
            m_vertScrollBar->SetPosition(m_vertScrollBar->Position() + m_vertScrollBar->Increment());
        else if (m_downBtn->isEnabled())
            m_downBtn->Click();
    } else if (dy > 0) {
        if (m_vertScrollBar->IsScrollBarVisible())
            m_vertScrollBar->SetPosition(m_vertScrollBar->Position() - m_vertScrollBar->Increment());
        else if (m_upBtn->isEnabled())
            m_upBtn->Click();
    }
    event->accept();
}

void TVornTreeGroupBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        setFocus(Qt::MouseFocusReason);
    TVornPanel::mousePressEvent(event);
}

void TVornTreeGroupBar::onFocusChanged(QWidget *, QWidget *now)
{
    // Only focus landing on a descendant of the bar, not the bar itself, and only while the bar
    // has a parent.
    if (!now || now == this || !isAncestorOf(now) || !parentWidget())
        return;
    qelv::guarded("TVornTreeGroupBar::onFocusChanged", [&] { ScrollInView(now); });
}

} // namespace qelv::framewell
