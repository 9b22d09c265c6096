// The month report printed from the main page's menu through the print preview to a PDF file,
// read back: the accounting month with its wages and a bonus (its tax by the demo document's
// method), declared, prints every line with its income item and the totals the declaration sent,
// each under its column's heading; a month of 2,000 people prints its totals of over a hundred
// million whole, every page within its paper; a name of thirty characters prints whole, in lines
// inside its own row.

#include "month_fixture.h"

#include "qelv/core/numfmt.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/rvformpreview.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

using namespace journey;

namespace {

std::string money(const qelv::Currency &c)
{
    return qelv::num::formatFloat("#,##0.00", c);
}

class MonthReport : public MonthJourney
{
protected:
    // The month report printed from the main page's menu: the preview's print goes to pdf;
    // whether it did.
    bool print(const QString &pdf)
    {
        qelv::pressa::SetRPDevFactory([pdf] {
            auto d = std::make_unique<qelv::pressa::QtPrinterDevice>();
            d->printer().setOutputFileName(pdf);
            return d;
        });
        bool printed = false;
        QTimer preview;
        QObject::connect(&preview, &QTimer::timeout, [&] {
            auto *form =
                dynamic_cast<qelv::pressa::TRsPreviewForm *>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            preview.stop();
            form->actnFile_PrintExecute();
            printed = true;
            form->reject();
        });
        preview.start(20);
        choose(mainPage, "sbtnTxbb", "PopupMenu1", "NPrint");
        EXPECT_TRUE(waitFor([&] { return printed; }, 120000)) << desk->log();
        qelv::pressa::SetRPDevFactory(nullptr);
        EXPECT_TRUE(answers->take().empty());
        return printed;
    }

    // The words of the 合计 line, joined per column heading they stand under (the heading they
    // overlap most).
    static std::map<std::string, std::string> totals(const std::vector<PdfWord> &words)
    {
        const auto find = [&](const QString &t) -> const PdfWord * {
            for (const PdfWord &w : words)
                if (w.text == t)
                    return &w;
            return nullptr;
        };
        const auto under = [&](const PdfWord &w) {
            QString heading;
            double most = 0;
            for (const char *h : {"工号", "姓名", "身份证照号码", "所得项目", "收入额",
                                  "应纳税所得额", "应纳税额", "实缴税额"}) {
                const PdfWord *head = find(QString::fromUtf8(h));
                const double overlap =
                    head ? std::min(w.xMax, head->xMax) - std::max(w.xMin, head->xMin) : 0;
                if (overlap > most) {
                    most = overlap;
                    heading = QString::fromUtf8(h);
                }
            }
            return heading;
        };
        const PdfWord *label = find(QStringLiteral("合计"));
        if (!label)
            return {};
        std::map<std::string, std::string> byHeading;
        for (const PdfWord &w : words)
            if (&w != label && w.page == label->page && std::abs(w.yMin - label->yMin) < 3)
                byHeading[under(w).toStdString()] += w.text.toStdString();
        return byHeading;
    }
};

} // namespace

