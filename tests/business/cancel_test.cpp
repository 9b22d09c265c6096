// What the books write inside a correction or a self-check, taken back by the engine's cancel:
// taxpayers changed, added and ended (residents and foreign persons, each with his own first
// and end month), a row of every income report; afterwards every table, each taxpayer's rows
// and the taxpayers of every month are as before the work started. A correction whose send the
// bureau refused or that failed, cancelled on the main page; one left unsent over two calendar
// months, cancelled by the next month's start-up. A self-check whose declaration month was sent
// with it and failed or was refused. The people a month's taxpayer files list. Also a taxpayer ended while he has
// income, and a declaration that cannot be prepared. On SQLite and MariaDB.

#include "bureau_months.h"

#include "qelv/codedict/hxxx.h"
#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/tolvar/declstate.h"
#include "qelv/wisterly/startupservices.h"
#include "qelv/wisterly/sysinit.h"
#include "qelv/wisterly/zcxz.h"

#include <QAbstractItemModel>
#include <QTableWidget>

#include <set>

using namespace qelv;
using namespace business;
using wisterly::TZcxz;

namespace {

constexpr const char *kZhou = "110101198606060061"; // 2026-02 to 2026-10
constexpr const char *kWu = "110101198707070074";   // 2026-03 to 2026-09

class Cancel : public BureauMonths
{
protected:
    void selfCheckCancelled();
    // The numbers of the people in the files of that kind the bureau received last.
    std::set<std::string> listedIn(const char *prefix) const
    {
        std::set<std::string> numbers;
        for (const auto &[name, bytes] : bureau.lastReceived().files)
            if (name.starts_with(prefix)) {
                const std::string file = text::fromGbk(bytes);
                for (std::size_t at = file.find(" ZZHM=\""); at != std::string::npos;
                     at = file.find(" ZZHM=\"", at + 1)) {
                    const std::size_t from = at + 7;
                    numbers.insert(file.substr(from, file.find('"', from) - from));
                }
            }
        return numbers;
    }

    // What the pages of the work month show of each person, as "page name number": the
    // taxpayer page, the page of each income report and the month report's rows.
    std::set<std::string> shownPeople()
    {
        std::set<std::string> out;
        const auto add = [&](const std::string &page, const QString &name, const QString &number) {
            out.insert(page + " " + name.toStdString() + " " + number.toStdString());
        };
        tally::TaxpayerPage people(nullptr, services, work(), codes);
        for (int r = 0; r < people.tblTaxpayers->rowCount(); ++r)
            add("纳税人信息", people.tblTaxpayers->item(r, 1)->text(),
                people.tblTaxpayers->item(r, 3)->text());
        for (const tally::ReportKind *kind : tally::IncomeKinds()) {
            tally::ReportPage page(nullptr, *kind, services, work(), tally::FormulaBook::current());
            const QAbstractItemModel *grid = page.model();
            for (int r = 0; r < static_cast<int>(page.book().rows().size()); ++r)
                add(kind->caption, grid->index(r, 1).data().toString(),
                    grid->index(r, 3).data().toString());
        }
        for (conduit::Query q = mainPage->reportRows(kMonth); !q.eof(); q.next())
            add("报告表", QString::fromStdString(q.field("XM").toString()),
                QString::fromStdString(q.field("ZZHM").toString()));
        return out;
    }

    // The wages of the work month: the first row's amount set and saved.
    void changeWages(const char *amount)
    {
        tally::ReportBook b = report("WageReport");
        ASSERT_TRUE(b.load()) << b.lastError();
        ASSERT_FALSE(b.rows().empty());
        ASSERT_TRUE(b.setValue(0, "yfgz", amount)) << b.lastError();
        ASSERT_TRUE(b.save()) << b.lastError();
    }
};

} // namespace

