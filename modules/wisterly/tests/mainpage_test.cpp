#include "qelv/wisterly/mainpage.h"

#include "page_fixture.h"

#include "qelv/testsupport/longstep.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/wisterly/addwsb.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace qelv;
using namespace qelv::wisterly;
using namespace qelv::wisterly::test;
namespace ps = qelv::paramstore;

namespace {

QStringList texts(QTreeWidget *list, int row)
{
    QStringList out;
    auto *item = list->topLevelItem(row);
    for (int c = 0; c < list->columnCount(); ++c)
        out << item->text(c);
    return out;
}

class MainPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setPageGlobals();
        db.declaration("W0", "202604", 1, 3, 1, 0, "2026-05-09 16:20:00");
        db.month("W0", "202604", "202604", 2, "88.8", "88.8");
        db.declaration("W1", "202605", 1, 3, 0, 0, "2026-06-10 09:30:00");
        db.month("W1", "202605", "202605", 2, "1234.5", "1234.5");
        db.insert("fkb", {{"kjywrbm", kAgent},
                          {"wysbh", "W1"},
                          {"fklb", 1},
                          {"ffyf", "202605"},
                          {"ynse", Currency::parseOr("1234.5", {})},
                          {"sjse", Currency::parseOr("1234.5", {})}});
        db.month("W1", "202605", "202604", 2, "12.5", "12.5"); // a self-check of April
        // The months' rows, April's with its self-check merged.
        db.wages("202604", "202604", "101.3");
        db.wages("202605", "202605", "1234.5");
    }
    PageDb db{Db::Sqlite};
    Operator op;
};

} // namespace

TEST_F(MainPageTest, ThePageShowsTheModelAndHandsItTheClicks)
{
    db.wages("202606", "202606", "60");
    Tfrm_MainFrame page(op.services(db.con));
    page.RefreshPage();
    page.resize(900, 650);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_EQ(page.tlDQ->topLevelItemCount(), 1);
    EXPECT_EQ(page.tlDQ->topLevelItem(0)->checkState(0), Qt::Checked);
    // The month in work with the tax of its saved rows, shown whole.
    EXPECT_EQ(texts(page.tlDQ, 0).mid(1), (QStringList{"2026年06月", "正常", "60.00"}));
    // Wages saved on a page for the month in work show, though its row has no focus.
    db.wages("202606", "202606", "830.05");
    page.model().CurrentTaxDue();
    EXPECT_EQ(texts(page.tlDQ, 0).mid(1), (QStringList{"2026年06月", "正常", "890.05"}));
    EXPECT_FALSE(page.tlDQ->isColumnHidden(3));
    EXPECT_LE(page.tlDQ->header()->length() + page.tlDQ->verticalScrollBar()->sizeHint().width(),
              page.tlDQ->width() - 2 * page.tlDQ->frameWidth());
    ASSERT_EQ(page.tlWY->topLevelItemCount(), 2);
    EXPECT_EQ(texts(page.tlWY, 0), (QStringList{"", "2026年05月", "2026-06-10 09:30:00", "正常",
                                                "申报成功", "1,234.50", "1,234.50"}));
    for (auto *b : {page.sbtnQDXZ, page.sbtnQDZC, page.sbtnCX})
        EXPECT_FALSE(b->isEnabled());

    // A click on the accounting month's row ticks it and enables the correction.
    QTreeWidgetItem *row = page.tlWY->topLevelItem(0);
    QTest::mouseClick(page.tlWY->viewport(), Qt::LeftButton, {},
                      page.tlWY->visualItemRect(row).center());
    EXPECT_EQ(page.tlWY->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(page.sbtnQDXZ->isEnabled());
    EXPECT_FALSE(page.sbtnQDZC->isEnabled());

    // The report menu carries the function codes (then a separator and the printed monthly
    // report); a button without one is refused.
    ASSERT_EQ(page.PopupMenu1->actions().size(), 12);
    EXPECT_EQ(page.PopupMenu1->actions().back()->objectName(), "NPrint");
    page.PopupMenu1->actions().front()->trigger();
    page.sbtnNsrxx->Click();
    EXPECT_EQ(op.functions, (std::vector<std::string>{"03021-02-01-00-00", "03012-01-05-00-00"}));
    QObject none;
    page.FuncButtonClick(&none);
    EXPECT_EQ(op.told.back(), "当前模块没有配置功能编号，请核实！");

    // The resize rule: the top panel takes 60 % of the main panel, the bottom buttons end with
    // the past-months list.
    page.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.pnlTop->height(), static_cast<int>(page.pnlMain->height() * 0.6));
    EXPECT_EQ(page.pnlBtnBottom->geometry().right(), page.tlWY->geometry().right());
    EXPECT_EQ(page.tlWY->y(), static_cast<int>(page.pnlBottom->width() * 0.012) +
                                  page.pnlBtnBottom->y() + page.pnlBtnBottom->height());
}

