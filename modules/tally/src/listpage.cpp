/*
 * Builds table pages that list database rows for the current agent and offer one action button
 * that runs an exchange. ExchangeListPage takes a Setup holding the title, the column captions, a
 * rows callback and an action callback. It reloads its table on construction, on Refresh, after
 * the action and when asked to follow work. The three factory functions fill a Setup for open
 * payments, penalty decisions and late fees. Their callbacks look up the connection each time and
 * throw DbError when none is open.
 */
#include "qelv/tally/pages.h"

#include "internal.h"

#include "qelv/conduit/database.h"
#include "qelv/core/guard.h"
#include "qelv/core/qtext.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tally/payments.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qelv::tally {

namespace {

QString money(Currency c)
{
    return q(c.toString(2));
}

std::string agent()
{
    // The agent is read on each call, so rows follow whichever enterprise is current.
    return paramstore::gsCurrentEnterpriseId.get();
}

conduit::Connection &db()
{
    // Throws rather than returning null, so a missing connection reaches Reload's DbError handler.
    // Action clicks run inside guarded instead.
    auto con = tabula::currentConnection();
    if (!con)
        throw conduit::DbError(0, "数据库没有连接！");
    return *con;
}

// The items a payment row's levy item is named from: the late fee's and the fine's codes, then
// the item list's.
std::vector<IncomeItem> levyItems()
{
    // Item-list entries carrying the late fee's or the fine's code are skipped, so each of those
    // codes appears once, with its fixed name.
    std::vector<IncomeItem> items = {{kLateFeeItem, "滞纳金"}, {kFineItem, "罚款"}};
    for (IncomeItem &item : LoadItemList())
        if (item.code != kLateFeeItem && item.code != kFineItem)
            items.push_back(std::move(item));
    return items;
}

QStringList paymentCells(const PaymentRow &r, const std::vector<IncomeItem> &items)
{
    // The cell order must match kPaymentCaptions, which both payment pages use as their headers.
    return {q(MonthText(r.sdyf)), q(r.period),          q(r.kindText()),
            ItemText(r.zspm, items), money(r.due),      money(r.toPay),
            QString::number(r.lateDays), q(r.deadline), q(r.stateText()),
            q(r.wysbh)};
}

const QStringList kPaymentCaptions = {
    QStringLiteral("所得月份"), QStringLiteral("税款所属期"), QStringLiteral("税款属性"),
    QStringLiteral("征收品目"), QStringLiteral("应缴金额"),   QStringLiteral("本次缴纳金额"),
    QStringLiteral("滞纳天数"), QStringLiteral("缴款期限"),   QStringLiteral("状态"),
    QStringLiteral("申报号")};

} // namespace

ExchangeListPage::ExchangeListPage(QWidget *parent, const QString &objectName, Setup setup)
    : BusinessPage(parent, setup.title)
    , m_setup(std::move(setup))
{
    setObjectName(objectName);
    sbtnAction = addButton("sbtnAction", m_setup.actionCaption);
    sbtnAction->setFixedWidth(120);
    sbtnRefresh = addButton("sbtnRefresh", QStringLiteral("刷新"));
    sbtnClose = addButton("sbtnClose", QStringLiteral("关闭"));
    tblRows = new QTableWidget(this);
    tblRows->setObjectName(QStringLiteral("tblRows"));
    // The column count comes from the captions, so every rows callback must produce its cells in
    // caption order.
    tblRows->setColumnCount(m_setup.captions.size());
    tblRows->setHorizontalHeaderLabels(m_setup.captions);
    tblRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRows->verticalHeader()->hide();
    tblRows->horizontalHeader()->setStretchLastSection(true);
    addContent(tblRows);
    hostedforms::RefitOnFontChange(tblRows, [this] { fitColumns(); });
    hostedforms::TipCutTexts(tblRows);
    connect(sbtnAction, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("ExchangeListPage.Action", [this] { ActionClick(); }); });
    connect(sbtnRefresh, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("ExchangeListPage.Refresh", [this] { Reload(); }); });
    connect(sbtnClose, &veltra::TModalSpeedButton::OnClick, this, [this] { close(); });
    // Reload runs in the constructor, so the rows callback runs, and may show an error box, before
    // the page is shown.
    Reload();
    ApplySkin();
}

void ExchangeListPage::Reload()
{
    std::vector<QStringList> rows;
    // On a DbError, rows stays empty, so after the error box the table is cleared rather than left
    // with stale rows.
    try {
        rows = m_setup.rows();
    } catch (const conduit::DbError &e) {
        tolvar::ErrorMsgBox("读取数据出错！" + std::string(e.what()));
    }
    tblRows->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            tblRows->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    fitColumns();
}

