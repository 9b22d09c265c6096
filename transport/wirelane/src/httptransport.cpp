/*
 * Runs one exchange of a packet over HTTP. postData parses the caller's XML request and writes
 * each FILE's content into a private per-exchange folder. It then zips and optionally enciphers
 * the files, posts them as multipart form data with libcurl, and finally decodes, deciphers and
 * unzips the answer into the reply text. Each step reports failure through fail(), which stores
 * the result code and posts the message to the shared progress pair; positions climb from 20 to 90
 * as steps pass. The m_request and m_answer heads carry paths between steps, and cleanUp removes
 * their files at the next exchange and at destruction.
 */
#include "httptransport.h"

#include "xmltext.h"

#include "qelv/wirelane/answer.h"
#include "qelv/wirelane/wirelane.h"
#include <qelv/core/base64.h>
#include <qelv/core/fdio.h>
#include <qelv/core/gbk.h>
#include <qelv/core/globalunit.h>
#include <qelv/core/inifile.h>
#include <qelv/core/numfmt.h>
#include <qelv/core/paths.h>
#include <qelv/core/xmltext.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/tabula/tabula.h>
#include <qelv/tripwire/tripwire.h>
#include <qelv/tripwire/zipsvc.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <QDateTime>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::wirelane {

namespace ps = qelv::paramstore;
namespace fs = std::filesystem;

