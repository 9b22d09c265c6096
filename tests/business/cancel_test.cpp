// What the books write inside a correction or a self-check, taken back by the engine's cancel:
// taxpayers changed, added and ended (residents and foreign persons), a row of every income
// report; afterwards every table and the taxpayers of every month are as before the work
// started. Also a taxpayer ended while he has income, and a declaration that cannot be
// prepared. On SQLite and MariaDB.

#include "business_fixture.h"

#include "qelv/tally/declaring.h"
#include "qelv/wisterly/zcxz.h"

using namespace qelv;
using namespace business;
using wisterly::TZcxz;

namespace {

constexpr const char *kEarlier = "202603"; // the self-checked income month

constexpr const char *kZhang = "110101198001010010";
constexpr const char *kWang = "110101198502020022";
constexpr const char *kLi = "110101199003030036";
constexpr const char *kZhao = "11010119850303002X";
constexpr const char *kSun = "110101197504040030";
constexpr const char *kQian = "110101199505050045";
constexpr const char *kJohn = "P1234567";
constexpr const char *kAnna = "P7654321";

class Cancel : public MonthWork
{
protected:
    void SetUp() override
    {
        MonthWork::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // From January: two residents with wages, one without any income, a foreign person.
        for (const auto &[name, number] :
             {std::pair{"张伟", kZhang}, {"王芳", kWang}, {"孙八", kSun}})
            con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, "
                         "drbz, sdyf, bdyf, dqyf, cbbz, gxbz, sfgd, sfyzs) VALUES (?, ?, ?, '10', "
                         "?, '156', 0, 0, 1, '202601', '999999', '', 0, 0, 0, 1)",
                         {kAgent, std::string(number).substr(14), name, number});
        con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, xmyw, zzlx, zzhm, gj, nsrzt, scbz, "
                     "drbz, sdyf, bdyf, dqyf, cbbz, gxbz, sfgd, sfyzs) VALUES (?, 'F1', "
                     "'John Smith', 'John Smith', '99', ?, '840', 0, 0, 1, '202601', '999999', "
                     "'', 0, 0, 0, 0)",
                     {kAgent, kJohn});
        con->execute("INSERT INTO wjryjcxxb (kjywrbm, gh, xmzw, xmyw, zzlx, zzhm, gj, nsrzt, "
                     "scbz, drbz, sdyf, bdyf, dqyf, cbbz, gxbz) VALUES (?, 'F1', 'John Smith', "
                     "'John Smith', '99', ?, '840', 0, 0, 1, '202601', '999999', '', 0, 0)",
                     {kAgent, kJohn});

        // March declared and accepted with its wages.
        ps::gsAccountantYM = kEarlier;
        setWork(kEarlier, 0, 0);
        wages({{kZhang, "8000"}, {kWang, "9000"}});
        accept(kEarlier);

