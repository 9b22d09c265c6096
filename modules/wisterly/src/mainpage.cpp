/*
 * Builds and drives the declaration main page: the current month's list, the flow illustration
 * with clickable steps, and the past months' list with buttons for correction, self-check, adding
 * an undeclared month and cancelling. The widgets are created once in build and placed by hand in
 * FormResize, which a resize of pnlMain triggers through eventFilter. Content comes from m_model,
 * and each change calls render. render refills the lists in place and sets the buttons; fitLists
 * then sizes columns and lists and reruns FormResize. showPastAmounts has the model read amounts
 * only for the past months in sight. Buttons, flow steps and report menu entries keep a function
 * code in the Hint property, which FuncButtonClick hands to the model.
 */
#include "qelv/wisterly/mainpage.h"

#include "internal.h"
#include "pagetext.h"

#include "qelv/conduit/database.h"
#include "qelv/core/guard.h"
#include "qelv/core/numfmt.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/pressa/data.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/wisterly/addwsb.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace qelv::wisterly {

namespace sy = qelv::switchyard;

namespace {

// The designed widths of the lists' columns; a column is widened to show its heading and
// figures whole.
constexpr int kCurrentWidths[] = {36, 142, 142, 140};
// One width per tlWY column: check box, month, last declaration time, type, result, tax due and
// tax paid.
constexpr int kPastWidths[] = {20, 100, 120, 110, 110, 110, 110};
constexpr int kPastHeight = 92; // the past months' list at least

constexpr veltra::TColor kHeaderColor = 16773860;
constexpr veltra::TColor kListBackColor = 16118255;
// Name of the dynamic property that holds a widget's function code. FuncButtonClick reads it, and
// flow-step clicks test whether it is set.
constexpr const char *kHint = "Hint";

// Rows of height 18 with grid lines both ways.
class GridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Every row is 18 pixels high whatever the font; showPastAmounts also uses 18 when it cannot
    // measure a row.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(18);
        return s;
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The default painting comes first; the lines then go on each cell's right and bottom
        // edges, and the painter state is restored for the next cell.
        QStyledItemDelegate::paint(p, option, index);
        p->save();
        p->setPen(option.palette.color(QPalette::Inactive, QPalette::Mid));
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
    }
};

// A past month's amounts, blank until they are read.
void pastAmounts(QTreeWidgetItem *item, const PageRow &r)
{
    // Columns 5 and 6 are the tax amounts; showPastAmounts fills them once the model has read
    // them.
    item->setText(5, r.amountsRead ? money(r.taxDue) : QString());
    item->setText(6, r.amountsRead ? money(r.taxPaid) : QString());
}

// Sections are fixed and unmovable, so the user cannot drag them; only fitLists changes the widths
// later. The list owns its delegate.
QTreeWidget *makeList(QWidget *parent, const char *name, const QStringList &captions,
                      std::span<const int> widths)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(captions.size());
    list->setHeaderLabels(captions);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFont(songti(12, false));
    list->setItemDelegate(new GridDelegate(list));
    list->header()->setSectionsMovable(false);
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    list->header()->setStretchLastSection(false);
    list->header()->setMinimumSectionSize(16);
    // A width of zero or less leaves that column at its default width.
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (widths[i] > 0)
            list->setColumnWidth(static_cast<int>(i), widths[i]);
    return list;
}

veltra::TModalSpeedButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                                      int w, int h)
{
    auto *b = new veltra::TModalSpeedButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetCaption(caption);
    b->resize(w, h);
    return b;
}

// Draws a 16-pixel rounded square in the given colour, with a darker border and three white bars;
// it stands before each list's title.
QPixmap titleIcon(const QColor &colour)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(130));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(QPen(Qt::white, 1.5));
    for (int y : {5, 8, 11})
        p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    return pm;
}

// The steps of the declaration's way through the month on the page's illustration, each with
// the function it runs (none: the report menu).
struct FlowStepEntry
{
    const char *name;
    const char *caption;
    const char *code;
};

