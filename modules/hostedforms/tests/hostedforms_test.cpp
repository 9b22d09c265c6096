/*
 * Tests the hosted forms against a fake main frame registered on the message bus under the
 * main-frame class, which records each message it gets. Each case builds its own FakeMainFrame, so
 * notices from earlier cases never count, and SetUp resets the shell state. Docking, stacking,
 * coming forward, closing with and without asking, skinning, F1 help, floating forms and the
 * input-method hook are checked. Many checks send bus messages and then flush deferred deletes to
 * see whether a form was really destroyed.
 */
#include "qelv/hostedforms/hostedforms.h"

#include "qelv/core/notifier.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/veltra/veltaedit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QToolBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

using namespace qelv;
using namespace qelv::hostedforms;
using platform::MessageBus;

int main(int argc, char **argv)
{
    // Qt sees argv first and removes the options it knows. Google Test then parses what remains.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// One received message: copy-data keeps its code and text, and any other message keeps its id with
// empty text.
struct Notice
{
    std::uint32_t id;
    std::string text;
};

// The shell's main window as far as the notices go: a receiver of class "Tfrm_MainFrame".
class FakeMainFrame
{
public:
    FakeMainFrame()
    {
        // FindMainFrame reaches this receiver through the bus lookup, because SetUp sets the
        // shell's recorded handle to 0.
        handle = MessageBus::instance().registerReceiver(
            keystone::kMainFrameClass, [this](WindowHandle, const platform::WindowMessage &m) {
                if (m.id == platform::kWmCopyData)
                    got.push_back({std::uint32_t(m.copyData->code), m.copyData->text()});
                else
                    got.push_back({m.id, {}});
                return std::int64_t(0);
            });
    }
    // Unregisters so that later cases do not send to a receiver whose object is gone.
    ~FakeMainFrame() { MessageBus::instance().unregisterReceiver(handle); }
    std::vector<Notice> of(std::uint32_t id) const
    {
        std::vector<Notice> out;
        for (const auto &n : got)
            if (n.id == id)
                out.push_back(n);
        return out;
    }

    WindowHandle handle = 0;
    std::vector<Notice> got;
};

// True once the event loop has run what was due from it before this call: the pages hear of
// their arrivals from the loop, after what brought them forward has finished.
bool eventLoopCaughtUp(QObject *context)
{
    bool done = false;
    // The single shot runs after events already queued. qWaitFor returns false if it has not fired
    // within its default timeout.
    QTimer::singleShot(0, context, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; });
}

class HostedFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Handle 0 forces the bus lookup. The function code is what pages report when closed, and
        // the help page starts at a known value so that changes show.
        keystone::shellState().gsMainFrameHandle = 0;
        keystone::shellState().gsCurFuncCode = "03021-02-01-00-00";
        keystone::globalParam().gsHelpHtml = "unchanged.htm";
    }
    void TearDown() override { keystone::shellState().gsCurFuncCode.clear(); }
};

} // namespace

