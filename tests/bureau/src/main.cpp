// bureau_server: the bureau test server as a program.
//   bureau_server [--port N] [--https --cert FILE --key FILE] [--fixtures DIR]
//                 [--packet-key-file FILE] [--mode NAME]
//   bureau_server --make-pki DIR       makes a test CA and a server certificate, then exits
// Prints the address it serves ("/bureau" for posts) and runs until SIGINT or SIGTERM.

#include "qelv/bureau/server.h"

#include <csignal>
#include <cstring>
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
                 "                     [--packet-key-file FILE] [--mode NAME]\n"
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
        } else if (a == "--mode") {
            const auto it = modes.find(next());
            if (it == modes.end())
                return usage();
            mode = it->second;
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
