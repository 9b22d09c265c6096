// One post of 20 MB of declaration files to the bureau test server over HTTPS on loopback:
// through Wirelane (created by ProgID, Init, PostData, FreeObject) against the same steps done
// directly with libzip, the packet cipher and libcurl. The server runs as its own process
// (bureau_server), so the memory figures are the client's. Prints the time ratio and the peak
// memory of one post of each kind.

#include <qelv/core/gbk.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/platform/components.h>
#include <qelv/tripwire/tripwire.h>
#include <qelv/tripwire/zipsvc.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFiles = 10;
constexpr std::size_t kFileSize = 2 * 1024 * 1024;

struct Setup
{
    fs::path dir;
    std::string binDir;
    pid_t server = -1;
    std::string url;
    std::string caCert;
    std::vector<std::pair<std::string, std::string>> files; // name, GBK bytes
    std::string envelope;
    qelv::platform::Args postArgs;
    std::string config;
    std::size_t packetSize = 0;
};
Setup g;

// Rows of a withholding declaration with varying figures, in GBK.
std::string declarationFile(std::size_t index)
{
    std::string out = qelv::text::toGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB><SBXX>");
    unsigned seed = static_cast<unsigned>(index * 7919 + 17);
    std::size_t row = 0;
    while (out.size() < kFileSize) {
        seed = seed * 1103515245u + 12345u;
        const unsigned amount = (seed >> 8) % 10000000u;
        out += qelv::text::toGbk("<ROW XH=\"" + std::to_string(++row) + "\" NSRSBH=\"1101" +
                                 std::to_string(100000000u + seed % 899999999u) + "\" XM=\"纳税人" +
                                 std::to_string(seed % 9973) + "\" SRE=\"" +
                                 std::to_string(amount / 100) + "." + std::to_string(amount % 100) +
                                 "\" YKJSE=\"" + std::to_string(amount / 2000) + ".00\"/>");
    }
    return out + "</SBXX></DZSBB>";
}

long statusKb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// Peak resident memory above the resident memory before the call, in bytes.
std::size_t peakOf(const std::function<void()> &run)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS:");
    run();
    const long peak = statusKb("VmHWM:");
    return static_cast<std::size_t>(std::max(0L, peak - before)) * 1024;
}

bool startServer()
{
    const std::string program = g.binDir + "/bureau_server";
    const std::string pki = (g.dir / "pki").string();
    // The test CA and server certificate, then the server itself.
    {
        std::vector<std::string> args = {program, "--make-pki", pki};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            return false;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
    }
    g.caCert = pki + "/ca.crt";
    int out[2];
    if (pipe(out) != 0)
        return false;
    std::vector<std::string> args = {program,      "--https",
                                     "--cert",     pki + "/server.crt",
                                     "--key",      pki + "/server.key",
                                     "--fixtures", (g.dir / "fixtures").string()};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawn(&g.server, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0)
        return false;
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    g.url = line; // https://localhost:<port>/bureau
    return line.rfind("https://", 0) == 0;
}

void stopServer()
{
    if (g.server > 0) {
        kill(g.server, SIGTERM);
        waitpid(g.server, nullptr, 0);
        g.server = -1;
    }
}

