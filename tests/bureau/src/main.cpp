// bureau_server: the bureau test server as a program.
//   bureau_server [--port N] [--https --cert FILE --key FILE] [--fixtures DIR]
//                 [--packet-key-file FILE] [--mode NAME] [--answers DIR] [--delay MS]
//                 [--prepared-answer CODE[:SENDER]]
// --answers DIR: each folder DIR/<action code> holds the answer files of that code in place of
// the fixture folder's. --delay MS: every answer waits MS milliseconds first.
//   bureau_server --make-pki DIR       makes a test CA and a server certificate, then exits
// Prints the address it serves ("/bureau" for posts) and runs until SIGINT or SIGTERM.
// --prepared-answer: every post gets the answer to a post of that action code (and sender),
// made once at the start; what is posted is read but neither checked nor opened.

#include "qelv/bureau/server.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

int usage()
{
    std::cerr << "usage: bureau_server [--port N] [--https --cert FILE --key FILE] [--fixtures DIR]\n"
                 "                     [--packet-key-file FILE] [--mode NAME] [--answers DIR]\n"
                 "                     [--delay MS] [--prepared-answer CODE[:SENDER]]\n"
                 "       bureau_server --make-pki DIR\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace qelv::bureau;
    Options options;
    int port = 0;
    Mode mode = Mode::Normal;
    std::string answers;
    int delayMs = 0;
    std::string prepared; // CODE[:SENDER]
    const std::map<std::string, Mode> modes = {{"normal", Mode::Normal},
                                               {"stall", Mode::Stall},
                                               {"close", Mode::Close},
                                               {"500", Mode::Status500},
                                               {"notxml", Mode::NotXml},
                                               {"brokenzip", Mode::BrokenZip},
                                               {"wrongcipher", Mode::WrongCipher},
                                               {"emptydata", Mode::EmptyData}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--port") {
            port = std::atoi(next().c_str());
        } else if (a == "--https") {
            options.https = true;
        } else if (a == "--cert") {
            options.certFile = next();
        } else if (a == "--key") {
            options.keyFile = next();
        } else if (a == "--fixtures") {
            options.fixtureDir = next();
        } else if (a == "--packet-key-file") {
            // The key is read from a file, not taken on the command line where others see it.
            std::ifstream in(next());
            std::getline(in, options.packetKey);
        } else if (a == "--answers") {
            answers = next();
        } else if (a == "--delay") {
            delayMs = std::atoi(next().c_str());
        } else if (a == "--mode") {
            const auto it = modes.find(next());
            if (it == modes.end())
                return usage();
            mode = it->second;
        } else if (a == "--prepared-answer") {
            prepared = next();
            if (prepared.empty())
                return usage();
        } else if (a == "--make-pki") {
            TestPki pki;
            std::string error;
            if (!makeTestPki(next(), pki, &error)) {
                std::cerr << error << "\n";
                return 1;
            }
            std::cout << "ca " << pki.caCert << "\ncert " << pki.serverCert << "\nkey "
                      << pki.serverKey << "\n";
            return 0;
        } else {
            return usage();
        }
    }
    Server server(options);
    server.setMode(mode);
    server.setAnswerDelay(delayMs);
    std::error_code ec;
    for (const auto &folder : std::filesystem::directory_iterator(answers, ec)) {
        if (!folder.is_directory())
            continue;
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto &file : std::filesystem::directory_iterator(folder.path(), ec)) {
            const std::string name = file.path().filename().string();
            if (!file.is_regular_file() || (name.front() == '.' && name != ".action_code"))
                continue;
            std::ifstream in(file.path(), std::ios::binary);
            files.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
        }
        std::sort(files.begin(), files.end());
        server.setAnswerFiles(folder.path().filename().string(), std::move(files));
    }
    // Made after the answer files, which it follows.
    if (!prepared.empty()) {
        const std::size_t colon = prepared.find(':');
        server.setPreparedAnswer(prepared.substr(0, colon), colon == std::string::npos
                                                                ? std::string()
                                                                : prepared.substr(colon + 1));
    }
    std::string error;
    if (!server.start(&error, port)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << server.url("/bureau", options.https ? "localhost" : "127.0.0.1") << std::endl;
    while (!g_stop)
        ::pause();
    server.stop();
    return 0;
}