namespace {

// Writes the message before the position, both into the paramstore globals that the progress
// display reads.
void setProgress(int pos, const std::string &msg)
{
    ps::gsPCurrentMsg = msg;
    ps::giPCurrentPos = pos;
}

void setText(const std::string &msg)
{
    ps::gsPCurrentMsg = msg;
}

// pattern is a Qt date-time format; "yyyyMMdd" gives eight digits of the current local date.
std::string timestamp(const char *pattern)
{
    return QDateTime::currentDateTime().toString(QString::fromLatin1(pattern)).toStdString();
}

// A text from outside used inside a file name: letters, digits, '-' and '_' only.
std::string fileNamePart(const std::string &s)
{
    // Each byte outside the allowed set becomes '_', so the length is kept: "a/b.c" becomes
    // "a_b_c". Each byte of a multi-byte (GBK) character is replaced separately.
    std::string out;
    for (const char c : s)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out;
}

// Creates the folder and its missing parents, each private to the user.
bool makePrivateFolder(const std::string &folder)
{
    // Walks the path one component at a time; an absolute path starts from "/" so every prefix
    // stays absolute. The end > start test skips empty components from doubled or trailing
    // slashes. folder must not be empty, since front() is read. For "/a/b" it makes "/a/" and then
    // "/a/b/".
    std::string current = folder.front() == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start) {
            current += folder.substr(start, end - start) + "/";
            // Folders that already exist are accepted with their own mode; only newly made ones
            // get 0700, less the umask.
            if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        start = end + 1;
    }
    struct stat st
    {};
    // The final check is needed because EEXIST is also returned when a plain file holds the name.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each call yields a fresh braced GUID below the configured parent, so each exchange gets a folder
// of its own.
std::string newWorkDir(const std::string &parent)
{
    return path::join(path::fromConfig(parent),
                      QUuid::createUuid().toString(QUuid::WithBraces).toStdString());
}

bool fileExists(const std::string &p)
{
    struct stat st
    {};
    // An empty path counts as absent, and only regular files count, so a directory of that name
    // does not.
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decodes standard Base64 (line breaks and blanks allowed) and appends the bytes to the file.
// Pieces of the text are decoded where they lie; a piece with white space in it is gathered
// without it first.
bool appendBase64(std::string_view b64, const std::string &file)
{
    // O_APPEND makes repeated calls for one name add to the file, as happens for FILE elements
    // sharing a NAME. O_NOFOLLOW refuses a symbolic link at the target.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    // 65536 characters decode to at most 49152 bytes, the size of plain. A piece that is a
    // multiple of 4 decodes whole, with no quadruple carried into the next piece.
    constexpr std::size_t kPiece = 1 << 16; // characters, a multiple of 4
    std::string gathered, plain(kPiece / 4 * 3, '\0');
    bool ok = true;
    std::size_t at = 0;
    while (ok && at < b64.size()) {
        std::string_view piece = b64.substr(at, kPiece);
        // Fast path: a piece of whole quadruples with no white space is decoded straight from the
        // input, with no copy.
        std::size_t size = base64::decodedSize(piece.data(), piece.size());
        if (piece.size() % 4 == 0 &&
            base64::decodeBuffer(piece.data(), piece.size(), plain.data())) {
            at += piece.size();
        } else {
            // White space (or a fault): the next kPiece characters that are not white space.
            gathered.clear();
            // Slow path: copies up to kPiece non-blank characters. at moves past the blanks too,
            // so the loop always progresses. If the gathered count is not a multiple of 4, the
            // decode is refused and ok turns false.
            for (; at < b64.size() && gathered.size() < kPiece; ++at) {
                const char c = b64[at];
                if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
                    gathered.push_back(c);
            }
            piece = gathered;
            size = base64::decodedSize(piece.data(), piece.size());
            ok = piece.size() % 4 == 0 &&
                 base64::decodeBuffer(piece.data(), piece.size(), plain.data());
        }
        // Writes only this piece's decoded size; once ok is false the loop stops.
        ok = ok && fdio::writeFull(fd, plain.data(), size);
    }
    // A failing close also fails the call, since some write errors may only show there.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// curl_global_init must run once before any easy handle exists; call_once keeps concurrent first
// calls from running it twice.
void curlInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this with the OpenSSL context before the handshake; depth points at
// Request::depth, which must outlive the transfer.
CURLcode setDepth(CURL *, void *sslCtx, void *depth)
{
    SSL_CTX_set_verify_depth(static_cast<SSL_CTX *>(sslCtx), *static_cast<int *>(depth));
    return CURLE_OK;
}

// Body of the post: the composed fields, optionally the packet file, the closing line.
struct BodySource
{
    // head, the file and tail form one stream; pos is the offset into that whole stream.
    std::string head;
    int fd = -1;
    curl_off_t fileSize = 0;
    std::string tail;
    curl_off_t pos = 0;

    // For example, a 500-byte head, a 1000-byte file and a 40-byte tail give 1540.
    curl_off_t size() const
    {
        return static_cast<curl_off_t>(head.size()) + fileSize +
               static_cast<curl_off_t>(tail.size());
    }

    static size_t read(char *buffer, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<BodySource *>(user);
        const curl_off_t want = static_cast<curl_off_t>(size * count);
        curl_off_t done = 0;
        const curl_off_t headSize = static_cast<curl_off_t>(self->head.size());
        // Each pass copies from the region pos lies in, so one call can span head, file and tail.
        // With the sizes above, want 16384 and pos 0, it copies 500 bytes, then reads 1000 from
        // file offset 0, then 40, and returns 1540.
        while (done < want && self->pos < self->size()) {
            if (self->pos < headSize) {
                const curl_off_t n = std::min(want - done, headSize - self->pos);
                std::memcpy(buffer + done, self->head.data() + self->pos, static_cast<size_t>(n));
                done += n;
                self->pos += n;
            } else if (self->pos < headSize + self->fileSize) {
                const curl_off_t n = std::min(want - done, headSize + self->fileSize - self->pos);
                // pread leaves the descriptor's own offset alone, so seek only has to move pos. A
                // short read adds what came; zero or an error aborts, since the body would fall
                // short of its announced size.
                const ssize_t got = ::pread(self->fd, buffer + done, static_cast<size_t>(n),
                                            self->pos - headSize);
                if (got <= 0)
                    return CURL_READFUNC_ABORT;
                done += got;
                self->pos += got;
            } else {
                const curl_off_t at = self->pos - headSize - self->fileSize;
                const curl_off_t n = std::min(want - done,
                                              static_cast<curl_off_t>(self->tail.size()) - at);
                std::memcpy(buffer + done, self->tail.data() + at, static_cast<size_t>(n));
                done += n;
                self->pos += n;
            }
        }
        // Once pos reaches size() this returns 0, which tells libcurl the body has ended.
        return static_cast<size_t>(done);
    }

    // libcurl calls this when it must send the body again; only absolute offsets inside the body
    // are accepted.
    static int seek(void *user, curl_off_t offset, int origin)
    {
        auto *self = static_cast<BodySource *>(user);
        if (origin != SEEK_SET || offset < 0 || offset > self->size())
            return CURL_SEEKFUNC_CANTSEEK;
        self->pos = offset;
        return CURL_SEEKFUNC_OK;
    }
};

// Collects an answer up to a limit; a larger one ends the transfer (the callback takes nothing).
struct Sink
{
    std::string *out = nullptr;
    std::uint64_t limit = 0;
    bool tooLarge = false;

    static size_t collect(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Sink *>(user);
        const std::size_t n = size * count;
        // Taking fewer bytes than offered makes libcurl end the transfer with a write error;
        // tooLarge lets the caller tell this from other failures. With limit 1000, 900 held and
        // 200 arriving, the chunk is refused.
        if (self->out->size() + n > self->limit) {
            self->tooLarge = true;
            return 0;
        }
        self->out->append(data, n);
        return n;
    }

    void attach(CURL *curl)
    {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // An announced length above the limit is refused before the body comes.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    }
};

// Reports transfer progress into the shared progress pair, position base + count/total*span (busy
// while the whole request is sent and the answer has not begun: the peer's work counts nothing),
// and ends a transfer that has stood still for the read time-out.
struct Progress
{
    // base and span map the transfer into the shared scale: with base 30 and span 50, half the
    // bytes moved gives 55.
    int base = 0;
    int span = 100;
    bool report = true;
    int idleLimit = 120; // seconds
    // announced starts at -1, so the first call with any total posts the start text.
    curl_off_t announced = -1;
    int position = 0;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    bool timedOut = false;

    // libcurl calls this regularly even when no data moves, which lets the idle check run during a
    // stall.
    static int callback(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow)
    {
        auto *self = static_cast<Progress *>(user);
        const auto now = std::chrono::steady_clock::now();
        if (ulnow != self->lastUp || dlnow != self->lastDown) {
            self->lastUp = ulnow;
            self->lastDown = dlnow;
            self->lastMove = now;
        } else if (now - self->lastMove >= std::chrono::seconds(self->idleLimit)) {
            self->timedOut = true;
            return 1;
        }
        if (!self->report)
            return 0;
        // Both directions count, so the position never moves back when the answer starts.
        const curl_off_t total = ultotal + dltotal;
        const curl_off_t count = ulnow + dlnow;
        if (total != self->announced) {
            self->announced = total;
            setText("开始数据通讯...");
        }
        // total stays 0 until some size is known, so no position is posted before then.
        if (total > 0) {
            // With ultotal 2000, ulnow 2000 and nothing downloaded, the ratio is 1 and pos is 30 +
            // 50 = 80. awaited is then true, so busy is posted instead.
            const int pos = static_cast<int>(
                                std::lround(static_cast<double>(count) / total * self->span)) +
                            self->base;
            // When the answer's size appears, total grows and the ratio drops; taking the maximum
            // keeps the shown position from falling.
            self->position = std::max(self->position, pos);
            const bool awaited = ultotal > 0 && ulnow == ultotal && dlnow == 0;
            ps::giPCurrentPos = awaited ? ps::kPBusy : self->position;
            ps::gsPCurrentMsg = "数据传输中，请稍侯...\r\n已完成" + std::to_string(count) +
                                "字节, 共" + std::to_string(total) + "字节。";
        }
        return 0;
    }

    // A seconds value below 1 is raised to 1.
    void attach(CURL *curl, int seconds)
    {
        idleLimit = std::max(1, seconds);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress::callback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }
};

// One configured easy handle.
struct Request
{
    CURL *curl = nullptr;
    curl_slist *headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    int depth = 2;
    std::string url;

    // Owns the easy handle and the header list, both freed in the destructor. The constructor
    // throws only when no handle can be made.
    Request(const HttpSettings &s, std::string address, int readTimeout)
    {
        curlInitOnce();
        curl = curl_easy_init();
        if (!curl)
            throw std::runtime_error("cannot create an HTTP client");
        url = std::move(address);
        // An SSL configuration upgrades a plain address; an https address stays https.
        if (s.USE_SSL && url.rfind("http://", 0) == 0)
            url = "https://" + url.substr(7);
        const bool secure = url.rfind("https://", 0) == 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // Only HTTP and HTTPS are allowed. Redirects from an https address must stay on https, so
        // they cannot fall to plain HTTP.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // The read time-out: a transfer may take long but not stand still (Progress).
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, readTimeout)));

        if (!text::trim(s.USER_NAME).empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(curl, CURLOPT_USERNAME, s.USER_NAME.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, s.PASSWORD.c_str());
        }
        if (s.USER_PROXY) {
            curl_easy_setopt(curl, CURLOPT_PROXY, s.PROXY_HOST.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(s.PROXY_PORT));
            // PROXY_MODE 1 selects SOCKS4 and 2 selects SOCKS5; any other value means an HTTP
            // proxy.
            curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                             s.PROXY_MODE == 1   ? static_cast<long>(CURLPROXY_SOCKS4)
                             : s.PROXY_MODE == 2 ? static_cast<long>(CURLPROXY_SOCKS5)
                                                 : static_cast<long>(CURLPROXY_HTTP));
            if (!text::trim(s.PROXY_USER_NAME).empty()) {
                curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, s.PROXY_USER_NAME.c_str());
                curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, s.PROXY_PWD.c_str());
                curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            }
        } else {
            curl_easy_setopt(curl, CURLOPT_PROXY, ""); // no proxy from the environment either
        }

        // TLS 1.2 is the lowest version accepted.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
        const bool verify = !s.ALLOW_UNVERIFIED_TLS;
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
        if (!s.ROOT_CERT_FILE.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, path::fromConfig(s.ROOT_CERT_FILE).c_str());
        if (!s.USER_CERT_FILE.empty())
            curl_easy_setopt(curl, CURLOPT_SSLCERT, path::fromConfig(s.USER_CERT_FILE).c_str());
        if (!s.USER_KEY_FILE.empty())
            curl_easy_setopt(curl, CURLOPT_SSLKEY, path::fromConfig(s.USER_KEY_FILE).c_str());
        if (!s.USER_KEY_PWD.empty())
            curl_easy_setopt(curl, CURLOPT_KEYPASSWD, s.USER_KEY_PWD.c_str());
        // The verify depth is applied only for https with a positive CERT_DEPTH. libcurl keeps
        // only the pointer to depth, so the value lives in the Request.
        if (secure && s.CERT_DEPTH > 0) {
            depth = s.CERT_DEPTH;
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &setDepth);
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &depth);
        }
    }
    ~Request()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
    // Copies are deleted because the destructor frees the handle and list; a copy would free them
    // twice.
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    // Stays 0 when no response was received.
    long status() const
    {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    std::string errorText(CURLcode rc) const
    {
        // Prefers libcurl's detailed message when it filled the buffer, otherwise the generic text
        // for the code.
        return error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    }
};

} // namespace

