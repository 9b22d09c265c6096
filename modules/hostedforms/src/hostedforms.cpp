/*
 * Provides two base forms that the shell's main window hosts: a dockable page, Tfrm_Custom, and a
 * fixed-size dialog, Tfrm_CustomDlg. It also provides helpers that show, size and message them. On
 * construction each form captures the shell's current context, registers a message-bus receiver
 * whose handle it keeps in a widget property, applies the skin and installs itself as focus filter
 * on XP-look edits. Bus messages reach a guarded receive. Notices to the main frame go through
 * FindMainFrame and are dropped when no frame is found. ShowHostedForm either floats a parentless
 * form centred and on top, or docks it into a stacked layout and announces it as a tab.
 */
#include "qelv/hostedforms/hostedforms.h"

#include "qelv/core/funcparams.h"
#include "qelv/core/gbk.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/guard.h"
#include "qelv/core/qtext.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltaedit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QToolBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace qelv::hostedforms {

namespace sy = qelv::switchyard;
using platform::MessageBus;

namespace {

// Sets the Window role and turns on auto-fill. Without auto-fill a plain QWidget or QFrame would
// not paint the colour at all.
void setBackground(QWidget *w, sy::TColor colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, veltra::toQColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Font and colours both base classes take from the skin values.
void applyFormSkin(QWidget *form)
{
    // Rebuilds the font from the form's current one plus the shell's configured system face, size
    // and character set. Both base forms and every skin change go through here.
    form->setFont(veltra::schemeFont(form->font(), q(sy::gsSysFont()), sy::giSysFontSize(),
                                     sy::giSysFontCharSet()));
    QPalette pal = form->palette();
    pal.setColor(QPalette::WindowText, veltra::toQColor(sy::gclSysFontColor()));
    form->setPalette(pal);
    setBackground(form, sy::gclModuleBackColor());
}

// Focus-in handling of an XP-look edit: the open modes stay open with the configured input
// method, every other mode is closed (Latin input). Linux input methods cannot be chosen per
// edit: the mode becomes Qt's input-method hint and the name is only recorded.
void applyInputMethod(QWidget *edit)
{
    // An edit without the mode property counts as imDontCare, which falls to the closed branch
    // below.
    const int mode = edit->property(kImeModeProperty).isValid()
                         ? edit->property(kImeModeProperty).toInt()
                         : int(imDontCare);
    Qt::InputMethodHints hints = edit->inputMethodHints();
    if (mode == imChinese || mode == imOpen) {
        std::string ime;
        // The name comes from the user config key RunParameter/SysIME, with the placeholder
        // default when unset. The mode is rewritten to imOpen, so an imChinese edit reads as open
        // after its first focus.
        sy::GetUserConfigParam("RunParameter", "SysIME", "-请选择-", ime);
        edit->setProperty(kImeModeProperty, int(imOpen));
        edit->setProperty(kImeNameProperty, q(ime));
        // Clearing the Latin-only hint matters because an earlier focus may have set it on the
        // same edit.
        hints &= ~Qt::InputMethodHints(Qt::ImhLatinOnly);
    } else {
        edit->setProperty(kImeModeProperty, int(imClose));
        edit->setProperty(kImeNameProperty, QStringLiteral("英语"));
        hints |= Qt::ImhLatinOnly;
    }
    edit->setInputMethodHints(hints);
}

// Installs filter as the focus handler of every XP-look edit of form without one of its own.
void hookEdits(QWidget *form, QObject *filter)
{
    // findChildren searches recursively, so edits in forms docked inside this one are hooked by
    // the outer form as well. Edits created later are only hooked by a further call, which a
    // skin-change message makes.
    for (auto *edit : form->findChildren<veltra::TVeltaEdit *>()) {
        if (edit->property(kOwnEnterHandlerProperty).toBool())
            continue;
        edit->installEventFilter(filter); // installing twice keeps one
    }
}

// Moves a window so that it lies centred in area at its present size, its frame included where
// the window system tells the frame (a window's position is its frame's).
void centreWindow(QWidget *w, const QRect &area)
{
    // A window of its own gets its platform window now, and with it its frame. winId() marks it
    // native, and Qt then makes every child of its parent widget native too: a dialog over a
    // docked page would leave the page's controls and the pages beside it as native windows,
    // which the window system stacks apart from the widgets (the page then paints and takes
    // clicks behind another page). The parent's children stay as they are meanwhile.
    const bool siblings = !QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    (void)w->winId();
    // Restored at once, so the setting covers only this one winId call and the rest of the program
    // keeps the application-wide value.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, !siblings);
    // Without a platform window the margins are zero, and only the widget's own size is centred.
    const QMargins frame = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
    const int width = w->width() + frame.left() + frame.right();
    const int height = w->height() + frame.top() + frame.bottom();
    // Example: a 300 by 200 window with 8-pixel side and bottom frames and a 30-pixel top, in area
    // (0,0,1920,1040), is 316 by 238 outside and moves to (802, 401).
    w->move(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2);
}

bool isHookedFocusIn(QObject *watched, QEvent *e)
{
    // Repeats hookEdits' test because the form's filter also sees its tool bar's events. An edit
    // given its own handler after hooking is skipped as well.
    return e->type() == QEvent::FocusIn && qobject_cast<veltra::TVeltaEdit *>(watched) &&
           !watched->property(kOwnEnterHandlerProperty).toBool();
}

// F1 reaches the form that holds the focus widget first, whatever forms are docked around it:
// key presses go from the focus widget up through its parents, and the innermost form takes it.
bool helpKey(QKeyEvent *e)
{
    // Only bare F1 counts. Shift+F1 or Ctrl+F1 fall through to the normal key handling.
    if (e->key() != Qt::Key_F1 || e->modifiers() != Qt::NoModifier)
        return false;
    // Accepting the event stops Qt from passing the key up to parent widgets. An outer form
    // holding this one therefore does not ask for help a second time.
    e->accept();
    guarded(
        "F1", [] { SendFrameMessage(keystone::FM_RUNHELP); }, NoticeKind::Logged);
    return true;
}

WindowHandle registerForm(QWidget *form, const char *busClass,
                          std::function<std::int64_t(const platform::WindowMessage &)> receive)
{
    // The callback wraps receive in guarded, so an exception from a form's handler is logged and
    // the sender gets 0.
    const WindowHandle h = MessageBus::instance().registerReceiver(
        busClass, [receive = std::move(receive)](WindowHandle, const platform::WindowMessage &m) {
            std::int64_t result = 0;
            guarded(
                "hosted form message", [&] { result = receive(m); }, NoticeKind::Logged);
            return result;
        });
    // Stored on the widget so that formHandle can read it back from any QWidget pointer.
    form->setProperty(keystone::kFormHandleProperty, qlonglong(h));
    return h;
}

// Depth of live UnattendedCloses guards. It nests, so an inner guard ending does not clear an
// outer one.
int &unattendedCloses()
{
    static int depth = 0;
    return depth;
}

} // namespace

namespace {

// Owned by the watched view, its QObject parent, so it is deleted with the view. It reacts only to
// that parent's FontChange and never consumes the event.
class FontChangeFilter : public QObject
{
public:
    FontChangeFilter(QObject *parent, std::function<void()> refit)
        : QObject(parent)
        , m_refit(std::move(refit))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == parent() && e->type() == QEvent::FontChange)
            guarded("RefitOnFontChange", m_refit, NoticeKind::Logged);
        return false;
    }

private:
    std::function<void()> m_refit;
};

