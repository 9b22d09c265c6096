// A self-check started after the accounting month was declared and accepted: started from the
// main page, its wages entered, its own declaration prepared and sent to the bureau test server
// (demo answers), and its feedback fetched until the deduction; and the rows of a non-wage
// self-check merged into the declared month once accepted. On SQLite and MariaDB.

#include "bureau_months.h"

using namespace qelv;
using namespace business;

namespace {

class SelfCheckExchange : public BureauMonths
{
protected:
    std::string wysbhOf(const char *month)
    {
        return con->query("SELECT max(wysbh) FROM sbzb WHERE kjywrbm = ? AND sbyf = ?",
                          {kAgent, month})
            .field(0)
            .toString();
    }
    // What the bureau's deduction of March's own declaration leaves: its feedback row of kind 1
    // and the amounts of its income month, the tax of its lines (280).
    void marchDeducted()
    {
        const std::string w = wysbhOf(kEarlier);
        const Currency tax =
            con->query("SELECT sum(sjynse) FROM kjsdsbgb WHERE wysbh = ?", {w}).field(0).toCurrency();
        con->execute("INSERT INTO fkb (kjywrbm, wysbh, fklb, ffyf, fkclbz, ynse, sjse) VALUES (?, "
                     "?, 1, ?, 1, ?, ?)",
                     {kAgent, w, kEarlier, tax, tax});
        con->execute("UPDATE sbfb SET ynse = ?, sjse = ? WHERE wysbh = ? AND sdyf = ?",
                     {tax, tax, w, kEarlier});
    }
    // March's self-check filed with May: 张伟's wage 8,500 added to his 8,000 (tax 940, of which
    // March declared 90); then May chosen.
    void marchSelfCheckInMay()
    {
        startMarchSelfCheck();
        wages({{kZhang, "8500"}});
        choose(mainPage->current(), kMonth, false);
        ASSERT_EQ(work().sdyf, kMonth);
    }
    // 张伟's May wage, saved.
    void mayWageOfZhang(const char *amount)
    {
        tally::ReportBook b = report("WageReport");
        ASSERT_TRUE(b.load()) << b.lastError();
        for (int i = 0; i < static_cast<int>(b.rows().size()); ++i)
            if (b.rows()[i].zzhm == kZhang) {
                ASSERT_TRUE(b.setValue(i, "yfgz", amount)) << b.lastError();
            }
        ASSERT_TRUE(b.save()) << b.lastError();
    }
    // The question before May's declaration is sent.
    std::string mayQuestion()
    {
        tally::Declaration may;
        EXPECT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, may));
        return tally::DeclaringQuestion(*con, kAgent, kMonth, may);
    }
    // March's and May's past rows, where listed: type, tax due and tax paid.
    std::string figures()
    {
        mainPage->RefreshPage();
        std::string out;
        for (const char *month : {kEarlier, kMonth}) {
            const int at = pastRow(month);
            if (at < 0)
                continue;
            const wisterly::PageRow &r = mainPage->past()[at];
            out += (out.empty() ? "" : " | ") + r.type + " " + r.taxDue.toString(2) + " " +
                   r.taxPaid.toString(2);
        }
        return out;
    }
};

// The attributes SRE and SJYNSE of the ROW of a person in the RECORD of a month of a
// withholding report file; empty when there is none.
std::string lineOf(const std::string &report, const std::string &month, const std::string &zzhm)
{
    const std::size_t record = report.find("<RECORD FFYF=\"" + month + "\"");
    if (record == std::string::npos)
        return {};
    const std::string in = report.substr(record, report.find("</RECORD>", record) - record);
    const std::size_t row = in.find("ZZHM=\"" + zzhm + "\"");
    if (row == std::string::npos)
        return {};
    const auto attr = [&](const std::string &name) {
        const std::size_t at = in.find(" " + name + "=\"", row);
        const std::size_t from = at + name.size() + 3;
        return at == std::string::npos ? std::string() : in.substr(from, in.find('"', from) - from);
    };
    return attr("SRE") + " " + attr("SJYNSE") + " " + attr("BS");
}

} // namespace