TEST_P(Cancel, ACorrectionOfTaxpayersAndEveryReportIsTakenBackWhole)
{
    registered("周九", kZhou, "202602", "202610");
    registered("吴十", kWu, "202603", "202609");
    accept(kMonth);
    const Snapshot before = everything();
    TZcxz engine(con);
    std::string err;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(engine.StartCorrection(kAgent, kMonth, err)) << err;
        setWork(kMonth, 1, 0);

        tally::TaxpayerBook book = taxpayers();
        std::vector<tally::FieldError> errors;
        tally::Taxpayer zhang = find(book, kZhang);
        zhang.dh = "010-2222";
        ASSERT_TRUE(book.update(zhang, errors)) << book.lastError();
        tally::Taxpayer wang = find(book, kWang); // changed in May as ordinary work
        wang.zz = "北京";
        ASSERT_TRUE(book.update(wang, errors)) << book.lastError();
        tally::Taxpayer john = find(book, kJohn);
        john.xm = john.xmyw = "John A. Smith";
        ASSERT_TRUE(book.update(john, errors)) << book.lastError();
        tally::Taxpayer zhao = person("赵六", kZhao),
                        mary = person("Mary Major", "P0000001", "840");
        ASSERT_TRUE(book.add(zhao, errors)) << book.lastError();
        ASSERT_TRUE(book.add(mary, errors)) << book.lastError();
        // 吴十 changed until his own end; 孙八 (no end) and 周九 (an end ahead) ended.
        tally::Taxpayer wu = find(book, kWu);
        wu.dh = "010-4444";
        ASSERT_TRUE(book.update(wu, errors)) << book.lastError();
        EXPECT_EQ(wu.bdyf, "202609");
        ASSERT_TRUE(book.endFrom(find(book, kSun).id, kMonth)) << book.lastError();
        ASSERT_TRUE(book.endFrom(find(book, kZhou).id, kMonth)) << book.lastError();
        ASSERT_TRUE(book.endFrom(find(book, kAnna).id, kMonth)) << book.lastError();
        // 李娜 has wages in May: ended once her row is gone.
        EXPECT_FALSE(book.endFrom(find(book, kLi).id, kMonth));
        EXPECT_NE(book.lastError().find("正常工资薪金收入（2026年05月）"), std::string::npos)
            << book.lastError();
        tally::ReportBook wages = report("WageReport");
        ASSERT_TRUE(wages.load());
        for (int i = 0; i < static_cast<int>(wages.rows().size()); ++i)
            if (wages.rows()[i].zzhm == kLi) {
                ASSERT_TRUE(wages.removeRow(i));
            }
        ASSERT_TRUE(wages.setValue(0, "yfgz", "15000"));
        ASSERT_TRUE(wages.save()) << wages.lastError();
        ASSERT_TRUE(book.endFrom(find(book, kLi).id, kMonth)) << book.lastError();
        everyReport();

        EXPECT_FALSE(validIn(kSun, kMonth));
        EXPECT_FALSE(validIn(kAnna, kMonth, "wjryjcxxb"));
        EXPECT_TRUE(validIn(kZhao, kMonth));
        EXPECT_TRUE(validIn("P0000001", kMonth, "wjryjcxxb"));
        EXPECT_EQ(find(book, kZhang).dh, "010-2222");
        EXPECT_NE(everything(), before);

        ASSERT_TRUE(engine.CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)) << err;
        expectSame(before, everything());
        // Each taxpayer shows his own months again.
        setWork(kMonth, 0, 0);
        tally::TaxpayerBook after = taxpayers();
        for (const auto &[number, first, last] : {std::tuple{kWu, "202603", "202609"},
                                                  std::tuple{kZhou, "202602", "202610"},
                                                  std::tuple{kSun, "202601", "999999"},
                                                  std::tuple{kZhang, "202601", "999999"}}) {
            const tally::Taxpayer t = find(after, number);
            EXPECT_EQ(t.sdyf + "-" + t.bdyf, std::string(first) + "-" + last) << number;
        }
    }
}