// Shows a cell's display text as a tooltip only when the text is wider than the cell and the model
// gives no tooltip of its own. It is parented to the view but filters the viewport, where item
// views receive tooltip events.
class CutTextTips : public QObject
{
public:
    explicit CutTextTips(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(e);
        // Positions are viewport coordinates, as indexAt expects, because the filter sits on the
        // viewport.
        const QModelIndex index = m_view->indexAt(help->pos());
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = m_view->visualRect(index);
        // sizeHintForIndex is the width the delegate wants. When that fits the cell, returning
        // false hands the event back to the view.
        if (text.isEmpty() || m_view->sizeHintForIndex(index).width() <= cell.width())
            return false;
        // Passing the cell rectangle hides the tip once the mouse leaves that cell.
        QToolTip::showText(help->globalPos(), text, m_view->viewport(), cell);
        return true;
    }

private:
    QAbstractItemView *m_view;
};

} // namespace

void RefitOnFontChange(QAbstractItemView *view, std::function<void()> refit)
{
    if (view)
        view->installEventFilter(new FontChangeFilter(view, std::move(refit)));
}

void TipCutTexts(QAbstractItemView *view)
{
    if (view)
        view->viewport()->installEventFilter(new CutTextTips(view));
}

void FitColumns(QAbstractItemView *view, QHeaderView *header, std::span<const int> least)
{
    // Each visible column gets the larger of its header hint and its contents hint, raised to
    // least[c] where least has an entry. Hints 60 and 85 with least[c] = 100 give 100. Columns
    // beyond least's end get just the hints, and hidden columns keep their width.
    if (!view || !header)
        return;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        int width = std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
        if (c < static_cast<int>(least.size()))
            width = std::max(width, least[c]);
        header->resizeSection(c, width);
    }
}