TEST_P(SelfCheckExchange, IsEnteredDeclaredAndSettledAsADeclarationOfItsOwn)
{
    accept(kMonth);
    const std::string first =
        con->query("SELECT wysbh FROM sbzb WHERE sbyf = ?", {kMonth}).field(0).toString();

    // Started on the main page: the current-period list offers March's self-check, then the
    // calendar month in work.
    mainPage->RefreshPage();
    mainPage->clickPast(pastRow(kEarlier));
    ASSERT_TRUE(mainPage->selfCheckEnabled());
    mainPage->startSelfCheck();
    EXPECT_EQ(told.back(), "启动自查成功！");
    ASSERT_EQ(mainPage->current().size(), 2u);
    EXPECT_EQ(mainPage->current()[0].type, "自查");
    EXPECT_EQ(mainPage->current()[1].month, kCurrent);
    EXPECT_EQ(mainPage->current()[1].type, "正常");
    EXPECT_EQ(work().sdyf, kEarlier);
    EXPECT_TRUE(work().selfCheck());

    // Its wages can be entered: March's own declaration is untouched, a new one holds them.
    tally::ReportBook wages = report("WageReport");
    ASSERT_TRUE(wages.load());
    EXPECT_FALSE(wages.readOnly()) << wages.readOnlyText();
    int row = -1;
    for (const tally::Taxpayer &t : wages.candidates())
        if (t.zzhm == kZhang)
            row = wages.addRow(t);
    ASSERT_GE(row, 0) << wages.lastError();
    ASSERT_TRUE(wages.setValue(row, "yfgz", "8500"));
    ASSERT_TRUE(wages.save()) << wages.lastError();
    // (8000 + 8500 - 5000) at 10 % less 210 = 940, less the 90 March withholds.
    EXPECT_EQ(taxDue(), Currency::fromInt(850));
    tally::Declaration own;
    ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, own));
    ASSERT_NE(own.wysbh, first);
    EXPECT_EQ(state(own.wysbh), "0 0 0 2 1");
    EXPECT_EQ(state(first), "1 3 1 0 1");

    // Declared as the main page's declaring does: only the self-check's line goes.
    tally::Declaration current;
    ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, work().declarationMonth(), current));
    EXPECT_FALSE(current.sent());
    tally::PreparedDeclaration out;
    std::string reason;
    ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;
    EXPECT_EQ(out.wysbh, own.wysbh);
    EXPECT_EQ(out.lines, 1);
    EXPECT_EQ(out.tax, Currency::fromInt(850));
    std::string msg;
    ASSERT_TRUE(tolvar::wirelane(6012, msg, out.wysbh)) << msg;
    EXPECT_EQ(state(own.wysbh), "1 1 0 2 1");
    mainPage->RefreshPage();
    ASSERT_EQ(mainPage->current().size(), 1u); // the self-check is no longer open
    EXPECT_EQ(mainPage->current()[0].type, "正常");
    // March's tax: its rows' (张伟 90, 王芳 190) and what the self-check adds.
    const auto marchTax = [&] {
        mainPage->RefreshPage();
        const int at = pastRow(kEarlier);
        return at < 0 ? Currency::fromInt(-1) : mainPage->past()[at].taxDue;
    };
    EXPECT_EQ(marchTax(), Currency::fromInt(1130));

    // Its feedback: accepted, then deducted; the month's own declaration stays as it was.
    ASSERT_TRUE(tolvar::wirelane(6022, msg, out.wysbh)) << msg;
    EXPECT_NE(msg.find("申报成功"), std::string::npos) << msg;
    EXPECT_EQ(state(own.wysbh), "1 3 0 2 1");
    // Merged: 张伟's March row is the row of his whole wage, and the month's tax stays.
    const conduit::Query merged = con->query(
        "SELECT yfgz, fykcbz, ynssde, sl, sskcs, ynse, sjynse FROM zcgzxjmxb WHERE zzhm = ? AND "
        "ffyf = ?",
        {kZhang, kEarlier});
    std::string figures;
    for (int i = 0; i < 7; ++i)
        figures += (i ? " " : "") + merged.field(i).toCurrency().toString();
    EXPECT_EQ(figures, "16500 5000 11500 10 210 940 940");
    EXPECT_EQ(con->query("SELECT count(*) FROM zcgzxjmxb WHERE cbbz = 2").field(0).toInt(), 0);
    EXPECT_EQ(marchTax(), Currency::fromInt(1130));
    ASSERT_TRUE(tolvar::wirelane(6022, msg, out.wysbh)) << msg;
    EXPECT_EQ(state(own.wysbh), "1 3 1 2 1");
    EXPECT_EQ(state(first), "1 3 1 0 1");
    EXPECT_EQ(marchTax(), Currency::fromInt(1130));
    // Paid: what March declared (its state says deducted) and the self-check's deduction.
    EXPECT_EQ(mainPage->past()[pastRow(kEarlier)].taxPaid, Currency::fromInt(1130));
    mainPage->RefreshPage();
    ASSERT_GE(pastRow(kEarlier), 0);
    EXPECT_EQ(mainPage->past()[pastRow(kEarlier)].type, "正常+自查");
}