// A correction that renames one person and gives another a new identity number: every page of
// the month shows them so and every file of its declaration carries them so, while March keeps
// them as it declared them; the correction's cancel brings the old state back, on the pages too.
TEST_P(Cancel, ACorrectionsRenamedAndRenumberedPeopleShowAndAreFiledSoUntilItIsCancelled)
{
    constexpr const char *kZhangNow = "110102198001010033";
    {
        // 张伟's non-wage income of May: a report without the staff number.
        tally::TaxpayerBook people = taxpayers();
        tally::ReportBook b = report("NonWageReport");
        ASSERT_TRUE(b.load()) << b.lastError();
        const int row = b.addRow(find(people, kZhang));
        ASSERT_GE(row, 0) << b.lastError();
        ASSERT_TRUE(b.setValue(row, "sdxm", "0400")) << b.lastError();
        ASSERT_TRUE(b.setValue(row, "sre", "1000")) << b.lastError();
        ASSERT_TRUE(b.save()) << b.lastError();
    }
    accept(kMonth);
    const Snapshot before = everything();
    const std::set<std::string> shownBefore = shownPeople();
    mainPage->RefreshPage();
    mainPage->clickPast(pastRow(kMonth));
    ASSERT_TRUE(mainPage->correctionEnabled());
    mainPage->startCorrection();
    ASSERT_EQ(told.back(), "启动修正成功！");

    tally::TaxpayerBook book = taxpayers();
    std::vector<tally::FieldError> errors;
    tally::Taxpayer li = find(book, kLi);
    li.xm = "李丽娜";
    ASSERT_TRUE(book.update(li, errors)) << book.lastError();
    tally::Taxpayer zhang = find(book, kZhang);
    zhang.zzhm = kZhangNow;
    ASSERT_TRUE(book.update(zhang, errors)) << book.lastError();
    std::set<std::string> shownNow;
    for (std::string shown : shownBefore) {
        for (const auto &[was, is] :
             {std::pair<std::string, std::string>{" 李娜 ", " 李丽娜 "}, {kZhang, kZhangNow}})
            if (const std::size_t at = shown.find(was); at != std::string::npos)
                shown.replace(at, was.size(), is);
        shownNow.insert(shown);
    }
    EXPECT_EQ(shownPeople(), shownNow);
    EXPECT_EQ(con->query("SELECT count(*) FROM zcgzxjmxb WHERE ffyf = ? AND zzhm = ? AND xm = ?",
                         {kEarlier, kZhang, "张伟"})
                  .field(0)
                  .toInt(),
              1);

    // Sent, and refused by the bureau: the files it received.
    bureau.setKeepFiles(true);
    bureau.setRefusal("6012", bureau::Server::Refusal::Result);
    std::string msg;
    EXPECT_FALSE(declareMay(msg)) << msg;
    bureau.setRefusal("6012", bureau::Server::Refusal::None);
    for (const char *prefix : {"SB_0602_", "SB_0603_"}) {
        const std::string file = receivedFile(prefix);
        EXPECT_NE(file.find(" XM=\"李丽娜\""), std::string::npos) << prefix;
        EXPECT_NE(file.find(" ZZHM=\"" + std::string(kZhangNow) + "\""), std::string::npos)
            << prefix;
    }
    for (const auto &[name, bytes] : bureau.lastReceived().files) {
        const std::string file = text::fromGbk(bytes);
        EXPECT_EQ(file.find("\"李娜\""), std::string::npos) << name;
        EXPECT_EQ(file.find(kZhang), std::string::npos) << name;
    }

    mainPage->RefreshPage();
    mainPage->clickPast(pastRow(kMonth));
    ASSERT_TRUE(mainPage->cancelEnabled());
    mainPage->cancel();
    EXPECT_EQ(told.back(), "撤销成功！");
    expectSame(before, everything());
    setWork(kMonth, 0, 0);
    EXPECT_EQ(shownPeople(), shownBefore);
}

