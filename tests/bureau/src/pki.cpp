/*
 * Builds a throwaway PKI for HTTPS tests by running the openssl command three times: a self-signed
 * CA, then a server key with a signing request, then the server certificate that the CA signs with
 * the localhost extensions. runOpenssl spawns openssl without a shell and discards its output, so
 * only the exit status and a short message reach the caller of makeTestPki.
 */
#include "qelv/bureau/server.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to the spawned openssl.
extern char **environ;

namespace qelv::bureau {

namespace {

// Runs the openssl command with an argument list (no shell); true when it exits with 0.
bool runOpenssl(std::vector<std::string> args, std::string &error)
{
    // Prepended so argv[0] names the program; argv points into the strings held by args, which
    // outlive the spawn.
    args.insert(args.begin(), "openssl");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output and error go to /dev/null, so openssl's messages never reach the
    // caller.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = std::string("cannot start openssl: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // args[1] is the openssl subcommand, since "openssl" was inserted at index 0.
        error = "openssl " + args[1] + " failed";
        return false;
    }
    return true;
}

} // namespace

bool makeTestPki(const std::string &folder, TestPki &out, std::string *error)
{
    std::string why;
    ::mkdir(folder.c_str(), 0700);
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    out.caCert = dir + "ca.crt";
    out.serverCert = dir + "server.crt";
    out.serverKey = dir + "server.key";
    const std::string caKey = dir + "ca.key";
    const std::string csr = dir + "server.csr";
    const std::string ext = dir + "server.ext";
    // The extension file gives the server certificate localhost as its subject alternative name
    // and marks it as a non-CA TLS server certificate; the third openssl run reads it.
    std::ofstream(ext) << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    // With umask 077, openssl creates the keys and certificates readable by the owner only; the
    // old mask is restored after the runs.
    const mode_t old = ::umask(077);
    // The && chain stops at the first failing run, and why keeps that run's message.
    const bool ok = runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", caKey, "-out",
                                out.caCert, "-days", "2", "-subj", "/CN=Qelv Test CA", "-addext",
                                "basicConstraints=critical,CA:TRUE", "-addext",
                                "keyUsage=critical,keyCertSign,cRLSign"},
                               why) &&
                    runOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-keyout", out.serverKey, "-out", csr, "-subj",
                                "/CN=localhost"},
                               why) &&
                    runOpenssl({"x509", "-req", "-in", csr, "-CA", out.caCert, "-CAkey", caKey,
                                "-CAcreateserial", "-out", out.serverCert, "-days", "2", "-extfile",
                                ext},
                               why);
    ::umask(old);
    if (!ok && error)
        *error = why;
    return ok;
}

} // namespace qelv::bureau