        // May: a taxpayer and a foreign person added, one changed, as ordinary work, and the
        // wages of three.
        ps::gsAccountantYM = kMonth;
        setWork(kMonth, 0, 0);
        tally::TaxpayerBook book = taxpayers();
        ASSERT_TRUE(book.load());
        std::vector<tally::FieldError> errors;
        tally::Taxpayer li = person("李娜", kLi), anna = person("Anna Lee", kAnna, "840");
        ASSERT_TRUE(book.add(li, errors)) << book.lastError();
        ASSERT_TRUE(book.add(anna, errors)) << book.lastError();
        tally::Taxpayer wang = find(book, kWang);
        wang.dh = "010-1111";
        ASSERT_TRUE(book.update(wang, errors)) << book.lastError();
        wages({{kZhang, "12000"}, {kWang, "20000"}, {kLi, "5000"}});
    }

    static tally::Taxpayer find(tally::TaxpayerBook &book, const std::string &number)
    {
        EXPECT_TRUE(book.load()) << book.lastError();
        for (const tally::Taxpayer &t : book.rows())
            if (t.zzhm == number)
                return t;
        ADD_FAILURE() << number << " is not valid in " << book.work().sdyf;
        return {};
    }

    // Wages of the work month for the people named, saved.
    void wages(const std::vector<std::pair<const char *, const char *>> &amounts)
    {
        tally::ReportBook b = report("WageReport");
        ASSERT_TRUE(b.load()) << b.lastError();
        for (const tally::Taxpayer &t : b.candidates())
            for (const auto &[number, amount] : amounts)
                if (t.zzhm == number) {
                    const int row = b.addRow(t);
                    ASSERT_GE(row, 0) << b.lastError();
                    ASSERT_TRUE(b.setValue(row, "yfgz", amount)) << b.lastError();
                }
        ASSERT_TRUE(b.save()) << b.lastError();
    }

    // The month prepared and marked sent and accepted, as the bureau's feedback leaves it.
    void accept(const std::string &month)
    {
        tally::PreparedDeclaration out;
        std::string reason;
        ASSERT_TRUE(tally::PrepareMonthDeclaration(*con, work(), month, out, reason)) << reason;
        con->execute("UPDATE sbzb SET sbbz = 1, sbfk = 3, kkfk = 1 WHERE wysbh = ?", {out.wysbh});
        con->execute("UPDATE sbfb SET sbzt = 2 WHERE wysbh = ?", {out.wysbh});
    }

    // A row of every income report of the work month, for a person valid in it; the fiscal
    // payroll's amount where the work may change it.
    void everyReport()
    {
        for (const tally::ReportKind &kind : tally::ReportKinds()) {
            SCOPED_TRACE(kind.caption);
            tally::ReportBook b = report(kind.funcName);
            ASSERT_TRUE(b.load()) << b.lastError();
            if (kind.perMonth) {
                if (work().selfCheck()) {
                    EXPECT_TRUE(b.readOnly());
                    EXPECT_EQ(b.readOnlyText(), "自查申报中不能修改财政统发当月已缴税额！");
                    continue;
                }
                if (b.rows().empty())
                    ASSERT_EQ(b.addRow(tally::Taxpayer{}), 0) << b.lastError();
                ASSERT_TRUE(b.setValue(0, "dyyjse", "321")) << b.lastError();
            } else {
                const std::vector<tally::Taxpayer> people = b.candidates();
                ASSERT_FALSE(people.empty());
                const int row = b.addRow(people.front());
                ASSERT_GE(row, 0) << b.lastError();
                if (kind.item.empty())
                    ASSERT_TRUE(b.setValue(row, "sdxm", "0400")) << b.lastError();
                ASSERT_TRUE(b.setValue(row, kind.incomeColumn, "1000")) << b.lastError();
                if (!kind.taxColumn.empty() && b.editable(row, kind.taxColumn))
                    ASSERT_TRUE(b.setValue(row, kind.taxColumn, "50")) << b.lastError();
            }
            ASSERT_TRUE(b.save()) << b.lastError();
        }
    }

    // Whether the person with that number is an active taxpayer of the month.
    bool validIn(const std::string &number, const std::string &month,
                 const char *table = "nsrjcxxzb")
    {
        return con
                   ->query(std::string("SELECT count(*) FROM ") + table +
                               " WHERE kjywrbm = ? AND zzhm = ? AND sdyf <= ? AND bdyf >= ? AND "
                               "nsrzt = 0 AND scbz = 0 AND drbz = 1",
                           {kAgent, number, month, month})
                   .field(0)
                   .toInt() > 0;
    }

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
        tally::Taxpayer zhao = person("赵六", kZhao);
        ASSERT_TRUE(book.add(zhao, errors)) << book.lastError();
        ASSERT_TRUE(book.endFrom(find(book, kSun).id, kMonth)) << book.lastError();
        ASSERT_TRUE(book.endFrom(find(book, kAnna).id, kMonth)) << book.lastError();
        // 李娜 has wages in May: ended once her row is gone.
        EXPECT_FALSE(book.endFrom(find(book, kLi).id, kMonth));
        EXPECT_NE(book.lastError().find("正常工资薪金收入（2026年05月）"), std::string::npos)
            << book.lastError();
        tally::ReportBook wages = report("WageReport");
        ASSERT_TRUE(wages.load());
        for (int i = 0; i < static_cast<int>(wages.rows().size()); ++i)
            if (wages.rows()[i].zzhm == kLi)
                ASSERT_TRUE(wages.removeRow(i));
        ASSERT_TRUE(wages.setValue(0, "yfgz", "15000"));
        ASSERT_TRUE(wages.save()) << wages.lastError();
        ASSERT_TRUE(book.endFrom(find(book, kLi).id, kMonth)) << book.lastError();
        everyReport();

        EXPECT_FALSE(validIn(kSun, kMonth));
        EXPECT_FALSE(validIn(kAnna, kMonth, "wjryjcxxb"));
        EXPECT_TRUE(validIn(kZhao, kMonth));
        EXPECT_EQ(find(book, kZhang).dh, "010-2222");
        EXPECT_NE(everything(), before);

        ASSERT_TRUE(engine.CancelDeclaration(kAgent, kMonth, kMonth, 1, 0, err)) << err;
        expectSame(before, everything());
    }
}

void Cancel::selfCheckCancelled()
{
    const Snapshot before = everything();
    TZcxz engine(con);
    ASSERT_TRUE(engine.StartSelfCheck(kAgent, kMonth, kEarlier));
    setWork(kEarlier, 2, 2);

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

    std::string err;
    ASSERT_TRUE(engine.CancelDeclaration(kAgent, kEarlier, kMonth, 2, 2, err)) << err;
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