UnattendedCloses::UnattendedCloses()
{
    // A scope guard: ClosesUnattended reports true while any instance lives.
    ++unattendedCloses();
}

UnattendedCloses::~UnattendedCloses()
{
    --unattendedCloses();
}

bool ClosesUnattended()
{
    return unattendedCloses() > 0;
}

WindowHandle FindMainFrame()
{
    // The shell's recorded handle wins. The bus lookup by main-frame class is the fallback, and 0
    // means neither found a frame.
    const WindowHandle h = sy::GetMainFrameHandle();
    if (h != 0)
        return h;
    return MessageBus::instance().findWindow(keystone::kMainFrameClass);
}

std::int64_t SendFrameMessage(std::uint32_t msg)
{
    const WindowHandle h = FindMainFrame();
    // With no main frame nothing is sent and the result is 0, the same value a frame replying 0
    // gives.
    return h ? MessageBus::instance().sendMessage(h, msg, 0, 0) : 0;
}

void SendFrameCopyData(std::uint32_t code, const std::string &text)
{
    const WindowHandle h = FindMainFrame();
    if (h)
        MessageBus::instance().sendCopyData(h, platform::CopyData::fromText(code, text),
                                            sy::GetAppHandle());
}

WindowHandle formHandle(const QWidget *form)
{
    // Both a null form and a form never registered, which lacks the property, yield 0.
    return form ? form->property(keystone::kFormHandleProperty).toLongLong() : 0;
}

