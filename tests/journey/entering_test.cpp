// Entering the withholding group with the month before the accounting month left unsent: from
// the moment the start-up's clean-up shows its status window "正在清理未申报历史数据" until the
// main page shows, each statement on the withholding database (the clean-up's, then the main
// page's first read of its lists) runs off the window's thread while the wait cursor is up, and
// the main window repaints while the statement's thread waits. On SQLite and MariaDB.

#include "month_fixture.h"

#include "mainframe.h"

#include "qelv/testsupport/dbwork.h"
#include "qelv/testsupport/longstep.h"
#include "qelv/tolvarui/status.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace journey;

namespace {

constexpr const char *kCleanUp = "正在清理未申报历史数据";

// Logged in, the group not entered yet.
class Entering : public MonthJourney
{
protected:
    void SetUp() override
    {
        startDesk();
        if (IsSkipped() || HasFatalFailure())
            return;
        answers = std::make_unique<MessageAnswers>();
        desk->logIn();
        db = desk->database();
    }
};

// The text of the status window, when one shows.
QString statusShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<qelv::tolvar::f_Status::Tfrm_Status *>(w); s && s->isVisible())
            return s->lblStatus->text();
    return {};
}

// What a statement of the withholding database saw.
struct Look
{
    std::string sql;
    bool windowThread = false;
    int cursor = -1; // the override cursor's shape, -1 without one
    bool cleanUpShown = false;
    bool repainted = false;
};

} // namespace

TEST_P(Entering, TheCleanUpAndTheMainPagesFirstReadShowTheWaitWhileTheWindowRepaints)
{
    const std::string previous = prior(ym);
    db->execute("UPDATE sbzb SET sbbz = 0, sbfk = 0 WHERE kjywrbm = ? AND sbyf = ?",
                {std::string(kAgent), previous});
    ASSERT_NE(state(previous), "none");

    QWidget *shown = desk->mainFrame()->window();
    qelv::testsupport::PaintCount paints(shown);
    const bool maria = GetParam() == qelv::testsupport::Db::Maria;
    const QString file = QFileInfo(
                             QString::fromStdString(desk->appFolder() + "/ZEDOV/Data/ZEDOV.db"))
                             .canonicalFilePath();
    std::atomic<bool> armed{false};
    std::mutex lock;
    std::vector<Look> looks;
    const qelv::testsupport::StatementHook hook(
        [&](const qelv::testsupport::dbwork::SeenStatement &s) {
            if (!armed || s.file.empty() != maria ||
                (!maria && QFileInfo(QString::fromStdString(s.file)).canonicalFilePath() != file))
                return;
            Look look{s.sql};
            const auto seen = [&] {
                const QCursor *c = QApplication::overrideCursor();
                look.cursor = c ? c->shape() : -1;
                look.cleanUpShown = statusShown() == kCleanUp;
            };
            if (QThread::currentThread() == qApp->thread()) {
                look.windowThread = true;
                seen();
            } else {
                int before = 0;
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        seen();
                        before = paints.paints;
                        shown->update();
                    },
                    Qt::BlockingQueuedConnection);
                for (int i = 0; i < 1000 && paints.paints <= before; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                look.repainted = paints.paints > before;
            }
            const std::lock_guard<std::mutex> hold(lock);
            looks.push_back(std::move(look));
        });
    // Armed once the clean-up's status window shows.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (statusShown() == kCleanUp)
            armed = true;
    });
    watch.start();
    mainPage = desk->enterWithholding();
    armed = false;
    watch.stop();
    ASSERT_NE(mainPage, nullptr) << desk->log();

    EXPECT_EQ(state(previous), "none");
    ASSERT_EQ(list("tlDQ")->topLevelItemCount(), 1);
    EXPECT_EQ(list("tlDQ")->topLevelItem(0)->text(1), monthText(ym));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const std::lock_guard<std::mutex> hold(lock);
    const auto during = [&](bool cleanUp) {
        return std::count_if(looks.begin(), looks.end(),
                             [&](const Look &l) { return l.cleanUpShown == cleanUp; });
    };
    EXPECT_GT(during(true), 0) << "no statement of the clean-up";
    EXPECT_GT(during(false), 0) << "no statement of the main page's read";
    // The statements that ran on the window's thread, without the wait cursor, or while the
    // window did not repaint.
    std::vector<std::string> onWindowThread, withoutWait, unpainted;
    for (const Look &l : looks) {
        if (l.windowThread)
            onWindowThread.push_back(l.sql);
        else if (!l.repainted)
            unpainted.push_back(l.sql);
        if (l.cursor != Qt::WaitCursor)
            withoutWait.push_back(l.sql);
    }
    EXPECT_TRUE(onWindowThread.empty()) << testing::PrintToString(onWindowThread);
    EXPECT_TRUE(withoutWait.empty()) << testing::PrintToString(withoutWait);
    EXPECT_TRUE(unpainted.empty()) << testing::PrintToString(unpainted);
}

INSTANTIATE_TEST_SUITE_P(Databases, Entering,
                         ::testing::Values(qelv::testsupport::Db::Sqlite,
                                           qelv::testsupport::Db::Maria),
                         qelv::testsupport::dbName);
