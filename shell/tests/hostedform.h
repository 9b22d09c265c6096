#pragma once

// A business form as the modules' form base makes it: a receiver on the message bus whose handle
// it carries, registered as a tab with FM_ADDFORMTAB, closing itself on FM_CLOSEFORM and
// reporting its end with FM_FORMCLOSED from its destructor. One that refuses is kept open when
// asked (the operator kept its unsaved rows) and closes when told to close without asking; one
// that stays does not close at all (its close question failed). Only asked whether it may close,
// it answers without closing.

#include "formtabs.h"

#include "qelv/keystone/framemessages.h"
#include "qelv/platform/messagebus.h"

#include <QWidget>

#include <string>
#include <vector>

namespace shelltest {

class HostedForm : public QWidget
{
public:
    HostedForm(QWidget *parent, std::string code, bool refuseClose = false)
        : QWidget(parent)
        , code(std::move(code))
        , refuse(refuseClose)
    {
        setProperty("qelvForm", true);
        auto &bus = qelv::platform::MessageBus::instance();
        handle = bus.registerReceiver("TestForm",
                                      [this](qelv::platform::WindowHandle,
                                             const qelv::platform::WindowMessage &m) -> std::int64_t {
                                          if (m.id == qelv::keystone::FM_CLOSEFORM &&
                                              m.wParam == qelv::keystone::kAskBeforeClosing) {
                                              ++asked;
                                              return stays || refuse ? 0 : 1;
                                          }
                                          if (m.id == qelv::keystone::FM_CLOSEFORM) {
                                              const bool unasked =
                                                  m.wParam == qelv::keystone::kCloseWithoutAsking;
                                              if (!stays && (!refuse || unasked))
                                                  delete this;
                                              return 0;
                                          }
                                          received.push_back(m.id);
                                          return 0;
                                      });
        setProperty(qelv::shell::kFormHandleProperty, qlonglong(handle));
    }
    ~HostedForm() override
    {
        auto &bus = qelv::platform::MessageBus::instance();
        bus.unregisterReceiver(handle);
        bus.sendCopyData(bus.findWindow("Tfrm_MainFrame"),
                         qelv::platform::CopyData::fromText(qelv::keystone::FM_FORMCLOSED, code));
    }
    // FM_ADDFORMTAB with "parent|code|caption|handle[|help]".
    void registerTab(const std::string &parent = "!00!", const std::string &help = {})
    {
        auto &bus = qelv::platform::MessageBus::instance();
        std::string text = parent + "|" + code + "|" + code + "窗口|" + std::to_string(handle);
        if (!help.empty())
            text += "|" + help;
        bus.sendCopyData(bus.findWindow("Tfrm_MainFrame"),
                         qelv::platform::CopyData::fromText(qelv::keystone::FM_ADDFORMTAB, text));
    }

    std::string code;
    bool refuse;
    bool stays = false;
    int asked = 0; // times asked whether it may close
    qelv::platform::WindowHandle handle = 0;
    std::vector<std::uint32_t> received;
};

} // namespace shelltest