HttpTransport::HttpTransport(std::string configText)
    : m_configText(std::move(configText))
    , m_config(parseTransportConfig(m_configText))
{
    // The configured HTTP time-out serves postData; get and testConnected overwrite it with 60 and
    // 30.
    m_readTimeout = m_config.http.TIME_OUT;
    // The boundary is the construction time as fourteen digits, shared by every post from this
    // object.
    m_boundary = timestamp("yyyyMMddHHmmss");
}

HttpTransport::~HttpTransport()
{
    cleanUp();
}

// Moves progress to 100 with the message, so the display ends on the error. It returns code so
// steps can write return fail(...).
int HttpTransport::fail(int code, const std::string &msg)
{
    m_resultCode = code;
    setProgress(100, msg);
    return code;
}

int HttpTransport::postData(const std::string &request, std::string &answer)
{
    answer.clear();
    // Runs before the heads are reset, because cleanUpHead needs the old work folders and file
    // lists.
    cleanUp(); // the files of an earlier exchange on this object
    m_request = PacketHead();
    m_answer = PacketHead();
    m_resultCode = 0;

    // Work folders: private, below the configured parents.
    const std::string sendPath = text::trim(m_config.SEND_FILE_PATH);
    // On failure WorkDir is cleared, so a later cleanUpHead, which returns early on an empty
    // WorkDir, touches nothing.
    if (sendPath.empty() || !makePrivateFolder(m_request.WorkDir = newWorkDir(sendPath))) {
        m_request.WorkDir.clear();
        return fail(RequestFolderFailed, "创建请求文件临时工作目录出错！");
    }
    const std::string receivePath = text::trim(m_config.RECEIVE_FILE_PATH);
    if (receivePath.empty() || !makePrivateFolder(m_answer.WorkDir = newWorkDir(receivePath))) {
        m_answer.WorkDir.clear();
        return fail(AnswerFolderFailed, "创建响应文件临时工作目录出错！");
    }

    setProgress(20, "系统正在解析请求信息....");
    // Each step has already stored its own code through fail().
    if (parseRequest(request) != Success)
        return m_resultCode;
    setProgress(25, "解析请求信息完成！");
    setText("正在组合请求信息...");

    if (composeRequest() != Success)
        return m_resultCode;
    setProgress(30, "组合请求信息完成！");
    setText("正在发送数据...");

    std::string response;
    if (send(response) != Success)
        return m_resultCode;
    setProgress(80, "正在解析响应数据信息....");

    if (parseAnswer(response) != Success)
        return m_resultCode;
    // The raw answer is released once parsed; its data now lives in a file.
    response.clear();
    response.shrink_to_fit();
    setProgress(85, "响应数据解析完毕。");
    setText("正在组合响应数据信息...");

    std::string built;
    if (buildAnswer(built) != Success)
        return m_resultCode;
    setProgress(90, "组合响应数据信息完毕。");
    answer = std::move(built);
    setText("数据通讯完毕。");
    m_resultCode = Success;
    return Success;
}

