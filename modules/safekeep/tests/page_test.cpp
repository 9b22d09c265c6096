// The page offscreen over a real application folder: its controls, its checks, backups while
// another connection writes, restores from the chooser and from files, and the export loaded
// through dlsym.

#include "fixture.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/safekeep/dbbackuprestore.h"
#include "qelv/safekeep/engine.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/testsupport/uiscript.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltrabutton.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <utility>

using namespace qelv;
using namespace qelv::safekeep;
using namespace qelv::safekeep::test;
using tolvar::test::Script;
using tolvar::test::window;

namespace {

// The AppFolder member is built before SetUp creates the page. TearDown deletes the page before
// the members are destroyed, so the page never outlives the folder and connections it works on.
class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = new Tfrm_DbBackupRestoreInner;
        page->show();
    }
    void TearDown() override { delete page; }

    // Chooses the system and, when given, the connection (1 = first) as the operator does.
    void choose(int system, int connection = -1)
    {
        // The change handlers are called explicitly after each index is set. Index 0 of the system
        // box is the "please choose" placeholder.
        page->cbSystemName->setCurrentIndex(system);
        page->cbSystemNameChange();
        if (connection >= 0) {
            page->cbDBConnName->setCurrentIndex(connection);
            page->cbDBConnNameChange();
        }
    }
    void restoreTab()
    {
        // pcMainChange is called explicitly, so the button caption and the restore controls follow
        // the tab.
        page->pcMain->SetActivePage(page->tsRestore);
        page->pcMainChange();
    }
    // The texts shown since the last call.
    std::vector<std::string> told()
    {
        std::vector<std::string> out;
        for (const auto &s : app.shown)
            out.push_back(s.text);
        // Clearing lets each step check only the texts it caused.
        app.shown.clear();
        return out;
    }
    std::string backupFolder() const { return app.app + kBackupFolder + "/"; }
    // Sorted names of the default backup folder; the iterator throws if that folder does not exist
    // yet.
    std::vector<std::string> backups() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(backupFolder()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // True if any log row matches both the level and the exact message.
    bool logged(const std::string &level, const std::string &text)
    {
        for (const auto &[l, m] : app.log())
            if (l == level && m == text)
                return true;
        return false;
    }

    AppFolder app;
    Tfrm_DbBackupRestoreInner *page = nullptr;
};

} // namespace

