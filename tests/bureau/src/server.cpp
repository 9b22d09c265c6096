#include "qelv/bureau/server.h"

#include <qelv/core/gbk.h>
#include <qelv/core/paths.h>
#include <qelv/core/xmltext.h>
#include <qelv/testsupport/files.h>
#include <qelv/tripwire/tripwire.h>
#include <qelv/tripwire/zipsvc.h>

#include <httplib.h>
#include <zip.h>

#include <QByteArray>
#include <QDate>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qelv::bureau {

namespace {

struct Part
{
    std::string name;
    std::string fileName;
    bool hasFileName = false;
    std::string contentType;
    std::string value;
};

// An archive with entries named as given, written with libzip directly (for damaged answers).
std::string craftedZip(const fs::path &file,
                       const std::vector<std::pair<std::string, std::string>> &entries)
{
    int code = 0;
    zip_t *z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return {};
    for (const auto &[name, data] : entries) {
        zip_source_t *s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    std::string bytes = testsupport::readFile(file);
    fs::remove(file);
    return bytes;
}

bool isPack(const std::string &name)
{
    return name.rfind("SB06_", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".zip") == 0;
}

} // namespace

std::string Received::field(const std::string &name) const
{
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

bool Received::hasField(const std::string &name) const
{
    return std::any_of(fields.begin(), fields.end(), [&](const auto &f) { return f.first == name; });
}

struct Server::Impl
{
    Options options;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> posts{0};
    std::atomic<int> serial{0};
    std::string workDir;
    bool ownWorkDir = false;

    mutable std::mutex mutex;
    Mode mode = Mode::Normal;
    int stallSeconds = 30;
    int delayMs = 0;
    bool keepFiles = false;
    std::string prepared; // the answer to every post when not empty
    std::string answerZip; // sent in place of the zip made from the answer files
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> answers;
    Received last;

    void handlePost(const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader &reader);
    // Waits the answer delay (or until the server stops).
    void delay()
    {
        int ms;
        {
            std::lock_guard lock(mutex);
            ms = delayMs;
        }
        for (int i = 0; i < ms / 10 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool check(const httplib::Request &req, std::vector<Part> &parts, bool multipart, Received &r,
               std::string &packet);
    // Deciphers and unpacks one multi-month pack into r.packs.
    bool openPack(const std::string &name, const std::string &bytes, const fs::path &dir, bool keep,
                  Received &r);
    std::vector<std::pair<std::string, std::string>> answerFiles(const std::string &code,
                                                                 std::string &actionCode);
    std::string answerDocument(const Received &r, Mode m);
    void record(Received r)
    {
        std::lock_guard lock(mutex);
        last = std::move(r);
    }
};

bool Server::Impl::check(const httplib::Request &req, std::vector<Part> &parts, bool multipart,
                         Received &r, std::string &packet)
{
    r.taxId = req.get_header_value("TaxId");
    r.versionHeader = req.has_header("Version");
    if (r.taxId != "06") {
        r.problem = "TaxId header is \"" + r.taxId + "\"";
        return false;
    }
    if (r.versionHeader) {
        r.problem = "a Version header was sent";
        return false;
    }
    if (!multipart) {
        r.problem = "content type is \"" + req.get_header_value("Content-Type") + "\"";
        return false;
    }
    std::vector<std::string> expected = {"SENDER", "ACTION_CODE",  "HAS_BODY", "IS_CRYPT",
                                         "SJJMFS", "IS_COMPRESS",  "RESERVE",  "CREATE_DATE",
                                         "RESUME", "RESUME_BEGIN", "WYSBH",    "DATA"};
    std::size_t at = 0;
    for (Part &p : parts) {
        while (at < expected.size() && expected[at] != p.name &&
               (expected[at] == "SJJMFS" || expected[at] == "DATA"))
            ++at; // the optional fields
        if (at == expected.size() || expected[at] != p.name) {
            r.problem = "field " + p.name + " out of order";
            return false;
        }
        ++at;
        if (p.name == "DATA") {
            if (!p.hasFileName || p.contentType != "application/octet-stream") {
                r.problem = "DATA part without file name or octet-stream type";
                return false;
            }
            r.dataFileName = p.fileName;
            packet = std::move(p.value);
        } else if (p.hasFileName || !p.contentType.empty()) {
            r.problem = "field " + p.name + " carries file headers";
            return false;
        } else {
            r.fields.emplace_back(p.name, p.value);
        }
    }
    for (const std::string &name : expected) {
        if (name != "SJJMFS" && name != "DATA" && !r.hasField(name)) {
            r.problem = "field " + name + " missing";
            return false;
        }
    }
    const std::string date = r.field("CREATE_DATE");
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) {
        r.problem = "CREATE_DATE is \"" + date + "\"";
        return false;
    }
    const bool hasBody = r.field("HAS_BODY") == "1";
    if (hasBody && packet.empty()) {
        r.problem = "HAS_BODY 1 without a packet";
        return false;
    }
    r.packetSize = packet.size();
    if (packet.empty())
        return true;
    if (r.field("IS_CRYPT") == "1") {
        const std::string sjjmfs = r.field("SJJMFS");
        if (sjjmfs < "1" || sjjmfs > "4" || sjjmfs.size() != 1) {
            r.problem = "enciphered packet with SJJMFS \"" + sjjmfs + "\"";
            return false;
        }
        std::string plain;
        if (!tripwire::decryptBytes(packet, options.packetKey, plain, &r.problem))
            return false;
        packet = std::move(plain);
    }
    if (r.field("IS_COMPRESS") == "1") {
        const fs::path dir = fs::path(workDir) / ("in" + std::to_string(++serial));
        fs::create_directories(dir);
        const fs::path zipFile = dir.string() + ".zip";
        testsupport::writeFile(zipFile, packet);
        packet.clear();
        std::vector<std::string> files;
        bool ok = tripwire::UnZipFileList(zipFile.string(), dir.string(), files, &r.problem);
        bool keep;
        {
            std::lock_guard lock(mutex);
            keep = keepFiles;
        }
        for (const std::string &f : files) {
            const std::string name = path::baseName(f);
            if (ok && isPack(name))
                ok = openPack(name, testsupport::readFile(f),
                              dir / ("pack" + std::to_string(r.packs.size())), keep, r);
            r.files.emplace_back(name, keep ? testsupport::readFile(f) : std::string());
        }
        std::error_code ec;
        fs::remove(zipFile, ec);
        fs::remove_all(dir, ec);
        if (!ok)
            return false;
    }
    return true;
}

bool Server::Impl::openPack(const std::string &name, const std::string &bytes, const fs::path &dir,
                            bool keep, Received &r)
{
    std::string plain;
    std::string why;
    if (!tripwire::decryptBytes(bytes, options.packetKey, plain, &why)) {
        r.problem = "pack " + name + " does not decipher: " + why;
        return false;
    }
    fs::create_directories(dir);
    const fs::path zipFile = dir.string() + ".zip";
    testsupport::writeFile(zipFile, plain);
    std::vector<std::string> inner;
    const bool ok = tripwire::UnZipFileList(zipFile.string(), dir.string(), inner, &why);
    Received::Pack pack{name, {}};
    for (const std::string &f : inner)
        pack.files.emplace_back(path::baseName(f), keep ? testsupport::readFile(f) : std::string());
    std::sort(pack.files.begin(), pack.files.end());
    r.packs.push_back(std::move(pack));
    std::error_code ec;
    fs::remove(zipFile, ec);
    fs::remove_all(dir, ec);
    if (!ok)
        r.problem = "pack " + name + " does not unzip: " + why;
    return ok;
}

std::vector<std::pair<std::string, std::string>> Server::Impl::answerFiles(const std::string &code,
                                                                           std::string &actionCode)
{
    actionCode = code;
    {
        std::lock_guard lock(mutex);
        const auto it = answers.find(code);
        if (it != answers.end()) {
            // Given files follow the fixture folders' rules: ".action_code" sets the code.
            std::vector<std::pair<std::string, std::string>> given;
            for (const auto &[name, bytes] : it->second) {
                if (name == ".action_code")
                    actionCode = text::trim(bytes);
                else
                    given.emplace_back(name, bytes);
            }
            return given;
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    if (code.empty() || !path::isSafeBaseName(code))
        return files;
    const fs::path dir = fs::path(options.fixtureDir) / code;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name == ".action_code")
            actionCode = text::trim(testsupport::readFile(e.path()));
        else if (e.is_regular_file() && name.front() != '.')
            files.emplace_back(name, testsupport::readFile(e.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Server::Impl::answerDocument(const Received &r, Mode m)
{
    std::string actionCode;
    const auto files = answerFiles(r.field("ACTION_CODE"), actionCode);
    std::string sender = r.field("SENDER");
    if (m == Mode::HostileSender)
        sender = "../../evil<&>";
    std::string givenZip;
    {
        std::lock_guard lock(mutex);
        givenZip = answerZip;
    }
    bool hasBody = !files.empty() || !givenZip.empty();
    bool crypt = hasBody;
    bool compress = hasBody;
    std::string packet;
    const fs::path dir = fs::path(workDir) / ("out" + std::to_string(++serial));
    if (!givenZip.empty()) {
        packet = tripwire::encryptBytes(givenZip, options.packetKey);
    } else if (hasBody) {
        fs::create_directories(dir);
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<std::string> paths;
        for (const auto &[name, data] : files) {
            testsupport::writeFile(dir / name, data);
            paths.push_back((dir / name).string());
            const std::string prefix = m == Mode::UnsafeEntry   ? "../"
                                       : m == Mode::NestedEntry ? "dir/sub/"
                                                                : "";
            entries.emplace_back(prefix + name, data);
        }
        const fs::path zipFile = dir / "answer.zip";
        if (m == Mode::UnsafeEntry || m == Mode::NestedEntry)
            packet = craftedZip(zipFile, entries);
        else if (tripwire::ZipFileList(paths, zipFile.string()))
            packet = testsupport::readFile(zipFile);
        if (m == Mode::BrokenZip)
            packet = "this is not a zip archive";
        if (m == Mode::PlainZip)
            crypt = false;
        if (m == Mode::EmptyData) {
            crypt = compress = false;
            packet.clear();
        }
        if (crypt)
            packet = tripwire::encryptBytes(packet, m == Mode::WrongCipher ? options.packetKey + "x"
                                                                           : options.packetKey);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    const std::string data = QByteArray::fromRawData(packet.data(),
                                                     static_cast<qsizetype>(packet.size()))
                                 .toBase64()
                                 .toStdString();
    std::string doc = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<bureau>";
    doc += "<sender>" + EncodeXMLText(sender) + "</sender>";
    doc += "<action_code>" + EncodeXMLText(actionCode) + "</action_code>";
    doc += std::string("<has_body>") + (hasBody ? "1" : "0") + "</has_body>";
    doc += std::string("<is_crypt>") + (crypt ? "1" : "0") + "</is_crypt>";
    if (crypt)
        doc += "<sjjmfs>4</sjjmfs>";
    doc += std::string("<is_compress>") + (compress ? "1" : "0") + "</is_compress>";
    doc += "<reserve></reserve>";
    doc += "<create_date>" + QDate::currentDate().toString("yyyyMMdd").toStdString() +
           "</create_date>";
    doc += "<data>" + data + "</data></bureau>\r\n";
    return doc;
}

void Server::Impl::handlePost(const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader)
{
    const bool multipart = req.get_header_value("Content-Type")
                               .rfind("multipart/form-data; boundary=", 0) == 0;
    std::string prepared;
    {
        std::lock_guard lock(mutex);
        prepared = this->prepared;
    }
    if (!prepared.empty()) {
        // The body is read (a form is split into its parts on the way) and dropped.
        const auto drop = [](const char *, size_t) { return true; };
        if (multipart)
            reader([](const httplib::MultipartFormData &) { return true; }, drop);
        else
            reader(drop);
        ++posts;
        delay();
        res.set_content(prepared, "text/xml; charset=GBK");
        return;
    }
    // The form parts in the order they came.
    std::vector<Part> parts;
    bool complete = true;
    if (multipart) {
        complete = reader(
            [&](const httplib::MultipartFormData &f) {
                parts.push_back({f.name, f.filename, !f.filename.empty(), f.content_type, {}});
                return true;
            },
            [&](const char *data, size_t size) {
                parts.back().value.append(data, size);
                return true;
            });
    } else {
        reader([](const char *, size_t) { return true; });
    }
    ++posts;
    Mode m;
    int stall;
    {
        std::lock_guard lock(mutex);
        m = mode;
        stall = stallSeconds;
    }
    Received r;
    std::string packet;
    const bool sound = complete ? check(req, parts, multipart, r, packet)
                                : (r.problem = "malformed multipart body", false);
    parts.clear();
    packet.clear();
    if (!sound) {
        res.status = 400;
        res.set_content("bad request: " + r.problem, "text/plain");
        record(std::move(r));
        return;
    }
    // Recorded before the answer is made: a stalled answer must not overwrite a later post.
    record(r);
    delay();
    switch (m) {
    case Mode::Stall:
        for (int i = 0; i < stall * 10 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
    case Mode::Close:
        res.set_content_provider(100000, "text/xml",
                                 [](size_t, size_t, httplib::DataSink &) { return false; });
        return;
    case Mode::Status500:
        res.status = 500;
        res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
        return;
    case Mode::NotXml: res.set_content("<html><body>系统维护中<br></body>", "text/html"); return;
    default: break;
    }
    res.set_content(answerDocument(r, m), "text/xml; charset=GBK");
}

Server::Server(Options options)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    if (d->options.fixtureDir.empty())
        d->options.fixtureDir = QELV_BUREAU_FIXTURES;
    if (d->options.packetKey.empty())
        d->options.packetKey = tripwire::packetKey();
    d->workDir = d->options.workDir;
    if (d->workDir.empty()) {
        std::string temp = (fs::temp_directory_path() / "qelv_bureau_XXXXXX").string();
        if (::mkdtemp(temp.data()))
            d->workDir = temp;
        d->ownWorkDir = true;
    }
}

Server::~Server()
{
    stop();
    if (d->ownWorkDir && !d->workDir.empty()) {
        std::error_code ec;
        fs::remove_all(d->workDir, ec);
    }
}

namespace {

// Whether another socket holds the loopback port (as the server binds it: address reuse on).
bool portTaken(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 &&
                       errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

} // namespace

bool Server::start(std::string *error, int port)
{
    if (d->options.https)
        d->http = std::make_unique<httplib::SSLServer>(d->options.certFile.c_str(),
                                                       d->options.keyFile.c_str());
    else
        d->http = std::make_unique<httplib::Server>();
    if (!d->http->is_valid()) {
        if (error)
            *error = "cannot set up the server (certificate or key unusable)";
        return false;
    }
    d->http->set_read_timeout(30, 0);
    // Address reuse only: with port reuse a second server would share a taken port unnoticed.
    d->http->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    d->http->Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res,
                                   const httplib::ContentReader &reader) {
        d->handlePost(req, res, reader);
    });
    d->http->Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        // The shell's network test asks for the root and is answered at once.
        if (req.path == "/") {
            res.set_content("bureau is up", "text/plain");
            return;
        }
        d->delay();
        // The receive address answers a plain GET too: the exchange tests it before declaring.
        if (req.path == "/ok" || req.path == "/bureau")
            res.set_content("bureau is up", "text/plain");
        else if (req.path == "/empty")
            res.set_content("", "text/plain");
        else if (req.path == "/big")
            res.set_content(std::string(300000, 'b'), "application/octet-stream");
        else
            res.status = 404;
    });
    if (port == 0) {
        d->port = d->http->bind_to_any_port("127.0.0.1");
    } else {
        d->port = d->http->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (d->port <= 0) {
        if (error)
            *error = port != 0 && portTaken(port)
                         ? "port " + std::to_string(port) +
                               " on 127.0.0.1 is already in use (another bureau test server "
                               "or program listens there); stop it or choose another port with "
                               "--port N"
                         : "cannot listen on 127.0.0.1";
        return false;
    }
    d->stopping = false;
    d->thread = std::thread([this] { d->http->listen_after_bind(); });
    for (int i = 0; i < 200 && !d->http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void Server::stop()
{
    d->stopping = true;
    if (d->http)
        d->http->stop();
    if (d->thread.joinable())
        d->thread.join();
}

int Server::port() const
{
    return d->port;
}

std::string Server::url(const std::string &path, const std::string &host) const
{
    return std::string(d->options.https ? "https://" : "http://") + host + ":" +
           std::to_string(d->port) + path;
}

void Server::setMode(Mode mode)
{
    std::lock_guard lock(d->mutex);
    d->mode = mode;
}

void Server::setStallSeconds(int seconds)
{
    std::lock_guard lock(d->mutex);
    d->stallSeconds = seconds;
}

void Server::setAnswerDelay(int milliseconds)
{
    std::lock_guard lock(d->mutex);
    d->delayMs = milliseconds;
}

void Server::setAnswerFiles(const std::string &actionCode,
                            std::vector<std::pair<std::string, std::string>> files)
{
    std::lock_guard lock(d->mutex);
    d->answers[actionCode] = std::move(files);
}

void Server::setAnswerZip(std::string zip)
{
    std::lock_guard lock(d->mutex);
    d->answerZip = std::move(zip);
}

void Server::setKeepFiles(bool keep)
{
    std::lock_guard lock(d->mutex);
    d->keepFiles = keep;
}

void Server::setPreparedAnswer(const std::string &actionCode, const std::string &sender)
{
    std::string doc;
    if (!actionCode.empty()) {
        Received r;
        r.fields = {{"SENDER", sender}, {"ACTION_CODE", actionCode}};
        doc = d->answerDocument(r, Mode::Normal);
    }
    std::lock_guard lock(d->mutex);
    d->prepared = std::move(doc);
}

Received Server::lastReceived() const
{
    std::lock_guard lock(d->mutex);
    return d->last;
}

int Server::postCount() const
{
    return d->posts;
}

} // namespace qelv::bureau