// A ticked month that offers none of the three buttons says why beside them, whole, until it
// is unticked.
TEST_F(MainPageTest, AMonthThatOffersNoActionSaysWhyBesideTheButtons)
{
    // A self-check of March filed with May's own declaration, sent and waiting for feedback.
    db.declaration("W2", "202605", 1, 0, 0, 2, "2026-06-11 10:00:00");
    db.month("W2", "202605", "202603", 1);
    Tfrm_MainFrame page(op.services(db.con));
    page.RefreshPage();
    page.resize(900, 650);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(page.lblBlocked->isVisible());
    int april = -1;
    for (int i = 0; i < page.tlWY->topLevelItemCount(); ++i)
        if (page.tlWY->topLevelItem(i)->text(1) == "2026年04月")
            april = i;
    ASSERT_GE(april, 0);
    const auto clickApril = [&] {
        QTest::mouseClick(page.tlWY->viewport(), Qt::LeftButton, {},
                          page.tlWY->visualItemRect(page.tlWY->topLevelItem(april)).center());
    };
    clickApril();
    for (auto *b : {page.sbtnQDXZ, page.sbtnQDZC, page.sbtnCX})
        EXPECT_FALSE(b->isEnabled());
    ASSERT_TRUE(page.lblBlocked->isVisible());
    EXPECT_EQ(page.lblBlocked->text(),
              "2026年05月的申报已经发送，正在等待申报反馈：获取申报反馈后才能启动自查。");
    // Whole, left of the buttons and above the list, at any width of the page.
    for (int width : {900, 760}) {
        page.resize(width, 650);
        QCoreApplication::processEvents();
        const QRect why = page.lblBlocked->geometry();
        EXPECT_LE(page.lblBlocked->heightForWidth(why.width()), why.height()) << width;
        EXPECT_LT(why.right(), page.pnlBtnBottom->x()) << width;
        EXPECT_LT(why.bottom(), page.tlWY->y()) << width;
        EXPECT_GT(why.top(), page.lblTitleWY->geometry().bottom()) << width;
    }
    clickApril(); // unticked
    EXPECT_FALSE(page.lblBlocked->isVisible());
}

// Every column of both lists is at least as wide as designed and shows its heading and figures
// whole in the list's own font, with every column in sight; the past months' list takes the
// room the page leaves below its buttons.
TEST_F(MainPageTest, EveryColumnShowsItsHeadingAndFiguresAndThePastMonthsFillThePage)
{
    db.wages("202606", "202606", "1234567.89");
    db.wages("202604", "202604", "21878.2");
    db.con->execute("UPDATE sbfb SET sjse = ? WHERE wysbh = 'W0'",
                    {Currency::parseOr("1234567.89", {})});
    db.declaration("W3", "202603", 1, 12, 0, 0, "2026-04-09 16:20:00"); // 补录数据审核处理中
    db.month("W3", "202603", "202603", 1);
    Tfrm_MainFrame page(op.services(db.con));
    page.RefreshPage();
    page.resize(1000, 650);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    struct List
    {
        QTreeWidget *list;
        std::vector<int> designed;
    };
    for (const List &l : {List{page.tlDQ, {36, 142, 142, 140}},
                          List{page.tlWY, {20, 0, 120, 110, 110, 110, 110}}}) {
        QTreeWidget *list = l.list;
        SCOPED_TRACE(list->objectName().toStdString());
        ASSERT_EQ(list->columnCount(), static_cast<int>(l.designed.size()));
        const int cellMargin =
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const int headMargin =
            2 * list->header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr,
                                                     list->header());
        for (int c = 0; c < list->columnCount(); ++c) {
            const int width = list->columnWidth(c);
            EXPECT_GE(width, l.designed[c]) << c;
            const QString heading = list->headerItem()->text(c);
            EXPECT_GE(width, list->header()->fontMetrics().horizontalAdvance(heading) + headMargin)
                << heading.toStdString();
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                const QString text = list->topLevelItem(r)->text(c);
                EXPECT_GE(width, list->fontMetrics().horizontalAdvance(text) + cellMargin)
                    << text.toStdString();
            }
        }
        EXPECT_LE(list->header()->length() + list->verticalScrollBar()->sizeHint().width(),
                  list->width() - 2 * list->frameWidth());
    }
    EXPECT_TRUE(texts(page.tlWY, 1).contains("21,979.50")); // with the self-check of April
    EXPECT_TRUE(texts(page.tlWY, 1).contains("1,234,580.39"));
    EXPECT_TRUE(texts(page.tlDQ, 0).contains("1,234,567.89"));

    // The past months' list ends as far above the page's bottom as its title is below the
    // divider, and grows with the page.
    const auto gapBelow = [&] {
        QCoreApplication::processEvents();
        return page.pnlBottom->height() - page.tlWY->geometry().bottom() - 1;
    };
    EXPECT_EQ(gapBelow(), page.imgTitleWY->y());
    const int height = page.tlWY->height();
    page.resize(1000, 900);
    EXPECT_EQ(gapBelow(), page.imgTitleWY->y());
    EXPECT_GT(page.tlWY->height(), height);
}