// A self-check of the non-wage report, accepted: each of its rows is added to the declared row
// of its person and item, or becomes a declared row where he has none of that item.
TEST_P(SelfCheckExchange, NonWageRowsAreMergedItemByItemOnceAccepted)
{
    // March declared 张伟's labour remuneration and royalties.
    const std::string march =
        con->query("SELECT wysbh FROM sbzb WHERE sbyf = ?", {kEarlier}).field(0).toString();
    const char *const figures[] = {"sre", "fykcbz", "ynssde", "sl", "sskcs", "ynse", "sjynse"};
    using Amounts = std::vector<const char *>;
    for (const auto &[item, amounts] :
         {std::pair{"0400", Amounts{"3000", "800", "2200", "20", "0", "440", "440"}},
          {"0500", Amounts{"5000", "1000", "4000", "20", "0", "560", "560"}}}) {
        conduit::Params values{kAgent, "张伟", kZhang, item, kEarlier, kEarlier, march};
        for (const char *a : amounts)
            values.emplace_back(Currency::parseOr(a, Currency()));
        con->execute("INSERT INTO fgzxjb (kjywrbm, xm, zzlx, zzhm, sdxm, ffyf, zcyf, cbbz, wysbh, "
                     "sre, fykcbz, ynssde, sl, sskcs, ynse, sjynse) VALUES (?, ?, '10', ?, ?, ?, ?, "
                     "0, ?, ?, ?, ?, ?, ?, ?, ?)",
                     values);
    }
    const auto declaredId = [&](const char *item) {
        return con->query("SELECT id FROM fgzxjb WHERE zzhm = ? AND sdxm = ? AND cbbz = 0",
                          {kZhang, item})
            .field(0)
            .toInt();
    };
    const auto labour = declaredId("0400");

    // In May, a self-check of March reports more labour income and a licence fee: the labour
    // income first typed under the licence fee's item and put right after a save, its figures
    // then typed as those of the whole row (no method for the item here).
    accept(kMonth);
    mainPage->RefreshPage();
    mainPage->clickPast(pastRow(kEarlier));
    mainPage->startSelfCheck();
    ASSERT_TRUE(work().selfCheck());
    tally::ReportBook sheet = report("NonWageReport");
    ASSERT_TRUE(sheet.load()) << sheet.lastError();
    const auto enter = [&](const char *item, const Amounts &amounts) {
        int row = -1;
        for (const tally::Taxpayer &t : sheet.candidates())
            if (t.zzhm == kZhang)
                row = sheet.addRow(t);
        ASSERT_GE(row, 0) << sheet.lastError();
        ASSERT_TRUE(sheet.setValue(row, "sdxm", item)) << sheet.lastError();
        for (std::size_t i = 0; i < amounts.size(); ++i) // the tax withheld follows
            ASSERT_TRUE(sheet.setValue(row, figures[i], amounts[i])) << sheet.lastError();
    };
    enter("0600", {"2000", "800", "1200", "20", "0", "240"});
    ASSERT_TRUE(sheet.save()) << sheet.lastError();
    ASSERT_TRUE(sheet.setValue(0, "sdxm", "0400")) << sheet.lastError();
    for (const auto &[column, amount] :
         {std::pair{"fykcbz", "1000"}, {"ynssde", "4000"}, {"ynse", "800"}})
        ASSERT_TRUE(sheet.setValue(0, column, amount)) << sheet.lastError();
    EXPECT_EQ(sheet.text(0, "sjynse"), "360.00"); // 800 less the 440 March withholds
    enter("0600", {"10000", "2000", "8000", "20", "0", "1600"});
    ASSERT_TRUE(sheet.save()) << sheet.lastError();

    // Declared with May's self-check declaration and accepted.
    tally::PreparedDeclaration out;
    std::string reason, msg;
    ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;
    ASSERT_TRUE(tolvar::wirelane(6012, msg, out.wysbh)) << msg;
    ASSERT_TRUE(tolvar::wirelane(6022, msg, out.wysbh)) << msg;
    ASSERT_NE(msg.find("申报成功"), std::string::npos) << msg;

    // March holds three declared rows: the labour income's row as the whole row (both incomes,
    // the self-check's deduction, taxable amount, rate and tax, and the tax withheld in all),
    // the royalties as declared, and the licence fee's row of its own.
    std::map<std::string, std::string> rows;
    for (conduit::Query q = con->query("SELECT * FROM fgzxjb WHERE kjywrbm = ?", {kAgent});
         !q.eof(); q.next()) {
        std::string &text = rows[q.field("sdxm").toString() + " " + q.field("cbbz").toString() +
                                 " " + q.field("ffyf").toString() + "/" +
                                 q.field("zcyf").toString()];
        for (const char *f : figures)
            text += (text.empty() ? "" : " ") + q.field(f).toCurrency().toString();
    }
    EXPECT_EQ(rows, (std::map<std::string, std::string>{
                        {"0400 0 202603/202603", "5000 1000 4000 20 0 800 800"},
                        {"0500 0 202603/202603", "5000 1000 4000 20 0 560 560"},
                        {"0600 0 202603/202603", "10000 2000 8000 20 0 1600 1600"}}));
    EXPECT_EQ(declaredId("0400"), labour);
}

