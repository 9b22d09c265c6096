#pragma once

// Hosting a module's forms in the shell and the notices they send its main window.
//
// The main window is the module services' GetMainFrameHandle, else the receiver of class
// "Tfrm_MainFrame" on the message bus; when there is neither, notices are dropped silently.
// Everything here runs on the GUI thread; sends are synchronous.

#include "qelv/core/datavo.h"
#include "qelv/hostedforms/global.h"
#include "qelv/keystone/subappinfo.h"
#include "qelv/platform/messagebus.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

class QAbstractItemView;
class QCloseEvent;
class QFrame;
class QHeaderView;
class QKeyEvent;
class QLabel;
class QToolBar;
class QVBoxLayout;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::hostedforms {

using platform::WindowHandle;

// Sizes each shown column of a list to show its heading and the figures of the rows in sight
// whole, and at least least[c] where least has a width for it (0: no least width).
QELV_HOSTEDFORMS_EXPORT void FitColumns(QAbstractItemView *view, QHeaderView *header,
                                        std::span<const int> least = {});
// Runs refit whenever the view's font changes: the skin's font, or the one the view takes where
// its page is docked.
QELV_HOSTEDFORMS_EXPORT void RefitOnFontChange(QAbstractItemView *view,
                                               std::function<void()> refit);
// A cell whose text its column's width cuts shows the whole text as its tooltip (a cell with a
// tooltip of its own keeps that).
QELV_HOSTEDFORMS_EXPORT void TipCutTexts(QAbstractItemView *view);

// The shell's main window; 0 when there is none.
QELV_HOSTEDFORMS_EXPORT WindowHandle FindMainFrame();

// Sends a plain message (both parameters 0) to the main window; its answer, 0 without a window.
QELV_HOSTEDFORMS_EXPORT std::int64_t SendFrameMessage(std::uint32_t msg);
// Sends text as a copy-data message with that code; the sender parameter is the application
// handle.
QELV_HOSTEDFORMS_EXPORT void SendFrameCopyData(std::uint32_t code, const std::string &text);

// Shows form docked into parent (filling it, borderless) or, with no parent, as a window of its
// own centred on the main window and staying on top. A caption, when given, becomes the form's.
// Docked, and only when params (a parameter string) carries a ModalFormMsg value
// ("parent marker|function code|caption"), the form is registered as a tab with FM_ADDFORMTAB:
// that value, "|", the form's handle, "|", and "1" with help or "0" without. With help the help
// page (helpPage, or the function code followed by ".htm") is handed to SetgsHelpHtml first.
// Failures are caught and dropped; the caller is not told.
QELV_HOSTEDFORMS_EXPORT void ShowHostedForm(QWidget *parent, QWidget *form,
                                            const std::string &params, bool helpFlag,
                                            const std::string &helpPage,
                                            const std::string &caption);

// The form's handle on the message bus (0 for a widget that is not a hosted form).
QELV_HOSTEDFORMS_EXPORT WindowHandle formHandle(const QWidget *form);

// Input-method modes of an edit, kept in its property "ImeMode" (an int).
enum TImeMode {
    imDisable,
    imClose,
    imOpen,
    imDontCare,
    imSAlpha,
    imAlpha,
    imHira,
    imSKata,
    imKata,
    imChinese,
    imSHanguel,
    imHanguel
};
inline constexpr const char *kImeModeProperty = "ImeMode";
inline constexpr const char *kImeNameProperty = "ImeName";
// An edit whose form handles its focus itself carries this property (true); the input-method
// hook leaves it alone.
inline constexpr const char *kOwnEnterHandlerProperty = "qelvOnEnter";

// The shell's context, taken from the module services when a form is created. Nothing here is
// owned by the form.
struct QELV_HOSTEDFORMS_EXPORT FormContext
{
    std::string FuncCode; // what the closing notice reports
    WindowHandle AppHandle = 0;
    WindowHandle MainFrameHandle = 0;
    std::string AppPath;
    std::string SubAppPath;
    std::string SubAppCode;
    std::string CurFuncCode;
    keystone::TSubAppInfo *SubAppInfo = nullptr;
    TDataVO *SubAppVo = nullptr;
    TDataVO *UserInfoVO = nullptr;
    TDataVO *CompanyInfoVO = nullptr;

