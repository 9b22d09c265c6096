// qelv-cfgcipher encrypt IN OUT [--key NAME]
// qelv-cfgcipher decrypt IN OUT [--key NAME]   (OUT "-" writes to standard output)
// qelv-cfgcipher keygen [--key NAME]
//
// Enciphers and deciphers definition and configuration files with this installation's key.
// A deciphered file is written with mode 0600.

#include "qelv/lockbox/lockbox.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Prints the usage text and the key folder to standard error, and returns 2 so that wrong
// arguments exit with a different code from failed operations, which return 1.
int usage()
{
    std::cerr << "usage: qelv-cfgcipher encrypt IN OUT [--key NAME]\n"
                 "       qelv-cfgcipher decrypt IN OUT [--key NAME]   (OUT - for standard output)\n"
                 "       qelv-cfgcipher keygen [--key NAME]\n"
                 "key folder: "
              << qelv::lockbox::keyFolder() << "\n";
    return 2;
}

// With "-" the data goes to standard output. Otherwise any existing file is removed first, so that
// O_EXCL creates a new file and mode 0600 applies to it. If the path appears again between unlink
// and open, open fails instead of reusing that file.
bool writePrivate(const std::string &path, const std::string &data)
{
    if (path == "-") {
        std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
        return static_cast<bool>(std::cout.flush());
    }
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure.
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // The descriptor is closed even when the write failed.
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args;
    std::string key = qelv::lockbox::kSystemKeyName;
    // "--key NAME" may come anywhere. A trailing "--key" with no name is kept as a positional
    // argument, so "encrypt a b --key" gives four arguments and reaches usage.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc)
            key = argv[++i];
        else
            args.emplace_back(argv[i]);
    }
    if (args.empty())
        return usage();
    const std::string &cmd = args[0];
    // "keygen x" falls through to the size check (2 is not 3) and shows the usage.
    if (cmd == "keygen" && args.size() == 1) {
        std::string reason;
        if (!qelv::lockbox::ensureKey(key, reason)) {
            std::cerr << "qelv-cfgcipher: " << reason << "\n";
            return 1;
        }
        std::cerr << "key: " << qelv::lockbox::keyPath(key) << "\n";
        return 0;
    }
    if (args.size() != 3)
        return usage();
    if (cmd == "encrypt") {
        std::ifstream in(args[1], std::ios::binary);
        if (!in) {
            std::cerr << "qelv-cfgcipher: cannot read " << args[1] << "\n";
            return 1;
        }
        // Reads the whole file byte for byte; binary mode and istreambuf_iterator keep whitespace
        // and line ends unchanged.
        const std::string plain((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const int rc = qelv::lockbox::encryptToFile(plain, args[2], key);
        if (rc != 0) {
            std::cerr << "qelv-cfgcipher: encrypting failed with code " << rc << "\n";
            return 1;
        }
        return 0;
    }
    if (cmd == "decrypt") {
        std::string plain;
        const int rc = qelv::lockbox::decryptFile(args[1], key, plain);
        // On failure the output is never opened, so nothing is written.
        if (rc != 0) {
            std::cerr << "qelv-cfgcipher: decrypting failed with code " << rc << "\n";
            return 1;
        }
        if (!writePrivate(args[2], plain)) {
            std::cerr << "qelv-cfgcipher: cannot write " << args[2] << "\n";
            return 1;
        }
        return 0;
    }
    return usage();
}
