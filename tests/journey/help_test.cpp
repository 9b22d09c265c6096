// The help as the operator reads it: F1 on the main page opens the demo's help, whose index
// links a short page for each part of the month's work; every page opens, and together they
// name every function of the tree, the month's steps in their order and what to do when the
// bureau refuses or the network fails.

#include "month_fixture.h"

#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

using namespace journey;

namespace {

// The targets of the links of the browser's page, with their texts.
std::vector<std::pair<QString, QString>> links(const QTextBrowser *browser)
{
    std::vector<std::pair<QString, QString>> out;
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QTextFragment f = it.fragment(); f.charFormat().isAnchor())
                out.emplace_back(f.charFormat().anchorHref(), f.text());
    return out;
}

class HelpJourney : public MonthJourney
{};

} // namespace

TEST_P(HelpJourney, TheHelpCoversTheMonthsWork)
{
    mainPage->setFocus();
    QTest::keyClick(mainPage, Qt::Key_F1);
    QWidget *help = nullptr;
    ASSERT_TRUE(waitFor([&] { return (help = window("Tfrm_Help")) != nullptr; })) << desk->log();
    auto *browser = help->findChild<QTextBrowser *>("wbHelpFile");
    ASSERT_NE(browser, nullptr);
    const QUrl index = browser->source();
    EXPECT_EQ(index.toLocalFile().toStdString(), desk->appFolder() + "/help/index.htm");

    // Each page the index links opens with the link's title and leads back to the index.
    std::map<QString, QString> pages; // file name -> text
    const auto indexLinks = links(browser);
    ASSERT_GE(indexLinks.size(), 7u);
    for (const auto &[href, title] : indexLinks) {
        SCOPED_TRACE(href.toStdString());
        browser->setSource(index.resolved(QUrl(href))); // as the link's click does
        const QString file = browser->source().fileName();
        EXPECT_EQ(browser->source().toLocalFile().toStdString(),
                  desk->appFolder() + "/help/" + file.toStdString());
        EXPECT_EQ(browser->documentTitle().toStdString(), title.toStdString());
        EXPECT_GT(browser->toPlainText().size(), 200);
        bool back = false;
        for (const auto &[to, text] : links(browser))
            back = back || to == QStringLiteral("index.htm");
        EXPECT_TRUE(back);
        pages[file] = browser->toPlainText();
    }
    const auto page = [&](const char *file) { return pages[QString::fromLatin1(file)]; };

    // Every function of the tree says what it does.
    const QString functions = page("functions.htm");
    const std::vector<std::string> tree = desk->treeCaptions();
    ASSERT_GE(tree.size(), 20u);
    for (const std::string &caption : tree)
        EXPECT_TRUE(functions.contains(QString::fromStdString(caption))) << caption;
    // The month's steps in their order.
    const QString month = page("month.htm");
    qsizetype at = -1;
    for (const char *step : {"维护纳税人信息", "填写申报报表", "网络申报", "获取申报反馈", "税款缴纳"}) {
        const qsizetype next = month.indexOf(QString::fromUtf8(step), at + 1);
        EXPECT_GT(next, at) << step;
        at = next;
    }
    // Correction, self-check and cancel; back-entry; print; backup and restore; refusals and
    // network failures, named as the program names them.
    for (const auto &[file, words] : std::vector<std::pair<const char *, std::vector<const char *>>>{
             {"correction.htm", {"启动修正", "启动自查", "撤销", "增加未申报月份"}},
             {"backentry.htm", {"生成数据", "网络发送", "导出数据包", "网络反馈", "导入审核文件",
                                "转入代扣代缴", "退出补录"}},
             {"print.htm", {"打印扣缴个人所得税报告表", "PDF"}},
             {"backup.htm", {"备份", "恢复", "DataBackup"}},
             {"problems.htm", {"通讯连接超时！", "局端服务器返回错误", "申报失败", "已受理未反馈"}}})
        for (const char *word : words)
            EXPECT_TRUE(page(file).contains(QString::fromUtf8(word))) << file << ": " << word;
    help->close();
}

INSTANTIATE_TEST_SUITE_P(Databases, HelpJourney, ::testing::Values(qelv::testsupport::Db::Sqlite),
                         qelv::testsupport::dbName);