// Fills m_request from the request XML. Headers are cut to fixed widths, each FILE is decoded into
// the work folder, packet names are chosen, and flags come from the Action.ini section named by
// the action code.
int HttpTransport::parseRequest(const std::string &request)
{
    PacketHead &h = m_request;
    h.Sender = text::gbkLeft(xml::firstValue(request, "SENDER"), 22);
    h.ActionCode = text::gbkLeft(xml::firstValue(request, "ACTION_CODE"), 4);
    h.Reserve = text::gbkLeft(xml::firstValue(request, "RESERVE"), 27);
    h.Wysbh = xml::firstValue(request, "WYSBH");
    h.Files.clear();

    // Identical FILE elements count once.
    std::set<std::string_view> seen;
    std::size_t from = 0;
    // Scanning restarts at the end of the previous element. seen holds views into request, which
    // outlives the loop.
    while (const auto file = xml::findElement(request, "FILE", from)) {
        from = file->end;
        if (!seen.insert(file->whole).second)
            continue;
        // Only the base name is kept and checked, so a NAME with folders cannot place a file
        // outside WorkDir.
        const std::string name = path::baseName(xml::firstValue(file->inner, "NAME"));
        if (!path::isSafeBaseName(name))
            return fail(ZipFailed, "文件压缩失败！");
        const auto content = xml::findElement(file->inner, "CONTENT");
        const std::string target = path::join(h.WorkDir, name);
        // A FILE with no CONTENT still creates an empty file.
        if (!appendBase64(content ? content->inner : std::string_view(), target))
            return fail(RequestFolderFailed, "创建请求文件临时工作目录出错！");
        h.Files.push_back(target);
    }

    // Sender "A1" gives "SB_06_A1_" plus a 17-digit timestamp, with .zip and .CA files in the work
    // folder.
    const std::string packet = "SB_06_" + fileNamePart(h.Sender) + "_" +
                               timestamp("yyyyMMddHHmmsszzz");
    h.ZipFile = path::join(h.WorkDir, packet + ".zip");
    h.CaFile = path::join(h.WorkDir, packet + ".CA");

    const std::string actionFile = path::fromConfig(m_config.ACTION_INI_FILE);
    if (!fileExists(actionFile))
        return fail(ActionTableMissing, "通讯类型配置文件Action.ini不存在！");
    IniFile ini;
    ini.load(actionFile);
    const std::string &section = h.ActionCode;
    h.ActionType = text::gbkLeft(ini.readString(section, "ActionType ", "1"), 1);
    h.HasBody = StrToBoolFormat(ini.readString(section, "HasBody", "1"));
    // A request with a body is always compressed, whatever IsCompress reads.
    h.IsCompress = StrToBoolFormat(ini.readString(section, "IsCompress", "1")) || h.HasBody;
    h.IsCrypt = StrToBoolFormat(ini.readString(section, "IsCrypt", "1"));
    // When enciphering, Sjjmfs takes the global PKI type, otherwise 0; composeRequest checks the
    // range.
    h.Sjjmfs = h.IsCrypt ? ps::giPKIType.load() : 0;
    h.Resume = StrToBoolFormat(ini.readString(section, "IsBSDownLoad ", "1"));

    const std::string agent = ps::gsCurrentEnterpriseId;
    const std::string month = ps::gsAccountantYM;
    // ActionType "1" needs no resume information.
    if (h.ActionType == "1") {
        h.ResumeFile.clear();
        h.ResumeBegin = 0;
        return Success;
    }
    std::optional<std::pair<long long, std::string>> row; // lswjcd, lswjm
    if (h.Resume) {
        long long action = 0;
        // Only an all-digit code that parses is used as the query value; anything else fails the
        // step.
        const bool digits = !h.ActionCode.empty() &&
                            h.ActionCode.find_first_not_of("0123456789") == std::string::npos &&
                            num::tryParseInt(h.ActionCode, action);
        tabula::Query query;
        if (!digits ||
            !tabula::ExecADOQuery("SELECT lswjcd, lswjm FROM ddxclsb WHERE kjywrbm = ? AND ffyf = ? "
                                  "AND qqlx = ?",
                                  query, true, {Variant(agent), Variant(month), Variant(action)}))
            return fail(ResumeQueryFailed, "查询数据库取断点续传文件信息时出错！");
        // Only the first row is read. With no row, the default name below is used.
        if (!query.eof())
            row.emplace(query.field("lswjcd").toInt(), query.field("lswjm").toString());
    }
    if (row) {
        h.ResumeFile = text::gbkLeft(row->second, 100);
        // A negative stored length counts as 0.
        h.ResumeBegin = std::max(0LL, row->first);
    } else {
        // The default joins agent, month and action code, passes them through fileNamePart, and
        // adds .tmp in the receive folder.
        h.ResumeFile = path::join(path::fromConfig(m_config.RECEIVE_FILE_PATH),
                                  fileNamePart(agent + month + h.ActionCode) + ".tmp");
        h.ResumeBegin = 0;
    }
    return Success;
}

