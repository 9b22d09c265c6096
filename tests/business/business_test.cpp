// A month's work as the pages do it: taxpayers kept, wages entered through the report page's
// grid model, the main page's tax due following the saved rows, and a declared month refusing
// every change. On SQLite and MariaDB.

#include "business_fixture.h"

using namespace qelv;
using namespace business;

TEST_P(MonthWork, TaxpayersAndWagesReachTheMainPage)
{
    ASSERT_EQ(mainPage->current().size(), 1u);
    EXPECT_EQ(mainPage->current()[0].month, kMonth);
    EXPECT_EQ(taxDue(), Currency());

    // Two taxpayers; a wrong identity number and a duplicate are refused with their field.
    tally::TaxpayerBook book = taxpayers();
    ASSERT_TRUE(book.load());
    std::vector<tally::FieldError> errors;
    const std::string hostile = "D'Arcy'; DELETE FROM nsrjcxxzb; --";
    tally::Taxpayer first = person(hostile, "110101198001010010");
    ASSERT_TRUE(book.add(first, errors)) << book.lastError();
    tally::Taxpayer wrong = person("王芳", "110101198502020023");
    EXPECT_FALSE(book.add(wrong, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field, "zzhm");
    tally::Taxpayer again = person("王芳", "110101198001010010");
    EXPECT_FALSE(book.add(again, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field, "zzhm");
    tally::Taxpayer second = person("王芳", "110101198502020022");
    ASSERT_TRUE(book.add(second, errors)) << book.lastError();

    // Their wages through the report page's grid.
    tally::ReportPage page(nullptr, *tally::FindReportKind("WageReport"), services,
                           tally::WorkMonth::fromGlobals(), tally::FormulaBook::current());
    for (const tally::Taxpayer &t : page.book().candidates())
        ASSERT_GE(page.book().addRow(t), 0) << page.book().lastError();
    tally::ReportTableModel *m = page.model();
    m->reset();
    ASSERT_EQ(m->rowCount(), 3);
    int wage = -1, tax = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->columnName(c) == "yfgz")
            wage = c;
        if (m->columnName(c) == "sjynse")
            tax = c;
    }
    ASSERT_TRUE(m->setData(m->index(0, wage), "12000", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(1, wage), "20000", Qt::EditRole));
    EXPECT_EQ(m->data(m->index(0, tax), Qt::DisplayRole).toString(), "490.00");
    EXPECT_EQ(m->data(m->index(1, tax), Qt::DisplayRole).toString(), "1590.00");
    EXPECT_EQ(m->data(m->index(2, tax), Qt::DisplayRole).toString(), "2080.00");
    EXPECT_EQ(taxDue(), Currency()); // nothing saved yet
    ASSERT_TRUE(page.book().save()) << page.book().lastError();
    EXPECT_EQ(taxDue(), Currency::fromInt(2080));
    EXPECT_EQ(con->query("SELECT count(*) FROM zcgzxjmxb WHERE xm = ?", {hostile}).field(0).toInt(),
              1);
    EXPECT_EQ(con->query("SELECT count(*) FROM nsrjcxxzb").field(0).toInt(), 2);

    // Once the month is declared, nothing changes any more.
    con->execute("UPDATE sbzb SET sbbz = 1 WHERE kjywrbm = ? AND sbyf = ?", {kAgent, kMonth});
    tally::ReportBook later(*tally::FindReportKind("WageReport"), services,
                            tally::WorkMonth::fromGlobals(), tally::FormulaBook::current());
    ASSERT_TRUE(later.load());
    EXPECT_TRUE(later.readOnly());
    EXPECT_FALSE(later.setValue(0, "yfgz", "1"));
    EXPECT_FALSE(later.removeRow(0));
    EXPECT_FALSE(later.save());
    tally::Taxpayer third = person("李娜", "110101199003030036");
    EXPECT_FALSE(book.add(third, errors));
    EXPECT_EQ(book.lastError(), tally::SentMonthText(kMonth));
    EXPECT_EQ(con->query("SELECT sum(sjynse) FROM zcgzxjmxb").field(0).toCurrency(),
              Currency::fromInt(2080));
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthWork, ::testing::Values(Db::Sqlite, Db::Maria),
                         qelv::testsupport::dbName);