bool prepare()
{
    const char *bin = std::getenv("QELV_BIN_DIR");
    g.binDir = bin ? bin
                   : fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin";
    g.dir = fs::temp_directory_path() / ("qelv_bench_transport_" + std::to_string(getpid()));
    fs::remove_all(g.dir);
    fs::create_directories(g.dir / "Temp");
    fs::create_directories(g.dir / "direct");
    fs::create_directories(g.dir / "fixtures" / "6012");
    std::ofstream(g.dir / "fixtures" / "6012" / "SB_HEAD.xml")
        << "<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>Q20261201</QQID></SB_HEAD>";
    std::ofstream(g.dir / "Action.ini")
        << "[6012]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=1\n";
    setenv("QELV_CONFIG_HOME", (g.dir / "config").c_str(), 1);
    if (!startServer())
        return false;
    std::string error;
    if (!qelv::platform::registerServer(g.binDir + "/Wirelane.dll", &error)) {
        std::cerr << error << "\n";
        return false;
    }
    qelv::paramstore::gsPKIType = "0004";
    qelv::paramstore::gsCurrentEnterpriseId = "110105000123";

    g.envelope =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><SENDER>110105000123</SENDER><ACTION_CODE>6012"
        "</ACTION_CODE><RESERVED></RESERVED><WYSBH>W2026110001</WYSBH>";
    for (std::size_t i = 0; i < kFiles; ++i) {
        g.files.emplace_back("6012_110105000123_" + std::to_string(i) + ".XML", declarationFile(i));
        g.envelope += "<FILE><NAME>" + g.files.back().first + "</NAME><CONTENT>" +
                      QByteArray::fromStdString(g.files.back().second).toBase64().toStdString() +
                      "</CONTENT></FILE>";
    }
    g.postArgs = {qelv::Variant(std::move(g.envelope)), qelv::Variant(), qelv::Variant()};
    g.config = "<?xml version=\"1.0\" encoding=\"GBK\"?><CONFIG><SEND_FILE_PATH>" +
               (g.dir / "Temp").string() + "</SEND_FILE_PATH><RECEIVE_FILE_PATH>" +
               (g.dir / "Temp").string() + "</RECEIVE_FILE_PATH><ACTION_INI_FILE>" +
               (g.dir / "Action.ini").string() + "</ACTION_INI_FILE><HTTP_CONFIG><URL>" + g.url +
               "</URL><TIME_OUT>60</TIME_OUT>" + "<USE_SSL>1</USE_SSL><SSL><ROOT_CERT_FILE>" +
               g.caCert + "</ROOT_CERT_FILE></SSL></HTTP_CONFIG></CONFIG>";
    return true;
}

