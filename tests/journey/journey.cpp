/*
 * Test helpers that drive the desktop program inside the test process and read back what it shows.
 * MessageAnswers polls for modal windows and answers them, recording result windows and message
 * texts. The free functions send real mouse and key events to views, cell editors, combo boxes and
 * the taxpayer picker, and read lists, columns and `pdftotext` output. Desk builds an app folder
 * in a temporary directory with `qelv-mkappfolder` and runs the start-up with the login and
 * company dialogs answered. It then moves between groups, tree nodes and pages.
 * WithholdingJourney::SetUp chains these: answers first, then the desk, login, the withholding
 * group, and an emptied message record.
 */
#include "journey.h"

#include "container.h"
#include "functree.h"
#include "mainframe.h"
#include "shellapp.h"
#include "shellstate.h"
#include "subappview.h"

#include "qelv/framewell/virtualtree.h"
#include "qelv/message/msgcatalogue.h"
#include "qelv/conduit/database.h"
#include "qelv/core/notifier.h"
#include "qelv/message/msgboxes.h"
#include "qelv/message/msgdlg.h"
#include "qelv/testsupport/files.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>

namespace journey {

namespace {

// Answers an empty string for an unset variable, so callers need no null check.
std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Written to the folder tool's standard input when the folder is made and typed into the login
// dialog later, so both uses see the same text.
const char *kPassword = "journey-pass-1";

} // namespace

struct MessageAnswers::Impl
{
    QTimer timer;
    // Guards against re-entry: whileResultShows may spin the event loop, letting the timer fire
    // again while the same result window is open, which would run the callback twice and record
    // the window twice.
    bool inResult = false; // whileResultShows runs
};

MessageAnswers::MessageAnswers()
    : d(std::make_unique<Impl>())
{
    // Answers happen only while the event loop runs, that is inside waitFor, qWait or another
    // nested loop, since this handler is driven by a timer.
    QObject::connect(&d->timer, &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        // A result window is recognised by a child named ReInfo and is checked before message
        // dialogs, so it is never answered as a message box.
        if (auto *info = modal ? modal->findChild<QPlainTextEdit *>("ReInfo") : nullptr;
            info && modal->isVisible()) {
            if (d->inResult)
                return;
            if (whileResultShows) {
                d->inResult = true;
                whileResultShows();
                d->inResult = false;
            }
            // Recorded after the callback, which thus still sees the window open; rejecting it
            // then closes it.
            results.push_back(info->toPlainText().toStdString());
            qobject_cast<QDialog *>(modal)->reject();
            return;
        }
        auto *dlg = qobject_cast<qelv::message::Tfrm_MsgDlg *>(modal);
        if (dlg && dlg->isVisible()) {
            // Recorded before beforeAnswer runs, so the callback can set declines or centres for
            // this very dialog, as the correction test's save question does.
            texts.push_back(dlg->lblMsg->text().trimmed().toStdString());
            if (beforeAnswer)
                beforeAnswer(dlg);
            // Declines (right button) take precedence over centres (centre button), the left
            // button otherwise; with declines = 1 and centres = 1 the next three dialogs get
            // right, centre, left.
            if (declines > 0) {
                --declines;
                dlg->sBtnRightClick();
            } else if (centres > 0) {
                --centres;
                dlg->sBtnCenterClick();
            } else {
                dlg->sBtnLeftClick();
            }
        }
    });
    d->timer.start(20);
}

MessageAnswers::~MessageAnswers() = default;

// Swapping leaves texts empty, so each later take holds only the messages shown since, which tests
// compare as whole sequences.
std::vector<std::string> MessageAnswers::take()
{
    std::vector<std::string> out;
    out.swap(texts);
    return out;
}

std::vector<std::string> MessageAnswers::takeResults()
{
    std::vector<std::string> out;
    out.swap(results);
    return out;
}

// First in, first out; on a timeout it answers a placeholder that no expected text contains, so a
// caller's find check fails instead of reading an empty vector.
std::string MessageAnswers::nextResult(int ms)
{
    if (!waitFor([this] { return !results.empty(); }, ms))
        return "(no result window)";
    std::string r = results.front();
    results.erase(results.begin());
    return r;
}

// Polls every 10 ms with qWait, which processes events, so timers such as MessageAnswers' run
// meanwhile; the condition is tested once more after the time runs out, so ms = 25 tests at about
// 0, 10, 20 and then once more.
bool waitFor(const std::function<bool()> &condition, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (condition())
            return true;
        QTest::qWait(10);
    }
    return condition();
}

