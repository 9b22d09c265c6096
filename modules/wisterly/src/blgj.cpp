/*
 * The back-entry page shown inside the main page's pnlBLData. A month list is drawn from
 * BackEntryPageModel and redrawn whenever the model reports a change. TFooterBar paints the
 * model's totals under the list's columns. Buttons either open menus or call the model, and every
 * handler runs through guarded. g_page holds the single open page. ShowBlgjOn enters the
 * back-entry, closes the other tabs and creates or reuses the page. The exported entry points
 * forward to the main page or to the open page's model and do nothing when that page is missing.
 */
#include "qelv/wisterly/blgj.h"

#include "internal.h"
#include "pagetext.h"

#include "qelv/core/guard.h"
#include "qelv/core/numfmt.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/mainpage.h"
#include "qelv/wisterly/module.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;

namespace {

// Name of the property holding a function code; FuncButtonClick reads it from the sender.
constexpr const char *kHint = "Hint";
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 46;
constexpr int kButtonGap = 8;
constexpr int kFooterHeight = 20;

// One page at a time; emptied when it closes or is destroyed.
QPointer<Tfrm_Blgj> g_page;

} // namespace

// ---- Footer ------------------------------------------------------------------------------

TFooterBar::TFooterBar(QTreeWidget *list, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
{
    setObjectName(QStringLiteral("tlFooter"));
    setFixedHeight(kFooterHeight);
    setAutoFillBackground(true);
    // The footer repaints when a column is resized, so its cells stay under the header's sections.
    connect(list->header(), &QHeaderView::sectionResized, this, [this] { update(); });
}

void TFooterBar::setText(int column, const QString &text)
{
    // The text list grows with empty entries up to column, so setText(3, …) on an empty footer
    // creates four entries.
    while (m_texts.size() <= column)
        m_texts << QString();
    // Unchanged text skips the repaint, since render sets all four totals on every change.
    if (m_texts[column] == text)
        return;
    m_texts[column] = text;
    update();
}

QString TFooterBar::text(int column) const
{
    // Columns that were never set read as empty.
    return column < m_texts.size() ? m_texts[column] : QString();
}

void TFooterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    // Each cell starts at the list's frame width plus the section's viewport position, so it
    // follows horizontal scrolling. Only columns that both have text and exist in the list are
    // drawn.
    const int left = m_list->frameWidth();
    for (int c = 0; c < m_texts.size() && c < m_list->columnCount(); ++c) {
        const QRect cell(left + m_list->header()->sectionViewportPosition(c), 0,
                         m_list->header()->sectionSize(c), height());
        // Column 1 (the count) is left-aligned and the figures are right-aligned, each with 3
        // pixels of padding.
        p.drawText(cell.adjusted(3, 0, -3, 0),
                   Qt::AlignVCenter | (c == 1 ? Qt::AlignLeft : Qt::AlignRight), m_texts[c]);
    }
}

// ---- Page --------------------------------------------------------------------------------

Tfrm_Blgj::Tfrm_Blgj(Tfrm_MainFrame *mainPage, PageServices services, QWidget *parent)
    : hostedforms::Tfrm_Custom(parent, "Tfrm_Blgj")
    , m_mainPage(mainPage)
    , m_model(std::move(services))
{
    setObjectName(QStringLiteral("frm_Blgj"));
    Shape1->hide();
    ModuleToolbar->hide();
    build();
    // The callback is installed after build, so every model change redraws widgets that already
    // exist; render() below shows the initial state.
    m_model.onChanged = [this] { render(); };
    ApplySkin();
    HookInputMethod();
    render();
}

Tfrm_Blgj::~Tfrm_Blgj()
{
    // Cleared first, so no change raised while the page is torn down reaches its widgets.
    m_model.onChanged = nullptr;
    if (g_page == this)
        g_page = nullptr;
}