TEST_F(PageTest, ControlsFollowTheChosenSystemConnectionSourceAndTab)
{
    QStringList systems;
    for (int i = 0; i < page->cbSystemName->count(); ++i)
        systems << page->cbSystemName->itemText(i);
    // The system box shows the placeholder and the three entries, while the code box holds only
    // the three codes.
    EXPECT_EQ(systems, (QStringList{"--请选择--", "系统管理", "代扣代缴申报", "地税申报"}));
    EXPECT_EQ(page->cbSystemCode->count(), 3);
    EXPECT_EQ(page->cbDBConnName->count(), 0);
    EXPECT_EQ(page->edtBackupPath->text().toStdString(), app.app + "DataBackup");
    EXPECT_FALSE(page->edtBackupPath->isEnabled());
    EXPECT_FALSE(page->btnSelectPath->Enabled());
    EXPECT_FALSE(page->btnSelectFile->Enabled());
    EXPECT_EQ(page->pcMain->ActivePage(), page->tsBackup);
    EXPECT_EQ(page->tBtnOK->text(), "备份");

    // One connection: chosen at once.
    choose(1);
    EXPECT_EQ(page->cbDBConnName->currentIndex(), 1);
    EXPECT_EQ(page->cbDBConnName->currentText(), "主系统数据库");
    EXPECT_EQ(page->ConName, "MainAppCon");
    EXPECT_EQ(page->ConPath, app.app + "Data/Main.db");
    EXPECT_TRUE(page->btnSelectFile->Enabled());
    // Two: the operator chooses.
    choose(2);
    // The placeholder plus the two connections of "03"; nothing is selected, so choosing a file
    // stays disabled.
    EXPECT_EQ(page->cbDBConnName->count(), 3);
    EXPECT_EQ(page->cbDBConnName->currentIndex(), 0);
    EXPECT_FALSE(page->btnSelectFile->Enabled());
    choose(2, 2);
    EXPECT_EQ(page->CurSysCode, "03");
    EXPECT_EQ(page->ConName, "ZEDOV_BJMainCon");
    EXPECT_EQ(page->ConType, "SQLITE");
    EXPECT_TRUE(page->btnSelectFile->Enabled());

    page->rbSelectPath->click();
    EXPECT_TRUE(page->edtBackupPath->isEnabled());
    EXPECT_TRUE(page->btnSelectPath->Enabled());
    // The folder picker opens on the default folder (made when missing); a confirmed folder
    // replaces the edit's text.
    QString business, start;
    // The picker is modal, so Click blocks. The script acts on the dialog once it appears, records
    // its caption and starting folder, and confirms another folder.
    Script script;
    script.when([] { return window<Tfrm_SelectFileFolder>() != nullptr; },
                [&] {
                    auto *dlg = window<Tfrm_SelectFileFolder>();
                    business = dlg->lbBusinessName->text();
                    start = dlg->edtFolder->text();
                    EXPECT_TRUE(dlg->sBtnOK->isEnabled());
                    dlg->SetFolder(app.app + "ZEDOV");
                    dlg->sBtnOK->Click();
                });
    page->btnSelectPath->Click();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(business, "数据备份");
    EXPECT_EQ(start.toStdString(), app.app + "DataBackup/");
    EXPECT_EQ(page->edtBackupPath->text().toStdString(), app.app + "ZEDOV/");
    testsupport::writeFile(app.app + "file.txt", "x");
    // Only an existing folder given by an absolute path can be confirmed: a relative name, a
    // missing folder and a file are refused.
    for (const auto &[folder, ok] :
         std::vector<std::pair<std::string, bool>>{{app.app + "Data", true},
                                                   {"Data", false},
                                                   {app.app + "none", false},
                                                   {app.app + "file.txt", false}})
        EXPECT_EQ(Tfrm_SelectFileFolder::CanConfirm(folder), ok) << folder;

    // Going back to the default path restores the default folder and disables the edit and the
    // picker again.
    page->rbDefaultPath->click();
    EXPECT_EQ(page->edtBackupPath->text().toStdString(), app.app + "DataBackup");
    EXPECT_FALSE(page->edtBackupPath->isEnabled());
    EXPECT_FALSE(page->btnSelectPath->Enabled());

    restoreTab();
    EXPECT_EQ(page->tBtnOK->text(), "恢复");
    page->pcMain->SetActivePage(page->tsBackup);
    EXPECT_EQ(page->tBtnOK->text(), "备份");
}

TEST_F(PageTest, ChecksComeInOrderBeforeAnythingIsCopied)
{
    struct Case
    {
        const char *what;
        std::function<void()> set;
        int backup, restore;
    };
    // Each case sets up the page and expects one message code from each button. A backup code of 0
    // skips the backup side, because once a connection is chosen the backup's checks pass and it
    // would copy.
    const Case cases[] = {
        {"no system yet", [] {}, 109001, 109001},
        {"no connection", [&] { choose(2); }, 109003, 109003},
        {"system set back", [&] { choose(2), choose(0); }, 109002, 109002},
        {"no file from the chooser", [&] { choose(2, 1); }, 0, 109001},
        {"no file chosen",
         [&] {
             choose(2, 1);
             page->rbBackupFile->setChecked(true);
         },
         0, 109013},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        if (c.backup) {
            page->pcMain->SetActivePage(page->tsBackup);
            page->tBtnOK->trigger();
            EXPECT_EQ(told(), std::vector<std::string>{AppFolder::text(c.backup)});
        }
        restoreTab();
        page->tBtnOK->trigger();
        EXPECT_EQ(told(), std::vector<std::string>{AppFolder::text(c.restore)});
    }
    EXPECT_TRUE(logged("6/0", "请选择一个系统进行恢复！"));
    // No check let a copy through: either the backup folder was never made or it is empty.
    EXPECT_FALSE(fs::exists(backupFolder()) && !backups().empty());
}