void ExchangeListPage::FollowWork(bool)
{
    // The flag is ignored: following work always reloads the whole table.
    Reload();
}

void ExchangeListPage::fitColumns()
{
    hostedforms::FitColumns(tblRows, tblRows->horizontalHeader());
}

void ExchangeListPage::ActionClick()
{
    // The table is read again after every action, whether it ran an exchange, stopped at a
    // question or found nothing to do.
    m_setup.action();
    Reload();
}

ExchangeListPage *NewTaxPaymentPage(QWidget *parent)
{
    ExchangeListPage::Setup s;
    s.title = QStringLiteral("税款缴纳    未缴纳的税款、罚款和滞纳金");
    s.captions = kPaymentCaptions;
    s.rows = [] {
        std::vector<QStringList> rows;
        const std::vector<IncomeItem> items = levyItems();
        for (const PaymentRow &r : OpenPayments(db(), agent()))
            rows.push_back(paymentCells(r, items));
        return rows;
    };
    s.actionCaption = QStringLiteral("缴纳税款");
    s.action = [] {
        Currency total;
        const std::vector<PaymentRow> open = OpenPayments(db(), agent());
        for (const PaymentRow &r : open)
            total += r.toPay;
        if (open.empty()) {
            tolvar::InfoMsgBox("当前没有需要缴纳的税款！");
            return;
        }
        // Example: two open rows paying 100.00 and 50.50 ask to confirm 2 items totalling 150.50.
        if (!tolvar::ConfirmMsgBoxA("确定缴纳列表中的" + std::to_string(open.size()) + "笔款项，共" +
                                    total.toString(2) + "元吗？"))
            return;
        // A single step pays everything. The view module's refresh export runs after it and before
        // the result window.
        std::vector<ExchangeStep> steps = {{"税款缴纳", 6027, ""}};
        RunExchange(steps, [] { callView("RefreshSBFKCG"); });
    };
    return new ExchangeListPage(parent, QStringLiteral("frm_TaxPayment"), std::move(s));
}

ExchangeListPage *NewPenaltyPage(QWidget *parent)
{
    ExchangeListPage::Setup s;
    s.title = QStringLiteral("行政处罚决定书");
    s.captions = {QStringLiteral("文书编号"), QStringLiteral("税务机关"),
                  QStringLiteral("违法情况"), QStringLiteral("法律依据"),
                  QStringLiteral("罚款金额"), QStringLiteral("发送日期"),
                  QStringLiteral("申报号")};
    s.rows = [] {
        std::vector<QStringList> rows;
        for (const PenaltyDecision &d : PenaltyDecisions(db(), agent()))
            rows.push_back({q(d.number), q(d.office), q(d.offence), q(d.basis), money(d.fine),
                            q(d.date), q(d.wysbh)});
        return rows;
    };
    s.actionCaption = QStringLiteral("获取处罚决定书");
    s.action = [] {
        std::vector<ExchangeStep> steps;
        // One step per candidate declaration. Its text takes the year from the first four
        // characters of sbyf and the month from the next two, so "202403" gives 2024年03月.
        for (const DeclarationRow &d : PenaltyCandidates(db(), agent()))
            steps.push_back({"获取" + d.sbyf.substr(0, 4) + "年" + d.sbyf.substr(4, 2) +
                                 "月的行政处罚决定书",
                             6025, d.wysbh});
        // With no candidates, a notice is shown and the progress window never opens.
        if (steps.empty()) {
            tolvar::InfoMsgBox("当前没有已经申报的数据！");
            return;
        }
        RunExchange(steps, {});
    };
    return new ExchangeListPage(parent, QStringLiteral("frm_Penalties"), std::move(s));
}

ExchangeListPage *NewLateFeePage(QWidget *parent)
{
    ExchangeListPage::Setup s;
    s.title = QStringLiteral("滞纳金");
    s.captions = kPaymentCaptions;
    s.rows = [] {
        std::vector<QStringList> rows;
        const std::vector<IncomeItem> items = levyItems();
        for (const PaymentRow &r : LateFees(db(), agent()))
            rows.push_back(paymentCells(r, items));
        return rows;
    };
    s.actionCaption = QStringLiteral("获取滞纳金");
    s.action = [] {
        // No applied callback is passed, so only the open pages follow, and the action click
        // reloads this page afterwards.
        std::vector<ExchangeStep> steps = {{"获取滞纳金", 6026, ""}};
        RunExchange(steps, {});
    };
    return new ExchangeListPage(parent, QStringLiteral("frm_LateFees"), std::move(s));
}

} // namespace qelv::tally
