/*
 * TComBuisin carries one data exchange. The constructor takes the enterprise id as sender, builds
 * the transport's CONFIG XML, and loads the HTTP invoker from the transport module beside this
 * library. Only when both succeed does it create the query and the private Temp folder. run()
 * hands the object to the ops entry registered for its code; that entry drives
 * prepareDeclarations, postRequest and the table updates. wirelane makes one exchange per call,
 * and the extern "C" functions wrap it, passing text as malloc'd strings.
 */
#include "qelv/tolvar/combuisin.h"

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/core/gbk.h"
#include "qelv/core/paths.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/host.h"
#include "qelv/tolvar/invoker.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qelv::tolvar {

namespace {

constexpr const char *kProgId = "Wirelane.HttpImpl";

// The transport component's file: beside this library, never from the data folder, so no
// exchange loads code from a folder that users write to.
std::string transportModuleFile()
{
    const std::string folder = platform::libraryFolder(
        reinterpret_cast<const void *>(&transportModuleFile));
    // If the library folder cannot be found, the bare file name is passed on and the loader
    // resolves it.
    return folder.empty() ? std::string("Wirelane.dll") : path::join(folder, "Wirelane.dll");
}

} // namespace

TComBuisin::TComBuisin(int code, std::string wysbh)
    : m_code(code)
    , m_wysbh(std::move(wysbh))
{
    m_sender = dep::enterpriseId();
    // When BuildCOMCfgXML fails it has already set m_errorId, and no invoker or query is created;
    // callers must check errorId() before run(), as wirelane does.
    if (!BuildCOMCfgXML())
        return;
    m_invoker = std::make_unique<THttpClientInvoker>(m_configXml, transportModuleFile(), kProgId,
                                                     true);
    m_errorId = m_invoker->errorId();
    if (m_errorId == 0)
        prepareWork();
}

// BuildOnly skips the configuration and transport entirely, so postRequest and TestConnected on
// such an object always fail.
TComBuisin::TComBuisin(int code, std::string wysbh, BuildOnly)
    : m_code(code)
    , m_wysbh(std::move(wysbh))
{
    m_sender = dep::enterpriseId();
    prepareWork();
}

void TComBuisin::prepareWork()
{
    m_query = std::make_unique<tabula::Query>();
    m_tempDir = path::withSlash(curSubAppPath()) + "Temp/";
    std::error_code ec;
    fs::create_directories(m_tempDir, ec);
    // Request files carry personal data: the folder is the owner's alone.
    fs::permissions(m_tempDir, fs::perms::owner_all, fs::perm_options::replace, ec);
}

TComBuisin::~TComBuisin()
{
    // Work files are removed first; the query is closed before the invoker is released.
    removeWorkFiles();
    if (m_query)
        m_query->close();
    m_query.reset();
    m_invoker.reset();
}

void TComBuisin::removeWorkFiles()
{
    std::error_code ec;
    for (const auto &f : m_workFiles)
        fs::remove(f, ec);
    m_workFiles.clear();
}

bool TComBuisin::run(std::string &msg)
{
    const ops::Entry entry = ops::find(m_code);
    // An unregistered code returns false and leaves msg untouched.
    return entry ? entry(*this, msg) : false;
}

bool TComBuisin::prepareDeclarations(std::string &msg)
{
    // Without a callback this is a success. m_wysbh takes the callback's value only when it
    // succeeds, so an edit made before a failure is discarded.
    if (!m_prepare)
        return true;
    std::string wysbh = m_wysbh;
    if (!m_prepare(wysbh, msg))
        return false;
    m_wysbh = std::move(wysbh);
    return true;
}

bool TComBuisin::TestConnected(const std::string &url)
{
    if (m_errorId != 0 || !m_invoker)
        return false;
    return m_invoker->TestConnected(url);
}

void TComBuisin::cancel()
{
    if (m_invoker)
        m_invoker->cancel();
}