// The backup is the live connection's snapshot while another connection commits rows; a second
// backup in the same second asks before it replaces the first.
TEST_F(PageTest, BackupWhileAnotherConnectionWritesHoldsEveryCommittedRow)
{
    choose(2, 1);
    const std::string db = app.app + "ZEDOV/Data/ZEDOV.db";
    // Row ID 1 already exists, so the count of committed rows starts at 1.
    std::atomic<std::int64_t> committed{1};
    std::atomic<bool> stop{false};
    // A second, independent connection inserts rows with rising IDs. committed is raised only
    // after each insert returns, so it never counts a row before it is committed.
    std::thread writer([&] {
        conduit::ConnectParams p;
        p.dbType = "SQLITE";
        p.path = db;
        auto w = conduit::Connection::open(p);
        for (std::int64_t id = 2; !stop; ++id) {
            w->execute("INSERT INTO T_PAYEE (ID, XM) VALUES (?, ?)",
                       {Variant(id), Variant(std::string(100, 'w'))});
            committed = id;
        }
    });
    // The first backup waits until 200 rows are committed, so it runs while writes are still going
    // on.
    while (committed < 200)
        std::this_thread::yield();
    // Two backups inside one second; a machine too slow for that tries again.
    std::int64_t before = 0;
    std::vector<std::string> first;
    std::string bytes;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (fs::exists(backupFolder()))
            fs::remove_all(backupFolder());
        told();
        // Waiting for the first 200 ms of a second makes it likely that both backups fall in the
        // same second and therefore get the same name.
        while (QTime::currentTime().msec() > 200)
            std::this_thread::yield();
        // The snapshot must hold at least the rows committed before the backup started.
        before = committed;
        page->tBtnOK->trigger();
        first = backups();
        ASSERT_EQ(first.size(), 1u);
        bytes = bytesOf(backupFolder() + first.front());
        // Answering 2 declines the replacement, so the first file must stay as it was.
        app.answers = {2};
        page->tBtnOK->trigger();
        // A second backup in a later second makes a second file; the folder is then cleared and
        // the attempt repeated, up to three times.
        if (backups().size() == 1)
            break;
    }
    const std::string name = first.front();
    EXPECT_TRUE(BackupNameFits(name, "03", "ZEDOVMainCon")) << name;
    EXPECT_FALSE(BackupTimeOf(name).empty());
    stop = true;
    writer.join();
    // Two texts: the first backup's done message, and the question about replacing the file of
    // that name.
    EXPECT_EQ(told(),
              (std::vector<std::string>{AppFolder::text(109010), AppFolder::text(109006, name)}));
    EXPECT_EQ(backups(), first);
    EXPECT_EQ(bytesOf(backupFolder() + name), bytes);

    conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = backupFolder() + name;
    auto copy = conduit::Connection::open(p);
    // The copy is a sound database. Its row count is at least before, and MAX(ID) equal to the
    // count shows the IDs run from 1 with no gap, so no committed row is missing from inside the
    // snapshot.
    EXPECT_EQ(copy->query("PRAGMA integrity_check").field(0).toString(), "ok");
    const std::int64_t rows = copy->query("SELECT COUNT(*) FROM T_PAYEE").field(0).toInt();
    EXPECT_GE(rows, before);
    EXPECT_EQ(copy->query("SELECT MAX(ID) FROM T_PAYEE").field(0).toInt(), rows);
    EXPECT_TRUE(logged("6/1", "ZEDOVMainCon数据备份操作已顺利完成！"));
}

