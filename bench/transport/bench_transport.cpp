// One post of 20 MB of declaration files to the bureau test server over HTTPS on loopback through
// Wirelane (created by ProgID, Init, PostData, FreeObject), against the floor of that work: the
// same files zipped at the same level and the zip's bytes sent in one TLS post on loopback. The
// two alternate. The server runs as its own process (bureau_server), so the memory figures are
// the client's. It answers every post with the same prepared answer (an enciphered, zipped
// answer file) without opening what was posted, so both sides cost the server the same: reading
// the body and sending the answer. The server's CPU time per post is printed for each side.
// Also measured: the zip step at several deflate levels (time and packet size; the packet
// layer's default level comes from this), and the peak memory of a first post in a fresh process
// of this program, counting the caller's request document (the files as Base64 inside XML).
// Prints "ratio NAME VALUE (goal GOAL)" lines.

#include <qelv/core/gbk.h>
#include <qelv/paramstore/paramstore.h>
#include <qelv/platform/components.h>
#include <qelv/testsupport/selfrun.h>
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
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFiles = 10;
constexpr std::size_t kFileSize = 2 * 1024 * 1024;
constexpr int kPairs = 5;
constexpr double kTimeGoal = 1.3;
constexpr double kPeakGoal = 3.0;
constexpr int kLevels[] = {1, 3, 6, 9};

struct Setup
{
    fs::path dir;
    std::string binDir;
    pid_t server = -1;
    std::string url;
    std::string caCert;
    std::vector<std::string> files; // the declaration files on disk
    qelv::platform::Args postArgs;
    std::string config;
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

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
    std::vector<std::string> args = {program,
                                     "--https",
                                     "--cert",
                                     pki + "/server.crt",
                                     "--key",
                                     pki + "/server.key",
                                     "--fixtures",
                                     (g.dir / "fixtures").string(),
                                     "--prepared-answer",
                                     "6012:110105000123"};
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

// What parent and child share: folders, the bureau's address and CA, the component, the globals.
void commonSetup(const std::string &dir, const std::string &url, const std::string &ca)
{
    g.dir = dir;
    g.url = url;
    g.caCert = ca;
    setenv("QELV_CONFIG_HOME", (g.dir / "config").c_str(), 1);
    qelv::paramstore::gsPKIType = "0004";
    qelv::paramstore::gsCurrentEnterpriseId = "110105000123";
    g.files.clear();
    for (std::size_t i = 0; i < kFiles; ++i)
        g.files.push_back(
            (g.dir / "files" / ("6012_110105000123_" + std::to_string(i) + ".XML")).string());
    g.config = "<?xml version=\"1.0\" encoding=\"GBK\"?><CONFIG><SEND_FILE_PATH>" +
               (g.dir / "Temp").string() + "</SEND_FILE_PATH><RECEIVE_FILE_PATH>" +
               (g.dir / "Temp").string() + "</RECEIVE_FILE_PATH><ACTION_INI_FILE>" +
               (g.dir / "Action.ini").string() + "</ACTION_INI_FILE><HTTP_CONFIG><URL>" + g.url +
               "</URL><TIME_OUT>60</TIME_OUT>" + "<USE_SSL>1</USE_SSL><SSL><ROOT_CERT_FILE>" +
               g.caCert + "</ROOT_CERT_FILE></SSL></HTTP_CONFIG></CONFIG>";
}

// The caller's request document, as the exchange makes it: the files as Base64 inside XML.
std::string requestDocument()
{
    std::string envelope =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><SENDER>110105000123</SENDER><ACTION_CODE>6012"
        "</ACTION_CODE><RESERVED></RESERVED><WYSBH>W2026110001</WYSBH>";
    for (const auto &file : g.files) {
        const std::string bytes = slurp(file);
        envelope += "<FILE><NAME>" + fs::path(file).filename().string() + "</NAME><CONTENT>" +
                    QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))
                        .toBase64()
                        .toStdString() +
                    "</CONTENT></FILE>";
    }
    return envelope;
}