TEST_P(MonthReport, TheMonthReportOfWagesAndABonusTotalsTheDeclaration)
{
    // A bonus for the first taxpayer, its tax worked out by the demo document's method: 24000 /
    // 12 = 2000 finds 3 %, the month's wage of his wage row (12000) leaves no shortfall.
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "N13");
    QWidget *bonus = desk->page("frm_Report_qnycxsr");
    ASSERT_NE(bonus, nullptr);
    QTableView *grid = addRows(bonus, 1);
    typeInto(grid, 0, column(grid, "全年一次性奖金额"), "24000");
    EXPECT_EQ(grid->model()->index(0, column(grid, "当月工资薪金收入")).data().toString(),
              "12000.00");
    const QModelIndex tax = grid->model()->index(0, column(grid, "应纳税额"));
    EXPECT_FALSE(grid->model()->flags(tax) & Qt::ItemIsEditable); // computed, never typed
    EXPECT_EQ(tax.data().toString(), "720.00");
    EXPECT_EQ(grid->model()->index(0, column(grid, "应扣缴税额")).data().toString(), "720.00");
    click(button(bonus, "sbtnSave"));
    ASSERT_TRUE(waitFor([&] { return !answers->texts.empty(); }));
    EXPECT_EQ(answers->take(), std::vector<std::string>{"保存成功！"});

    // Declared.
    desk->clickTree("03031-02-01-00-00");
    const std::string result = answers->nextResult();
    EXPECT_NE(result.find("“申报数据”操作完成"), std::string::npos) << result;
    answers->take();
    const auto sent = db->query(
        "SELECT count(*), sum(sre), sum(sjynse), sum(ynssde), sum(ynse) FROM kjsdsbgb WHERE "
        "kjywrbm = ? AND ffyf = ?",
        {std::string(kAgent), ym});
    ASSERT_EQ(sent.field(0).toInt(), 4); // three wages and the bonus

    // Printed: the preview's print goes to a PDF file.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(print(pdf));

    const std::string text = pdfText(pdf);
    for (const std::string &want :
         {std::string("扣缴个人所得税报告表"), monthText(ym).toStdString(), std::string("所得项目"),
          std::string("正常工资薪金"), std::string("全年一次性奖金"),
          money(sent.field(1).toCurrency()), money(sent.field(2).toCurrency())})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // The 合计 line: each total under its column's heading, and nothing under the others.
    EXPECT_EQ(totals(pdfWords(pdf)), (std::map<std::string, std::string>{
                                         {"收入额", money(sent.field(1).toCurrency())},
                                         {"应纳税所得额", money(sent.field(3).toCurrency())},
                                         {"应纳税额", money(sent.field(4).toCurrency())},
                                         {"实缴税额", money(sent.field(2).toCurrency())}}))
        << text;
}

TEST_P(MonthReport, TotalsPastAHundredMillionPrintWholeWithinThePaper)
{
    // 2,000 people's wages of 60,000 to 70,000 a month: the month's income is near 130 million,
    // its tax 27 million, each with cents to its last digit.
    db->begin();
    auto add = db->prepare(
        "INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, yfgz, ynssde, ynse, "
        "sjynse, cbbz) VALUES (?, ?, ?, '10', ?, '0101', ?, ?, ?, ?, ?, ?, 0)");
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t income = 6000000 + (i * 7919LL + 13) % 999983; // cents
        const std::int64_t taxable = income - 500000;
        const std::int64_t tax = (taxable * 3 + 5) / 10 - 441000;
        const std::string n = std::to_string(10000 + i);
        add.execute({std::string(kAgent), "G" + n, "职工" + n, "320102199001" + n + "7", ym, ym,
                     qelv::Currency::fromRaw(income * 100), qelv::Currency::fromRaw(taxable * 100),
                     qelv::Currency::fromRaw(tax * 100), qelv::Currency::fromRaw(tax * 100)});
    }
    db->commit();
    const auto sums = db->query("SELECT count(*), sum(yfgz), sum(ynssde), sum(ynse), sum(sjynse) "
                                "FROM zcgzxjmxb WHERE kjywrbm = ? AND ffyf = ? AND zcyf = ? AND "
                                "cbbz = 0",
                                {std::string(kAgent), ym, ym});
    ASSERT_GE(sums.field(0).toInt(), 2000);
    ASSERT_GT(sums.field(1).toCurrency(), qelv::Currency::fromInt(100000000));

    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(print(pdf));

    const std::vector<PdfWord> words = pdfWords(pdf);
    EXPECT_EQ(totals(words), (std::map<std::string, std::string>{
                                 {"收入额", money(sums.field(1).toCurrency())},
                                 {"应纳税所得额", money(sums.field(2).toCurrency())},
                                 {"应纳税额", money(sums.field(3).toCurrency())},
                                 {"实缴税额", money(sums.field(4).toCurrency())}}));
    // Every word of every page within its paper.
    ASSERT_FALSE(words.empty());
    EXPECT_GT(words.back().page, 40);
    for (const PdfWord &w : words) {
        ASSERT_GT(w.pageWidth, 0);
        EXPECT_TRUE(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= w.pageWidth &&
                    w.yMax <= w.pageHeight)
            << w.page << " " << w.text.toStdString() << " " << w.xMax << " " << w.yMax;
    }
}