// A second self-check of March while the first, sent in May, is not merged yet would add to the
// same declared rows as the first: it is refused, naming the first, until the first is accepted.
TEST_P(SelfCheckExchange, ASecondSelfCheckOfAMonthWaitsForTheFirstToBeMerged)
{
    accept(kMonth);
    const auto startMarch = [&] {
        mainPage->RefreshPage();
        const int at = pastRow(kEarlier);
        ASSERT_GE(at, 0);
        mainPage->clickPast(at);
        ASSERT_TRUE(mainPage->selfCheckEnabled());
        mainPage->startSelfCheck();
    };
    startMarch();
    ASSERT_TRUE(work().selfCheck());
    wages({{kZhang, "2000"}});
    tally::PreparedDeclaration out;
    std::string reason, msg;
    ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;
    ASSERT_TRUE(tolvar::wirelane(6012, msg, out.wysbh)) << msg;

    ps::gsAccountantYM = "202606";
    startMarch();
    EXPECT_EQ(told.back(), "[2026年03月]在[2026年05月]的自查申报中补报的数据还没有合并（该自查申报"
                           "尚未申报成功），不能再次自查！请等该自查申报成功后，或撤销该自查申报后"
                           "再启动自查。");
    EXPECT_EQ(con->query("SELECT count(*) FROM sbfb WHERE sbyf = '202606'").field(0).toInt(), 0);

    ASSERT_TRUE(tolvar::wirelane(6022, msg, out.wysbh)) << msg;
    ASSERT_NE(msg.find("申报成功"), std::string::npos) << msg;
    startMarch();
    EXPECT_EQ(told.back(), "启动自查成功！");
}