// A backup and a restore copy off the window's thread, in the progress window with the wait
// cursor up: what the work saw when it asked for the free space, and when it opened the
// restored database again.
TEST_F(PageTest, BackupAndRestoreCopyOffTheWindowsThreadWithTheWaitShown)
{
    struct Seen
    {
        bool windowThread = true;
        int cursor = -1; // the override cursor's shape, -1 without one
        QString progress;
    };
    // On a worker thread, look asks the GUI thread for the override cursor and the visible modal
    // window. BlockingQueuedConnection holds the worker until the GUI thread has run the lambda,
    // which only happens while the GUI thread processes events, as it does behind the progress
    // window.
    const auto look = [](Seen &seen) {
        seen.windowThread = QThread::currentThread() == qApp->thread();
        if (seen.windowThread)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                const QCursor *c = QApplication::overrideCursor();
                seen.cursor = c ? c->shape() : -1;
                if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
                    seen.progress = modal->windowTitle();
            },
            Qt::BlockingQueuedConnection);
    };
    Seen backup, restore;
    // The setter returns the previous function, which is put back afterwards. The huge return
    // value means the space check cannot refuse.
    const FreeSpaceFunc space = SetFreeSpaceFunc([&](const std::string &) {
        look(backup);
        return std::int64_t(1) << 40;
    });
    choose(2, 1);
    page->tBtnOK->trigger();
    SetFreeSpaceFunc(space);
    ASSERT_EQ(backups().size(), 1u);

    restoreTab();
    page->SetRestoreFile(backupFolder() + backups().front());
    // The real OpenADOCon is wrapped, so the restore succeeds while look records its surroundings.
    const OpenConFunc open = SetOpenConFunc([&](const std::string &name, std::string &err) {
        look(restore);
        return switchyard::OpenADOCon(name, err);
    });
    page->tBtnOK->trigger();
    SetOpenConFunc(open);
    const std::vector<std::string> shown = told();
    // The restore adds the question before its done message. The question was answered 1 because
    // the queue is empty.
    ASSERT_EQ(shown.size(), 3u); // done, the question, done
    EXPECT_EQ(shown[0], AppFolder::text(109010));
    EXPECT_EQ(shown[2], AppFolder::text(109017));
    for (const auto &[seen, caption] :
         {std::pair{&backup, "数据备份"}, std::pair{&restore, "数据恢复"}}) {
        SCOPED_TRACE(caption);
        EXPECT_FALSE(seen->windowThread);
        EXPECT_EQ(seen->cursor, Qt::WaitCursor);
        EXPECT_EQ(seen->progress, caption);
    }
    // The wait cursor is taken down again after both operations.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Only the embedded database is copied: a server database is refused both ways.
TEST_F(PageTest, ServerDatabaseIsRefusedForBackupAndRestore)
{
    // The system with the MySQL connection; its single connection is selected at once.
    choose(3);
    EXPECT_EQ(page->ConName, "DSSBMainCon");
    page->tBtnOK->trigger();
    restoreTab();
    page->SetRestoreFile(app.app + "Backup_05_DSSBMainCon_20260504090807.mdb");
    page->tBtnOK->trigger();
    // Both buttons give the same refusal text, and each refusal is logged once at 3/0 with its
    // code.
    EXPECT_EQ(told(), (std::vector<std::string>(2, "该数据库类型不支持备份。")));
    int refusals = 0;
    for (const auto &[level, text] : app.log())
        refusals += level == "3/0" && text == "[70021010]该数据库类型不支持备份。";
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(fs::exists(backupFolder()) && !backups().empty());
}