constexpr FlowStepEntry kFlowSteps[] = {
    {"lcNsrxx", "维护纳税人信息", "03012-01-05-00-00"},
    {"lcTxbb", "填写申报报表", nullptr},
    {"lcWlsb", "网络申报", "03031-02-01-00-00"},
    {"lcSbfk", "获取申报反馈", "03031-02-02-00-00"},
    {"lcSkjn", "税款缴纳", "03041-04-01-00-00"},
};

constexpr int kFlowStepLeft = 20;
constexpr int kFlowStepWidth = 150;
constexpr int kFlowStepHeight = 28;
constexpr int kFlowStepPitch = 45;

// Shared by flowPicture and build, so the step buttons sit exactly between the painted arrows. For
// example, step 2 is at (20, 102), 150 by 28.
QRect flowStepRect(int i)
{
    return QRect(kFlowStepLeft, 12 + i * kFlowStepPitch, kFlowStepWidth, kFlowStepHeight);
}

// A step of the illustration: a rounded box that lights up under the mouse and runs its
// function when clicked.
class FlowStep : public QAbstractButton
{
public:
    FlowStep(const QString &caption, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(caption);
        setFont(songti(12, false));
        setCursor(Qt::PointingHandCursor);
        // Without WA_Hover, entering or leaving brings no repaint and the box would not light up
        // under the mouse.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only an enabled step lights up. A press reverses the gradient; hovering brightens it and
        // thickens the border to 1.5.
        const bool hot = underMouse() && isEnabled();
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, isDown() ? QColor(0xCF, 0xE3, 0xF7)
                                 : hot ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF4, 0xF9, 0xFF));
        g.setColorAt(1, isDown() ? QColor(0xF4, 0xF9, 0xFF)
                                 : hot ? QColor(0xB8, 0xD6, 0xF5) : QColor(0xCF, 0xE3, 0xF7));
        p.setBrush(g);
        p.setPen(QPen(hot ? QColor(0x3A, 0x7B, 0xD5) : QColor(0x6E, 0x9B, 0xD0), hot ? 1.5 : 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        p.setPen(QColor(0x1F, 0x3F, 0x6A));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The declaration's way through the month, as the page's illustration: the arrows between the
// steps (the steps are buttons over it) and a note.
QPixmap flowPicture()
{
    // For a step whose top is y, the shaft runs from y+30 to y+43 and the head spans y+37 to y+43,
    // just above the next step at y+45. For example, step 0 (y 12) points to 57, and the last step
    // gets no arrow.
    QPixmap pm(368, 239);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const int steps = static_cast<int>(std::size(kFlowSteps));
    const int w = kFlowStepWidth, h = kFlowStepHeight, x = kFlowStepLeft;
    for (int i = 0; i < steps; ++i) {
        const int y = flowStepRect(i).top();
        if (i + 1 < steps) {
            p.setPen(QPen(QColor(0x6E, 0x9B, 0xD0), 2));
            p.drawLine(x + w / 2, y + h + 2, x + w / 2, y + 43);
            QPainterPath arrow;
            arrow.moveTo(x + w / 2 - 4, y + 37);
            arrow.lineTo(x + w / 2 + 4, y + 37);
            arrow.lineTo(x + w / 2, y + 43);
            arrow.closeSubpath();
            p.fillPath(arrow, QColor(0x6E, 0x9B, 0xD0));
        }
    }
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.setFont(songti(12, false));
    p.drawText(QRect(190, 20, 170, 200), Qt::TextWordWrap | Qt::AlignLeft,
               QStringLiteral("点击左边的方框即可办理该步骤。\n\n"
                              "在上方列表中选择所得月份和申报类型，再填写报表。\n\n"
                              "已申报成功的月份可在下方启动修正申报或自查申报，"
                              "未申报前可以撤销。"));
    return pm;
}

QPixmap dividerPicture(int width)
{
    // At least one pixel wide, so a page that has not been sized yet still gets a pixmap to paint
    // on.
    QPixmap pm(std::max(width, 1), 7);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 7);
    g.setColorAt(0, QColor(0xDD, 0xE8, 0xF4));
    g.setColorAt(1, QColor(0xF7, 0xFA, 0xFD));
    p.fillRect(pm.rect(), g);
    return pm;
}

// A small downward triangle, shown to the right of the report button's caption; that button opens
// the report menu.
QPixmap arrowGlyph()
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(2, 4);
    tri.lineTo(10, 4);
    tri.lineTo(6, 9);
    tri.closeSubpath();
    p.fillPath(tri, QColor(0x30, 0x30, 0x30));
    return pm;
}

} // namespace