// A correction whose declaration did not go through, cancelled on the main page: while it stands
// refused or unsent, the main page lists it as not sent, with the time of the accepted send as
// its last successful one; cancelled, the month's income months come back with the rest, so it
// lists as the accepted month again and can be corrected once more.
TEST_P(Cancel, ACorrectionRefusedOrNotSentIsCancelledToTheAcceptedMonth)
{
    accept(kMonth);
    con->execute("UPDATE sbzb SET sbfs = 0, sbsj = ? WHERE kjywrbm = ? AND sbyf = ?",
                 {DateTime::fromDate(2026, 6, 10), kAgent, kMonth});
    mainPage->RefreshPage();
    const std::string acceptedAt = mainPage->past().at(pastRow(kMonth)).sbsj;
    EXPECT_EQ(acceptedAt, "2026-06-10 00:00:00");
    const Snapshot before = everything();
    struct Case
    {
        const char *name;
        std::function<void(bureau::Server &)> fail;
    };
    const Case cases[] = {
        {"the bureau refuses it",
         [](bureau::Server &b) { b.setRefusal("6012", bureau::Server::Refusal::Result); }},
        {"the send fails", [](bureau::Server &b) { b.setMode(bureau::Mode::Status500); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mainPage->RefreshPage();
        mainPage->clickPast(pastRow(kMonth));
        ASSERT_TRUE(mainPage->correctionEnabled());
        mainPage->startCorrection();
        ASSERT_EQ(told.back(), "启动修正成功！");
        changeWages("15000");
        tally::PreparedDeclaration out;
        std::string reason;
        ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason)) << reason;
        c.fail(bureau);
        std::string msg;
        tolvar::wirelane(6012, msg, out.wysbh);
        bureau.setMode(bureau::Mode::Normal);
        bureau.setRefusal("6012", bureau::Server::Refusal::None);
        EXPECT_EQ(state(out.wysbh), "0 0 0 1 2") << msg;
        EXPECT_EQ(con->query("SELECT sbzt FROM sbfb WHERE wysbh = ?", {out.wysbh}).field(0).toInt(),
                  0);
        mainPage->RefreshPage();
        const wisterly::PageRow &standing = mainPage->past().at(pastRow(kMonth));
        EXPECT_EQ(standing.status, "未申报");
        EXPECT_EQ(standing.sbsj, acceptedAt);

        mainPage->RefreshPage();
        mainPage->clickPast(pastRow(kMonth));
        ASSERT_TRUE(mainPage->cancelEnabled());
        mainPage->cancel();
        EXPECT_EQ(told.back(), "撤销成功！");
        expectSame(before, everything());
        ASSERT_EQ(mainPage->current().size(), 1u);
        EXPECT_EQ(mainPage->current()[0].month, kCurrent);
        EXPECT_EQ(mainPage->current()[0].type, "正常");
        EXPECT_EQ(mainPage->past()[pastRow(kMonth)].type, "正常");
        mainPage->clickPast(pastRow(kMonth));
        EXPECT_TRUE(mainPage->correctionEnabled());
    }
}

// The files of a correction list their rows by person and item whatever order they were entered
// in, so that the same books give the same bytes on every database, also once a correction was
// cancelled and started again (its cancel puts back the rows it saved in the backup tables).
TEST_P(Cancel, ACorrectionStartedAgainListsItsRowsByPersonAndItem)
{
    // Non-wage income of two people, the later person and the later item entered first.
    {
        tally::TaxpayerBook people = taxpayers();
        tally::ReportBook b = report("NonWageReport");
        ASSERT_TRUE(b.load()) << b.lastError();
        for (const char *number : {kWang, kZhang})
            for (const char *item : {"0500", "0400"}) {
                const int row = b.addRow(find(people, number));
                ASSERT_GE(row, 0) << b.lastError();
                ASSERT_TRUE(b.setValue(row, "sdxm", item)) << b.lastError();
                ASSERT_TRUE(b.setValue(row, "sre", "1000")) << b.lastError();
            }
        ASSERT_TRUE(b.save()) << b.lastError();
    }
    accept(kMonth);
    for (const bool cancelled : {true, false}) {
        mainPage->RefreshPage();
        mainPage->clickPast(pastRow(kMonth));
        ASSERT_TRUE(mainPage->correctionEnabled());
        mainPage->startCorrection();
        ASSERT_EQ(told.back(), "启动修正成功！");
        changeWages("15000");
        if (!cancelled)
            break;
        mainPage->RefreshPage();
        mainPage->clickPast(pastRow(kMonth));
        ASSERT_TRUE(mainPage->cancelEnabled());
        mainPage->cancel();
        ASSERT_EQ(told.back(), "撤销成功！");
    }
    bureau.setKeepFiles(true);
    std::string msg;
    ASSERT_TRUE(declareMay(msg)) << msg;

    // The rows of a file within its part (from `from` to the next `to`), each as the values of
    // attrs, the month of its RECORD first where there is one.
    using Keys = std::vector<std::string>;
    const auto rowsOf = [&](const std::string &prefix, const std::string &from,
                            const std::string &to, const std::vector<std::string> &attrs) {
        const std::string file = receivedFile(prefix);
        const std::size_t begin = file.find(from), end = file.find(to, begin);
        EXPECT_NE(end, std::string::npos) << prefix;
        const auto attr = [&](std::size_t at, const std::string &name) {
            const std::size_t p = file.find(" " + name + "=\"", at) + name.size() + 3;
            return file.substr(p, file.find('"', p) - p);
        };
        std::vector<Keys> out;
        std::string month;
        for (std::size_t at = file.find('<', begin); at < end; at = file.find('<', at + 1)) {
            if (file.compare(at, 8, "<RECORD ") == 0)
                month = attr(at, "FFYF");
            if (file.compare(at, 5, "<ROW ") != 0)
                continue;
            Keys keys;
            if (!month.empty())
                keys.push_back(month);
            for (const std::string &a : attrs)
                keys.push_back(attr(at, a));
            out.push_back(keys);
        }
        return out;
    };
    // The months newest first, in each the lines by identity type, number and item.
    const std::vector<Keys> lines =
        rowsOf("SB_0603_", "<RECORDS>", "</RECORDS>", {"ZZLX", "ZZHM", "SDXM"});
    EXPECT_EQ(lines.size(), 7u); // three wage lines, four non-wage ones
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [](const Keys &a, const Keys &b) {
        return a[0] != b[0] ? a[0] > b[0] : a < b;
    }));
    const std::vector<Keys> people = rowsOf("SB_0602_", "<PTNSR>", "</PTNSR>", {"ZZLX", "ZZHM"});
    EXPECT_EQ(people.size(), 4u); // the residents valid in May
    EXPECT_TRUE(std::is_sorted(people.begin(), people.end()));
}