bool prepare()
{
    const char *bin = std::getenv("QELV_BIN_DIR");
    g.binDir = bin ? bin
                   : fs::canonical("/proc/self/exe").parent_path().parent_path().string() + "/bin";
    g.dir = fs::temp_directory_path() / ("qelv_bench_transport_" + std::to_string(getpid()));
    fs::remove_all(g.dir);
    fs::create_directories(g.dir / "Temp");
    fs::create_directories(g.dir / "floor");
    fs::create_directories(g.dir / "files");
    fs::create_directories(g.dir / "fixtures" / "6012");
    std::ofstream(g.dir / "fixtures" / "6012" / "SB_HEAD.xml")
        << "<?xml version=\"1.0\" encoding=\"GBK\"?><SB_HEAD><QQID>Q20261201</QQID></SB_HEAD>";
    std::ofstream(g.dir / "Action.ini")
        << "[6012]\nActionType=1\nHasBody=1\nIsCompress=1\nIsCrypt=1\n";
    if (!startServer())
        return false;
    commonSetup(g.dir.string(), g.url, g.caCert);
    std::string error;
    if (!qelv::platform::registerServer(g.binDir + "/Wirelane.dll", &error)) {
        std::cerr << error << "\n";
        return false;
    }
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string bytes = declarationFile(i);
        std::ofstream(g.files[i], std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    g.postArgs = {qelv::Variant(requestDocument()), qelv::Variant(), qelv::Variant()};
    return true;
}

void postThroughWirelane(qelv::platform::Args &post)
{
    auto object = qelv::platform::createObject("Wirelane.HttpImpl");
    qelv::platform::Args init{qelv::Variant(g.config), qelv::Variant()};
    object->invoke("Init", init);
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

// CPU time the server's threads have used so far, in seconds (their scheduler statistics, in
// nanoseconds; the server's threads live as long as it does).
double serverCpu()
{
    double ns = 0;
    std::error_code ec;
    for (const auto &task :
         fs::directory_iterator("/proc/" + std::to_string(g.server) + "/task", ec)) {
        double onCpu = 0;
        std::ifstream(task.path() / "schedstat") >> onCpu;
        ns += onCpu;
    }
    return ns / 1e9;
}

// The floor: the files zipped at the packet layer's level, the zip's bytes sent in one TLS post.
// Returns the zip's size.
std::size_t postFloor()
{
    const std::string zip = (g.dir / "floor" / "packet.zip").string();
    std::string error;
    if (!qelv::tripwire::ZipFileList(g.files, zip, &error))
        throw std::runtime_error("zip failed: " + error);
    const std::size_t size = fs::file_size(zip);
    std::FILE *body = std::fopen(zip.c_str(), "rb");
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, g.url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, g.caCert.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    std::fclose(body);
    fs::remove(zip);
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("floor post failed: ") + curl_easy_strerror(rc));
    if (status != 200 || answer.empty())
        throw std::runtime_error("floor post answered " + std::to_string(status));
    return size;
}

// ---- a first post in a fresh process --------------------------------------------------------

// Child: the resident memory before the caller makes its request document, then the peak while
// the post runs (the document resident all along; the copies the caller made while building it
// are the caller's and left out); prints "peak request libraries", the last being the resident
// pages of library files (code and tables) the post touched first.
int childFirstPost(const std::string &dir, const std::string &url, const std::string &ca)
{
    commonSetup(dir, url, ca);
    const long before = statusKb("VmRSS:");
    qelv::platform::Args post{qelv::Variant(requestDocument()), qelv::Variant(), qelv::Variant()};
    const std::size_t request = post[0].get<std::string>()->size();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long files = statusKb("RssFile:");
    postThroughWirelane(post);
    const long peak = statusKb("VmHWM:");
    std::printf("%ld %zu %ld\n", std::max(0L, peak - before) * 1024, request,
                std::max(0L, statusKb("RssFile:") - files) * 1024);
    return 0;
}

bool firstPostPeak(std::size_t &peak, std::size_t &request, std::size_t &libraries)
{
    std::string text;
    if (!qelv::testsupport::runSelf({"--first-post", g.dir.string(), g.url, g.caCert}, text))
        return false;
    std::istringstream(text) >> peak >> request >> libraries;
    return peak > 0;
}

// ---- timed runs -----------------------------------------------------------------------------

std::vector<double> g_wirelane, g_floor;
double g_serverWirelane = 0, g_serverFloor = 0; // server CPU seconds, summed
std::size_t g_packet = 0;

void BM_Wirelane(benchmark::State &state)
{
    for (auto _ : state) {
        const double cpu = serverCpu();
        const auto start = std::chrono::steady_clock::now();
        postThroughWirelane(g.postArgs);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_wirelane.push_back(took.count());
        g_serverWirelane += serverCpu() - cpu;
    }
}

void BM_Floor(benchmark::State &state)
{
    for (auto _ : state) {
        const double cpu = serverCpu();
        const auto start = std::chrono::steady_clock::now();
        g_packet = postFloor();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        g_floor.push_back(took.count());
        g_serverFloor += serverCpu() - cpu;
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The zip step alone at each level: median time of three and the packet's size.
void measureLevels()
{
    const std::string zip = (g.dir / "floor" / "levels.zip").string();
    for (const int level : kLevels) {
        qelv::tripwire::setPacketZipLevel(level);
        std::vector<double> times;
        std::size_t size = 0;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            qelv::tripwire::ZipFileList(g.files, zip);
            times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            size = fs::file_size(zip);
        }
        std::printf("zip level %d: %.0f ms, packet %.2f MB\n", level, median(times) * 1000,
                    static_cast<double>(size) / (1024.0 * 1024.0));
    }
    fs::remove(zip);
    qelv::tripwire::setPacketZipLevel(qelv::tripwire::defaultPacketZipLevel());
}

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (argc == 5 && std::strcmp(argv[1], "--first-post") == 0) {
        try {
            return childFirstPost(argv[2], argv[3], argv[4]);
        } catch (const std::exception &e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    if (!prepare()) {
        std::cerr << "cannot set up the bureau test server\n";
        stopServer();
        return 1;
    }
    int status = 0;
    try {
        measureLevels();
        std::size_t peak = 0, request = 0, libraries = 0;
        const bool peakMeasured = firstPostPeak(peak, request, libraries);

        for (int i = 0; i < kPairs; ++i)
            for (int k = 0; k < 2; ++k) {
                const bool wirelane = (k == 0) == (i % 2 == 0);
                benchmark::RegisterBenchmark(wirelane ? "post_20MB_https/wirelane"
                                                      : "post_20MB_https/floor",
                                             wirelane ? BM_Wirelane : BM_Floor)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        const double mb = 1024.0 * 1024.0;
        const double posted = static_cast<double>(kFiles * kFileSize);
        std::printf("\ndeclaration files %.1f MB in %zu files; zip level %d: packet %.2f MB; "
                    "wirelane %.0f ms, floor %.0f ms (medians of %d)\n",
                    posted / mb, kFiles, qelv::tripwire::packetZipLevel(),
                    static_cast<double>(g_packet) / mb, median(g_wirelane) * 1000,
                    median(g_floor) * 1000, kPairs);
        if (!g_wirelane.empty() && !g_floor.empty())
            std::printf("bureau server CPU per post (prepared answer): wirelane %.0f ms, floor "
                        "%.0f ms\n",
                        g_serverWirelane * 1000 / static_cast<double>(g_wirelane.size()),
                        g_serverFloor * 1000 / static_cast<double>(g_floor.size()));
        if (peakMeasured && g_packet > 0) {
            const double packet = static_cast<double>(g_packet);
            const double own = static_cast<double>(peak - std::min(peak, request));
            std::printf("first post in a fresh process: peak %.1f MB above the start = %.2f x "
                        "the posted files; of it the request document %.1f MB = %.2f x the "
                        "packet, the post's own %.1f MB = %.2f x the packet (library pages "
                        "first touched %.1f MB, the rest %.1f MB)\n",
                        static_cast<double>(peak) / mb, static_cast<double>(peak) / posted,
                        static_cast<double>(request) / mb, static_cast<double>(request) / packet,
                        own / mb, own / packet, static_cast<double>(libraries) / mb,
                        std::max(0.0, own - static_cast<double>(libraries)) / mb);
        }
        if (!g_wirelane.empty() && !g_floor.empty())
            std::printf("ratio transport/post %.2f (goal %.1f)\n",
                        median(g_wirelane) / median(g_floor), kTimeGoal);
        else
            std::printf("ratio transport/post not run (goal %.1f)\n", kTimeGoal);
        if (peakMeasured && g_packet > 0)
            std::printf("ratio transport/peak-per-packet %.2f (goal %.1f)\n",
                        static_cast<double>(peak) / static_cast<double>(g_packet), kPeakGoal);
        else
            std::printf("ratio transport/peak-per-packet not run (goal %.1f)\n", kPeakGoal);
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        status = 1;
    }
    stopServer();
    fs::remove_all(g.dir);
    return status;
}
