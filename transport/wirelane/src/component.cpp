// The component face: class HttpImpl, ProgID "Wirelane.HttpImpl".

#include "httptransport.h"

#include "qelv/wirelane/wirelane.h"
#include <qelv/core/notifier.h>
#include <qelv/platform/components.h>

#include <memory>
#include <stdexcept>

namespace qelv::wirelane {

namespace {

// Dispatch object for HttpImpl. Each method reads its inputs from Args and writes out-parameters
// back into the same slots. Every method except Init and Cancel reaches the transport through
// transport(), which throws until Init has run.
class HttpImpl : public platform::DispatchObject
{
public:
    HttpImpl()
    {
        // Init(sHttpConfigInfo, out lResultCode)
        addMethod("Init", 2, [this](platform::Args &a) {
            // Init replaces any earlier transport, and the constructor parses the configuration
            // text. The result code goes back through slot 1.
            m_transport = std::make_unique<HttpTransport>(a[0].toString());
            a[1] = m_transport->resultCode();
            return Variant();
        });
        // PostData(sRequestInfo, out sResponseInfo, out lResultCode)
        addMethod("PostData", 3, [this](platform::Args &a) {
            // Cleared first, so a throw from transport() or postData leaves the out-parameter
            // empty rather than holding an earlier answer.
            a[1] = Variant();
            HttpTransport &t = transport();
            // The envelope can be large: read it in place when it is text.
            std::string converted;
            // get<std::string> gives a pointer only when the argument already holds text;
            // otherwise the converted copy lives in converted for the rest of the call.
            const std::string *request = a[0].get<std::string>();
            if (!request)
                request = &(converted = a[0].toString());
            std::string answer;
            const int code = t.postData(*request, answer);
            // On failure only the code goes back; slot 1 stays empty.
            if (code == Success)
                a[1] = std::move(answer);
            a[2] = code;
            return Variant();
        });
        addMethod("Cancel", 0, [](platform::Args &) {
            qelv::notify(NoticeKind::Information, "Cancel");
            return Variant();
        });
        // Dropping the transport runs its destructor, which removes the exchange's files; later
        // calls need Init again.
        addMethod("FreeObject", 0, [this](platform::Args &) {
            m_transport.reset();
            return Variant();
        });
        // Get(sURL, out sContent)
        addMethod("Get", 2, [this](platform::Args &a) {
            // Emptied before the download, so a thrown error leaves no earlier content in the
            // out-parameter.
            a[1] = Bytes{};
            a[1] = Bytes{transport().get(a[0].toString())};
            return Variant();
        });
        // TestConnected(sURL) -> bRsult
        addMethod("TestConnected", 1, [this](platform::Args &a) {
            return Variant(transport().testConnected(a[0].toString()));
        });
    }

private:
    HttpTransport &transport()
    {
        if (!m_transport)
            throw std::runtime_error("the transport object does not exist: call Init first");
        return *m_transport;
    }

    std::unique_ptr<HttpTransport> m_transport;
};

const platform::ComponentClass kClasses[] = {
    {kProgId, "HttpImpl Object",
     [] { return static_cast<platform::ComponentObject *>(new HttpImpl); }},
};

} // namespace

} // namespace qelv::wirelane

QELV_COMPONENT_SERVER(qelv::wirelane::kClasses)