QWidget *window(const QString &objectName)
{
    // The active modal widget is taken even when hidden; other top-level windows only when
    // visible.
    if (QWidget *m = QApplication::activeModalWidget(); m && m->objectName() == objectName)
        return m;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void click(QAbstractItemView *view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    // Scrolling first keeps the cell's visual rectangle inside the viewport, where the click must
    // land.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

namespace {

// Double-clicks a cell and answers the editor of type Editor it opens, or null.
template<class Editor>
QPointer<Editor> openEditor(QAbstractItemView *view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    // A single click makes the cell current before the double click that opens its editor.
    click(view, row, column);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QPointer<Editor> editor; // the view frees it once the entry is committed
    // The last visible editor of that type found among the viewport's children is taken; null
    // after the wait means none opened.
    waitFor([&] {
        for (auto *e : view->viewport()->findChildren<Editor *>())
            if (e->isVisible())
                editor = e;
        return editor != nullptr;
    });
    return editor;
}

} // namespace

void typeInto(QAbstractItemView *view, int row, int column, const QString &text)
{
    QPointer<QLineEdit> editor = openEditor<QLineEdit>(view, row, column);
    ASSERT_NE(editor, nullptr) << "no editor opened on row " << row << " column " << column;
    // Selecting all makes the typed text replace the cell's content; Return commits it, and the
    // wait for the editor to go lets the model hold the value before the caller reads it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    waitFor([&] { return !editor || !editor->isVisible(); });
}

QStringList pickIn(QAbstractItemView *view, int row, int column, const QString &entry)
{
    QPointer<QComboBox> box = openEditor<QComboBox>(view, row, column);
    QStringList offered;
    if (!box) {
        ADD_FAILURE() << "no list opened on row " << row << " column " << column;
        return offered;
    }
    // The first item starting with entry is chosen, so a prefix is enough; the full offered list
    // is answered even on failure so callers can print it.
    int at = -1;
    for (int i = 0; i < box->count(); ++i) {
        offered << box->itemText(i);
        if (at < 0 && box->itemText(i).startsWith(entry))
            at = i;
    }
    if (at < 0) {
        ADD_FAILURE() << entry.toStdString() << " is not offered";
        return offered;
    }
    // The item is chosen by clicking in the open popup, as the operator does.
    box->showPopup();
    QAbstractItemView *popup = box->view();
    waitFor([&] { return popup->isVisible(); });
    const QRect rect = popup->visualRect(box->model()->index(at, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, rect.center());
    waitFor([&] { return !box || !box->isVisible(); });
    return offered;
}

void pickPeople(QDialog *picker, const QStringList &finds)
{
    auto *all = picker->findChild<QCheckBox *>("chkAll");
    auto *find = picker->findChild<QLineEdit *>("edtFind");
    ASSERT_TRUE(all && find);
    ASSERT_EQ(all->checkState(), Qt::Checked); // it opens with everyone ticked
    // Unticking everyone first means only the names searched for below can end up ticked.
    click(all);
    ASSERT_EQ(all->checkState(), Qt::Unchecked);
    for (const QString &text : finds) {
        typeText(find, text);
        QTest::keyClick(find, Qt::Key_Return);
    }
}

int offeredPeople(QDialog *picker)
{
    auto *list = picker->findChild<QListView *>("lstPeople");
    // -1 tells a missing list apart from an empty one.
    return list ? list->model()->rowCount() : -1;
}

QStringList rowTexts(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        // Column 0 is left out and the rest are joined with '|', giving rows such as
        // "month|正常|5,200.00" as the tests expect.
        for (int c = 1; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join('|');
    }
    return rows;
}

qelv::veltra::TModalSpeedButton *button(QWidget *in, const char *name)
{
    return in ? in->findChild<qelv::veltra::TModalSpeedButton *>(name) : nullptr;
}

int column(QTableView *view, const QString &caption)
{
    // The first column whose horizontal header equals caption exactly; -1 when none does.
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal).toString() == caption)
            return c;
    return -1;
}

QString monthText(const std::string &ym)
{
    // Takes the first four characters and the next two; a string shorter than four characters
    // throws std::out_of_range.
    return QString::fromStdString(ym.substr(0, 4) + "年" + ym.substr(4, 2) + "月");
}

std::string pdfText(const QString &pdf)
{
    QProcess p;
    // The output "-" sends the text to standard output; the wait is capped at 60 s, and if the
    // tool cannot run the answer is empty.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

std::vector<PdfWord> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // One pattern matches both page and word tags in document order, so each word gets the number
    // (counted from 1) and size of the last page tag before it; only &amp; is unescaped in the
    // text.
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"|<word xMin=\"([0-9.]+)\" "
                       "yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    int page = 0;
    double width = 0, height = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page "))) {
            ++page;
            width = m.captured(1).toDouble();
            height = m.captured(2).toDouble();
            continue;
        }
        words.push_back({page, m.captured(3).toDouble(), m.captured(4).toDouble(),
                         m.captured(5).toDouble(), m.captured(6).toDouble(),
                         m.captured(7).replace(QStringLiteral("&amp;"), QStringLiteral("&")),
                         width, height});
    }
    return words;
}