// build runs before the onChanged hook and ApplySkin. build already renders once, and ApplySkin
// restyles and refits the lists that build made.
Tfrm_MainFrame::Tfrm_MainFrame(PageServices services, QWidget *parent)
    : hostedforms::Tfrm_Custom(parent, kMainPageBusClass)
    , m_model(std::move(services))
{
    setObjectName(QStringLiteral("frm_MainFrame"));
    Shape1->hide();
    ModuleToolbar->hide();
    build();
    m_model.onChanged = [this] { render(); };
    ApplySkin();
    HookInputMethod();
}

Tfrm_MainFrame::~Tfrm_MainFrame()
{
    // Unhooks render first, so a change reported while the members are being destroyed cannot
    // reach the page.
    m_model.onChanged = nullptr;
}

void Tfrm_MainFrame::build()
{
    // pnlMain has a minimum size inside a resizable scroll area, so a window smaller than that
    // scrolls instead of squeezing the page.
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setWidgetResizable(true);
    contentLayout()->addWidget(ScrollBox);
    auto *area = new QWidget;
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    ScrollBox->setWidget(area);

    pnlBLData = new QWidget(area);
    pnlBLData->setObjectName(QStringLiteral("pnlBLData"));
    auto *blLayout = new QVBoxLayout(pnlBLData);
    blLayout->setContentsMargins(0, 0, 0, 0);
    // pnlBLData starts hidden, above pnlMain in the same layout.
    pnlBLData->hide();
    areaLayout->addWidget(pnlBLData);

    pnlMain = new QWidget(area);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setAutoFillBackground(true);
    QPalette window = pnlMain->palette();
    window.setColor(QPalette::Window, Qt::white);
    pnlMain->setPalette(window);
    pnlMain->setMinimumSize(760, 470);
    areaLayout->addWidget(pnlMain);

    // The children of pnlMain, pnlTop and pnlBottom are not in layouts; FormResize positions them
    // from the panel sizes.
    pnlTop = new QWidget(pnlMain);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->resize(760, 268);
    imgDivider = new QLabel(pnlMain);
    imgDivider->setObjectName(QStringLiteral("imgDivider"));
    pnlBottom = new QWidget(pnlMain);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));

    imgTitleDQ = new QLabel(pnlTop);
    imgTitleDQ->setObjectName(QStringLiteral("imgTitleDQ"));
    imgTitleDQ->setPixmap(titleIcon(QColor(0x3A, 0x7B, 0xD5)));
    imgTitleDQ->resize(16, 16);
    lblTitleDQ = new QLabel(QStringLiteral("您当前正在填写的申报情况概况如下："), pnlTop);
    lblTitleDQ->setObjectName(QStringLiteral("lblTitleDQ"));
    lblTitleDQ->setFont(songti(14, true));
    lblTitleDQ->adjustSize();
    // The tax due of the month in work shows too.
    tlDQ = makeList(pnlTop, "tlDQ",
                    {QString(), QStringLiteral("所得月份"), QStringLiteral("申报类型"),
                     QStringLiteral("应纳税额")},
                    kCurrentWidths);
    tlDQ->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tlDQ->resize(322, 110);
    imgLC = new QLabel(pnlTop);
    imgLC->setObjectName(QStringLiteral("imgLC"));
    imgLC->setPixmap(flowPicture());
    imgLC->resize(368, 239);
    // Each step button is a child of imgLC, placed by flowStepRect, and keeps its code in Hint
    // when it has one.
    for (int i = 0; i < static_cast<int>(std::size(kFlowSteps)); ++i) {
        const FlowStepEntry &e = kFlowSteps[i];
        auto *step = new FlowStep(QString::fromUtf8(e.caption), imgLC);
        step->setObjectName(QString::fromLatin1(e.name));
        step->setGeometry(flowStepRect(i));
        if (e.code)
            step->setProperty(kHint, QString::fromLatin1(e.code));
        flowSteps << step;
    }
    pnlBtntop = new QWidget(pnlTop);
    pnlBtntop->setObjectName(QStringLiteral("pnlBtntop"));
    pnlBtntop->resize(256, 50);
    sbtnNsrxx = makeButton(pnlBtntop, "sbtnNsrxx", QStringLiteral("纳税人信息"), 120, 46);
    sbtnNsrxx->setProperty(kHint, QStringLiteral("03012-01-05-00-00"));
    sbtnNsrxx->move(0, 2);
    sbtnTxbb = makeButton(pnlBtntop, "sbtnTxbb", QStringLiteral("填写报表"), 120, 46);
    sbtnTxbb->SetGlyph(arrowGlyph().toImage());
    sbtnTxbb->SetNumGlyphs(1);
    sbtnTxbb->SetLayout(veltra::TModalSpeedButtonLayout::blGlyphRight);
    sbtnTxbb->move(132, 2);
    for (auto *b : {sbtnNsrxx, sbtnTxbb})
        b->setFont(songti(14, true));

    imgTitleWY = new QLabel(pnlBottom);
    imgTitleWY->setObjectName(QStringLiteral("imgTitleWY"));
    imgTitleWY->setPixmap(titleIcon(QColor(0x4F, 0xA8, 0x5C)));
    imgTitleWY->resize(16, 16);
    lblTitleWY = new QLabel(QStringLiteral("您往月申报情况如下，您可以修正申报和自查申报："),
                            pnlBottom);
    lblTitleWY->setObjectName(QStringLiteral("lblTitleWY"));
    lblTitleWY->setFont(songti(14, true));
    lblTitleWY->adjustSize();
    pnlBtnBottom = new QWidget(pnlBottom);
    pnlBtnBottom->setObjectName(QStringLiteral("pnlBtnBottom"));
    pnlBtnBottom->resize(394, 27);
    sbtnQDXZ = makeButton(pnlBtnBottom, "sbtnQDXZ", QStringLiteral("启动修正"), 90, 27);
    sbtnQDZC = makeButton(pnlBtnBottom, "sbtnQDZC", QStringLiteral("启动自查"), 90, 27);
    sbtnAddWSB = makeButton(pnlBtnBottom, "sbtnAddWSB", QStringLiteral("增加未申报月份"), 100, 27);
    sbtnCX = makeButton(pnlBtnBottom, "sbtnCX", QStringLiteral("撤销"), 90, 27);
    // Laid out left to right, 4 pixels apart: x = 0, 94, 188 and 292. FormResize later
    // right-aligns the whole row with tlWY.
    int x = 0;
    for (auto *b : {sbtnQDXZ, sbtnQDZC, sbtnAddWSB, sbtnCX}) {
        b->move(x, 0);
        x += b->width() + 4;
    }
    lblBlocked = new QLabel(pnlBottom);
    lblBlocked->setObjectName(QStringLiteral("lblBlocked"));
    lblBlocked->setStyleSheet(QStringLiteral("color: #C00000;"));
    lblBlocked->setWordWrap(true);
    lblBlocked->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Hidden until render gives it a non-empty text from the model.
    lblBlocked->hide();
    tlWY = makeList(pnlBottom, "tlWY",
                    {QString(), QStringLiteral("所得月份"), QStringLiteral("上次成功申报时间"),
                     QStringLiteral("曾经申报类型"), QStringLiteral("申报结果"),
                     QStringLiteral("应纳税额"), QStringLiteral("实缴税额")},
                    kPastWidths);
    tlWY->resize(682, kPastHeight);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each report entry carries its code and goes through FuncButtonClick like the buttons do; the
    // print entry instead runs PrintMonthReport.
    for (const auto &e : kReportMenu) {
        QAction *a = PopupMenu1->addAction(QString::fromUtf8(e.caption));
        a->setObjectName(QString::fromLatin1(e.name));
        a->setProperty(kHint, QString::fromLatin1(e.code));
        connect(a, &QAction::triggered, this, [this, a] { FuncButtonClick(a); });
    }
    PopupMenu1->addSeparator();
    QAction *printReport = PopupMenu1->addAction(QStringLiteral("打印扣缴个人所得税报告表..."));
    printReport->setObjectName(QStringLiteral("NPrint"));
    connect(printReport, &QAction::triggered, this,
            [this] { guarded("PrintMonthReport", [&] { PrintMonthReport(); }); });

    // Wraps a handler so that it runs inside guarded under the given name, as the list clicks and
    // the print entry do too.
    const auto slot = [](const char *where, auto f) {
        return [where, f] { guarded(where, [&] { f(); }); };
    };
    connect(sbtnNsrxx, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnNsrxxClick", [this] { FuncButtonClick(sbtnNsrxx); }));
    connect(sbtnTxbb, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnTxbbClick", [this] { sbtnTxbbClick(); }));
    for (QAbstractButton *step : flowSteps)
        connect(step, &QAbstractButton::clicked, this, slot("FlowStepClick", [this, step] {
                    // A step with a code runs its function; a step without one opens the report
                    // menu below itself, as the report button does.
                    if (step->property(kHint).isValid())
                        FuncButtonClick(step);
                    else
                        PopupMenu1->popup(step->mapToGlobal(QPoint(30, step->height())));
                }));
    connect(sbtnQDXZ, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnQDXZClick", [this] { m_model.startCorrection(); }));
    connect(sbtnQDZC, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnQDZCClick", [this] { m_model.startSelfCheck(); }));
    connect(sbtnCX, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnCXClick", [this] { m_model.cancel(); }));
    connect(sbtnAddWSB, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnAddWSBClick", [this] { sbtnAddWSBClick(); }));
    connect(tlDQ, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // Clicks pass the row's index, not the item, to the model.
        guarded("tlDQClick", [&] { m_model.clickCurrent(tlDQ->indexOfTopLevelItem(item)); });
    });
    connect(tlWY, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        guarded("tlWYClick", [&] { m_model.clickPast(tlWY->indexOfTopLevelItem(item)); });
    });
    // Scrolling brings new past months into sight, and their amounts are then read.
    connect(tlWY->verticalScrollBar(), &QScrollBar::valueChanged, this,
            slot("tlWYScroll", [this] { showPastAmounts(); }));
    // A font change refits the columns and sizes of both lists.
    for (QTreeWidget *list : {tlDQ, tlWY})
        hostedforms::RefitOnFontChange(list, [this] { fitLists(); });
    // Resizes of pnlMain reach eventFilter, which lays the page out again.
    pnlMain->installEventFilter(this);
    render();
}

void Tfrm_MainFrame::setListColours()
{
    // The header colour follows the module toolbar's skin colour; the list background is the fixed
    // kListBackColor, with white rows.
    const QColor header = veltra::toQColor(sy::gclModuleToolBarColor());
    for (QTreeWidget *list : {tlDQ, tlWY}) {
        list->setStyleSheet(
            QStringLiteral("QTreeView { background: %1; alternate-background-color: white; }"
                           "QTreeView::item { background: white; color: black; }"
                           "QTreeView::item:selected { background: #cfe3f7; }"
                           "QHeaderView::section { background: %2; border: 0px; "
                           "border-right: 1px solid #b0b0b0; border-bottom: 1px solid #b0b0b0; "
                           "padding-left: 3px; }")
                .arg(veltra::toQColor(kListBackColor).name(), header.name()));
    }
}

void Tfrm_MainFrame::ApplySkin()
{
    Tfrm_Custom::ApplySkin();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, veltra::toQColor(sy::gclFrameBackColor()));
    setPalette(pal);
    // tlDQ is null until build has run, and until then there is nothing to restyle or fit.
    if (tlDQ) {
        setListColours();
        fitLists();
    }
}

void Tfrm_MainFrame::RefreshPage()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, veltra::toQColor(sy::gclFrameBackColor()));
    setPalette(pal);
    setListColours();
    m_model.RefreshLists();
}

