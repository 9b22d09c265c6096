// What the books write inside a correction or a self-check, taken back by the engine's cancel:
// taxpayers changed, added and ended (residents and foreign persons), a row of every income
// report; afterwards every table and the taxpayers of every month are as before the work
// started. Also a taxpayer ended while he has income, and a declaration that cannot be
// prepared. On SQLite and MariaDB.

#include "declared_months.h"

#include "qelv/wisterly/zcxz.h"

using namespace qelv;
using namespace business;
using wisterly::TZcxz;

namespace {

class Cancel : public DeclaredMonths
{
protected:
    void selfCheckCancelled();
};

} // namespace

TEST_P(Cancel, ACorrectionOfTaxpayersAndEveryReportIsTakenBackWhole)
{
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
        ASSERT_TRUE(book.endFrom(find(book, kSun).id, kMonth)) << book.lastError();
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
    }
}

// Started and cancelled on the main page, March chosen in the current-period list.
void Cancel::selfCheckCancelled()
{
    const Snapshot before = everything();
    mainPage->RefreshPage();
    const auto row = [](const std::vector<wisterly::PageRow> &rows, const char *month) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].month == month)
                return static_cast<int>(i);
        return -1;
    };
    mainPage->clickPast(row(mainPage->past(), kEarlier));
    ASSERT_TRUE(mainPage->selfCheckEnabled());
    mainPage->startSelfCheck();
    mainPage->clickCurrent(row(mainPage->current(), kEarlier));
    ASSERT_EQ(work().sdyf, kEarlier);
    ASSERT_TRUE(work().selfCheck());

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

    mainPage->RefreshPage();
    mainPage->clickPast(row(mainPage->past(), kEarlier));
    ASSERT_TRUE(mainPage->cancelEnabled());
    mainPage->cancel();
    EXPECT_EQ(told.back(), "撤销成功！");
    expectSame(before, everything());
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

    // Rows an earlier version left without their taxpayer: the declaration names him.
    con->execute("UPDATE nsrjcxxzb SET bdyf = '202604' WHERE zzhm = ?", {kLi});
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