// Years of past months: the list shows the amounts of the months in sight, read as they come
// into it (scrolled to, or the list grown), each the figure of its stored rows; the months out
// of sight are not read.
TEST_F(MainPageTest, ThePastMonthsInSightShowTheirAmountsAsTheyComeIntoIt)
{
    db.wipe();
    constexpr int kMonths = 48;
    std::vector<std::string> months; // newest first, as listed
    for (int k = 0; k < kMonths; ++k) {
        const int m = 2026 * 12 + 4 - k; // from 202605 back
        char ym[8];
        std::snprintf(ym, sizeof ym, "%04d%02d", m / 12, m % 12 + 1);
        months.push_back(ym);
        db.declaration("W" + months.back(), ym, 1, 3, 1, 0, "2026-06-10 09:30:00");
        db.month("W" + months.back(), ym, ym, 2, "0", std::to_string(k + 1).c_str());
        db.wages(ym, ym, (std::to_string(100 + k) + ".5").c_str());
    }
    // A long step runs its work at once, after what the test does meanwhile.
    std::function<void()> meanwhile;
    PageServices services = op.services(db.con);
    services.runStep = [&](const std::string &, std::function<void()> work) {
        if (meanwhile)
            meanwhile();
        work();
        return true;
    };
    Tfrm_MainFrame page(services);
    page.RefreshPage();
    page.resize(1000, 650);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    ASSERT_EQ(page.tlWY->topLevelItemCount(), kMonths);
    QTreeWidget *list = page.tlWY;
    // Each row in sight shows its month's figures; the rows out of sight none.
    const auto checkSight = [&](const char *when) {
        SCOPED_TRACE(when);
        int inSight = 0;
        for (int r = 0; r < kMonths; ++r) {
            const QStringList row = texts(list, r);
            const bool seen = list->visualItemRect(list->topLevelItem(r))
                                  .intersects(list->viewport()->rect());
            if (seen) {
                ++inSight;
                EXPECT_EQ(row.mid(5), (QStringList{QString::number(100 + r) + ".50",
                                                    QString::number(r + 1) + ".00"}))
                    << months[r];
            }
        }
        EXPECT_GT(inSight, 2);
        return inSight;
    };
    const auto read = [&] {
        int n = 0;
        for (const PageRow &r : page.model().past())
            n += r.amountsRead ? 1 : 0;
        return n;
    };
    const int shown = checkSight("filled");
    EXPECT_LE(read(), shown + 1);
    EXPECT_EQ(texts(list, kMonths - 1).mid(5), (QStringList{"", ""}));

    list->scrollToBottom();
    QCoreApplication::processEvents();
    checkSight("scrolled to the oldest months");
    EXPECT_LE(read(), 2 * (shown + 1));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    checkSight("scrolled half way");

    page.resize(1000, 1000);
    QCoreApplication::processEvents();
    EXPECT_GT(checkSight("grown"), shown);

    // A refresh reads the figures again, of the rows in sight.
    db.con->execute("UPDATE zcgzxjmxb SET sjynse = 7 WHERE ffyf = ?", {months[0]});
    page.RefreshPage();
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(list, 0)[5], "7.00");
    EXPECT_LT(read(), kMonths);

    // While a long step reads the lists again (off the window's thread where it runs so), a
    // scroll reads nothing; the list shows the step's rows in sight once it ends.
    int readMeanwhile = -1;
    meanwhile = [&] {
        const int before = read();
        list->scrollToBottom();
        QCoreApplication::processEvents();
        readMeanwhile = read() - before;
    };
    page.model().RefreshLists();
    QCoreApplication::processEvents();
    EXPECT_EQ(readMeanwhile, 0);
    checkSight("after a long step");
}

