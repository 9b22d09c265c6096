// bureau_server: the bureau test server as a program.
//   bureau_server [--port N] [--https --cert FILE --key FILE] [--fixtures DIR]
//                 [--packet-key-file FILE] [--mode NAME] [--answers DIR] [--delay MS]
//                 [--prepared-answer CODE[:SENDER]] [--refuse CODE:KIND[:N]] [--stall-seconds S]
// --answers DIR: each folder DIR/<action code> holds the answer files of that code in place of
// the fixture folder's (templates and step folders as server.h describes). --delay MS: every
// answer waits MS milliseconds first. --refuse CODE:result[:N] answers posts of CODE with the
// bureau's processing result N (9001 unless given), --refuse CODE:code[:N] with the bare action
// code N; may be given for several codes. --stall-seconds S: how long --mode stall holds each
// answer (30 unless given).
//   bureau_server --make-pki DIR       makes a test CA and a server certificate, then exits
// Prints the address it serves ("/bureau" for posts) and runs until SIGINT or SIGTERM.
// --prepared-answer: every post gets the answer to a post of that action code (and sender),
// made once at the start; what is posted is read but neither checked nor opened.

#include "qelv/bureau/server.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int usage()
{
    std::cerr << "usage: bureau_server [--port N] [--https --cert FILE --key FILE] [--fixtures DIR]\n"
                 "                     [--packet-key-file FILE] [--mode NAME] [--answers DIR]\n"
                 "                     [--delay MS] [--prepared-answer CODE[:SENDER]]\n"
                 "                     [--refuse CODE:result[:N]|CODE:code[:N]] [--stall-seconds S]\n"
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
    int stallSeconds = 0;
    struct Refusal
    {
        std::string code;
        Server::Refusal kind;
        std::string answerCode;
    };
    std::vector<Refusal> refusals;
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
        } else if (a == "--refuse") {
            // CODE:result[:N] or CODE:code[:N]
            const std::string v = next();
            const std::size_t c1 = v.find(':');
            const std::size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            const std::string kind = c1 == std::string::npos ? std::string()
                                                             : v.substr(c1 + 1, c2 - c1 - 1);
            if (c1 == 0 || (kind != "result" && kind != "code"))
                return usage();
            refusals.push_back({v.substr(0, c1),
                                kind == "result" ? Server::Refusal::Result : Server::Refusal::Code,
                                c2 == std::string::npos ? "9001" : v.substr(c2 + 1)});
        } else if (a == "--stall-seconds") {
            stallSeconds = std::atoi(next().c_str());
            if (stallSeconds <= 0)
                return usage();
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
    if (stallSeconds > 0)
        server.setStallSeconds(stallSeconds);
    std::string error;
    if (!answers.empty() && !server.loadAnswers(answers, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    for (const auto &r : refusals)
        server.setRefusal(r.code, r.kind, r.answerCode);
    // Made after the answer files, which it follows.
    if (!prepared.empty()) {
        const std::size_t colon = prepared.find(':');
        server.setPreparedAnswer(prepared.substr(0, colon), colon == std::string::npos
                                                                ? std::string()
                                                                : prepared.substr(colon + 1));
    }
    // Blocked before the server's threads start, so they inherit the mask and the signal waits
    // for sigwait below however early it comes.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (!server.start(&error, port)) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << server.url("/bureau", options.https ? "localhost" : "127.0.0.1") << std::endl;
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    server.stop();
    return 0;
}