// Two self-checks of March in May, the second started once the first was accepted: each adds
// the tax of its rows to March from its own send, not from the first's.
TEST_P(SelfCheckExchange, EachSelfCheckCountsInItsMonthFromItsOwnSend)
{
    accept(kMonth);
    const auto marchTax = [&] {
        mainPage->RefreshPage();
        const int at = pastRow(kEarlier);
        return at < 0 ? std::string("not listed") : mainPage->past()[at].taxDue.toString(2);
    };
    std::string msg;
    const auto send = [&] {
        tally::PreparedDeclaration out;
        std::string reason;
        EXPECT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;
        EXPECT_TRUE(tolvar::wirelane(6012, msg, out.wysbh)) << msg;
        return out.wysbh;
    };

    // The first: 张伟's wage, 850 more tax than March's 280.
    startMarchSelfCheck();
    wages({{kZhang, "8500"}});
    EXPECT_EQ(marchTax(), "280.00");
    const std::string first = send();
    EXPECT_EQ(marchTax(), "1130.00");
    ASSERT_TRUE(tolvar::wirelane(6022, msg, first)) << msg; // accepted and merged
    ASSERT_NE(msg.find("申报成功"), std::string::npos) << msg;
    EXPECT_EQ(marchTax(), "1130.00");

    // The second: 王芳's wage, (9000 + 5500 - 5000) at 10 % less 210 = 740, less the 190 March
    // withholds.
    startMarchSelfCheck();
    wages({{kWang, "5500"}});
    EXPECT_EQ(marchTax(), "1130.00");
    const std::string second = send();
    EXPECT_NE(second, first);
    EXPECT_EQ(marchTax(), "1680.00");
    ASSERT_TRUE(tolvar::wirelane(6022, msg, second)) << msg;
    EXPECT_EQ(marchTax(), "1680.00");
}