// The steps of the month on the page's picture run their functions as the tree's entries do;
// 填写申报报表 pops up the report menu under it.
TEST_F(MainPageTest, TheStepsOfTheMonthRunTheirFunctions)
{
    Tfrm_MainFrame page(op.services(db.con));
    page.RefreshPage();
    page.resize(900, 650);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QStringList captions;
    for (QAbstractButton *step : page.flowSteps) {
        captions << step->text();
        EXPECT_TRUE(step->isVisible());
        EXPECT_TRUE(page.imgLC->rect().contains(step->geometry())) << step->text().toStdString();
    }
    ASSERT_EQ(captions, (QStringList{"维护纳税人信息", "填写申报报表", "网络申报", "获取申报反馈",
                                     "税款缴纳"}));
    for (int i : {0, 2, 3, 4})
        QTest::mouseClick(page.flowSteps[i], Qt::LeftButton, {},
                          page.flowSteps[i]->rect().center());
    EXPECT_EQ(op.functions, (std::vector<std::string>{"03012-01-05-00-00", "03031-02-01-00-00",
                                                      "03031-02-02-00-00", "03041-04-01-00-00"}));
    EXPECT_TRUE(op.told.empty());
    QTest::mouseClick(page.flowSteps[1], Qt::LeftButton, {}, page.flowSteps[1]->rect().center());
    ASSERT_TRUE(page.PopupMenu1->isVisible());
    const QRect menu = page.PopupMenu1->geometry();
    const QRect reports = QRect(page.flowSteps[1]->mapToGlobal(QPoint(0, 0)),
                                page.flowSteps[1]->size());
    EXPECT_EQ(menu.top(), reports.bottom() + 1);
    page.PopupMenu1->close();
}

TEST(AddWSBMonths, OfferedYearsAndMonths)
{
    struct Case
    {
        const char *accounting;
        const char *latest;
        QStringList years;
        int monthsOfLatestYear;
    };
    const Case cases[] = {
        {"202601", "202512", {"2025", "2024", "2023"}, 12},
        {"202606", "202605", {"2026", "2025", "2024"}, 5},
        {"202612", "202611", {"2026", "2025", "2024"}, 11},
    };
    for (const auto &c : cases) {
        const std::string latest = Tfrm_AddWSB::LatestMonth(c.accounting);
        EXPECT_EQ(latest, c.latest);
        EXPECT_EQ(Tfrm_AddWSB::Years(latest), c.years);
        EXPECT_EQ(Tfrm_AddWSB::Months(latest, c.years[0]).size(), c.monthsOfLatestYear);
        EXPECT_EQ(Tfrm_AddWSB::Months(latest, c.years[0]).front(), "01");
        EXPECT_EQ(Tfrm_AddWSB::Months(latest, c.years[1]).size(), 12);
        EXPECT_EQ(Tfrm_AddWSB::Months(latest, c.years[2]).back(), "12");
    }
}