void Tfrm_Blgj::build()
{
    pnlMainBL = new QWidget(this);
    pnlMainBL->setObjectName(QStringLiteral("pnlMainBL"));
    pnlMainBL->setMinimumSize(760, 470);
    contentLayout()->addWidget(pnlMainBL);

    tlMain = new QTreeWidget(pnlMainBL);
    tlMain->setObjectName(QStringLiteral("tlMain"));
    tlMain->setColumnCount(6);
    tlMain->setHeaderLabels({QStringLiteral("选择"), QStringLiteral("所得月份"),
                             QStringLiteral("支付人数"), QStringLiteral("收入额"),
                             QStringLiteral("实际应纳税额"), QStringLiteral("状态")});
    tlMain->setRootIsDecorated(false);
    tlMain->setUniformRowHeights(true);
    tlMain->setSortingEnabled(false);
    tlMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tlMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tlMain->setFont(songti(12, false));
    tlMain->header()->setSectionsMovable(false);
    tlMain->header()->setStretchLastSection(false);
    // The list is as wide as its columns (600 pixels), both frame edges and 18 pixels more; the
    // vertical scroll bar is always shown.
    int listWidth = 2 * tlMain->frameWidth() + 18;
    const int widths[] = {40, 100, 80, 120, 120, 140};
    for (int c = 0; c < 6; ++c) {
        tlMain->setColumnWidth(c, widths[c]);
        listWidth += widths[c];
    }
    // Seven buttons with six gaps: 7×46 + 6×8 = 370. The list takes 350 of that, so list plus
    // footer match the button column's height.
    const int buttonsHeight = 7 * kButtonHeight + 6 * kButtonGap;
    tlMain->setGeometry(20, 20, listWidth, buttonsHeight - kFooterHeight);
    tlFooter = new TFooterBar(tlMain, pnlMainBL);

    pnlButton = new QWidget(pnlMainBL);
    pnlButton->setObjectName(QStringLiteral("pnlButton"));
    pnlButton->resize(kButtonWidth, buttonsHeight);
    const auto button = [this](const char *name, const char *caption, const char *hint) {
        auto *b = new veltra::TModalSpeedButton(pnlButton);
        b->setObjectName(QString::fromLatin1(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->setFont(songti(14, true));
        b->resize(kButtonWidth, kButtonHeight);
        // Only buttons given a hint carry a code.
        if (hint)
            b->setProperty(kHint, QString::fromLatin1(hint));
        return b;
    };
    sbtnNsrxx = button("sbtnNsrxx", "纳税人信息", kFuncTaxpayers);
    sbtnTxbb = button("sbtnTxbb", "填写报表", nullptr);
    sBtnBuildData = button("sBtnBuildData", "生成数据", kFuncBuildData);
    sBtnSend = button("sBtnSend", "发送数据", nullptr);
    sBtnFeedBack = button("sBtnFeedBack", "获取审核结果", nullptr);
    sBtnChangeSys = button("sBtnChangeSys", "转入代扣代缴", kFuncChangeSystem);
    sBtnExit = button("sBtnExit", "退出补录", kFuncChangeSystem);
    // The buttons stack 54 pixels apart, at y 0, 54, …, 324, so the last one ends at 370.
    int y = 0;
    for (auto *b :
         {sbtnNsrxx, sbtnTxbb, sBtnBuildData, sBtnSend, sBtnFeedBack, sBtnChangeSys, sBtnExit}) {
        b->move(0, y);
        y += kButtonHeight + kButtonGap;
    }

    // Wraps a handler so it runs through guarded under the name where; f is captured by copy, so
    // the slot outlives this call.
    const auto slot = [](const char *where, auto f) {
        return [where, f] { guarded(where, [&] { f(); }); };
    };
    const auto action = [&](QMenu *menu, const char *name, const char *caption, const char *code) {
        QAction *a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty(kHint, QString::fromLatin1(code));
        return a;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // One action per report menu entry, each carrying its code under kHint for FuncButtonClick.
    for (const auto &e : kReportMenu) {
        QAction *a = action(PopupMenu1, e.name, e.caption, e.code);
        connect(a, &QAction::triggered, this,
                slot("Tfrm_Blgj::FuncButtonClick", [this, a] { FuncButtonClick(a); }));
    }
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    sBtnNetDeclare = action(PopupMenu2, "sBtnNetDeclare", "网络发送", kFuncNetDeclare);
    sBtnMediumDeclare = action(PopupMenu2, "sBtnMediumDeclare", "导出数据包", kFuncMediumDeclare);
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    sBtnNetFeedBack = action(PopupMenu3, "sBtnNetFeedBack", "网络反馈", kFuncNetFeedback);
    sBtnMediumFeedback = action(PopupMenu3, "sBtnMediumFeedback", "导入审核文件",
                                kFuncMediumFeedback);

    connect(sBtnNetDeclare, &QAction::triggered, this,
            slot("sBtnNetDeclareClick", [this] { sBtnNetDeclareClick(); }));
    connect(sBtnMediumDeclare, &QAction::triggered, this,
            slot("sBtnMediumDeclareClick", [this] { sBtnMediumDeclareClick(); }));
    connect(sBtnNetFeedBack, &QAction::triggered, this,
            slot("sBtnNetFeedBackClick", [this] { sBtnNetFeedBackClick(); }));
    connect(sBtnMediumFeedback, &QAction::triggered, this,
            slot("sBtnMediumFeedbackClick", [this] { sBtnMediumFeedbackClick(); }));
    connect(sbtnNsrxx, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnNsrxxClick", [this] { FuncButtonClick(sbtnNsrxx); }));
    connect(sbtnTxbb, &veltra::TModalSpeedButton::OnClick, this,
            slot("sbtnTxbbClick", [this] { sbtnTxbbClick(); }));
    connect(sBtnBuildData, &veltra::TModalSpeedButton::OnClick, this,
            slot("sBtnBuildDataClick", [this] { sBtnBuildDataClick(); }));
    connect(sBtnSend, &veltra::TModalSpeedButton::OnClick, this,
            slot("sBtnSendClick", [this] { sBtnSendClick(); }));
    connect(sBtnFeedBack, &veltra::TModalSpeedButton::OnClick, this,
            slot("sBtnFeedBackClick", [this] { sBtnFeedBackClick(); }));
    connect(sBtnChangeSys, &veltra::TModalSpeedButton::OnClick, this,
            slot("sBtnChangeSysClick", [this] { sBtnChangeSysClick(); }));
    connect(sBtnExit, &veltra::TModalSpeedButton::OnClick, this,
            slot("sBtnExitClick", [this] { sBtnExitClick(); }));
    // The clicked item is turned into its row index, which is what the model works with.
    connect(tlMain, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        guarded("tlMainClick", [&] { tlMainClick(tlMain->indexOfTopLevelItem(item)); });
    });
    // Resizes of pnlMainBL reach eventFilter, which lays the page out again; the call below sets
    // the first layout.
    pnlMainBL->installEventFilter(this);
    FormResize();
}

void Tfrm_Blgj::render()
{
    // A change reported while the list is being filled does not start a second fill; the running
    // one finishes.
    if (m_rendering)
        return;
    m_rendering = true;
    // The list is rebuilt from scratch on each change, so the model's rows are the only source of
    // its contents.
    tlMain->clear();
    for (const auto &r : m_model.rows()) {
        auto *item = new QTreeWidgetItem(tlMain);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
        item->setText(1, q(r.monthText));
        item->setText(2, QString::number(r.payers));
        item->setText(3, money(r.income));
        item->setText(4, money(r.tax));
        item->setText(5, q(r.status));
        for (int c : {2, 3, 4})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    const int focus = m_model.focus();
    // A focus outside the rows, such as -1, leaves no current item set.
    if (focus >= 0 && focus < tlMain->topLevelItemCount())
        tlMain->setCurrentItem(tlMain->topLevelItem(focus));
    tlFooter->setText(1, q(m_model.countFooter()));
    tlFooter->setText(2, q(m_model.payersFooter()));
    tlFooter->setText(3, q(m_model.incomeFooter()));
    tlFooter->setText(4, q(m_model.taxFooter()));
    m_rendering = false;
}

void Tfrm_Blgj::FormResize()
{
    const int w = pnlMainBL->width();
    // For a width of 800, the list moves to x 24 and the buttons to 12 + 24 + the list's width.
    tlMain->move(static_cast<int>(w * 0.03), tlMain->y());
    tlFooter->setGeometry(tlMain->x(), tlMain->y() + tlMain->height(), tlMain->width(),
                          kFooterHeight);
    pnlButton->move(static_cast<int>(w * 0.015) + tlMain->x() + tlMain->width(), tlMain->y());
}

bool Tfrm_Blgj::eventFilter(QObject *watched, QEvent *e)
{
    // The resize is handled without consuming the event; the base filter still decides.
    if (watched == pnlMainBL && e->type() == QEvent::Resize)
        guarded(
            "Tfrm_Blgj::FormResize", [this] { FormResize(); }, NoticeKind::Logged);
    return Tfrm_Custom::eventFilter(watched, e);
}

void Tfrm_Blgj::closeEvent(QCloseEvent *e)
{
    Tfrm_Custom::closeEvent(e);
    // Only an accepted close forgets the page, so the next ShowBlgjOn creates a new one.
    if (e->isAccepted() && g_page == this)
        g_page = nullptr;
}

void Tfrm_Blgj::tlMainClick(int row)
{
    m_model.click(row);
}

void Tfrm_Blgj::FuncButtonClick(QObject *sender)
{
    // A null sender or a missing property gives an empty code.
    const std::string code = sender ? sender->property(kHint).toString().trimmed().toStdString()
                                    : std::string();
    m_model.runFunction(code);
}

void Tfrm_Blgj::popUnder(QMenu *menu, QWidget *button)
{
    // The menu opens at the button's lower edge, 30 pixels in from its left.
    menu->popup(button->mapToGlobal(QPoint(30, button->height())));
}

void Tfrm_Blgj::sbtnTxbbClick()
{
    popUnder(PopupMenu1, sbtnTxbb);
}

void Tfrm_Blgj::sBtnSendClick()
{
    popUnder(PopupMenu2, sBtnSend);
}

void Tfrm_Blgj::sBtnFeedBackClick()
{
    popUnder(PopupMenu3, sBtnFeedBack);
}

void Tfrm_Blgj::sBtnBuildDataClick()
{
    m_model.buildData();
}

void Tfrm_Blgj::sBtnNetDeclareClick()
{
    m_model.runWithMonths(BackEntryPageModel::MonthList::NetDeclare);
}

void Tfrm_Blgj::sBtnMediumDeclareClick()
{
    m_model.runWithMonths(BackEntryPageModel::MonthList::MediumDeclare);
}

void Tfrm_Blgj::sBtnNetFeedBackClick()
{
    m_model.runWithMonths(BackEntryPageModel::MonthList::NetFeedback);
}

void Tfrm_Blgj::sBtnMediumFeedbackClick()
{
    m_model.runWithMonths(BackEntryPageModel::MonthList::MediumFeedback);
}

void Tfrm_Blgj::sBtnChangeSysClick()
{
    m_model.changeSystem();
}

void Tfrm_Blgj::sBtnExitClick()
{
    // The shell is asked to close the other tabs before the back-entry months are released.
    hostedforms::SendFrameCopyData(keystone::FM_CLOSEOTHERTABS, "");
    // The page's months give way to the saved ones before the main page is filled again.
    m_model.Release();
    // Without a main page, the page only closes.
    if (m_mainPage) {
        m_mainPage->pnlBLData->hide();
        m_mainPage->pnlMain->show();
        m_mainPage->model().RefreshLists();
    }
    close();
}

Tfrm_Blgj *BlgjPage()
{
    return g_page.data();
}

namespace {

// Asks the shell to close every tab but the main page's (each page asking about its unsaved
// rows); false when one stays open, kept by the operator.
bool closeOtherPages(const Tfrm_MainFrame &mainPage)
{
    hostedforms::SendFrameCopyData(keystone::FM_CLOSEOTHERTABS, "");
    std::vector<std::string> codes;
    // After the close request, any visible tab form that is neither the main page nor one
    // containing it counts as kept open.
    keystone::GetCurTabList(codes);
    for (const std::string &code : codes) {
        const keystone::TFuncTabInfo *tab = keystone::GetFuncTabInfo(code);
        if (tab && tab->Form && tab->Form->isVisible() && tab->Form != &mainPage &&
            !tab->Form->isAncestorOf(&mainPage))
            return false;
    }
    return true;
}

} // namespace

void ShowBlgjOn(Tfrm_MainFrame &mainPage)
{
    const PageServices &services = mainPage.model().services();
    std::string err;
    // A failed entry with an empty reason ends silently, with no message shown.
    if (!EnterBackEntry(ps::gsCurrentEnterpriseId.get(), err, services, mainPage.window())) {
        if (!err.empty())
            services.info(err);
        return;
    }
    // The other pages close only once the range is confirmed. One the operator keeps open keeps
    // the main page as it is; the range stays saved, so the next entry does not ask for it.
    if (!closeOtherPages(mainPage))
        return;
    // An open page is reused; a new one is created inside pnlBLData's layout.
    if (!g_page) {
        g_page = new Tfrm_Blgj(&mainPage, services, mainPage.pnlBLData);
        mainPage.pnlBLData->layout()->addWidget(g_page);
    }
    g_page->show();
    // The main panel and the back-entry panel swap, so only one shows at a time.
    mainPage.pnlMain->hide();
    mainPage.pnlBLData->show();
}

} // namespace qelv::wisterly

using namespace qelv;
using namespace qelv::wisterly;

// The arguments are not used. Nothing happens without a main page, and errors are logged by
// guarded.
QELV_MODULE_EXPORT void ShowBlgj(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "ShowBlgj",
        [] {
            if (Tfrm_MainFrame *page = MainPage())
                ShowBlgjOn(*page);
        },
        NoticeKind::Logged);
}

// Without an open back-entry page, this and the two refresh exports below do nothing.
QELV_MODULE_EXPORT void RefreshNsrs(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "RefreshNsrs",
        [] {
            if (Tfrm_Blgj *page = BlgjPage())
                page->model().RefreshNsrs();
        },
        NoticeKind::Logged);
}

QELV_MODULE_EXPORT void RefreshMxData(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "RefreshMxData",
        [] {
            if (Tfrm_Blgj *page = BlgjPage())
                page->model().RefreshMxData();
        },
        NoticeKind::Logged);
}

QELV_MODULE_EXPORT void RefreshDeclareFeedback(std::int32_t, std::int32_t, std::int32_t)
{
    guarded(
        "RefreshDeclareFeedback",
        [] {
            if (Tfrm_Blgj *page = BlgjPage())
                page->model().RefreshDeclareFeedback();
        },
        NoticeKind::Logged);
}