TEST_F(HostedFormsTest, DockingRegistersATabOnlyWithModalFormMsgAndSetsTheHelpPage)
{
    struct Case
    {
        const char *params;
        bool help;
        const char *page;
        const char *tail; // after "|<handle>": empty when no notice
        const char *helpSet;
    };
    // Without help the tail is "|0" and the help page is untouched. With help and no page, the
    // trimmed second field plus ".htm" is set, and an explicit page wins. An empty or blank
    // ModalFormMsg sends nothing, even with help on.
    const Case cases[] = {
        {"ModalFormMsg=!00!|03021-02-01-00-00|工资;", false, "", "|0", "unchanged.htm"},
        {"ModalFormMsg=!00!|03021-02-01-00-00|工资;", true, "", "|1", "03021-02-01-00-00.htm"},
        {"ModalFormMsg=!00!| 03021-02-01-00-00 |工资;", true, "", "|1", "03021-02-01-00-00.htm"},
        {"ModalFormMsg=!00!|03021-02-01-00-00|工资;", true, "gz.htm", "|1", "gz.htm"},
        {"", true, "", "", "unchanged.htm"},
        {"ModalFormMsg=;Other=1", true, "gz.htm", "", "unchanged.htm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params + std::string(c.help ? " help" : ""));
        FakeMainFrame shell;
        // Reset per case, because an earlier case may have set the help page.
        keystone::globalParam().gsHelpHtml = "unchanged.htm";
        QWidget view;
        auto *form = new Tfrm_Custom;
        ShowHostedForm(&view, form, c.params, c.help, c.page, "");
        EXPECT_EQ(form->parentWidget(), &view);
        EXPECT_TRUE(view.layout()->indexOf(form) >= 0);
        const auto tabs = shell.of(keystone::FM_ADDFORMTAB);
        if (*c.tail) {
            ASSERT_EQ(tabs.size(), 1u);
            const std::string value = GetFuncParamsValue(c.params, "ModalFormMsg");
            // Expected text: the parameter value, then "|", the form's bus handle and the case's
            // tail.
            EXPECT_EQ(tabs[0].text, value + "|" + std::to_string(form->handle()) + c.tail);
        } else {
            EXPECT_TRUE(tabs.empty());
        }
        EXPECT_EQ(keystone::globalParam().gsHelpHtml, c.helpSet);
        // Deleting the form sends FM_FORMCLOSED to this case's shell, which goes out of scope
        // right after.
        delete form;
    }
}

TEST_F(HostedFormsTest, FormsDockedInOneParentEachFillItTheLastInFront)
{
    FakeMainFrame shell;
    QWidget view;
    view.resize(640, 480);
    view.show();
    auto *first = new Tfrm_Custom;
    auto *second = new Tfrm_Custom;
    ShowHostedForm(&view, first, "", false, "", "");
    ShowHostedForm(&view, second, "", false, "", "");
    // Lets the stacked layout give both forms their geometry before it is compared.
    QApplication::processEvents();
    EXPECT_EQ(first->geometry(), view.rect());
    EXPECT_EQ(second->geometry(), view.rect());
    // childAt returns the deepest widget at the centre. Climbing to the view's direct child finds
    // which form is on top.
    QWidget *front = view.childAt(320, 240);
    while (front && front->parentWidget() != &view)
        front = front->parentWidget();
    EXPECT_EQ(front, second);
    // Raising the first form moves it in front without hiding the second.
    first->raise();
    front = view.childAt(320, 240);
    while (front && front->parentWidget() != &view)
        front = front->parentWidget();
    EXPECT_EQ(front, first);
    delete first;
    delete second;
}

// A page brought in front of its siblings hears of it once, from the event loop; one behind
// hears nothing. A page asked to close closes only when its CloseQuery lets it, whoever asks.
TEST_F(HostedFormsTest, APageHearsItCameForwardAndIsAskedBeforeItCloses)
{
    struct Page : Tfrm_Custom
    {
        int forward = 0;
        bool mayClose = false;
        void BroughtForward() override { ++forward; }
        bool CloseQuery() override { return mayClose; }
    };
    FakeMainFrame shell;
    QWidget view;
    view.resize(400, 300);
    view.show();
    auto *first = new Page;
    auto *second = new Page;
    ShowHostedForm(&view, first, "", false, "", "");
    ShowHostedForm(&view, second, "", false, "", "");
    ASSERT_TRUE(eventLoopCaughtUp(&view)); // the arrivals of the docking are heard
    // Counts are reset after the docking's own arrivals have been heard.
    first->forward = second->forward = 0;
    first->raise();
    // Lowering the second form also changes its z-order, but it ends behind, so it hears nothing.
    second->lower();
    EXPECT_EQ(first->forward, 0); // not inside the raise
    ASSERT_TRUE(eventLoopCaughtUp(&view));
    EXPECT_EQ(first->forward, 1);
    EXPECT_EQ(second->forward, 0);
    EXPECT_TRUE(first->isInFront());
    EXPECT_FALSE(second->isInFront());

    QPointer<Page> kept = first;
    // CloseQuery refuses, so neither the bus message nor close() closes the page, and no deferred
    // delete is queued.
    MessageBus::instance().sendMessage(first->handle(), keystone::FM_CLOSEFORM);
    EXPECT_FALSE(first->close());
    // Flushing deferred deletes makes a WA_DeleteOnClose deletion observable through the QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(shell.of(keystone::FM_FORMCLOSED).empty());
    first->mayClose = true;
    // Now CloseQuery allows it, so the bus message closes the page and the flush deletes it.
    MessageBus::instance().sendMessage(first->handle(), keystone::FM_CLOSEFORM);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept);
    EXPECT_EQ(shell.of(keystone::FM_FORMCLOSED).size(), 1u);
    delete second;
}

