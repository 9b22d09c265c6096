// The month report printed from the main page's menu through the print preview to a PDF file,
// read back: the accounting month with its wages and a bonus (its tax by the demo document's
// method), declared, prints every line with its income item and the totals the declaration sent,
// each under its column's heading.

#include "month_fixture.h"

#include "qelv/core/numfmt.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/rvformpreview.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <map>

using namespace journey;

namespace {

class MonthReport : public MonthJourney
{};

std::string money(const qelv::Currency &c)
{
    return qelv::num::formatFloat("#,##0.00", c);
}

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
    qelv::pressa::SetRPDevFactory([pdf] {
        auto d = std::make_unique<qelv::pressa::QtPrinterDevice>();
        d->printer().setOutputFileName(pdf);
        return d;
    });
    bool printed = false;
    QTimer preview;
    QObject::connect(&preview, &QTimer::timeout, [&] {
        auto *form = dynamic_cast<qelv::pressa::TRsPreviewForm *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        preview.stop();
        form->actnFile_PrintExecute();
        printed = true;
        form->reject();
    });
    preview.start(20);
    choose(mainPage, "sbtnTxbb", "PopupMenu1", "NPrint");
    ASSERT_TRUE(waitFor([&] { return printed; })) << desk->log();
    qelv::pressa::SetRPDevFactory(nullptr);
    EXPECT_TRUE(answers->take().empty());

    const std::string text = pdfText(pdf);
    for (const std::string &want :
         {std::string("扣缴个人所得税报告表"), monthText(ym).toStdString(), std::string("所得项目"),
          std::string("正常工资薪金"), std::string("全年一次性奖金"),
          money(sent.field(1).toCurrency()), money(sent.field(2).toCurrency())})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // The 合计 line: each total under its column's heading (the heading it overlaps most), and
    // nothing under the others.
    const std::vector<PdfWord> words = pdfWords(pdf);
    const auto find = [&](const QString &t) -> const PdfWord * {
        for (const PdfWord &w : words)
            if (w.text == t)
                return &w;
        return nullptr;
    };
    const auto under = [&](const PdfWord &w) {
        QString heading;
        double most = 0;
        for (const char *h : {"工号", "姓名", "身份证照号码", "所得项目", "收入额", "应纳税所得额",
                              "应纳税额", "实缴税额"}) {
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
    ASSERT_NE(label, nullptr) << text;
    std::map<std::string, std::string> totals;
    for (const PdfWord &w : words)
        if (&w != label && w.page == label->page && std::abs(w.yMin - label->yMin) < 3)
            totals[under(w).toStdString()] += w.text.toStdString();
    EXPECT_EQ(totals, (std::map<std::string, std::string>{
                          {"收入额", money(sent.field(1).toCurrency())},
                          {"应纳税所得额", money(sent.field(3).toCurrency())},
                          {"应纳税额", money(sent.field(4).toCurrency())},
                          {"实缴税额", money(sent.field(2).toCurrency())}}))
        << text;
}

INSTANTIATE_TEST_SUITE_P(Databases, MonthReport,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
