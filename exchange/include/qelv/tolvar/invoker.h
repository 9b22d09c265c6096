#pragma once

// Late-bound wrapper of one transport component object, created by its ProgID through the
// component layer; calls go by method name.

#include "qelv/core/variant.h"
#include "qelv/tolvar/global.h"

#include <memory>
#include <string>

namespace qelv::tolvar {

class TOLVAR_EXPORT THttpClientInvoker
{
public:
    THttpClientInvoker(std::string configXml, std::string moduleFile, std::string progId,
                       bool initialise);
    ~THttpClientInvoker();

    bool ready() const { return m_ready; }
    // 0, 1004004 (transport not registered), 1004005 (transport object not created) or Init's
    // code.
    int errorId() const { return m_errorId; }

    // One exchange. False when the call itself failed (the component threw or refused it);
    // response and code are then as the caller set them. The request, tens of megabytes for a
    // declaration, goes to the component as it is given: moved in, it is not copied.
    bool PostData(std::string request, qelv::Variant &response, int &code);
    bool TestConnected(const std::string &url);
    void download(const std::string &url, qelv::Variant &content);
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_ready = false;
    int m_errorId = 0;
    std::string m_configXml;
    std::string m_moduleFile;
    std::string m_progId;
    bool m_initialise = true;
};

} // namespace qelv::tolvar