TEST_F(PageTest, RestoreChecksTheChosenFileAndReplacesTheDatabase)
{
    choose(2, 1);
    page->tBtnOK->trigger(); // a backup of 张伟
    told();
    const std::string name = backups().front();
    auto con = app.con("ZEDOVMainCon");
    con->execute("UPDATE T_PAYEE SET XM = '李娜'");
    // A byte-for-byte copy of the sound backup, named for system 01: the contents would restore,
    // but the name does not fit.
    testsupport::writeFile(backupFolder() + "Backup_01_ZEDOVMainCon_20260101080000.mdb",
                           bytesOf(backupFolder() + name));
    // A file of the other connection, which the chooser must not list for ZEDOVMainCon.
    testsupport::writeFile(backupFolder() + "Backup_03_ZEDOV_BJMainCon_20260101080000.mdb", "x");

    // The chooser lists this connection's backups; the first row is confirmed.
    restoreTab();
    QStringList rows;
    Script script;
    script.when([] { return window<Tfrm_SelectRestoreFile>() != nullptr; },
                [&] {
                    auto *dlg = window<Tfrm_SelectRestoreFile>();
                    for (int i = 0; i < dlg->lvRecords->topLevelItemCount(); ++i) {
                        const auto *item = dlg->lvRecords->topLevelItem(i);
                        rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
                    }
                    // The rows come with the 01 copy first, so index 1 is this test's own backup.
                    dlg->lvRecords->setCurrentItem(dlg->lvRecords->topLevelItem(1));
                    dlg->sBtnOK->Click();
                });
    page->btnSelectFile->Click();
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], "主框架|代扣代缴数据库|2026-01-01 08:00:00");
    EXPECT_EQ(rows[1], QString::fromStdString("代扣代缴申报|代扣代缴数据库|" + BackupTimeOf(name)));
    EXPECT_EQ(page->edtRestoreFile->text().toStdString(), backupFolder() + name);
    EXPECT_EQ(page->lblBackupTime->text().toStdString(), BackupTimeOf(name));
    EXPECT_EQ(page->lblDeviceType->text(), "本地磁盘/网络共享目录");

    // Refused before anything changes: another system, another extension, not a database.
    const std::string db = app.app + "ZEDOV/Data/ZEDOV.db";
    // The name fits the connection, but the contents are not a database, so only opening it can
    // reveal the problem.
    const std::string junk = backupFolder() + "Backup_03_ZEDOVMainCon_20260102080000.mdb";
    testsupport::writeFile(junk, std::string(8192, 'j'));
    const std::string live = bytesOf(db);
    struct Refusal
    {
        std::string file;
        std::string text;
    };
    const auto question = [&](const std::string &file, const std::string &time) {
        return "恢复将用备份时间为[" + time + "]的备份文件[" + path::baseName(file) +
               "]替换[代扣代缴数据库]的当前数据，备份之后录入和修改的数据都将丢失。\n确定要恢复吗？";
    };
    // A wrong system code and a wrong extension are refused before any question. The junk file is
    // first asked about, with the time from its name, and then refused as unfit.
    const Refusal refusals[] = {
        {backupFolder() + "Backup_01_ZEDOVMainCon_20260101080000.mdb", AppFolder::text(109016)},
        {app.app + "Backup_03_ZEDOVMainCon_20260101080000.bak", AppFolder::text(109016)},
        {junk, msg::kBackupUnfit},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.file);
        page->SetRestoreFile(r.file);
        page->tBtnOK->trigger();
        // A file of the connection is asked about first; the others are refused at once.
        std::vector<std::string> expected{r.text};
        if (r.file == junk)
            expected.insert(expected.begin(), question(junk, "2026-01-02 08:00:00"));
        EXPECT_EQ(told(), expected);
        EXPECT_EQ(bytesOf(db), live);
        EXPECT_TRUE(con->isOpen());
        EXPECT_EQ(AppFolder::names(*con).front(), "李娜");
    }
    EXPECT_TRUE(logged("3/0", "[70021011]您选择的数据库备份文件不符合要求，不能进行恢复！"));

    // A sound backup, chosen as a file: the connection reads it afterwards.
    page->rbBackupFile->setChecked(true);
    Script pick;
    pick.when([] { return window<QFileDialog>() != nullptr; },
              [&] {
                  auto *dlg = window<QFileDialog>();
                  EXPECT_EQ(dlg->windowTitle(), "选择数据备份文件");
                  EXPECT_EQ(dlg->directory().absolutePath().toStdString() + "/", backupFolder());
                  // The name edit is found by its object name and filled in, and the dialog is
                  // accepted directly, as if the operator had typed the path.
                  auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                  ASSERT_NE(edit, nullptr);
                  edit->setText(QString::fromStdString(backupFolder() + name));
                  static_cast<QDialog *>(dlg)->done(QDialog::Accepted);
              });
    page->btnSelectFile->Click();
    ASSERT_TRUE(pick.finished());
    EXPECT_EQ(page->edtRestoreFile->text().toStdString(), backupFolder() + name);
    // Asked first: "no" leaves the live file as it is.
    app.answers = {2};
    page->tBtnOK->trigger();
    EXPECT_EQ(told(),
              std::vector<std::string>{question(backupFolder() + name, BackupTimeOf(name))});
    EXPECT_EQ(bytesOf(db), live);
    EXPECT_EQ(AppFolder::names(*con).front(), "李娜");
    // With the queue empty the question is answered 1, so this time the restore goes ahead and the
    // connection reads the backup's name again.
    page->tBtnOK->trigger();
    EXPECT_EQ(told(), (std::vector<std::string>{question(backupFolder() + name, BackupTimeOf(name)),
                                                AppFolder::text(109017)}));
    EXPECT_TRUE(con->isOpen());
    EXPECT_EQ(AppFolder::names(*con).front(), "张伟");
    EXPECT_TRUE(logged("6/1", "ZEDOVMainCon数据恢复操作已顺利完成！"));
    // The restore leaves nothing behind in Temp or beside the databases.
    EXPECT_TRUE(fs::is_empty(app.app + "Temp"));
    for (const auto &e : fs::directory_iterator(app.app + "ZEDOV/Data")) {
        const std::string n = e.path().filename().string();
        EXPECT_TRUE(n.starts_with("ZEDOV.db") || n.starts_with("BJ.db")) << n;
    }
}