int HttpTransport::composeRequest()
{
    PacketHead &h = m_request;
    if (h.HasBody) {
        h.IsCompress = true;
        setText("正在进行文件压缩....");
        if (!tripwire::ZipFileList(h.Files, h.ZipFile))
            return fail(ZipFailed, "文件压缩失败！");
        setText("文件压缩成功！");
        if (!h.IsCrypt) {
            // Unenciphered, the zip itself is what send posts; otherwise CaFile, named in
            // parseRequest, receives the cipher text.
            h.CaFile = h.ZipFile;
        } else {
            // Only the packet cipher's types are enciphered; a request of any other type would
            // go out without its data, so it fails instead.
            if (h.Sjjmfs < 1 || h.Sjjmfs > 4)
                return fail(EncipherFailed, "文件加密操作失败！");
            setText("正在进行文件加密操作....");
            if (!tripwire::CommonEncryptFile(h.ZipFile, h.CaFile, tripwire::packetKey(),
                                             tripwire::kPacketMode))
                return fail(EncipherFailed, "文件加密操作失败！");
        }
    }
    h.CreateDate = timestamp("yyyyMMdd");
    h.CreateTime = timestamp("yyyy-MM-dd HH:mm:ss");

    std::string &b = m_fields;
    b.clear();
    // Each field opens with "--" and the boundary, preceded by CRLF except for the first; values
    // are converted to GBK first.
    auto field = [&](const char *name, const std::string &value) {
        b += b.empty() ? "--" : "\r\n--";
        b += m_boundary;
        b += "\r\nContent-Disposition: form-data; name=\"";
        b += name;
        b += "\"\r\n\r\n";
        b += text::toGbk(value);
    };
    field("SENDER", h.Sender);
    field("ACTION_CODE", h.ActionCode);
    field("HAS_BODY", h.HasBody ? "1" : "0");
    field("IS_CRYPT", h.IsCrypt ? "1" : "0");
    // SJJMFS is sent only when it lies in 0..4.
    if (h.Sjjmfs >= 0 && h.Sjjmfs <= 4)
        field("SJJMFS", std::to_string(h.Sjjmfs));
    field("IS_COMPRESS", h.IsCompress ? "1" : "0");
    field("RESERVE", h.Reserve);
    field("CREATE_DATE", h.CreateDate);
    field("RESUME", h.Resume ? "1" : "0");
    field("RESUME_BEGIN", std::to_string(h.ResumeBegin));
    field("WYSBH", h.Wysbh);
    return Success;
}