    void capture();
};

// While one lives, no one can be asked about a page that closes (an exchange runs, the database
// is being replaced): pages close without asking and save nothing. GUI thread only.
class QELV_HOSTEDFORMS_EXPORT UnattendedCloses
{
public:
    UnattendedCloses();
    ~UnattendedCloses();
    UnattendedCloses(const UnattendedCloses &) = delete;
    UnattendedCloses &operator=(const UnattendedCloses &) = delete;
};
QELV_HOSTEDFORMS_EXPORT bool ClosesUnattended();

// Base of the modules' docked pages. On the bus it closes itself on FM_CLOSEFORM (with
// kCloseWithoutAsking as under UnattendedCloses; with kAskBeforeClosing it only answers
// CloseQuery, 1 or 0) and applies the skin again on FM_SKINCHANGE;
// F1 anywhere in it sends FM_RUNHELP once (a page docked inside another answers F1 pressed in
// its own controls); activation sends WM_NCACTIVATE to the main window; its destruction sends
// FM_FORMCLOSED with FuncCode. Closing frees it, unless CloseQuery keeps it open: every way of
// closing it (its own button, its tab, the shell's close notices, quitting) asks CloseQuery
// first, and one that throws keeps it open (the failure is logged).
class QELV_HOSTEDFORMS_EXPORT Tfrm_Custom
    : public QWidget
    , public FormContext
{
    Q_OBJECT
public:
    // busClass: the class name the form's receiver registers under.
    explicit Tfrm_Custom(QWidget *parent = nullptr, const char *busClass = "Tfrm_Custom");
    ~Tfrm_Custom() override;

    QPointer<QWidget> CurParentForm;
    QPointer<QWidget> MainFrameParentForm;

    WindowHandle handle() const { return m_handle; }

    // Font and colours from the skin values, then the skin routine over the form's controls. A
    // derived form overrides it (calling this first) and calls ApplySkin() and
    // HookInputMethod() at the end of its own constructor, once its controls exist.
    virtual void ApplySkin();
    // Gives every XP-look edit without an enter handler of its own the form's input-method
    // handling on focus.
    void HookInputMethod();
    // Whether the form may close now; false keeps it open. The base answers true.
    virtual bool CloseQuery();
    // The form came to the front of its parent: its tab was activated, or its window became
    // active again (a dialog over it closed). Runs from the event loop, once per arrival.
    virtual void BroughtForward();
    // No visible sibling lies over the form in its parent.
    bool isInFront() const;

    QFrame *Shape1;
    QToolBar *ModuleToolbar;
    // Where a derived form puts its controls (below the tool bar).
    QVBoxLayout *contentLayout() const { return m_content; }

protected:
    bool event(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    std::int64_t receive(const platform::WindowMessage &m);
    // CloseQuery's answer; false when it fails.
    bool askedMayClose();
    void cameForward();

    WindowHandle m_handle = 0;
    QVBoxLayout *m_content;
    bool m_forwardPending = false;
};

// Base of the modules' dialogs: the same context (without the parent forms), the skin, the
// input-method hook and F1; FM_CLOSEFORM has no effect on it and it sends no tab notices.
// Closing frees it.
class QELV_HOSTEDFORMS_EXPORT Tfrm_CustomDlg
    : public QDialog
    , public FormContext
{
    Q_OBJECT
public:
    explicit Tfrm_CustomDlg(QWidget *parent = nullptr, const char *busClass = "Tfrm_CustomDlg");
    ~Tfrm_CustomDlg() override;

    WindowHandle handle() const { return m_handle; }

    virtual void ApplySkin();
    void HookInputMethod();
    // The window caption and the title panel's text.
    void SetCaptions(const QString &caption, const QString &businessName);
    // Shown the first time, the dialog is centred on the desktop at the size it has then,
    // unless it was moved before. Closed while active, it activates its parent's window.
    void setVisible(bool visible) override;

    QFrame *pnlTop;
    QLabel *lbBusinessName;
    QFrame *Bevel1;
    veltra::TModalSpeedButton *sBtnClose;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    std::int64_t receive(const platform::WindowMessage &m);

    WindowHandle m_handle = 0;
    bool m_placed = false;
};

} // namespace qelv::hostedforms