TEST_F(MainPageTest, AddingAMonthThatIsNotInThePastMonthsList)
{
    ps::gsAccountantYM = "202606"; // offers up to 2026-05
    MainPageModel model(op.services(db.con));
    model.FillPastMonths(kAgent, "202606");
    ASSERT_EQ(model.past().size(), 2u);
    const auto choose = [](Tfrm_AddWSB &d, const QString &year, const QString &month) {
        d.cboYear->setCurrentText(year);
        d.cboYearSelect();
        d.cboMonth->setCurrentText(month);
    };

    // A month already listed is refused and the dialog stays open.
    QPointer<Tfrm_AddWSB> dlg = new Tfrm_AddWSB(model);
    EXPECT_EQ(dlg->cboMonth->count(), 5);
    dlg->show();
    choose(*dlg, "2026", "04");
    dlg->sBtnConfirmClick();
    EXPECT_EQ(op.told.back(), "2026年04月记录已经在列表中，不需要增加！");
    EXPECT_TRUE(dlg->isVisible());

    // Before the back-entry is completed the operator is warned; No closes without a row.
    choose(*dlg, "2025", "11");
    EXPECT_EQ(dlg->cboMonth->count(), 12);
    op.answers = {false};
    dlg->sBtnConfirmClick();
    EXPECT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].rfind("注意： 对以前月份", 0), 0u);
    EXPECT_NE(op.asked[0].find("\r\n并且补录数据"), std::string::npos);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
    EXPECT_EQ(model.past().size(), 2u);

    // With the back-entry completed nothing is asked and the row is added.
    db.insert("blxxb",
              {{"kjywrbm", kAgent}, {"blqsyf", "202401"}, {"blzzyf", "202412"}, {"sfky", "0"}});
    dlg = new Tfrm_AddWSB(model);
    dlg->show();
    choose(*dlg, "2025", "11");
    dlg->sBtnConfirmClick();
    EXPECT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.told.back(), "2025年11月记录已经加入列表中，请选择该记录点击启动自查按钮！");
    ASSERT_EQ(model.past().size(), 3u);
    const PageRow &added = model.past().back();
    EXPECT_EQ(added.monthText, "2025年11月");
    EXPECT_EQ(added.month, "202511");
    EXPECT_EQ(added.type, "自查");
    EXPECT_FALSE(added.checked);
    EXPECT_EQ(added.status, "");
    EXPECT_EQ(added.taxDue, Currency());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
}