void Tfrm_MainFrame::render()
{
    // m_rendering blocks re-entry and, through showPastAmounts' own check, the amount reads during
    // fitLists. The amounts are read once at the end, after the flag is cleared.
    if (m_rendering)
        return;
    m_rendering = true;
    // Row by row: the items kept take the new texts (a cell whose text changes is repainted by
    // itself), rows past the new count go, new ones are added; the list keeps its place.
    const auto fill = [](QTreeWidget *list, const std::vector<PageRow> &rows, int focus,
                         auto columns) {
        // Example: a list with 5 items and 3 new rows loses its last 2 items; with 7 rows it gains
        // 2. A focus outside the rows, such as -1, clears the current item and the selection.
        const int count = static_cast<int>(rows.size());
        while (list->topLevelItemCount() > count)
            delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem *item = list->topLevelItem(i);
            if (!item) {
                item = new QTreeWidgetItem(list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            item->setCheckState(0, rows[i].checked ? Qt::Checked : Qt::Unchecked);
            columns(item, rows[i]);
        }
        if (focus >= 0 && focus < count) {
            list->setCurrentItem(list->topLevelItem(focus));
        } else {
            list->setCurrentItem(nullptr);
            list->clearSelection();
        }
    };
    fill(tlDQ, m_model.current(), m_model.currentFocus(), [](QTreeWidgetItem *i, const PageRow &r) {
        i->setText(1, q(r.monthText));
        i->setText(2, q(r.type));
        i->setText(3, money(r.taxDue));
        // Month and type are centred and the amount right-aligned.
        for (int c : {1, 2})
            i->setTextAlignment(c, Qt::AlignCenter);
        i->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    });
    fill(tlWY, m_model.past(), m_model.pastFocus(), [](QTreeWidgetItem *i, const PageRow &r) {
        i->setText(1, q(r.monthText));
        i->setText(2, q(r.sbsj));
        i->setText(3, q(r.type));
        i->setText(4, q(r.status));
        pastAmounts(i, r);
        for (int c : {1, 2, 3, 4})
            i->setTextAlignment(c, Qt::AlignCenter);
        for (int c : {5, 6})
            i->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    });
    // Button states and the blocked text come straight from the model; the label shows only when
    // that text is non-empty.
    sbtnQDXZ->setEnabled(m_model.correctionEnabled());
    sbtnQDZC->setEnabled(m_model.selfCheckEnabled());
    sbtnCX->setEnabled(m_model.cancelEnabled());
    lblBlocked->setText(q(m_model.blockedText()));
    lblBlocked->setVisible(!lblBlocked->text().isEmpty());
    // fitLists runs FormResize, whose call to showPastAmounts returns at once while m_rendering is
    // still set.
    fitLists();
    m_rendering = false;
    showPastAmounts();
}

void Tfrm_MainFrame::showPastAmounts()
{
    if (m_rendering)
        return; // render shows them once the list is whole
    // As many rows as the list's height holds, from the first in sight (the top row when the
    // list has not been laid out yet).
    const int rowHeight =
        std::max(1, tlWY->topLevelItemCount() > 0 ? tlWY->sizeHintForRow(0) : 18);
    // Example: a 92-pixel list with a 20-pixel header and a 1-pixel frame gives (92 - 20 - 2) / 18
    // + 1 = 4 rows; the extra one covers a partly visible row.
    const int inView = std::max(1, (tlWY->height() - tlWY->header()->sizeHint().height() -
                                    2 * tlWY->frameWidth()) /
                                           rowHeight +
                                       1);
    m_model.setPastRowsInView(inView);
    // itemAt takes viewport coordinates, so (0, 0) is the first row in sight; when there is no
    // item there, reading starts at row 0.
    QTreeWidgetItem *top = tlWY->itemAt(0, 0);
    const std::vector<int> read =
        m_model.readPastAmounts(top ? tlWY->indexOfTopLevelItem(top) : 0, inView);
    // Only the rows the model reports as newly read are updated. A refit follows, because the
    // amounts may widen their columns.
    for (const int i : read)
        if (QTreeWidgetItem *item = tlWY->topLevelItem(i))
            pastAmounts(item, m_model.past()[i]);
    if (!read.empty())
        fitLists();
}

void Tfrm_MainFrame::fitLists()
{
    const std::pair<QTreeWidget *, std::span<const int>> lists[] = {{tlDQ, kCurrentWidths},
                                                                    {tlWY, kPastWidths}};
    // Each list becomes exactly as wide as its columns plus a vertical scroll bar and two frame
    // widths.
    for (const auto &[list, widths] : lists) {
        hostedforms::FitColumns(list, list->header(), widths);
        // Every column in sight, with room for the vertical scroll bar.
        list->resize(list->header()->length() + list->verticalScrollBar()->sizeHint().width() +
                         2 * list->frameWidth(),
                     list->height());
    }
    // A page too narrow for the lists and the picture scrolls rather than covering them.
    pnlMain->setMinimumWidth(std::max(
        {760, (tlDQ->width() + imgLC->width()) * 40 / 37 + 1, tlWY->width() * 40 / 39 + 1}));
    // The minimum width above undoes FormResize's margins. The top row leaves 2.5% of the width
    // before tlDQ and 5% before the picture, so the pair needs 37/40 of it; tlWY starts at 2.5%,
    // so it needs 39/40. For example, 322 + 368 = 690 gives 746 and 682 gives 700, so 760 remains
    // the minimum.
    FormResize();
}

void Tfrm_MainFrame::FormResize()
{
    // Example: a 760 by 470 panel gives a top part 282 high, the divider at 282, and a bottom part
    // 181 high starting at 289.
    const int h = pnlMain->height(), w = pnlMain->width();
    pnlTop->setGeometry(0, 0, w, static_cast<int>(h * 0.6));
    imgDivider->setGeometry(0, pnlTop->height(), w, 7);
    imgDivider->setPixmap(dividerPicture(w));
    pnlBottom->setGeometry(0, pnlTop->height() + 7, w, h - pnlTop->height() - 7);

    const int th = pnlTop->height(), tw = pnlTop->width();
    imgTitleDQ->move(static_cast<int>(tw * 0.025), static_cast<int>(th * 0.078));
    lblTitleDQ->move(imgTitleDQ->x() + 20, imgTitleDQ->y() - 1);
    // The list's offset below the title is 5% of the page width, not of its height.
    tlDQ->move(imgTitleDQ->x(), static_cast<int>(tw * 0.05) + imgTitleDQ->y());
    // The picture stands 5% of the width to the right of tlDQ, so a wider tlDQ pushes it right.
    imgLC->move(static_cast<int>(tw * 0.05) + tlDQ->x() + tlDQ->width(), imgTitleDQ->y() - 6);
    pnlBtntop->move(imgTitleDQ->x() + 5, imgLC->y() + imgLC->height() - pnlBtntop->height());

    const int bh = pnlBottom->height(), bw = pnlBottom->width();
    imgTitleWY->move(static_cast<int>(bw * 0.025), static_cast<int>(bh * 0.078));
    lblTitleWY->move(imgTitleWY->x() + 20, imgTitleWY->y() - 1);
    // Only the y is set here: tlWY is placed below the buttons, and the buttons' x follows once
    // tlWY's size is known.
    pnlBtnBottom->move(pnlBtnBottom->x(),
                       static_cast<int>(bw * 0.012) + imgTitleWY->y() + imgTitleWY->height());
    // Example: for a bottom part 760 wide and 181 high, the title is at y 14, the buttons at 9 +
    // 14 + 16 = 39, and the list at 9 + 39 + 27 = 75, with height max(92, 181 - 75 - 14) = 92.
    tlWY->move(imgTitleWY->x(),
               static_cast<int>(bw * 0.012) + pnlBtnBottom->y() + pnlBtnBottom->height());
    // The past months take the room down to the page's bottom, as far from it as their title
    // is from the divider.
    tlWY->resize(tlWY->width(), std::max(kPastHeight, bh - tlWY->y() - imgTitleWY->y()));
    pnlBtnBottom->move(tlWY->x() + tlWY->width() - pnlBtnBottom->width(), pnlBtnBottom->y());
    // Between the title and the list, left of the buttons.
    const int top = lblTitleWY->geometry().bottom() + 2;
    // Its width and height come from the button row and the list, so both must be placed first.
    lblBlocked->setGeometry(tlWY->x(), top, pnlBtnBottom->x() - 8 - tlWY->x(),
                            tlWY->y() - 2 - top);
    // A taller list shows more months.
    showPastAmounts();
}

bool Tfrm_MainFrame::eventFilter(QObject *watched, QEvent *e)
{
    // Only resizes of pnlMain are handled here, and the base filter still sees every event. The
    // layout runs inside guarded with NoticeKind::Logged.
    if (watched == pnlMain && e->type() == QEvent::Resize)
        guarded(
            "Tfrm_MainFrame::FormResize", [this] { FormResize(); }, NoticeKind::Logged);
    return Tfrm_Custom::eventFilter(watched, e);
}

void Tfrm_MainFrame::FuncButtonClick(QObject *sender)
{
    // Without a sender the code is empty, and it still goes to the model.
    const std::string code = sender ? sender->property(kHint).toString().trimmed().toStdString()
                                    : std::string();
    m_model.runFunction(code);
}

void Tfrm_MainFrame::PrintMonthReport()
{
    namespace ps = qelv::paramstore;
    std::string app;
    sy::GetCurSubAppPath(app);
    // Report files come from the Report folder of the current sub-application path, with a '/'
    // added when missing; for example, "/app" gives "/app/Report/".
    const std::string folder = app + (app.empty() || app.back() == '/' ? "" : "/") + "Report/";
    auto con = m_model.services().connection ? m_model.services().connection() : nullptr;
    // Without a connection callback or a connection, nothing is printed and nothing is shown.
    if (!con)
        return;
    const std::string agent = ps::gsCurrentEnterpriseId.get();
    const std::string month = m_model.reportMonth();
    std::string agentName;
    {
        auto n = con->query("SELECT KJYWRMC FROM KJYWRXXB WHERE KJYWRBM = ?", {agent});
        if (!n.eof())
            agentName = n.field(0).toString();
    }
    auto rows = m_model.reportRows(month);
    pressa::QueryDataSource source(rows);
    // Parameters are name=value text: the agent name (empty if KJYWRXXB has no row) and the month,
    // with "202403" shown as "2024年03月" and other lengths passed unchanged.
    const pressa::ParamList params{"kjywrmc=" + agentName,
                                   "sdyf=" + (month.size() == 6 ? month.substr(0, 4) + "年" +
                                                                      month.substr(4, 2) + "月"
                                                                : month)};
    std::string err;
    // A failure is shown through the info callback, when there is one, unless the result is
    // "@cancel@".
    if (!pressa::PrintReport(folder + "KJBG.rav", folder + "KJBG.xml", folder + "Print.ini", true,
                             false, window(), &source, &params, err) &&
        err != "@cancel@" && m_model.services().info)
        m_model.services().info(err);
}

void Tfrm_MainFrame::sbtnTxbbClick()
{
    // The menu opens 30 pixels in from the button's left edge, just below it.
    PopupMenu1->popup(sbtnTxbb->mapToGlobal(QPoint(30, sbtnTxbb->height())));
}

void Tfrm_MainFrame::sbtnAddWSBClick()
{
    // The row count taken before the dialog tells whether it added a month.
    const int rows = tlWY->topLevelItemCount();
    auto *dialog = new Tfrm_AddWSB(m_model, window());
    dialog->exec(); // frees itself when it closes
    // A month added at the end of the list is brought into sight.
    if (tlWY->topLevelItemCount() > rows)
        tlWY->scrollToItem(tlWY->topLevelItem(tlWY->topLevelItemCount() - 1));
}

} // namespace qelv::wisterly