// A correction left unsent, its taxpayers and wages changed over two calendar months, is
// cancelled by the start-up of the next accounting month: everything is as it was accepted.
TEST_P(Cancel, TheNextMonthsStartUpCancelsAnUnsentCorrectionWhole)
{
    accept(kMonth);
    const Snapshot before = everything();
    TZcxz engine(con);
    std::string err;
    ASSERT_TRUE(engine.StartCorrection(kAgent, kMonth, err)) << err;
    setWork(kMonth, 1, 0);
    tally::TaxpayerBook book = taxpayers();
    std::vector<tally::FieldError> errors;
    tally::Taxpayer zhang = find(book, kZhang);
    zhang.dh = "010-5555";
    ASSERT_TRUE(book.update(zhang, errors)) << book.lastError();
    ASSERT_TRUE(book.endFrom(find(book, kSun).id, kMonth)) << book.lastError();
    tally::Taxpayer zhao = person("赵六", kZhao);
    ASSERT_TRUE(book.add(zhao, errors)) << book.lastError();

    ps::gsDQYF = "202607"; // the correction goes on in the next calendar month
    book = taxpayers();
    zhang = find(book, kZhang);
    zhang.zz = "上海";
    ASSERT_TRUE(book.update(zhang, errors)) << book.lastError();
    tally::Taxpayer john = find(book, kJohn);
    john.dh = "020-1";
    ASSERT_TRUE(book.update(john, errors)) << book.lastError();
    ASSERT_TRUE(book.endFrom(find(book, kAnna).id, kMonth)) << book.lastError();
    changeWages("16000");
    EXPECT_NE(everything(), before);

    ps::gsAccountantYM = "202606";
    wisterly::StartUpServices quiet;
    quiet.splash = quiet.info = quiet.log = [](const std::string &) {};
    quiet.closeSplash = [] {};
    const wisterly::StartUpServices previous = wisterly::setStartUpServices(quiet);
    std::string reason;
    EXPECT_TRUE(wisterly::SettlePreviousMonth(reason)) << reason;
    wisterly::setStartUpServices(previous);
    expectSame(before, everything());
}