Desk::Desk(int bureauPort, const qelv::conduit::ConnectParams *server)
{
    EXPECT_TRUE(m_dir.isValid());
    m_app = m_dir.path().toStdString() + "/app";
    // The app folder goes under the temporary directory, so it disappears with the Desk.
    QStringList args = {QString::fromStdString(m_app),
                        QStringLiteral("--bureau-port=%1").arg(bureauPort)};
    QProcess tool;
    if (server) {
        m_server = std::make_unique<qelv::conduit::ConnectParams>(*server);
        args << QString::fromStdString("--mysql=" + server->host + ":" +
                                       std::to_string(server->port) + "/" + server->database)
             << QString::fromStdString("--mysql-user=" + server->user);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The server password reaches the tool through its environment rather than its arguments.
        e.insert("QELV_MYSQL_PASSWORD", QString::fromStdString(server->password));
        tool.setProcessEnvironment(e);
    }
    tool.start(QString::fromStdString(env("QELV_BIN_DIR") + "/qelv-mkappfolder"), args);
    EXPECT_TRUE(tool.waitForStarted());
    tool.write(QByteArray(kPassword) + "\n");
    // Closing the channel after the one password line ends the tool's input.
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

Desk::~Desk()
{
    qelv::setNoticeHandler({});
    qelv::message::setMsgDialog({});
    // Without a start-up (no logIn) there is nothing to tear down.
    if (m_start) {
        m_start->CleanUpContainer();
        delete m_start->mainFrame();
        m_start->exitSequence();
    }
}

std::shared_ptr<qelv::conduit::Connection> Desk::database() const
{
    // With a server, the connection goes to it; otherwise to the SQLite file inside the app
    // folder.
    if (m_server)
        return qelv::conduit::Connection::open(*m_server);
    qelv::conduit::ConnectParams p;
    p.dbType = "SQLITE";
    p.path = m_app + "/ZEDOV/Data/ZEDOV.db";
    return qelv::conduit::Connection::open(p);
}

std::string Desk::log() const
{
    return qelv::testsupport::readFile(m_app + "/DeskMain.log");
}

void Desk::logIn(int company)
{
    // As DeskMain's program does before its start-up chain: the system's message dialog, and
    // faults of handlers logged and shown.
    qelv::message::InstallMsgDlg();
    qelv::shell::installNoticeHandler(*qApp);
    // Static, so Qt's translations are installed once per test process, however many tests log in.
    static const bool translated = qelv::shell::installQtTranslations(*qApp);
    EXPECT_TRUE(translated) << "Qt's Chinese translations are not installed";
    // Registered before RunStartUp because the login and company dialogs show during it.
    answerLogin(company);
    m_start = std::make_unique<qelv::shell::StartUp>(qelv::shell::StartOptions{
        m_app, {}, m_runtime.path(), m_dir.path().toStdString()});
    ASSERT_TRUE(m_start->RunStartUp()) << m_start->failedStep() << ": "
                                       << m_start->failedMessage();
    // Code "01" is the state after login; enterWithholding waits for "03".
    ASSERT_TRUE(waitFor([] { return qelv::shell::state::current().code == "01"; }))
        << log();
}

void Desk::answerLogin(int company, std::function<void()> shown)
{
    onDialog("Tfrm_Login", [shown](QDialog *dlg) {
        if (shown)
            shown();
        dlg->findChild<QLineEdit *>("edtCode")->setText("001");
        dlg->findChild<QLineEdit *>("edtPassword")->setText(kPassword);
        dlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    answerCompany(company);
}

void Desk::answerCompany(int company, std::function<void()> shown)
{
    onDialog("Tfrm_SelectCompany", [company, shown](QDialog *dlg) {
        if (shown)
            shown();
        auto *list = dlg->findChild<QTreeWidget *>("lvCompanies");
        // company is a top-level row index of the company list.
        list->setCurrentItem(list->topLevelItem(company));
        dlg->accept();
    });
}

void Desk::clickGroup(const std::string &code)
{
    auto *frame = m_start->mainFrame();
    int index = -1;
    // The last group with a matching code wins; with none, index stays -1 and the expectation
    // fails.
    for (int i = 0; i < frame->groupCount(); ++i)
        if (frame->groupInfo(i) && frame->groupInfo(i)->SUBAPPCODE == code)
            index = i;
    EXPECT_GE(index, 0) << code;
    frame->clickGroupCaption(index);
}

QWidget *Desk::enterWithholding()
{
    clickGroup("03");
    // Waiting before the expectation lets a slow switch pass, and a timeout prints the program's
    // log.
    waitFor([] { return qelv::shell::state::current().code == "03"; });
    EXPECT_EQ(qelv::shell::state::current().code, "03") << log();
    QWidget *view = qelv::shell::container()->currentView()->viewForm();
    QWidget *page = view->findChild<QWidget *>("frm_MainFrame");
    EXPECT_NE(page, nullptr);
    return page;
}

void Desk::clickTree(const std::string &code)
{
    qelv::framewell::TVirtualStringTree *tree = m_start->mainFrame()->groupTree("03");
    ASSERT_NE(tree, nullptr);
    tree->expandAll();
    // A depth-first search; initChildren builds a node's children before they are walked, so nodes
    // of branches not yet built are found too; the first match in pre-order wins.
    std::function<qelv::framewell::VirtualNode *(qelv::framewell::VirtualNode *)> find =
        [&](qelv::framewell::VirtualNode *n) -> qelv::framewell::VirtualNode * {
        tree->virtualModel()->initChildren(n);
        for (auto &child : n->children) {
            auto *node = static_cast<qelv::shell::TMVCNode *>(child->data);
            if (node && node->code == code)
                return child.get();
            if (auto *inner = find(child.get()))
                return inner;
        }
        return nullptr;
    };
    qelv::framewell::VirtualNode *node = find(tree->rootNode());
    ASSERT_NE(node, nullptr) << "no tree node " << code;
    const QModelIndex index = tree->virtualModel()->indexOf(node);
    tree->scrollTo(index);
    // Apart in time from the click before, so that two clicks on one node are not a double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center(),
                      QApplication::doubleClickInterval() + 50);
}

std::vector<std::string> Desk::treeCaptions()
{
    std::vector<std::string> captions;
    qelv::framewell::TVirtualStringTree *tree = m_start->mainFrame()->groupTree("03");
    EXPECT_NE(tree, nullptr);
    if (!tree)
        return captions;
    std::function<void(qelv::framewell::VirtualNode *)> walk =
        [&](qelv::framewell::VirtualNode *n) {
            tree->virtualModel()->initChildren(n);
            for (auto &child : n->children) {
                // Nodes without data add no caption but their children are still walked, so
                // captions come in pre-order.
                if (auto *node = static_cast<qelv::shell::TMVCNode *>(child->data))
                    captions.push_back(node->caption);
                walk(child.get());
            }
        };
    walk(tree->rootNode());
    return captions;
}

void Desk::shot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("QELV_JOURNEY_SHOTS");
    // A no-op unless QELV_JOURNEY_SHOTS names a folder and the desk has logged in.
    if (folder.isEmpty() || !m_start)
        return;
    QWidget *frame = m_start->mainFrame();
    QTest::qWait(50); // what is pending gets painted first
    QPixmap picture = frame->grab();
    QPainter p(&picture);
    // The active modal window last: it is the one on top.
    QWidget *top = QApplication::activeModalWidget();
    // Other visible modal windows, dialogs and menus are painted over the frame at their positions
    // relative to it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != frame && w != top && w->isVisible() && w->isWindow() &&
            (w->isModal() || qobject_cast<QDialog *>(w) || w->inherits("QMenu")))
            p.drawPixmap(frame->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->grab());
    if (top && top != frame && top->isVisible())
        p.drawPixmap(frame->mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->grab());
    p.end();
    picture.save(folder + "/" + name + ".png");
}

QWidget *Desk::page(const QString &objectName)
{
    QWidget *found = nullptr;
    // Waits for a visible widget of that name in the client panel; after a timeout the answer may
    // be null or a hidden widget.
    waitFor([&] {
        found = m_start->mainFrame()->clientPanel()->findChild<QWidget *>(objectName);
        return found && found->isVisible();
    });
    return found;
}

void WithholdingJourney::SetUp()
{
    // Created before the desk so its timer answers the message boxes of start-up.
    answers = std::make_unique<MessageAnswers>();
    desk = std::make_unique<Desk>(1);
    desk->logIn();
    mainPage = desk->enterWithholding();
    ASSERT_NE(mainPage, nullptr) << desk->log();
    // Discards the messages of login and entering, so each test starts with an empty record.
    answers->take();
}

} // namespace journey
