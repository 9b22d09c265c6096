#pragma once

// The business-form tabs: the shared list gsFormTabsList kept index-aligned with the pages of
// the tab strip (entry 0 and page 0 = the current sub-application's view), registered, activated,
// closed and removed by the window messages.

#include "shellglobal.h"
#include "subappinfo.h"

#include "qelv/keystone/framemessages.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace qelv::veltra {
class TVeltraPageControl;
}

namespace qelv::shell {

// A hosted form carries its receiver handle on the message bus in this property; the handle in
// a registration text names it, and FM_CLOSEFORM goes to it.
inline constexpr const char *kFormHandleProperty = keystone::kFormHandleProperty;

class DESKSHELL_EXPORT FormTabs : public QObject
{
    Q_OBJECT
public:
    FormTabs(veltra::TVeltraPageControl *strip, QWidget *clientPanel, QObject *parent = nullptr);
    ~FormTabs() override;

    // FM_ADDFORMTAB: "parent|code|caption|handle[|help]". True when a tab was made.
    bool registerTab(const std::string &text);
    // FM_ACTIVATETAB: the latest tab of the code whose page is open (not closed and waiting to
    // be freed) becomes active. True when one did.
    bool activateTab(const std::string &code);
    // Sends FM_CLOSEFORM to the form of the latest tab of that code.
    void closeCode(const std::string &code);
    // FM_CLOSETAB, FM_CLOSEOTHERTABS.
    void closeTab(const std::string &text);
    void closeOtherTabs(const std::string &text);
    // FM_FORMCLOSED.
    void removeTab(const std::string &code);
    // The pop-up commands and the close button.
    void closeActive();
    void closeAll();
    void closeAllOthers();
    // Asks the pages from the last down to page 1 about unsaved edits, and closes them all only
    // when none was kept: the first kept stops the questions and every page stays open. False
    // when one was kept.
    bool closeAllUnlessKept();
    // Closes every page from the last down to page 1 without asking: the forms save nothing.
    // The names (nameAt) of the pages that went, in the order closed.
    std::vector<std::string> closeAllWithoutAsking();
    // Every entry and page but page 0 go; one entry for the view.
    void ResetTabsToView(QWidget *view);
    // The change handling after an activation, registration or removal.
    void changed();

    int count() const;
    int activeIndex() const;
    std::string codeAt(int index) const;
    // A page as the log names it: "[caption]（code）".
    std::string nameAt(int index) const;
    QWidget *formAt(int index) const;

    // Applying a tab's help state (flag, page) and the close-button state; set by the main window.
    std::function<void(bool hasHelp, const std::string &page)> onHelpState;
    std::function<void(bool canClose, bool canCloseAll)> onCloseState;
    // Run after a registration (the maximized bulletin window hides).
    std::function<void()> onRegistered;

private:
    void removeAt(int index);
    void removeTabOf(const std::string &code);
    int findLast(const std::string &code) const;
    void ensureViewEntry();
    void closePage(int index, bool withoutAsking = false);
    // The page's form asked whether it may close (FM_CLOSEFORM with kAskBeforeClosing); a form
    // off the bus is not asked.
    bool mayClosePage(int index);
    void watch(QWidget *form);
    int pages() const;
    void setActive(int index);
    void removePage(int index);

    veltra::TVeltraPageControl *m_strip;
    QPointer<QWidget> m_client;
    QPointer<QWidget> m_view;                 // the sub-application's view: page 0
    std::vector<QPointer<QWidget>> m_forms; // parallel to gsFormTabsList
    std::string m_removing;                 // removal guard
    QPointer<QWidget> m_closing;            // the form FM_CLOSEFORM was sent to last
    bool m_inChange = false;
};

} // namespace qelv::shell