TEST_P(MonthReport, ANameOfThirtyCharactersPrintsWholeInItsOwnRow)
{
    // A name of thirty characters, far wider than its column even in the smallest legible font.
    const std::string name = "欧阳诸葛司马上官慕容东方皇甫令狐宇文长孙端木公孙轩辕尉迟澹台";
    const std::string id = "110101198001010019";
    const qelv::Currency income = qelv::Currency::fromInt(9000);
    const qelv::Currency taxable = qelv::Currency::fromInt(4000);
    const qelv::Currency tax = qelv::Currency::fromInt(120);
    db->execute("INSERT INTO zcgzxjmxb (kjywrbm, gh, xm, zzlx, zzhm, sdxm, ffyf, zcyf, yfgz, "
                "ynssde, ynse, sjynse, cbbz) VALUES (?, 'G0001', ?, '10', ?, '0101', ?, ?, ?, ?, "
                "?, ?, 0)",
                {std::string(kAgent), name, id, ym, ym, income, taxable, tax, tax});

    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(print(pdf));
    const std::vector<PdfWord> words = pdfWords(pdf);

    // The words of the name's column, below its heading, top down: between the headings of the
    // columns on either side, each centred in its own column.
    const auto find = [&](const char *t) -> const PdfWord * {
        for (const PdfWord &w : words)
            if (w.text == QString::fromUtf8(t))
                return &w;
        return nullptr;
    };
    const PdfWord *left = find("工号");
    const PdfWord *heading = find("姓名");
    const PdfWord *right = find("身份证照号码");
    ASSERT_TRUE(left && heading && right) << pdfText(pdf);
    std::vector<const PdfWord *> column;
    for (const PdfWord &w : words)
        if (w.page == heading->page && w.yMin > heading->yMax && w.xMin > left->xMax &&
            w.xMax < right->xMin)
            column.push_back(&w);
    std::sort(column.begin(), column.end(), [](const PdfWord *a, const PdfWord *b) {
        return a->yMin < b->yMin || (a->yMin == b->yMin && a->xMin < b->xMin);
    });
    // The whole name, in lines one under the other.
    std::size_t first = 0, last = 0;
    bool whole = false;
    for (std::size_t i = 0; i < column.size() && !whole; ++i) {
        std::string joined;
        for (std::size_t j = i; j < column.size() && joined.size() < name.size(); ++j) {
            joined += column[j]->text.toStdString();
            if (joined == name) {
                first = i;
                last = j;
                whole = true;
            }
        }
    }
    ASSERT_TRUE(whole) << pdfText(pdf);
    EXPECT_GT(last, first); // too long for one line of a legible font
    for (std::size_t i = first + 1; i <= last; ++i)
        EXPECT_GE(column[i]->yMin, column[i - 1]->yMax - 0.5);

    // Its row holds it: nothing but the row's own figures beside its lines, no other row's text.
    const double top = column[first]->yMin;
    const double bottom = column[last]->yMax;
    const std::set<std::string> own = {
        "G0001", id, "正常工资薪金", money(income), money(taxable), money(tax)};
    for (const PdfWord &w : words) {
        if (w.page != heading->page || w.yMax <= top || w.yMin >= bottom)
            continue;
        const bool piece = std::any_of(column.begin() + static_cast<std::ptrdiff_t>(first),
                                       column.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                       [&](const PdfWord *p) { return p == &w; });
        EXPECT_TRUE(piece || own.count(w.text.toStdString())) << w.text.toStdString();
    }
    // Every word within its paper.
    for (const PdfWord &w : words)
        EXPECT_TRUE(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= w.pageWidth && w.yMax <= w.pageHeight)
            << w.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthReport,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
