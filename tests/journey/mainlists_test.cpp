// What the main page's lists show on the screen while the month is declared and its feedback
// fetched: every row's pixels in the window are those of the row as it reads now, and every
// past month reads its stored state.

#include "month_fixture.h"

#include <QAbstractEventDispatcher>
#include <QImage>
#include <QScreen>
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