void ShowHostedForm(QWidget *parent, QWidget *form, const std::string &params, bool helpFlag,
                    const std::string &helpPage, const std::string &caption)
{
    if (!form)
        return;
    // Every step runs under guarded, so a failure is logged and the form is left as far as it got.
    guarded(
        "ShowHostedForm",
        [&] {
            if (!caption.empty())
                form->setWindowTitle(q(caption));
            // A parentless form becomes its own top-level window, kept on top. It is centred over
            // the main frame's outer rectangle, or over the primary screen's work area when there
            // is no main frame. No tab notice is sent.
            if (!parent) {
                form->setWindowFlags(form->windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
                QRect area;
                if (QWidget *main = sy::GetgsMainFrameParentForm())
                    area = main->window()->frameGeometry();
                else if (QScreen *screen = QGuiApplication::primaryScreen())
                    area = screen->availableGeometry();
                // At the size it shows with: a form not sized by its maker takes its own.
                form->ensurePolished();
                if (!form->testAttribute(Qt::WA_Resized))
                    form->adjustSize();
                centreWindow(form, area);
                form->show();
                return;
            }
            // Qt::Widget replaces any window flags an earlier parentless showing added, so the
            // form becomes a child again.
            form->setParent(parent, Qt::Widget);
            // Every form docked in a parent fills it; the one raised last is in front.
            QLayout *layout = parent->layout();
            // A parent that already has a layout of another kind keeps it. The form is only added,
            // and the stacking below does not apply.
            if (!layout) {
                auto *stack = new QStackedLayout(parent);
                // StackAll keeps every docked form visible at full size. Only stacking order
                // decides which one is seen.
                stack->setStackingMode(QStackedLayout::StackAll);
                stack->setContentsMargins(0, 0, 0, 0);
                layout = stack;
            }
            // A form shown again is not added a second time.
            if (layout->indexOf(form) < 0)
                layout->addWidget(form);
            if (auto *stack = qobject_cast<QStackedLayout *>(layout))
                stack->setCurrentWidget(form);
            form->show();
            form->raise();
            // Only a non-empty ModalFormMsg parameter makes the form a tab in the shell. Without
            // one, docking ends here.
            std::string text = GetFuncParamsValue(params, "ModalFormMsg");
            if (text.empty())
                return;
            // Example: the value "!00!|03021-02-01-00-00|X" for handle 7 with help on becomes
            // "!00!|03021-02-01-00-00|X|7|1".
            text += "|" + std::to_string(formHandle(form)) + "|" + (helpFlag ? "1" : "0");
            if (helpFlag) {
                std::string page = helpPage;
                if (page.empty()) {
                    std::string code;
                    // Without an explicit page, field 1 of the "|"-separated text, trimmed, plus
                    // ".htm" names the help page. " 03021-02-01-00-00 " gives
                    // "03021-02-01-00-00.htm".
                    sy::GetCol(text, 1, '|', code);
                    page = text::trim(code) + ".htm";
                }
                sy::SetgsHelpHtml(page);
            }
            SendFrameCopyData(keystone::FM_ADDFORMTAB, text);
        },
        NoticeKind::Logged);
}

void FormContext::capture()
{
    // Snapshots the shell's current application, sub-application, function and user state, so the
    // form keeps the context it was opened in. FuncCode starts as the current function code, and
    // the page reports it when destroyed.
    AppHandle = sy::GetAppHandle();
    MainFrameHandle = sy::GetMainFrameHandle();
    AppPath = sy::GetAppPath();
    sy::GetCurSubAppPath(SubAppPath);
    sy::GetCurSubAppCode(SubAppCode);
    CurFuncCode = sy::GetCurFuncCode();
    SubAppInfo = sy::GetCurSubAppInfo();
    SubAppVo = sy::GetCurSubAppVo();
    UserInfoVO = sy::GetUserInfoVO();
    CompanyInfoVO = sy::GetCompanyInfoVO();
    FuncCode = CurFuncCode;
}

// ---- Tfrm_Custom -----------------------------------------------------------------------

Tfrm_Custom::Tfrm_Custom(QWidget *parent, const char *busClass)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frm_Custom"));
    // A close that CloseQuery allows also deletes the form, through a deferred delete, which runs
    // the destructor and its closed notice.
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty(keystone::kHostedFormProperty, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedHeight(1);
    setBackground(Shape1, 8618883);
    Shape1->hide();
    layout->addWidget(Shape1);
    ModuleToolbar = new QToolBar(this);
    ModuleToolbar->setObjectName(QStringLiteral("ModuleToolbar"));
    ModuleToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ModuleToolbar->setIconSize(QSize(24, 24));
    ModuleToolbar->setMovable(false);
    setBackground(ModuleToolbar, 14215386);
    // The form filters its tool bar's events so that buttons get their fixed size as they are
    // polished.
    ModuleToolbar->installEventFilter(this);
    layout->addWidget(ModuleToolbar);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    // Pages put their content in m_content, below the tool bar, with stretch 1 so it takes all
    // spare height.
    layout->addLayout(m_content, 1);

    capture();
    CurParentForm = sy::GetCurParentForm();
    MainFrameParentForm = sy::GetgsMainFrameParentForm();
    // The receiver captures this, so it stays valid only until the destructor unregisters it.
    m_handle = registerForm(this, busClass,
                            [this](const platform::WindowMessage &m) { return receive(m); });
    // Called qualified, so during construction only this base's skin applies, whatever a derived
    // form adds.
    Tfrm_Custom::ApplySkin();
    HookInputMethod();
}

Tfrm_Custom::~Tfrm_Custom()
{
    // Unregistering comes first so that no bus message reaches a form being destroyed. The notice
    // is sent for every destroyed page, whether it was closed or deleted directly.
    MessageBus::instance().unregisterReceiver(m_handle);
    guarded(
        "Tfrm_Custom::FormDestroy",
        [this] { SendFrameCopyData(keystone::FM_FORMCLOSED, FuncCode); }, NoticeKind::Logged);
}

std::int64_t Tfrm_Custom::receive(const platform::WindowMessage &m)
{
    if (m.id == keystone::FM_CLOSEFORM) {
        // Ask-only: returns 1 when CloseQuery allows closing and 0 otherwise, and the form stays
        // open either way.
        if (m.wParam == keystone::kAskBeforeClosing)
            return askedMayClose() ? 1 : 0;
        if (m.wParam == keystone::kCloseWithoutAsking) {
            // The guard spans close(), so CloseQuery sees ClosesUnattended() as true and may let
            // go of unsaved work. The guard ends when close returns.
            const UnattendedCloses unattended;
            close();
        } else {
            // Any other wParam closes normally, through closeEvent and CloseQuery.
            close();
        }
    } else if (m.id == keystone::FM_SKINCHANGE) {
        ApplySkin();
        HookInputMethod();
    }
    return 0;
}

void Tfrm_Custom::ApplySkin()
{
    applyFormSkin(this);
    setBackground(ModuleToolbar, sy::gclModuleToolBarColor());
    sy::SetSkinSchemeCtrls(this);
}

void Tfrm_Custom::HookInputMethod()
{
    hookEdits(this, this);
}

bool Tfrm_Custom::CloseQuery()
{
    // The default allows every close. Derived pages override it to keep themselves open.
    return true;
}

// Derived pages override this. It runs from the event loop only while the page is in front.
void Tfrm_Custom::BroughtForward() {}

bool Tfrm_Custom::isInFront() const
{
    const QWidget *parent = parentWidget();
    if (!parent || !isVisible())
        return false;
    // A docked page is in front when no visible, non-window sibling follows it in the parent's
    // child list, the order that raise and lower rearrange. Non-widget children such as the layout
    // are skipped. A hidden or parentless form is never in front.
    const QObjectList &siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<Tfrm_Custom *>(this)) + 1; i < siblings.size();
         ++i) {
        const auto *w = qobject_cast<const QWidget *>(siblings[i]);
        if (w && !w->isWindow() && w->isVisible())
            return false;
    }
    return true;
}