namespace {

// Columns of the image's area holding a pixel as dark as text.
int inkColumns(const QImage &image, const QRect &area)
{
    int columns = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

} // namespace

// Adding a month from the page: the dialog opens centred on the desktop at its own size, its
// month box shows "12" whole, and the added month, the fourth row of a list that shows three,
// is brought into sight.
TEST_F(MainPageTest, TheAddMonthDialogIsCentredAndTheAddedMonthShows)
{
    ps::gsAccountantYM = "202606";
    db.declaration("W2", "202603", 1, 3, 1, 0, "2026-04-09 10:00:00");
    db.insert("blxxb",
              {{"kjywrbm", kAgent}, {"blqsyf", "202401"}, {"blzzyf", "202412"}, {"sfky", "0"}});
    Tfrm_MainFrame page(op.services(db.con));
    page.RefreshPage();
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_EQ(page.tlWY->topLevelItemCount(), 3);

    QRect dialog, desktop;
    QImage monthBox;
    QFont monthFont;
    tolvar::test::Script script;
    script.when([] { return tolvar::test::window<Tfrm_AddWSB>() != nullptr; },
                [&] {
                    auto *d = tolvar::test::window<Tfrm_AddWSB>();
                    dialog = d->geometry();
                    desktop = d->screen()->availableGeometry();
                    d->cboYear->setCurrentText("2025");
                    d->cboYearSelect();
                    d->cboMonth->setCurrentText("12");
                    monthBox = d->cboMonth->grab().toImage();
                    monthFont = d->cboMonth->font();
                    d->sBtnConfirm->Click();
                });
    page.sbtnAddWSB->Click();
    ASSERT_TRUE(script.finished());

    EXPECT_EQ(dialog.size(), QSize(262, 150));
    EXPECT_LE(std::abs(dialog.center().x() - desktop.center().x()), 1);
    EXPECT_LE(std::abs(dialog.center().y() - desktop.center().y()), 1);

    // The box's text area holds as much ink as "12" drawn on its own in the box's font.
    QImage alone(100, monthBox.height(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter p(&alone);
        p.setFont(monthFont);
        p.setPen(Qt::black);
        p.drawText(alone.rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "12");
    }
    const int buttonLeft = monthBox.width() - veltra::GetSystemMetrics(veltra::SysMetric::CXHTHUMB) - 4;
    EXPECT_EQ(inkColumns(monthBox, QRect(3, 3, buttonLeft - 3, monthBox.height() - 6)),
              inkColumns(alone, alone.rect()));

    // The added month is the fourth row, inside the list's visible area and painted there.
    ASSERT_EQ(page.tlWY->topLevelItemCount(), 4);
    QTreeWidgetItem *added = page.tlWY->topLevelItem(3);
    EXPECT_EQ(added->text(1), "2025年12月");
    QCoreApplication::processEvents();
    const QRect row = page.tlWY->visualItemRect(added);
    EXPECT_GE(row.top(), 0);
    EXPECT_LT(row.bottom(), page.tlWY->viewport()->height());
    const QImage list = page.tlWY->viewport()->grab().toImage();
    const QRect monthCell(page.tlWY->header()->sectionPosition(1), row.top(),
                          page.tlWY->header()->sectionSize(1), row.height());
    EXPECT_GT(inkColumns(list, monthCell.intersected(list.rect())), 20);
}

// 启动修正, 撤销 of the started correction, and 启动自查: when each one's work starts, off the
// window's thread, the wait cursor and the progress window are up and no second step can start;
// the page repaints while the work waits; afterwards the lists show what the step left and the
// cursor is back. A refresh after an exchange is such a step too.
TEST_F(MainPageTest, StartsAndACancelShowTheWaitAndThePageRepaintsWhileTheyRun)
{
    testsupport::StepLook start;
    PageServices services = op.services(db.con);
    services.runStep = PageServices::standard().runStep;
    services.connection = [&, con = db.con] {
        start.seam();
        return con;
    };
    const auto confirm = services.confirm;
    services.confirm = [&, confirm](const std::string &t) {
        const bool yes = confirm(t);
        start.armed = yes;
        return yes;
    };
    Tfrm_MainFrame page(services);
    page.RefreshPage();
    page.resize(900, 650);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    start.watch(&page);
    const auto tick = [&](const QString &month) {
        for (int i = 0; i < page.tlWY->topLevelItemCount(); ++i)
            if (page.tlWY->topLevelItem(i)->text(1) == month)
                QTest::mouseClick(page.tlWY->viewport(), Qt::LeftButton, {},
                                  page.tlWY->visualItemRect(page.tlWY->topLevelItem(i)).center());
    };
    const auto expectStep = [&](const QString &caption) {
        ASSERT_TRUE(start.seen) << caption.toStdString();
        EXPECT_EQ(start.cursor, Qt::WaitCursor);
        EXPECT_EQ(start.progress, caption);
        EXPECT_TRUE(start.secondStepRefused);
        EXPECT_TRUE(start.repainted);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        start.reset();
    };
    tick("2026年05月");
    ASSERT_TRUE(page.sbtnQDXZ->isEnabled());
    page.sbtnQDXZ->Click();
    ASSERT_EQ(op.told.back(), "启动修正成功！");
    expectStep("启动修正申报");
    ASSERT_EQ(page.tlDQ->topLevelItemCount(), 1);
    EXPECT_EQ(texts(page.tlDQ, 0).mid(1, 2), (QStringList{"2026年05月", "修正"}));
    EXPECT_EQ(db.con->query("SELECT sbbz FROM sbzb WHERE wysbh = 'W1'").field(0).toInt(), 0);
    tick("2026年05月");
    ASSERT_TRUE(page.sbtnCX->isEnabled());

    page.sbtnCX->Click();
    EXPECT_EQ(op.asked.back(), "确定要撤销[2026年05月]的修正申报吗？");
    expectStep("撤销修正申报");
    EXPECT_EQ(op.told.back(), "撤销成功！");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(tolvar::f_ProgressUnit::StepRunning());
    ASSERT_EQ(page.tlDQ->topLevelItemCount(), 1);
    EXPECT_EQ(texts(page.tlDQ, 0).mid(1, 2), (QStringList{"2026年06月", "正常"}));
    EXPECT_EQ(db.con->query("SELECT sbbz FROM sbzb WHERE wysbh = 'W1'").field(0).toInt(), 1);

    // The refresh after an exchange shows what is stored now.
    db.con->execute("UPDATE sbzb SET sbsj = ? WHERE wysbh = 'W1'",
                    {std::string("2026-06-12 08:00:00")});
    page.model().RefreshLists();
    EXPECT_EQ(texts(page.tlWY, 0).mid(1, 2), (QStringList{"2026年05月", "2026-06-12 08:00:00"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A self-check of April, filed with May.
    tick("2026年04月");
    ASSERT_TRUE(page.sbtnQDZC->isEnabled());
    page.sbtnQDZC->Click();
    EXPECT_EQ(op.asked.back(), "确定要对[2026年04月]进行自查申报吗？");
    ASSERT_EQ(op.told.back(), "启动自查成功！");
    expectStep("启动自查申报");
    EXPECT_EQ(db.con
                  ->query("SELECT count(*) FROM sbfb WHERE sbyf = '202605' AND sdyf = '202604' "
                          "AND sbzt = 0")
                  .field(0)
                  .toInt(),
              1);
}