// Whoever closes a page, its CloseQuery decides, and one that throws keeps the page open with
// the failure logged. FM_CLOSEFORM with kCloseWithoutAsking closes it without asking: its
// CloseQuery runs under UnattendedCloses, as while an exchange runs. With kAskBeforeClosing the
// page only answers its CloseQuery (1 lets it close) and stays.
TEST_F(HostedFormsTest, APageStaysOpenWhenItsCloseQueryFailsAndClosesUnaskedWhenToldTo)
{
    enum How { Close, Message, MessageWithoutAsking, MessageAsking };
    enum Answer { Lets, Keeps, Throws };
    struct Page : Tfrm_Custom
    {
        Answer answer = Lets;
        std::vector<bool> *unattended = nullptr; // ClosesUnattended() at each query
        // Records ClosesUnattended() at each query so the case can check how often it was asked,
        // and in which mode.
        bool CloseQuery() override
        {
            unattended->push_back(ClosesUnattended());
            if (answer == Throws)
                throw std::runtime_error("问题出错");
            // A page with unsaved rows keeps itself when it may not ask.
            return answer == Lets || ClosesUnattended();
        }
    };
    struct Case
    {
        How how;
        Answer answer;
        bool closes;
    } const cases[] = {
        {Close, Lets, true},
        {Close, Keeps, false},
        {Close, Throws, false},
        {Message, Lets, true},
        {Message, Keeps, false},
        {Message, Throws, false},
        {MessageWithoutAsking, Keeps, true},
        {MessageWithoutAsking, Throws, false},
        {MessageAsking, Lets, false},
        {MessageAsking, Keeps, false},
        {MessageAsking, Throws, false},
    };
    std::vector<std::string> logged;
    // Captures logged notices for this test. The previous handler is restored at the end.
    const NoticeHandler before = setNoticeHandler([&](NoticeKind kind, const std::string &text) {
        if (kind == NoticeKind::Logged)
            logged.push_back(text);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.how) + " " + std::to_string(c.answer));
        logged.clear();
        std::vector<bool> unattended;
        FakeMainFrame shell;
        QWidget view;
        QPointer<Page> page = new Page;
        page->answer = c.answer;
        page->unattended = &unattended;
        ShowHostedForm(&view, page, "", false, "", "");
        view.show();
        // A plain message sends wParam 0, the normal close.
        const std::int64_t how = c.how == MessageWithoutAsking ? keystone::kCloseWithoutAsking
                                 : c.how == MessageAsking      ? keystone::kAskBeforeClosing
                                                               : 0;
        std::int64_t reply = 0;
        if (c.how == Close)
            page->close();
        else
            reply = MessageBus::instance().sendMessage(page->handle(), keystone::FM_CLOSEFORM, how,
                                                       0);
        if (c.how == MessageAsking) {
            EXPECT_EQ(reply, c.answer == Lets ? 1 : 0);
        }
        // The guard is gone once the close call returns.
        EXPECT_FALSE(ClosesUnattended());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(page.isNull(), c.closes);
        EXPECT_EQ(shell.of(keystone::FM_FORMCLOSED).size(), c.closes ? 1u : 0u);
        // Exactly one query per case, and only the unasked close sees the flag set.
        EXPECT_EQ(unattended, std::vector<bool>{c.how == MessageWithoutAsking});
        if (c.answer == Throws) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find("问题出错"), std::string::npos) << logged[0];
        } else {
            EXPECT_TRUE(logged.empty());
        }
        if (page) {
            EXPECT_TRUE(page->isVisible());
            // A page that stayed open is deleted by hand, which sends its closed notice to the
            // shell that is about to go away.
            delete page.data();
        }
    }
    setNoticeHandler(before);
}