int HttpTransport::send(std::string &response)
{
    const HttpSettings &s = m_config.http;
    BodySource body;
    body.head = m_fields;
    // Closes the packet file on every return path, including the early fail below.
    struct FdCloser
    {
        int fd;
        ~FdCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{-1};
    // Without a packet file, only the fields and the closing line are sent.
    if (fileExists(m_request.CaFile)) {
        body.fd = closer.fd = ::open(m_request.CaFile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {};
        if (body.fd < 0 || ::fstat(body.fd, &st) != 0)
            return fail(PostFailed, "数据通讯中断，Http错误码为[0]！");
        body.fileSize = st.st_size;
        // The packet goes under its own name; the local folder stays local.
        body.head += "\r\n--" + m_boundary +
                     "\r\nContent-Disposition: form-data; name=\"DATA\"; filename=\"" +
                     text::toGbk(path::baseName(m_request.CaFile)) + "\"\r\n" +
                     "Content-Type: application/octet-stream\r\n\r\n";
    }
    // The final delimiter ends in "--", which closes the multipart body.
    body.tail = "\r\n--" + m_boundary + "--\r\n";

    long status = 0;
    CURLcode rc = CURLE_OK;
    try {
        Request req(s, s.URL, m_readTimeout);
        req.headers =
            curl_slist_append(req.headers,
                              ("Content-Type: multipart/form-data; boundary=" + m_boundary).c_str());
        req.headers = curl_slist_append(req.headers, "TaxId: 06");
        // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting
        // before the body.
        req.headers = curl_slist_append(req.headers, "Expect:");
        curl_easy_setopt(req.curl, CURLOPT_HTTPHEADER, req.headers);
        curl_easy_setopt(req.curl, CURLOPT_POST, 1L);
        // The size is announced up front, so libcurl sends Content-Length rather than chunked
        // encoding, and the read callback must supply exactly that many bytes.
        curl_easy_setopt(req.curl, CURLOPT_POSTFIELDSIZE_LARGE, body.size());
        curl_easy_setopt(req.curl, CURLOPT_READFUNCTION, &BodySource::read);
        curl_easy_setopt(req.curl, CURLOPT_READDATA, &body);
        curl_easy_setopt(req.curl, CURLOPT_SEEKFUNCTION, &BodySource::seek);
        curl_easy_setopt(req.curl, CURLOPT_SEEKDATA, &body);
        Sink sink{&response, static_cast<std::uint64_t>(m_config.limits.MAX_ANSWER_SIZE)};
        sink.attach(req.curl);
        Progress progress;
        progress.base = 30;
        progress.span = 50;
        progress.attach(req.curl, m_readTimeout);
        rc = curl_easy_perform(req.curl);
        // An abort from Progress reaches here as a callback error; timedOut turns it back into a
        // time-out.
        if (progress.timedOut)
            rc = CURLE_OPERATION_TIMEDOUT;
        status = req.status();
    } catch (const std::exception &) {
        rc = CURLE_FAILED_INIT;
    }
    // Status 404 gives "[404]！"; a transfer that got no answer shows [0].
    const std::string code = "[" + std::to_string(status) + "]！";
    switch (rc) {
    case CURLE_OK:
        // Redirects are followed, so this tests the final status, and only 2xx passes.
        if (status < 200 || status > 299)
            return fail(HttpStatusError, "数据通讯中断，Http错误码为" + code);
        return Success;
    case CURLE_OPERATION_TIMEDOUT: return fail(ConnectTimeout, "通讯连接超时，Http错误码为" + code);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return fail(ConnectionFailed, "网络连接中断，Http错误码为" + code);
    // Other codes fall here, including an answer stopped by Sink's limit.
    default: return fail(PostFailed, "数据通讯中断，Http错误码为" + code);
    }
}

// Reads the answer's lower-case fields into a map and fills m_answer. It then writes the decoded
// data to CaFile, and deciphers and unzips it as the flags say.
int HttpTransport::parseAnswer(const std::string &response)
{
    std::map<std::string, std::string> values;
    if (!readAnswerFields(response, values))
        return fail(AnswerNotXml, "局端响应信息包格式不合法。");
    auto value = [&](const char *name) {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };

    PacketHead &a = m_answer;
    a.Sender = text::gbkLeft(value("sender"), 22);
    a.ActionCode = text::gbkLeft(value("action_code"), 4);
    a.HasBody = StrToBoolFormat(value("has_body"));
    a.IsCrypt = StrToBoolFormat(value("is_crypt"));
    long long sjjmfs = 0;
    // If sjjmfs is missing or not a number, it becomes 4 when is_crypt is set and 0 otherwise.
    a.Sjjmfs = num::tryParseInt(value("sjjmfs"), sjjmfs) ? static_cast<int>(sjjmfs)
                                                         : (a.IsCrypt ? 4 : 0);
    a.IsCompress = StrToBoolFormat(value("is_compress"));
    a.Reserve = text::gbkLeft(value("reserve"), 27);
    a.CreateDate = text::gbkLeft(value("create_date"), 8);
    a.Resume = false;
    a.ResumeBegin = 0;
    // The server's sender names files here: only its plain characters are used.
    const std::string receive = path::fromConfig(m_config.RECEIVE_FILE_PATH);
    const std::string stem = fileNamePart(a.Sender) + "_";
    // timestamp is read twice, so the zip and CA names may differ in their milliseconds.
    a.ZipFile = path::join(receive, stem + timestamp("yyyyMMddHHmmsszzz") + ".zip");
    a.CaFile = path::join(receive, stem + timestamp("yyyyMMddHHmmsszzz") + ".CA");

    const std::string data = value("data");
    // Clearing the map frees the other values before decoding; data keeps its own copy.
    values.clear();
    if (!data.empty() && !appendBase64(data, a.CaFile))
        return fail(AnswerNotXml, "局端响应信息包格式不合法。");
    // Without a body, Files stays empty.
    if (!a.HasBody)
        return Success;
    if (!a.IsCrypt) {
        a.ZipFile = a.CaFile;
    } else if (a.Sjjmfs < 1 || a.Sjjmfs > 4 ||
               !tripwire::CommonDecryptFile(a.CaFile, a.ZipFile, tripwire::packetKey(),
                                            tripwire::kPacketMode)) {
        return fail(DecipherFailed, "局端反馈信息包数据解密失败！");
    }
    if (a.IsCompress) {
        std::vector<std::string> files;
        const AnswerLimits &l = m_config.limits;
        tripwire::UnzipLimits limits;
        limits.maxEntries = static_cast<std::uint64_t>(l.MAX_ANSWER_FILES);
        limits.maxEntryBytes = static_cast<std::uint64_t>(l.MAX_ANSWER_FILE_SIZE);
        limits.maxTotalBytes = static_cast<std::uint64_t>(l.MAX_ANSWER_TOTAL_SIZE);
        limits.maxRatio = static_cast<std::uint64_t>(l.MAX_PACK_RATIO);
        // The unzip is bounded by entry count, each entry's size, the total size and the packing
        // ratio, all from the configuration.
        if (!tripwire::UnZipFileList(a.ZipFile, a.WorkDir, files, limits))
            return fail(UnzipFailed, "局端反馈信息包数据解压缩失败！");
        a.Files = std::move(files);
    } else {
        // Uncompressed, the deciphered or received file is the single answer file.
        a.Files.push_back(a.ZipFile);
    }
    return Success;
}

int HttpTransport::buildAnswer(std::string &answer)
{
    const PacketHead &a = m_answer;
    if (!buildAnswerText({a.Sender, a.ActionCode, a.Reserve}, a.Files, answer))
        return fail(AnswerFileUnreadable, "组织响应数据包时读文件内容出错！");
    return Success;
}

// Returns early when WorkDir is empty, meaning it was never made or is already cleaned. Errors are
// reported through ec and ignored.
void HttpTransport::cleanUpHead(PacketHead &head)
{
    if (head.WorkDir.empty())
        return;
    std::error_code ec;
    for (const std::string &file : head.Files)
        fs::remove(file, ec);
    // The answer's ZIP and CA files lie in the receive folder, outside WorkDir, so they are
    // removed one by one.
    if (!head.ZipFile.empty())
        fs::remove(head.ZipFile, ec);
    if (!head.CaFile.empty())
        fs::remove(head.CaFile, ec);
    // The work folder is this exchange's own GUID folder: remove it with whatever is left.
    fs::remove_all(head.WorkDir, ec);
    head.WorkDir.clear();
}

void HttpTransport::cleanUp()
{
    cleanUpHead(m_request);
    cleanUpHead(m_answer);
}

// Downloads url with the HTTP settings and a 60-second time-out, up to MAX_ANSWER_SIZE. It throws
// on transfer failure, an oversize answer or a status of 400 and above.
std::string HttpTransport::get(const std::string &url)
{
    // Progress keeps base 0 and span 100, so the whole transfer maps onto 0..100.
    ps::giPCurrentPos = 0;
    m_readTimeout = 60;
    Request req(m_config.http, url, m_readTimeout);
    std::string body;
    Sink sink{&body, static_cast<std::uint64_t>(m_config.limits.MAX_ANSWER_SIZE)};
    sink.attach(req.curl);
    Progress progress;
    progress.attach(req.curl, m_readTimeout);
    const CURLcode rc = curl_easy_perform(req.curl);
    // tooLarge is tested before rc, since a refused write would otherwise look like an ordinary
    // write error.
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw std::runtime_error("the answer is larger than " + std::to_string(sink.limit) +
                                 " bytes");
    if (rc != CURLE_OK)
        throw std::runtime_error(req.errorText(rc));
    const long status = req.status();
    if (status >= 400)
        throw std::runtime_error("HTTP/1.1 " + std::to_string(status));
    return body;
}

// Returns true only when the transfer completes and the final status is exactly 200. The body is
// discarded, progress is not posted, and any exception gives false.
bool HttpTransport::testConnected(const std::string &url)
{
    if (text::trim(url).empty())
        return false;
    m_readTimeout = 30;
    try {
        Request req(m_config.http, url, m_readTimeout);
        curl_easy_setopt(
            req.curl, CURLOPT_WRITEFUNCTION,
            +[](char *, size_t size, size_t count, void *) { return size * count; });
        Progress progress;
        progress.report = false;
        progress.attach(req.curl, m_readTimeout);
        return curl_easy_perform(req.curl) == CURLE_OK && req.status() == 200;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace qelv::wirelane
