/*
 * Wraps an HTTP transport object that the platform creates by prog id. The constructor registers
 * the module file, creates the object and, when initialise is set, calls its Init with the
 * configuration XML; m_ready and m_errorId record how far that got. PostData, TestConnected and
 * download report failure or do nothing while the invoker is not ready, but cancel needs only a
 * created object. The destructor undoes construction in reverse: FreeObject is called only if Init
 * was asked for, then the object is released, then the module is unregistered.
 */
#include "qelv/tolvar/invoker.h"

#include "msgids.h"

#include "qelv/platform/components.h"

namespace qelv::tolvar {

struct THttpClientInvoker::Impl
{
    std::unique_ptr<platform::Component> object;
};

THttpClientInvoker::THttpClientInvoker(std::string configXml, std::string moduleFile,
                                       std::string progId, bool initialise)
    : d(std::make_unique<Impl>())
    , m_configXml(std::move(configXml))
    , m_moduleFile(std::move(moduleFile))
    , m_progId(std::move(progId))
    , m_initialise(initialise)
{
    m_ready = platform::RegisterOleModule(m_moduleFile, platform::rotRegister);
    if (!m_ready) {
        m_errorId = msgid::kTransportNotRegistered;
        return;
    }
    d->object = platform::createObject(m_progId);
    if (!d->object) {
        m_errorId = msgid::kTransportNotCreated;
        m_ready = false;
        return;
    }
    if (!m_initialise) {
        m_errorId = 0;
        return;
    }
    // The second argument is an out slot: Init writes its error id there, and that id is read back
    // below.
    platform::Args args{Variant(m_configXml), Variant(0)};
    if (!d->object->invoke("Init", args)) {
        m_errorId = msgid::kTransportNotCreated;
        m_ready = false;
        return;
    }
    // A nonzero id from Init keeps the object but leaves the invoker not ready.
    m_errorId = static_cast<int>(args[1].toInt());
    m_ready = m_errorId == 0;
}

THttpClientInvoker::~THttpClientInvoker()
{
    if (m_initialise && d->object) {
        platform::Args none;
        d->object->invoke("FreeObject", none);
    }
    d->object.reset();
    platform::RegisterOleModule(m_moduleFile, platform::rotUnRegister);
}

bool THttpClientInvoker::PostData(std::string request, Variant &response, int &code)
{
    if (!m_ready)
        return false;
    platform::Args args;
    args.reserve(3);
    args.emplace_back(std::move(request));
    // Arguments go by position. Slots 1 and 2 carry response and code in, and they are copied back
    // only when the call succeeds, so a failed call leaves both unchanged.
    args.push_back(response);
    args.emplace_back(code);
    if (!d->object->invoke("PostData", args))
        return false;
    response = args[1];
    code = static_cast<int>(args[2].toInt());
    return true;
}

bool THttpClientInvoker::TestConnected(const std::string &url)
{
    if (!m_ready)
        return false;
    platform::Args args{Variant(url)};
    Variant result;
    if (!d->object->invoke("TestConnected", args, &result))
        return false;
    return result.toBool();
}

void THttpClientInvoker::download(const std::string &url, Variant &content)
{
    if (!m_ready)
        return;
    platform::Args args{Variant(url), content};
    if (d->object->invoke("Get", args))
        content = args[1];
}

void THttpClientInvoker::cancel()
{
    if (!d->object)
        return;
    platform::Args none;
    d->object->invoke("Cancel", none);
}

} // namespace qelv::tolvar