TEST_F(HostedFormsTest, WithoutAParentTheFormStaysOnTopAndNothingIsSent)
{
    FakeMainFrame shell;
    auto form = std::make_unique<Tfrm_Custom>();
    form->resize(300, 200);
    ShowHostedForm(nullptr, form.get(), "ModalFormMsg=!00!|0301|x", true, "", "标题");
    EXPECT_TRUE(form->isWindow());
    // Centred at the size it shows with (no main window here: on the screen).
    const QRect screen = form->screen()->availableGeometry();
    // A tolerance of 2 allows for halving odd sizes and for frame margins.
    EXPECT_LE((form->geometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("标题"));
    EXPECT_TRUE(shell.of(keystone::FM_ADDFORMTAB).empty());
}

// F1 in a child edit asks for help once; FM_CLOSEFORM closes a page (which reports its end with
// its function code) and is ignored by a dialog; without a main window nothing is sent.
TEST_F(HostedFormsTest, HelpKeyCloseAndDestructionNotices)
{
    FakeMainFrame shell;
    QWidget view;
    view.resize(400, 300);
    QPointer<Tfrm_Custom> page = new Tfrm_Custom;
    auto *edit = new veltra::TVeltaEdit(page);
    page->contentLayout()->addWidget(edit);
    ShowHostedForm(&view, page, "", false, "", "");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    edit->setFocus();
    // The page's key handler accepts F1, so exactly one help message goes out even though the view
    // holds the page.
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(shell.of(keystone::FM_RUNHELP).size(), 1u);

    // A skin change is applied again on FM_SKINCHANGE.
    keystone::globalParam().gclModuleBackColor = 0x00112233;
    MessageBus::instance().sendMessage(page->handle(), keystone::FM_SKINCHANGE);
    // As the expectation shows, the stored colour's low byte becomes red and its third byte blue.
    EXPECT_EQ(page->palette().color(QPalette::Window), QColor(0x33, 0x22, 0x11));

    QPointer<Tfrm_CustomDlg> dlg = new Tfrm_CustomDlg;
    // A dialog ignores FM_CLOSEFORM, while the page closes and is deleted at the flush.
    MessageBus::instance().sendMessage(dlg->handle(), keystone::FM_CLOSEFORM);
    MessageBus::instance().sendMessage(page->handle(), keystone::FM_CLOSEFORM);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg);
    EXPECT_FALSE(page);
    const auto closed = shell.of(keystone::FM_FORMCLOSED);
    ASSERT_EQ(closed.size(), 1u);
    // The closed notice carries the function code captured at construction, set in SetUp.
    EXPECT_EQ(closed[0].text, "03021-02-01-00-00");
    delete dlg.data();
    EXPECT_TRUE(shell.of(keystone::FM_FORMCLOSED).size() == 1u); // dialogs announce nothing

    // No main window: a page is created, docked and destroyed without a notice or a fault.
    shell.got.clear();
    // With the fake frame unregistered and no recorded handle, FindMainFrame finds nothing.
    MessageBus::instance().unregisterReceiver(shell.handle);
    auto *alone = new Tfrm_Custom;
    ShowHostedForm(&view, alone, "ModalFormMsg=!00!|0301|x", true, "", "");
    // Sending with no main frame quietly returns 0.
    EXPECT_EQ(SendFrameMessage(keystone::FM_RUNHELP), 0);
    delete alone;
    EXPECT_TRUE(shell.got.empty());
}