// The export as an outside module calls it: looked up by name, the page docked into the given
// widget and registered as a tab; other tabs are closed unless several may stay open.
TEST_F(PageTest, ExportDocksThePageAndRegistersItsTab)
{
    struct Notice
    {
        std::uint32_t code;
        std::string text;
    };
    std::vector<Notice> got;
    // A receiver under the main frame's class catches the copy-data notices the page sends to the
    // shell.
    const auto frame = platform::MessageBus::instance().registerReceiver(
        keystone::kMainFrameClass, [&](platform::WindowHandle, const platform::WindowMessage &m) {
            if (m.id == platform::kWmCopyData)
                got.push_back({std::uint32_t(m.copyData->code), m.copyData->text()});
            return std::int64_t(0);
        });
    const std::string bin = std::getenv("QELV_BIN_DIR") ? std::getenv("QELV_BIN_DIR") : ".";
    std::string err;
    // The built library is loaded from QELV_BIN_DIR, or from the current directory, and the export
    // is looked up by name as an outside caller would.
    platform::ModuleHandle lib = platform::loadModule(bin + "/libSafekeep.so", &err);
    ASSERT_TRUE(lib) << err;
    using Show = void (*)(void *, void *, char **);
    auto show = platform::findExportAs<Show>(lib, "ShowDbBackupRestoreProc");
    ASSERT_NE(show, nullptr);

    // With MultiTab "0" the page first asks the shell to close the other tabs; with "1" it does
    // not. Both end by registering the page's tab.
    for (const char *multiTab : {"0", "1"}) {
        SCOPED_TRACE(multiTab);
        got.clear();
        keystone::SetSysConfigParam("SysCofig", "MultiTab", multiTab);
        QWidget parent;
        char *buffer = nullptr;
        VornGetMem(buffer, kParamBufferLong);
        // The tab text registered below repeats this parameter's three parts, then the page's
        // window handle and "|0".
        WriteParamBuffer(buffer, "ModalFormMsg=!00!|03061-01-01-00-00|数据备份与恢复;");
        show(reinterpret_cast<void *>(7), &parent, &buffer);
        VornFreeMem(buffer);
        QPointer<Tfrm_DbBackupRestoreInner> shown = parent.findChild<Tfrm_DbBackupRestoreInner *>();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisibleTo(&parent));
        ASSERT_GE(got.size(), 1u);
        const bool closesOthers = std::string(multiTab) != "1";
        EXPECT_EQ(got.front().code == keystone::FM_CLOSEOTHERTABS, closesOthers);
        if (closesOthers) {
            EXPECT_EQ(got.front().text, "");
        }
        EXPECT_EQ(got.back().code, keystone::FM_ADDFORMTAB);
        EXPECT_EQ(got.back().text, "!00!|03061-01-01-00-00|数据备份与恢复|" +
                                       std::to_string(hostedforms::formHandle(shown)) + "|0");
        // Closing through the page's own action deletes it once the deferred deletes are
        // processed; the QPointer becoming null shows that.
        shown->tBtnClose->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(shown);
    }
    platform::unloadModule(lib);
    platform::MessageBus::instance().unregisterReceiver(frame);
}

