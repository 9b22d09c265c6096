// What the main page's lists show on the screen while the month is declared and its feedback
// fetched: every row's pixels in the window are those of the row as it reads now, and every
// past month reads its stored state, already while the exchange's result window shows.

#include "month_fixture.h"

#include "qelv/core/numfmt.h"

#include <QAbstractEventDispatcher>
#include <QImage>
#include <QScreen>
#include <QTableWidget>
#include <QTreeWidget>

#include <map>
#include <tuple>

using namespace journey;

namespace {

// The agent's sent declarations' months, newest first, each with the result the list names for
// its stored state (sbbz, sbfk, kkfk: the states of a declaration up to its deduction).
QStringList storedMonths(qelv::conduit::Connection &db)
{
    static const std::map<std::tuple<int, int, int>, QString> results = {{{1, 1, 0}, "已受理未反馈"},
                                                                         {{1, 3, 0}, "申报成功"},
                                                                         {{1, 3, 1}, "扣款成功"}};
    QStringList months;
    for (auto q = db.query("SELECT sbyf, sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? AND sbbz = 1 "
                           "ORDER BY sbyf DESC",
                           {std::string(kAgent)});
         !q.eof(); q.next()) {
        const auto state = std::make_tuple(static_cast<int>(q.field(1).toInt()),
                                           static_cast<int>(q.field(2).toInt()),
                                           static_cast<int>(q.field(3).toInt()));
        const auto result = results.find(state);
        months << monthText(q.field(0).toString()) + "|" +
                      (result == results.end() ? QStringLiteral("?") : result->second);
    }
    return months;
}

// The month and result of each row of the past months' list.
QStringList listedMonths(QTreeWidget *list)
{
    QStringList months;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        months << list->topLevelItem(i)->text(1) + "|" + list->topLevelItem(i)->text(4);
    return months;
}

// The rows (by their first text) whose pixels in the window differ from the row drawn afresh
// as it reads now. On the offscreen platform the screen's grab of the window reads the window's
// backing store: what a screen shows of it.
QStringList rowsShownOtherwise(QTreeWidget *list)
{
    QWidget *viewport = list->viewport();
    QWidget *window = viewport->window();
    const QPoint at = viewport->mapTo(window, QPoint());
    const QImage shown = window->screen()
                             ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(),
                                          viewport->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != drawn.size())
        return {QStringLiteral("(the window holds no picture of the list)")};
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QRect row = list->visualItemRect(list->topLevelItem(i));
        if (!viewport->rect().contains(row))
            rows << list->topLevelItem(i)->text(1) + " (out of sight)";
        else if (shown.copy(row) != drawn.copy(row))
            rows << list->topLevelItem(i)->text(1);
    }
    return rows;
}

// Runs what the event loop has to do now (posted events, due timers, the repaints they ask
// for) until nothing is left.
void settle()
{
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    for (int i = 0; i < 1000; ++i) {
        QCoreApplication::sendPostedEvents();
        if (!loop->processEvents(QEventLoop::AllEvents))
            break;
    }
}

} // namespace

TEST_P(MonthJourney, EachRowShowsItsMonthsStoredStateOnTheScreen)
{
    QTreeWidget *current = list("tlDQ");
    QTreeWidget *past = list("tlWY");
    const auto onScreen = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(waitFor([&] { return listedMonths(past) == storedMonths(*db); }))
            << listedMonths(past).join(' ').toStdString() << "\nstored "
            << storedMonths(*db).join(' ').toStdString();
        settle();
        for (QTreeWidget *list : {current, past})
            EXPECT_EQ(rowsShownOtherwise(list).join(' ').toStdString(), "")
                << list->objectName().toStdString();
    };
    onScreen("entered");
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 1 0 0 1");
    onScreen("declared");
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 3 0 0 1");
    onScreen("accepted");
    // The deduction feedback, of the month in work alone.
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 3 1 0 1");
    EXPECT_EQ(state(prior(ym)), "1 3 0 0 1");
    onScreen("deducted");
}