// May declared with March's self-check, accepted, merged and deducted, then corrected: the
// corrected declaration sends March's self-check line again as it was accepted, and the question
// before each send names it; the main page's figures are what is stored while the correction is
// open, once it is cancelled, and once it is sent and settled. Before the bureau accepts the
// self-check, March's type names none.
TEST_P(SelfCheckExchange, ACorrectionSendsAgainTheSelfCheckItsMonthWasAcceptedWith)
{
    marchDeducted();
    bureau.setKeepFiles(true);
    marchSelfCheckInMay();
    std::string msg;
    bureau.setRefusal("6012", bureau::Server::Refusal::Result);
    EXPECT_FALSE(declareMay(msg)) << msg;
    bureau.setRefusal("6012", bureau::Server::Refusal::None);
    EXPECT_EQ(figures(), "正常 280.00 280.00");
    EXPECT_EQ(mayQuestion(), "确定要申报2026年05月的代扣代缴数据（含2026年03月自查补报）吗？");
    ASSERT_TRUE(declareMay(msg)) << msg;
    EXPECT_EQ(figures(), "正常 1130.00 280.00 | 正常 2080.00 0.00");
    const std::string may = wysbhOf(kMonth);
    ASSERT_TRUE(tolvar::wirelane(6022, msg, may)) << msg; // accepted and merged
    ASSERT_TRUE(tolvar::wirelane(6022, msg, may)) << msg; // deducted, month by month
    EXPECT_EQ(state(may), "1 3 1 0 1");
    const std::string settled = "正常+自查 1130.00 1130.00 | 正常 2080.00 2080.00";
    EXPECT_EQ(figures(), settled);

    // Started and cancelled: every figure stays, and so does every table.
    const Snapshot before = everything();
    const auto startCorrection = [&] {
        mainPage->RefreshPage();
        choose(mainPage->past(), kMonth, true);
        ASSERT_TRUE(mainPage->correctionEnabled()) << mainPage->blockedText();
        mainPage->startCorrection();
        ASSERT_EQ(told.back(), "启动修正成功！");
        setWork(kMonth, 1, 0);
    };
    startCorrection();
    EXPECT_EQ(figures(), "正常+自查 1130.00 1130.00 | 修正 2080.00 2080.00");
    mayWageOfZhang("13000");
    EXPECT_EQ(figures(), "正常+自查 1130.00 1130.00 | 修正 2180.00 2080.00");
    mainPage->RefreshPage();
    choose(mainPage->past(), kMonth, true);
    ASSERT_TRUE(mainPage->cancelEnabled());
    mainPage->cancel();
    ASSERT_EQ(told.back(), "撤销成功！");
    expectSame(before, everything());
    EXPECT_EQ(figures(), settled);

    // Started, sent and settled: the declaration holds March's self-check line as accepted.
    startCorrection();
    mayWageOfZhang("13000");
    EXPECT_EQ(mayQuestion(), "确定要申报2026年05月的修正申报数据（含2026年03月自查补报）吗？");
    ASSERT_TRUE(declareMay(msg)) << msg;
    const std::string report = receivedFile("SB_0603_");
    EXPECT_EQ(lineOf(report, kEarlier, kZhang), "8500 850 2") << report;
    EXPECT_EQ(lineOf(report, kMonth, kZhang), "13000 590 0") << report;
    EXPECT_EQ(figures(), "正常+自查 1130.00 1130.00 | 修正 2180.00 2080.00");
    ASSERT_TRUE(tolvar::wirelane(6022, msg, may)) << msg;
    ASSERT_TRUE(tolvar::wirelane(6022, msg, may)) << msg;
    EXPECT_EQ(state(may), "1 3 1 1 2");
    EXPECT_EQ(figures(), "正常+自查 1130.00 1130.00 | 修正 2180.00 2180.00");
}

// A bureau that names the declaration's month for all it deducted: May shows as paid what the
// bureau names for it, March what its own declaration paid; the tax of each is its rows'.
TEST_P(SelfCheckExchange, WhicheverMonthTheBureauNamesNoAmountStandsInTwoMonths)
{
    marchDeducted();
    marchSelfCheckInMay();
    std::string msg;
    ASSERT_TRUE(declareMay(msg)) << msg;
    const std::string may = wysbhOf(kMonth);
    ASSERT_TRUE(tolvar::wirelane(6022, msg, may)) << msg;
    bureau.setAnswerFiles(
        "6022",
        {{"SB_HEAD.xml", text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>SL"
                                     "{{ID}}</QQID></SB_HEAD>")},
         {"KKFK_{{WYSBH}}.xml",
          text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><KKFK><BTXX KJYWRBM=\""
                      "{{SENDER}}\" FFYF=\"{{FFYF}}\" WJLX=\"22\" FILEVERSION=\"1.02\"/><WYSBH>"
                      "{{WYSBH}}</WYSBH><SFCG>1</SFCG><YKKHJ XXFFYF=\"{{FFYF}}\">2930.00</YKKHJ>"
                      "<YKJE XXFFYF=\"{{FFYF}}\">2930.00</YKJE></KKFK></DZSBB>")}});
    ASSERT_TRUE(tolvar::wirelane(6022, msg, may)) << msg;
    EXPECT_EQ(state(may), "1 3 1 0 1");
    EXPECT_EQ(figures(), "正常+自查 1130.00 280.00 | 正常 2080.00 2930.00");
}

INSTANTIATE_TEST_SUITE_P(Databases, SelfCheckExchange, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
