// Tfrm_MainFrame: the receiving end of the window-message protocol. Text messages register,
// activate, close and remove tabs, set status panels, change the function tree's visibility and
// switch the company; plain ones run the window's commands. Once the close is confirmed every
// message is dropped.

#include "container.h"
#include "formtabs.h"
#include "functree.h"
#include "mainframe.h"
#include "subappview.h"
#include "switcher.h"

#include "qelv/core/gbk.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"

#include <QLabel>

#include <charconv>

namespace qelv::shell {

void Tfrm_MainFrame::command(const std::string &name)
{
    // Names are trimmed first; AppLogout and AppChangeCompany go to the m_onSwitch hook when one
    // is set, else to SwitchOperatorOrCompany, with true meaning logout. Other names do nothing.
    std::string cmd = text::trim(name);
    if (cmd == "AppExit") {
        close();
    } else if (cmd == "AppLogout" || cmd == "AppChangeCompany") {
        bool op = cmd == "AppLogout";
        if (m_onSwitch)
            m_onSwitch(op);
        else
            SwitchOperatorOrCompany(this, op, "");
    }
}

std::int64_t Tfrm_MainFrame::dispatch(const platform::WindowMessage &msg)
{
    using namespace keystone;
    // Once the close is confirmed every message returns 0 without effect.
    if (m_closed)
        return 0;
    if (msg.id == platform::kWmCopyData && msg.copyData) {
        const std::uint64_t code = msg.copyData->code;
        const std::string text = msg.copyData->text();
        // Text messages with empty text are dropped, except the two codes that need no text.
        if (text.empty() && code != FM_NEWBULLETIN && code != FM_CLOSEOTHERTABS)
            return 0;
        switch (code) {
        case FM_ADDFORMTAB: m_tabs->registerTab(text); break;
        // Only tab activation reports a result: 1 when activateTab succeeded, else 0.
        case FM_ACTIVATETAB: return m_tabs->activateTab(text) ? 1 : 0;
        case FM_FORMCLOSED: m_tabs->removeTab(text); break;
        case FM_CLOSETAB: m_tabs->closeTab(text); break;
        case FM_CLOSEOTHERTABS: m_tabs->closeOtherTabs(text); break;
        case FM_STATUSTEXT: {
            // Format is n|text. "3|Ready" sets panel index 2 to Ready; "3" alone clears panel 3;
            // "7|x", "|x" and "2a|x" change nothing, because the number must fill the trimmed head
            // and lie in 1 to 5.
            auto bar = text.find('|');
            std::string head = text::trim(text.substr(0, bar));
            int n = 0;
            auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
            bool ok = !head.empty() && ec == std::errc() && end == head.data() + head.size();
            if (ok && n >= 1 && n <= 5)
                m_status[n - 1]->setText(bar == std::string::npos
                                             ? QString()
                                             : QString::fromStdString(text.substr(bar + 1)));
            break;
        }
        case FM_MENUVISIBLE: {
            std::string t = text::trim(text);
            // Group states are refreshed for any non-empty text, even when there is no tree menu
            // to update.
            if (!t.empty()) {
                if (TAppContainer *c = container();
                    c && c->currentView() && c->currentView()->treeMenu())
                    c->currentView()->treeMenu()->visibilityUpdate(t);
                refreshGroupStates();
            }
            break;
        }
        case FM_NEWBULLETIN: newBulletins(); break;
        case FM_SWITCHCOMPANY: SwitchCompanyByMessage(this, text); break;
        default: break;
        }
        return 0;
    }
    switch (msg.id) {
    case FM_CLOSEFRAME: close(); break;
    // Shows bar and pane with the page named in the global help setting.
    case FM_SHOWHELPPAGE: applyHelpState(true, keystone::globalParam().gsHelpHtml); break;
    case FM_TOGGLEHELP:
        // Only hides: with the pane closed the message is ignored.
        if (helpPaneVisible())
            toggleHelp();
        break;
    case FM_RUNHELP: runHelp(); break;
    case FM_SKINCHANGE: {
        // Restyles the frame and the bulletin window, then forwards the change to each tab's form
        // that has a non-zero handle.
        ApplySkin();
        if (m_bulletin)
            m_bulletin->ApplySkin();
        for (int i = 0; i < m_tabs->count(); ++i) {
            if (QWidget *form = m_tabs->formAt(i)) {
                std::int64_t h = form->property(kFormHandleProperty).toLongLong();
                if (h != 0)
                    platform::MessageBus::instance().sendMessage(h, FM_SKINCHANGE);
            }
        }
        break;
    }
    case FM_APPEXIT: command("AppExit"); break;
    case FM_APPLOGOUT: command("AppLogout"); break;
    case FM_APPCHANGECOMPANY: command("AppChangeCompany"); break;
    case FM_ACTIVATEINSTANCE: activateInstance(); break;
    default: break;
    }
    return 0;
}

void Tfrm_MainFrame::activateInstance()
{
    // A minimized window returns to normal before it is raised and activated; activated is emitted
    // last.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    emit activated();
}

} // namespace qelv::shell