// Started and cancelled on the main page, March chosen in the current-period list: as entered,
// and with May sent inside the self-check, the post failing or the bureau refusing it, the month
// sent before (its lines there) or not, its taxpayer files listed before or not.
void Cancel::selfCheckCancelled()
{
    registered("周九", kZhou, "202602", "202603"); // valid in March, not in May
    const auto refuse = [](bureau::Server &b) {
        b.setRefusal("6012", bureau::Server::Refusal::Result);
    };
    const auto failPost = [](bureau::Server &b) { b.setMode(bureau::Mode::Status500); };
    struct Case
    {
        const char *name;
        std::function<void(bureau::Server &)> fail; // none: May is not sent
        bool sentBefore;
        bool taxpayerFilesListed = true; // May's file list names its taxpayer files already
    };
    const Case cases[] = {
        {"entered", {}, false},
        {"May sent the first time, the bureau refusing it", refuse, false},
        {"May sent the first time, the post failing", failPost, false},
        {"May sent again, the post failing", failPost, true},
        {"May sent again, the bureau refusing it", refuse, true},
        // Last: the files the first preparation lists go with the cancel.
        {"May's taxpayers unchanged, sent the first time, the bureau refusing it", refuse, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool sent = static_cast<bool>(c.fail);
        tally::Declaration may;
        ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, may));
        if (!c.taxpayerFilesListed)
            con->execute("DELETE FROM sbcb WHERE kjywrbm = ? AND lbid IN (2, 20)", {kAgent});
        if (c.sentBefore && !may.sent()) {
            // May's own lines are there before the start, as an earlier send of it left them.
            tally::PreparedDeclaration out;
            std::string reason;
            ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason))
                << reason;
        }
        const Snapshot before = everything();
        startMarchSelfCheck();
        if (HasFatalFailure())
            return;

        everyReport();
        tally::TaxpayerBook book = taxpayers();
        std::vector<tally::FieldError> errors;
        tally::Taxpayer wang = find(book, kWang);
        wang.dh = "010-3333";
        ASSERT_TRUE(book.update(wang, errors)) << book.lastError();
        tally::Taxpayer john = find(book, kJohn);
        john.xm = john.xmyw = "John B. Smith";
        ASSERT_TRUE(book.update(john, errors)) << book.lastError();
        tally::Taxpayer qian = person("钱七", kQian);
        ASSERT_TRUE(book.add(qian, errors)) << book.lastError();
        EXPECT_FALSE(book.endFrom(find(book, kSun).id, kMonth)); // a self-check ends its month only
        ASSERT_TRUE(book.endFrom(find(book, kSun).id, kEarlier)) << book.lastError();
        EXPECT_FALSE(validIn(kSun, kEarlier));
        EXPECT_TRUE(validIn(kSun, kMonth));
        EXPECT_NE(everything(), before);
        if (sent) {
            c.fail(bureau);
            std::string msg;
            EXPECT_FALSE(declareMay(msg)) << msg;
            bureau.setMode(bureau::Mode::Normal);
            bureau.setRefusal("6012", bureau::Server::Refusal::None);
        }

        cancelMarchSelfCheck();
        expectSame(before, everything());
    }
}

TEST_P(Cancel, ASelfCheckFiledWithTheOpenMonthIsTakenBackWhole)
{
    selfCheckCancelled();
}

TEST_P(Cancel, ASelfCheckAfterTheMonthWasAcceptedIsTakenBackWhole)
{
    accept(kMonth);
    selfCheckCancelled();
}

// Agent data edited in the company manager while March's self-check is open: the start-up
// writes it into the agent's row and marks the agent's file on May's declaration through the
// changed-files record. The cancel takes back the files the self-check's work listed (May's
// taxpayer files, listed by its entries and by the preparation of a send the bureau refused)
// and keeps that mark: May's next send carries the agent's file.
TEST_P(Cancel, ASelfCheckCancelKeepsTheAgentFileTheStartUpMarkedMeanwhile)
{
    bureau.setKeepFiles(true);
    con->execute("DELETE FROM sbcb WHERE kjywrbm = ? AND lbid IN (2, 20)", {kAgent});
    tally::Declaration may;
    ASSERT_TRUE(tally::ReadDeclaration(*con, kAgent, kMonth, may));
    const auto fileTypes = [&] {
        std::vector<int> types;
        for (conduit::Query q =
                 con->query("SELECT lbid FROM sbcb WHERE kjywrbm = ? AND wysbh = ? ORDER BY lbid",
                            {kAgent, may.wysbh});
             !q.eof(); q.next())
            types.push_back(static_cast<int>(q.field(0).toInt()));
        return types;
    };
    ASSERT_EQ(fileTypes(), std::vector<int>{3});
    const Snapshot before = everything();
    startMarchSelfCheck();
    if (HasFatalFailure())
        return;
    tally::TaxpayerBook book = taxpayers();
    std::vector<tally::FieldError> errors;
    tally::Taxpayer wang = find(book, kWang);
    wang.dh = "010-3333";
    ASSERT_TRUE(book.update(wang, errors)) << book.lastError();
    wages({{kZhang, "9000"}});
    bureau.setRefusal("6012", bureau::Server::Refusal::Result);
    std::string msg;
    EXPECT_FALSE(declareMay(msg)) << msg;
    bureau.setRefusal("6012", bureau::Server::Refusal::None);
    EXPECT_EQ(fileTypes(), (std::vector<int>{2, 3, 20}));

    // The start-up's steps for agent data the company manager marked as edited.
    codedict::TEnInfo agent;
    agent.kjywrbm = kAgent;
    agent.kjywrmc = "北京示例科技有限公司";
    agent.nsrsbh = "91110108MA0000001X";
    agent.dz = "北京市海淀区新址9号";
    agent.sfss = "1";
    ps::TSBBUpdate record;
    ps::gpSBBUpdate = &record;
    EXPECT_TRUE(wisterly::UpdateAgentRow(agent));
    EXPECT_TRUE(tolvar::GetSBBUpdateStatus());
    EXPECT_TRUE(tolvar::SetSBBUpdateStatus(1, true));
    ps::gpSBBUpdate = nullptr;
    EXPECT_EQ(fileTypes(), (std::vector<int>{1, 2, 3, 20}));

    cancelMarchSelfCheck();
    EXPECT_EQ(fileTypes(), (std::vector<int>{1, 3}));
    Snapshot untouched = before;
    untouched.erase("sbcb");
    untouched.erase("kjywrxxb");
    expectSame(untouched, everything());

    setWork(kMonth, 0, 0);
    EXPECT_TRUE(declareMay(msg)) << msg;
    EXPECT_NE(receivedFile("SB_0601_").find("北京市海淀区新址9号"), std::string::npos);
}