void Tfrm_Custom::cameForward()
{
    // Later, from the event loop: the tab change or activation that brought it finishes first,
    // and several arrivals at once are one.
    if (m_forwardPending)
        return;
    // Cleared inside the callback before the check, so an arrival after it has run schedules
    // again.
    m_forwardPending = true;
    // The form is the timer's context, so the callback is dropped if the form is deleted first.
    QTimer::singleShot(0, this, [this] {
        m_forwardPending = false;
        if (isInFront())
            guarded(
                "Tfrm_Custom::BroughtForward", [this] { BroughtForward(); }, NoticeKind::Logged);
    });
}

bool Tfrm_Custom::event(QEvent *e)
{
    // ZOrderChange reaches a widget when its stacking among its siblings changes, for example
    // through raise or lower.
    if (e->type() == QEvent::ZOrderChange)
        cameForward();
    return QWidget::event(e);
}

bool Tfrm_Custom::askedMayClose()
{
    // A question that fails keeps the form open: what it holds is not lost unasked.
    bool may = false;
    guarded(
        "Tfrm_Custom::CloseQuery", [&] { may = CloseQuery(); }, NoticeKind::Logged);
    return may;
}

void Tfrm_Custom::closeEvent(QCloseEvent *e)
{
    // Ignoring the event keeps the form and, with WA_DeleteOnClose, also prevents its deletion.
    if (!askedMayClose()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void Tfrm_Custom::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Activation of the form's window also counts as coming forward. isInFront still decides
    // whether BroughtForward runs.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        cameForward();
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        guarded(
            "Tfrm_Custom activation",
            [] {
                // Only the handle the shell has recorded is used. There is no bus-lookup fallback
                // here, unlike FindMainFrame.
                if (const WindowHandle main = sy::GetMainFrameHandle())
                    MessageBus::instance().sendMessage(main, platform::kWmNcActivate, 1, 0);
            },
            NoticeKind::Logged);
    }
}

void Tfrm_Custom::keyPressEvent(QKeyEvent *e)
{
    // Other keys go to QWidget, which ignores them so they travel on to the parent.
    if (!helpKey(e))
        QWidget::keyPressEvent(e);
}

bool Tfrm_Custom::eventFilter(QObject *watched, QEvent *e)
{
    // The tool bar's buttons are 85 by 30, whatever their caption (not its extension button).
    if (watched == ModuleToolbar && e->type() == QEvent::ChildPolished) {
        // ChildPolished arrives for each child as it is polished, so buttons that later addAction
        // calls create are sized too.
        auto *button = qobject_cast<QToolButton *>(static_cast<QChildEvent *>(e)->child());
        // Qt's extension button, identified by this object name, keeps its own size.
        if (button && button->objectName() != QLatin1String("qt_toolbar_ext_button"))
            button->setFixedSize(85, 30);
    }
    if (isHookedFocusIn(watched, e))
        guarded(
            "Tfrm_Custom input method", [&] { applyInputMethod(static_cast<QWidget *>(watched)); },
            NoticeKind::Logged);
    // Events are never consumed here.
    return QWidget::eventFilter(watched, e);
}