void postThroughWirelane()
{
    auto object = qelv::platform::createObject("Wirelane.HttpImpl");
    qelv::platform::Args init{qelv::Variant(g.config), qelv::Variant()};
    object->invoke("Init", init);
    // The caller's request argument exists before the call, as in the exchange.
    qelv::platform::Args &post = g.postArgs;
    post[1] = qelv::Variant();
    post[2] = qelv::Variant();
    object->invoke("PostData", post);
    if (post[2].toInt() != 0)
        throw std::runtime_error("PostData failed: " + qelv::paramstore::gsPCurrentMsg.get());
    qelv::platform::Args none;
    object->invoke("FreeObject", none);
}

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// The same steps without the component: files to disk, zip, encipher, multipart post, answer
// packet deciphered and unzipped, work files removed.
void postDirectly()
{
    const fs::path work = g.dir / "direct" / "work";
    fs::create_directories(work);
    std::vector<std::string> paths;
    for (const auto &[name, bytes] : g.files) {
        const fs::path p = work / name;
        std::ofstream(p, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        paths.push_back(p.string());
    }
    const std::string zipFile = (work / "packet.zip").string();
    const std::string caFile = (work / "packet.CA").string();
    if (!qelv::tripwire::ZipFileList(paths, zipFile) ||
        !qelv::tripwire::CommonEncryptFile(zipFile, caFile, qelv::tripwire::packetKey(), 1))
        throw std::runtime_error("packing failed");
    g.packetSize = fs::file_size(caFile);

    CURL *curl = curl_easy_init();
    curl_mime *mime = curl_mime_init(curl);
    auto field = [&](const char *name, const std::string &value) {
        curl_mimepart *part = curl_mime_addpart(mime);
        curl_mime_name(part, name);
        curl_mime_data(part, value.c_str(), value.size());
    };
    field("SENDER", "110105000123");
    field("ACTION_CODE", "6012");
    field("HAS_BODY", "1");
    field("IS_CRYPT", "1");
    field("SJJMFS", "4");
    field("IS_COMPRESS", "1");
    field("RESERVE", "");
    field("CREATE_DATE", "20261201");
    field("RESUME", "0");
    field("RESUME_BEGIN", "0");
    field("WYSBH", "W2026110001");
    curl_mimepart *data = curl_mime_addpart(mime);
    curl_mime_name(data, "DATA");
    curl_mime_filedata(data, caFile.c_str());
    curl_mime_type(data, "application/octet-stream");
    curl_slist *headers = curl_slist_append(nullptr, "TaxId: 06");
    headers = curl_slist_append(headers, "Expect:");
    std::string response;
    curl_easy_setopt(curl, CURLOPT_URL, g.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, g.caCert.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200)
        throw std::runtime_error("direct post failed");

    // The answer's packet: data between <data> and </data>, Base64.
    const std::size_t from = response.find("<data>");
    const std::size_t to = response.find("</data>");
    if (from != std::string::npos && to != std::string::npos && to > from + 6) {
        const QByteArray packet = QByteArray::fromBase64(
            QByteArray::fromRawData(response.data() + from + 6,
                                    static_cast<qsizetype>(to - from - 6)));
        const std::string answerCa = (work / "answer.CA").string();
        const std::string answerZip = (work / "answer.zip").string();
        std::ofstream(answerCa, std::ios::binary).write(packet.constData(), packet.size());
        std::vector<std::string> files;
        fs::create_directories(work / "answer");
        if (!qelv::tripwire::CommonDecryptFile(answerCa, answerZip, qelv::tripwire::packetKey(),
                                               1) ||
            !qelv::tripwire::UnZipFileList(answerZip, (work / "answer").string(), files))
            throw std::runtime_error("answer unreadable");
    }
    fs::remove_all(work);
}

double g_wirelaneSeconds = 0;
double g_directSeconds = 0;

void runTimed(benchmark::State &state, void (*post)(), double &mean)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        post();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        total += took.count();
        state.SetIterationTime(took.count());
    }
    mean = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}

void BM_Wirelane(benchmark::State &state)
{
    runTimed(state, &postThroughWirelane, g_wirelaneSeconds);
}

void BM_Direct(benchmark::State &state)
{
    runTimed(state, &postDirectly, g_directSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!prepare()) {
        std::cerr << "cannot set up the bureau test server\n";
        stopServer();
        return 1;
    }
    int status = 0;
    try {
        // Peak memory of one post each, before anything else has grown the heap.
        const std::size_t directPeak = peakOf(&postDirectly);
        const std::size_t wirelanePeak = peakOf(&postThroughWirelane);

        benchmark::Initialize(&argc, argv);
        benchmark::RegisterBenchmark("post_20MB_https/direct", BM_Direct)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
        benchmark::RegisterBenchmark("post_20MB_https/wirelane", BM_Wirelane)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        const double mb = 1024.0 * 1024.0;
        const double posted = static_cast<double>(kFiles * kFileSize);
        std::printf("declaration files: %.1f MB in %zu files; packet (zipped, enciphered): %.1f MB\n",
                    posted / mb, kFiles, static_cast<double>(g.packetSize) / mb);
        if (g_directSeconds > 0)
            std::printf("time ratio wirelane/direct: %.2f (target <= 1.3)\n",
                        g_wirelaneSeconds / g_directSeconds);
        std::printf("peak memory of one post: wirelane %.1f MB = %.2f x the posted files, "
                    "%.2f x the packet; direct %.1f MB (target <= 3 x packet size)\n",
                    static_cast<double>(wirelanePeak) / mb,
                    static_cast<double>(wirelanePeak) / posted,
                    static_cast<double>(wirelanePeak) / static_cast<double>(g.packetSize),
                    static_cast<double>(directPeak) / mb);
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        status = 1;
    }
    stopServer();
    fs::remove_all(g.dir);
    return status;
}