// March self-checked inside May, with wages of a person valid in February and March only: May's
// taxpayer files list May's people, with income or without (孙八, and the foreign persons), and
// beside them his March row while the self-check is filed with it; once the self-check is
// cancelled, May's people alone.
TEST_P(Cancel, AMonthsTaxpayerFilesListItsPeopleAndThoseItsLinesNeed)
{
    registered("周九", kZhou, "202602", "202603");
    bureau.setKeepFiles(true);
    startMarchSelfCheck();
    wages({{kZhou, "6000"}});
    bureau.setMode(bureau::Mode::Status500);
    std::string msg;
    EXPECT_FALSE(declareMay(msg));
    bureau.setMode(bureau::Mode::Normal);
    EXPECT_EQ(listedIn("SB_0602_"), (std::set<std::string>{kZhang, kWang, kLi, kSun, kZhou}));
    EXPECT_EQ(listedIn("SB_0620_"), (std::set<std::string>{kJohn, kAnna}));

    cancelMarchSelfCheck();
    setWork(kMonth, 0, 0);
    EXPECT_TRUE(declareMay(msg)) << msg;
    EXPECT_EQ(listedIn("SB_0602_"), (std::set<std::string>{kZhang, kWang, kLi, kSun}));
    EXPECT_EQ(listedIn("SB_0620_"), (std::set<std::string>{kJohn, kAnna}));
}

TEST_P(Cancel, ATaxpayerWithIncomeIsNotEndedAndAMonthWithoutHimIsNotDeclared)
{
    tally::TaxpayerBook book = taxpayers();
    const std::int64_t li = find(book, kLi).id;
    const Snapshot before = everything();
    EXPECT_FALSE(book.endFrom(li, kMonth));
    EXPECT_EQ(book.lastError(), "纳税人[李娜]在2026年05月及以后还有收入数据，不能终止：正常工资薪金"
                                "收入（2026年05月）。请先在这些报表中删除该纳税人的收入。");
    expectSame(before, everything());
    ASSERT_TRUE(book.endFrom(li, "202606")) << book.lastError(); // May's wages stay valid

    // Rows an earlier version left without their taxpayer: the declaration names the first of
    // them, by id (张伟's row moved after 李娜's, whose number is the greater).
    con->execute("UPDATE nsrjcxxzb SET bdyf = '202604' WHERE zzhm IN (?, ?)", {kLi, kZhang});
    con->execute("UPDATE zcgzxjmxb SET id = id + 1000 WHERE zzhm = ?", {kZhang});
    const Snapshot broken = everything();
    tally::PreparedDeclaration out;
    std::string reason;
    EXPECT_FALSE(tally::PrepareMonthDeclaration(*con, work(), kMonth, out, reason));
    EXPECT_EQ(reason, "纳税人[李娜]（证照号码110101199003030036）在2026年05月不是有效的纳税人，"
                      "不能申报其正常工资薪金收入！请在纳税人信息中恢复该纳税人，或在正常工资薪金"
                      "收入中删除该纳税人的行。");
    expectSame(broken, everything());
}

INSTANTIATE_TEST_SUITE_P(Databases, Cancel, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