bool TComBuisin::Update_GXBZ(std::string &msg)
{
    static const std::pair<const char *, const char *> kTables[] = {
        {"UPDATE nsrjcxxb SET gxbz = ? WHERE kjywrbm = ? AND wysbh = ? ",
         "修改纳税人基础信息表更新标志失败！"},
        {"UPDATE wjryjcxxb SET gxbz = ? WHERE kjywrbm = ? AND wysbh = ? ",
         "修改外籍人员基础信息表更新标志失败！"},
        {"UPDATE gdtzzxxb SET gxbz = ? WHERE kjywrbm = ? AND wysbh = ? ",
         "修改股东投资者信息表更新标志失败！"},
    };
    // The three tables are reset in order, with gxbz set to 0 for the enterprise and m_wysbh. The
    // first failure appends its own text to msg and stops.
    for (const auto &[sql, failure] : kTables) {
        tabula::Query q;
        if (!tabula::ExecADOQuery(sql, q, false, {0, dep::enterpriseId(), m_wysbh})) {
            msg += failure;
            return false;
        }
    }
    return true;
}

std::string TComBuisin::ResponseStr(const Variant &response)
{
    if (response.isNullOrEmpty())
        return {};
    return response.toString();
}

std::string TComBuisin::EndMsg(const std::string &msg)
{
    return msg + "\r\n" + std::string(66, '*');
}

std::string TComBuisin::WaitMsg(const std::string &prefix, int &counter)
{
    ++counter;
    // The number of '>' is the tens digit of the counter: calls 1–9 give none, 10–19 give one, 99
    // gives nine, and 100 starts again at none.
    return prefix + std::string(static_cast<std::size_t>((counter / 10) % 10), '>');
}

bool TComBuisin::postRequest(int &code)
{
    code = 0;
    Variant response;
    // The envelope is sent once: it goes to the transport without a copy.
    if (!m_invoker || !m_invoker->ready() ||
        !m_invoker->PostData(std::move(m_requestText), response, code)) {
        // A transport call that threw or was refused counts as "any other error while posting".
        code = msgid::kTransportCallFailed;
        return false;
    }
    // A transport-level error code returns false and leaves m_responseText as it was.
    if (code != 0)
        return false;
    m_responseText = ResponseStr(response);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool wirelane(int code, std::string &msg, const std::string &param,
              const DeclarationPrepare &prepare)
{
    try {
        dep::setProgressPos(0);
        dep::setProgressMsg({});
        // Progress is cleared before the check, so even this early failure resets the host's
        // progress display.
        if (text::trim(dep::enterpriseId()).empty()) {
            msg = dep::errText(msgid::kNoEnterprise);
            return false;
        }
        // param becomes the exchange's wysbh; the declaration callback is set only after
        // construction succeeded.
        TComBuisin exchange(code, param);
        if (exchange.errorId() != 0) {
            msg = dep::errText(exchange.errorId());
            return false;
        }
        exchange.setPrepare(prepare);
        return exchange.run(msg);
    } catch (const std::exception &e) {
        msg = std::string("数据交换出错：") + e.what();
    } catch (...) {
        msg = "数据交换出错！";
    }
    return false;
}

bool TestConnected(const std::string &url)
{
    try {
        TComBuisin exchange(0, {});
        return exchange.TestConnected(url);
    } catch (...) {
        return false;
    }
}

} // namespace qelv::tolvar

namespace {

char *dupText(const std::string &s)
{
    auto *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
    }
    return p;
}

} // namespace

extern "C" {

bool Wirelane(int code, char **msg, const char *param)
{
    // *msg is both input and output. The old *msg is released with free, so it must be null or a
    // string returned by an earlier call. The new one must be released with WirelaneFreeText, and
    // it is null if the copy cannot be allocated.
    std::string text = (msg && *msg) ? std::string(*msg) : std::string();
    const bool ok = qelv::tolvar::wirelane(code, text, param ? param : "");
    if (msg) {
        std::free(*msg);
        *msg = dupText(text);
    }
    return ok;
}

void WirelaneFreeText(char *text)
{
    std::free(text);
}

bool TestConnected(const char *url)
{
    return qelv::tolvar::TestConnected(url ? url : "");
}

void DownLoadFile(const char *, char **) {}
}