// While each exchange's result window shows, what stands behind it is what the exchange stored:
// the declared month's row of the past months' list says its stored state, the tax of its rows
// and the tax paid for it; once it is accepted the next month is listed in work; and the payment
// page lists the payments still open.
TEST_P(MonthJourney, TheListsSayWhatIsStoredWhileTheResultShows)
{
    // The month's result, tax due and tax paid as stored.
    const auto stored = [&] {
        static const std::map<std::tuple<int, int, int>, QString> results = {
            {{1, 0, 0}, "已申报未反馈"}, {{1, 1, 0}, "已受理未反馈"},
            {{1, 3, 0}, "申报成功"},     {{1, 3, 1}, "扣款成功"}};
        auto q = db->query("SELECT sbbz, sbfk, kkfk FROM sbzb WHERE kjywrbm = ? AND sbyf = ? "
                           "ORDER BY wysbh DESC",
                           {std::string(kAgent), ym});
        const auto result = q.eof() ? results.end()
                                    : results.find({static_cast<int>(q.field(0).toInt()),
                                                    static_cast<int>(q.field(1).toInt()),
                                                    static_cast<int>(q.field(2).toInt())});
        qelv::Currency due, paid;
        for (const char *table : {"zcgzxjmxb", "wjryxjmxb", "qnycxsr", "wzsgrsyjjb", "tshygzxjb",
                                  "ntbcb", "jchtbcb", "gpqqxqsrmxb", "fgzxjb"})
            due += db->query(std::string("SELECT sum(sjynse) FROM ") + table +
                                 " WHERE kjywrbm = ? AND ffyf = ? AND cbbz = 0",
                             {std::string(kAgent), ym})
                       .field(0)
                       .toCurrency();
        paid = db->query("SELECT sum(sjse) FROM sbfb WHERE kjywrbm = ? AND sdyf = ?",
                         {std::string(kAgent), ym})
                   .field(0)
                   .toCurrency();
        return (result == results.end() ? QStringLiteral("?") : result->second) + "|" +
               QString::fromStdString(qelv::num::formatFloat("#,##0.00", due)) + "|" +
               QString::fromStdString(qelv::num::formatFloat("#,##0.00", paid));
    };
    const auto listed = [&] { return pastRow(ym).section('|', 3, 5); };
    const QString next = monthText(qelv::GetCurrentYM()) + "|正常";
    const auto inWork = [&] { return rowTexts(list("tlDQ")).value(0).section('|', 0, 1); };
    int checked = 0;
    answers->whileResultShows = [&] {
        ++checked;
        EXPECT_TRUE(waitFor([&] { return listed() == stored(); }, 5000))
            << "listed " << listed().toStdString() << ", stored " << stored().toStdString();
        if (state(ym).rfind("1 3", 0) == 0) {
            EXPECT_TRUE(waitFor([&] { return inWork() == next; }, 5000))
                << inWork().toStdString();
        }
    };
    desk->clickTree("03031-02-01-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 1 0 0 1");
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 3 0 0 1");
    desk->clickTree("03031-02-02-00-00");
    answers->nextResult();
    ASSERT_EQ(state(ym), "1 3 1 0 1");
    EXPECT_EQ(checked, 3);

    // The fine and its late fee fetched (the lists stay as they are), then paid.
    for (const auto &[code, name] : {std::pair{"03041-04-02-00-00", "frm_Penalties"},
                                     std::pair{"03041-04-03-00-00", "frm_LateFees"}}) {
        desk->clickTree(code);
        QWidget *page = desk->page(name);
        ASSERT_NE(page, nullptr) << name;
        click(button(page, "sbtnAction"));
        answers->nextResult();
    }
    desk->clickTree("03041-04-01-00-00");
    QWidget *payment = desk->page("frm_TaxPayment");
    ASSERT_NE(payment, nullptr);
    auto *open = payment->findChild<QTableWidget *>("tblRows");
    ASSERT_GT(open->rowCount(), 0);
    const auto openStored = [&] {
        return static_cast<int>(db->query("SELECT count(*) FROM jkmxxx WHERE kjywrbm = ? AND "
                                          "jkzt IN (0, 2)",
                                          {std::string(kAgent)})
                                    .field(0)
                                    .toInt());
    };
    answers->whileResultShows = [&] {
        ++checked;
        EXPECT_EQ(openStored(), 0);
        EXPECT_TRUE(waitFor([&] { return open->rowCount() == openStored(); }, 5000))
            << open->rowCount();
    };
    click(button(payment, "sbtnAction"));
    const std::string result = answers->nextResult();
    EXPECT_NE(result.find("操作完成"), std::string::npos) << result;
    EXPECT_EQ(checked, 6);
}
