#pragma once

// The months of the business tests' agent: taxpayers from January (two residents with wages,
// one without any income, a foreign person in both tables), March declared and accepted with
// its wages, and May's ordinary work (a taxpayer and a foreign person added, one changed, the
// wages of three), not yet declared; and the helpers that enter, declare and look.

#include "business_fixture.h"

#include "qelv/tally/declaring.h"

namespace business {

constexpr const char *kEarlier = "202603"; // the self-checked income month

constexpr const char *kZhang = "110101198001010010";
constexpr const char *kWang = "110101198502020022";
constexpr const char *kLi = "110101199003030036";
constexpr const char *kZhao = "11010119850303002X";
constexpr const char *kSun = "110101197504040030";
constexpr const char *kQian = "110101199505050045";
constexpr const char *kJohn = "P1234567";
constexpr const char *kAnna = "P7654321";

class DeclaredMonths : public MonthWork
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
            registered(name, number, "202601", "999999");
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

    // A resident taxpayer valid from first to last.
    void registered(const char *name, const char *number, const char *first, const char *last)
    {
        con->execute("INSERT INTO nsrjcxxzb (kjywrbm, gh, xm, zzlx, zzhm, gj, nsrzt, scbz, drbz, "
                     "sdyf, bdyf, dqyf, cbbz, gxbz, sfgd, sfyzs) VALUES (?, ?, ?, '10', ?, '156', "
                     "0, 0, 1, ?, ?, '', 0, 0, 0, 1)",
                     {kAgent, std::string(number).substr(14), name, number, first, last});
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

    // A row of every income report of the work month, for a person valid in it (two items of
    // one person on the non-wage report); the fiscal payroll's amount where the work may change
    // it.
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
                if (b.rows().empty()) {
                    ASSERT_EQ(b.addRow(tally::Taxpayer{}), 0) << b.lastError();
                }
                ASSERT_TRUE(b.setValue(0, "dyyjse", "321")) << b.lastError();
            } else {
                const std::vector<tally::Taxpayer> people = b.candidates();
                ASSERT_FALSE(people.empty());
                // Where the item is entered per row, two items of the same person.
                for (const char *item : {"0400", "0500"}) {
                    const int row = b.addRow(people.front());
                    ASSERT_GE(row, 0) << b.lastError();
                    if (kind.item.empty()) {
                        ASSERT_TRUE(b.setValue(row, "sdxm", item)) << b.lastError();
                    }
                    ASSERT_TRUE(b.setValue(row, kind.incomeColumn, "1000")) << b.lastError();
                    if (!kind.taxColumn.empty() && b.editable(row, kind.taxColumn)) {
                        ASSERT_TRUE(b.setValue(row, kind.taxColumn, "50")) << b.lastError();
                    }
                    if (!kind.item.empty())
                        break;
                }
            }
            ASSERT_TRUE(b.save()) << b.lastError();
        }
    }

    // Whether the person with that number is an active taxpayer of the month.
    bool validIn(const std::string &number, const std::string &month,
                 const char *table = "nsrjcxxzb")
    {
        return con->query(std::string("SELECT count(*) FROM ") + table +
                              " WHERE kjywrbm = ? AND zzhm = ? AND sdyf <= ? AND bdyf >= ? AND "
                              "nsrzt = 0 AND scbz = 0 AND drbz = 1",
                          {kAgent, number, month, month})
                   .field(0)
                   .toInt() > 0;
    }
};

} // namespace business