// ---- Tfrm_CustomDlg --------------------------------------------------------------------

Tfrm_CustomDlg::Tfrm_CustomDlg(QWidget *parent, const char *busClass)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_CustomDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Children below are placed absolutely from this size. The close button lands at x = 491 − 67
    // − 12 = 412 and y = 312 − 30 = 282.
    setFixedSize(491, 312);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setGeometry(0, 0, width(), 37);
    setBackground(pnlTop, 8375432);
    lbBusinessName = new QLabel(QStringLiteral("模块名称"), pnlTop);
    lbBusinessName->setObjectName(QStringLiteral("lbBusinessName"));
    QFont title(QStringLiteral("黑体"));
    title.setPixelSize(16);
    lbBusinessName->setFont(title);
    lbBusinessName->setGeometry(12, 0, width() - 24, 37);
    QPalette pal = lbBusinessName->palette();
    // The title text takes the dialog palette's Base colour.
    pal.setColor(QPalette::WindowText, palette().color(QPalette::Base));
    lbBusinessName->setPalette(pal);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, height() - 40, width() - 16, 2);
    sBtnClose = new veltra::TModalSpeedButton(this);
    sBtnClose->setObjectName(QStringLiteral("sBtnClose"));
    sBtnClose->SetCaption(QStringLiteral("关闭"));
    sBtnClose->setGeometry(width() - 67 - 12, height() - 30, 67, 22);

    // Same context capture and bus registration as a page, but no parent forms are recorded.
    capture();
    m_handle = registerForm(this, busClass,
                            [this](const platform::WindowMessage &m) { return receive(m); });
    Tfrm_CustomDlg::ApplySkin();
    HookInputMethod();
}

void Tfrm_CustomDlg::setVisible(bool visible)
{
    // Centred on the desktop when first shown, at the size the dialog has then (a dialog sizes
    // itself after this base is made); a dialog its maker placed stays where it was put.
    if (visible && !m_placed && !testAttribute(Qt::WA_Moved)) {
        // The dialog's own screen is preferred, then the primary screen. With neither, the dialog
        // is not moved.
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
            centreWindow(this, screen->availableGeometry());
    }
    // Latches on the first show, so later shows leave a dialog where it was moved.
    m_placed = m_placed || visible;
    // Read before hiding, since after QDialog::setVisible(false) the dialog is neither visible nor
    // active.
    const bool handsBack = !visible && isVisible() && isActiveWindow();
    QDialog::setVisible(visible);
    // Closed, it gives the activation back to the window it was opened over, whose focus
    // widget then takes the keys again: without a window manager no one else would.
    if (handsBack && parentWidget())
        parentWidget()->window()->activateWindow();
}

Tfrm_CustomDlg::~Tfrm_CustomDlg()
{
    // Unlike a page, a dialog sends no closed notice.
    MessageBus::instance().unregisterReceiver(m_handle);
}

std::int64_t Tfrm_CustomDlg::receive(const platform::WindowMessage &m)
{
    // FM_CLOSEFORM and every other id are ignored. The dialog answers 0 and stays open.
    if (m.id == keystone::FM_SKINCHANGE) {
        ApplySkin();
        HookInputMethod();
    }
    return 0;
}

void Tfrm_CustomDlg::ApplySkin()
{
    applyFormSkin(this);
    setBackground(pnlTop, sy::gclTopBarColor());
    sy::SetSkinSchemeCtrls(this);
}

void Tfrm_CustomDlg::HookInputMethod()
{
    hookEdits(this, this);
}

void Tfrm_CustomDlg::SetCaptions(const QString &caption, const QString &businessName)
{
    setWindowTitle(caption);
    lbBusinessName->setText(businessName);
}

void Tfrm_CustomDlg::keyPressEvent(QKeyEvent *e)
{
    if (!helpKey(e))
        QDialog::keyPressEvent(e);
}

bool Tfrm_CustomDlg::eventFilter(QObject *watched, QEvent *e)
{
    if (isHookedFocusIn(watched, e))
        guarded(
            "Tfrm_CustomDlg input method",
            [&] { applyInputMethod(static_cast<QWidget *>(watched)); }, NoticeKind::Logged);
    return QDialog::eventFilter(watched, e);
}

} // namespace qelv::hostedforms