// A restore of the current sub-application's database closes its other business pages and runs
// its view module again; when that module cannot be loaded the operator is told, after the
// restore's own message. A restore of another system's database leaves the current one alone.
TEST_F(PageTest, ARestoreOfTheCurrentSubApplicationReloadsIt)
{
    std::vector<std::string> closeOthers;
    const auto frame = platform::MessageBus::instance().registerReceiver(
        keystone::kMainFrameClass, [&](platform::WindowHandle, const platform::WindowMessage &m) {
            if (m.id == platform::kWmCopyData && m.copyData->code == keystone::FM_CLOSEOTHERTABS)
                closeOthers.push_back(m.copyData->text());
            return std::int64_t(0);
        });
    // An enabled VIEW module whose file does not exist, so reloading the sub-application fails at
    // loading the module.
    auto view = std::make_unique<keystone::TModuleConfig>();
    view->TYPE = "VIEW";
    view->DLL_NAME = "Modules/Gone.dll";
    view->ENABLE = true;
    keystone::GetpSubAppInfo("03")->Modules.push_back(std::move(view));
    // The page's own function code is the one tab kept open, and the only text in the
    // close-other-tabs notice.
    page->FuncCode = "03091-09-01-00-00";

    choose(2, 1);
    page->tBtnOK->trigger();
    told();
    restoreTab();
    page->SetRestoreFile(backupFolder() + backups().front());
    page->tBtnOK->trigger();
    auto texts = told();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("恢复将用", 0), 0u); // the question
    texts.erase(texts.begin());
    EXPECT_EQ(texts[0], AppFolder::text(109017));
    // The reload error follows the restore's own done message. It names the module path as mapped
    // by moduleFileName into the sub-application's folder.
    EXPECT_EQ(texts[1].rfind("数据已经恢复，但重新载入当前子系统时出错：不能装载子系统模块" + app.app +
                                 "ZEDOV/Modules/libGone.so",
                             0),
              0u)
        << texts[1];
    EXPECT_EQ(closeOthers, std::vector<std::string>{"03091-09-01-00-00"});

    // The shell's own database: the current sub-application is not touched.
    closeOthers.clear();
    // The shell's own system, "01". Restoring its database must neither close tabs nor reload the
    // current sub-application "03".
    choose(1, 1);
    page->pcMain->SetActivePage(page->tsBackup);
    page->pcMainChange();
    page->tBtnOK->trigger();
    told();
    restoreTab();
    std::string mainBackup;
    for (const auto &name : backups())
        if (name.rfind("Backup_01_", 0) == 0)
            mainBackup = name;
    ASSERT_FALSE(mainBackup.empty());
    page->SetRestoreFile(backupFolder() + mainBackup);
    page->tBtnOK->trigger();
    texts = told();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], AppFolder::text(109017));
    EXPECT_TRUE(closeOthers.empty());
    platform::MessageBus::instance().unregisterReceiver(frame);
}

// Before a restore of the current sub-application's database its pages are asked from the last
// tab down about what they hold unsaved, before any closes; the restore's own page is left
// alone, and the first page kept open stops it: the pages before that one are not asked and
// none closes.
TEST_F(PageTest, BeforeARestoreThePagesAreAskedFromTheLastTabAndNoneClosesWhenOneIsKept)
{
    class Page : public hostedforms::Tfrm_Custom
    {
    public:
        Page(std::vector<std::string> &asked, std::string name, bool keep)
            : m_asked(asked)
            , m_name(std::move(name))
            , m_keep(keep)
        {
            // Deleting on close is turned off, because these pages live on the stack.
            setAttribute(Qt::WA_DeleteOnClose, false);
        }
        // Each question is recorded by name, and a page marked keep refuses to close.
        bool CloseQuery() override
        {
            m_asked.push_back(m_name);
            return !m_keep;
        }

    private:
        std::vector<std::string> &m_asked;
        std::string m_name;
        bool m_keep;
    };
    std::vector<std::string> asked;
    QWidget view;
    Page first(asked, "first", false), kept(asked, "kept", true), last(asked, "last", false);
    for (QWidget *form : std::initializer_list<QWidget *>{&first, &kept, &last})
        hostedforms::ShowHostedForm(&view, form, "", false, "", "");
    view.show();
    auto &tabs = keystone::shellState().gsFormTabsList;
    // The guard clears the shared tab list when the test ends, even after a failed assertion. It
    // is destroyed before the pages, so the list never points at destroyed forms.
    const struct Tabs
    {
        std::vector<std::unique_ptr<keystone::TFuncTabInfo>> &list;
        ~Tabs() { list.clear(); }
    } clearedAfter{tabs};
    // Entry 0 is never asked, since the loop stops above it, and "K" is skipped as the restore's
    // own page. From the end, "last" is asked first, then "kept", which refuses; "first" is never
    // asked.
    for (const auto &[code, form] : std::initializer_list<std::pair<const char *, QWidget *>>{
             {"", nullptr}, {"A", &first}, {"B", &kept}, {"K", page}, {"C", &last}}) {
        auto tab = std::make_unique<keystone::TFuncTabInfo>();
        tab->FuncCode = code;
        tab->Form = form;
        tabs.push_back(std::move(tab));
    }
    // One refusal fails the whole call, and since no page closes before all have been asked, every
    // page is still visible.
    EXPECT_FALSE(ClosePagesBeforeRestore("K"));
    EXPECT_EQ(asked, (std::vector<std::string>{"last", "kept"}));
    EXPECT_TRUE(last.isVisible());
    EXPECT_TRUE(kept.isVisible());
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(page->isVisible());
}