// A page docked inside another (the back-entry page inside the main page): F1 pressed in a
// control of either asks for help exactly once.
TEST_F(HostedFormsTest, HelpKeyOfAPageDockedInsideAnother)
{
    FakeMainFrame shell;
    QWidget view;
    view.resize(400, 300);
    auto *outer = new Tfrm_Custom;
    auto *outerEdit = new veltra::TVeltaEdit(outer);
    outer->contentLayout()->addWidget(outerEdit);
    auto *holder = new QWidget(outer);
    outer->contentLayout()->addWidget(holder);
    ShowHostedForm(&view, outer, "", false, "", "");
    auto *inner = new Tfrm_Custom;
    auto *innerEdit = new veltra::TVeltaEdit(inner);
    inner->contentLayout()->addWidget(innerEdit);
    // The inner page is docked in a holder widget inside the outer page, so it gets its own
    // stacked layout there.
    ShowHostedForm(holder, inner, "", false, "", "");
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    for (auto [edit, where] : {std::pair{innerEdit, "inner page"}, {outerEdit, "outer page"}}) {
        SCOPED_TRACE(where);
        shell.got.clear();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
        // Once each: the inner page accepts F1, so the outer page never sees it.
        EXPECT_EQ(shell.of(keystone::FM_RUNHELP).size(), 1u);
    }
    delete outer;
}

// Pages and dialogs take the scheme's face, size, character set and font colour; a page's tool
// bar buttons are 85 by 30 whatever their caption.
TEST_F(HostedFormsTest, SkinFontAndToolBarButtons)
{
    auto &gp = keystone::globalParam();
    // The globals are saved so this test's skin values do not leak into others.
    const keystone::GlobalParam saved = gp;
    gp.gsSysFont = "DejaVu Serif";
    gp.giSysFontSize = 11;
    gp.giSysFontCharSet = 134;
    gp.gclSysFontColor = 0x000000C0;
    Tfrm_Custom page;
    Tfrm_CustomDlg dlg;
    for (QWidget *form : {static_cast<QWidget *>(&page), static_cast<QWidget *>(&dlg)}) {
        const QFont f = form->font();
        EXPECT_EQ(f.families().value(0), "DejaVu Serif");
        EXPECT_EQ(f.pointSize(), 11);
        // The character set adds a second family, which must cover Simplified Chinese.
        ASSERT_GE(f.families().size(), 2);
        EXPECT_TRUE(QFontDatabase::writingSystems(f.families()[1])
                        .contains(QFontDatabase::SimplifiedChinese));
        EXPECT_EQ(form->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    }
    QAction *shortCaption = page.ModuleToolbar->addAction(QStringLiteral("增加"));
    QAction *longCaption = page.ModuleToolbar->addAction(QStringLiteral("导入外籍人员变更信息"));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Both captions give the same fixed size, however long the text.
    for (QAction *a : {shortCaption, longCaption})
        EXPECT_EQ(page.ModuleToolbar->widgetForAction(a)->size(), QSize(85, 30));
    gp = saved;
}

TEST_F(HostedFormsTest, InputMethodHookLeavesEditsWithTheirOwnEnterHandlerAlone)
{
    Tfrm_CustomDlg dlg;
    auto *hooked = new veltra::TVeltaEdit(&dlg);
    auto *chinese = new veltra::TVeltaEdit(&dlg);
    chinese->setProperty(kImeModeProperty, int(imChinese));
    auto *own = new veltra::TVeltaEdit(&dlg);
    own->setProperty(kOwnEnterHandlerProperty, true);
    own->setProperty(kImeModeProperty, int(imChinese));
    // Hooked after the edits exist, since the constructor's hook ran before they were created.
    dlg.HookInputMethod();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (auto *e : {hooked, chinese, own}) {
        // Sending FocusIn directly runs the installed filters without moving real focus.
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(e, &in);
    }
    EXPECT_EQ(hooked->property(kImeModeProperty).toInt(), int(imClose));
    EXPECT_EQ(hooked->property(kImeNameProperty).toString(), QStringLiteral("英语"));
    EXPECT_TRUE(hooked->inputMethodHints() & Qt::ImhLatinOnly);
    EXPECT_EQ(chinese->property(kImeModeProperty).toInt(), int(imOpen));
    EXPECT_FALSE(chinese->inputMethodHints() & Qt::ImhLatinOnly);
    // The edit with its own handler keeps its mode and gets no name, so it was never touched.
    EXPECT_EQ(own->property(kImeModeProperty).toInt(), int(imChinese));
    EXPECT_FALSE(own->property(kImeNameProperty).isValid());
}
