#pragma once

// The envelope operations behind CAImpl and the process-wide state they work on.

#include <mutex>
#include <optional>
#include <string>

namespace qelv::sealwright {

// A text that is wiped from memory when it is replaced or goes; every copy is one of these too.
class SecretText
{
public:
    SecretText() = default;
    // Takes the text and wipes the one it was given.
    explicit SecretText(std::string text);
    SecretText(const SecretText &other);
    SecretText &operator=(const SecretText &other);
    ~SecretText();

    const std::string &str() const { return m_text; }

private:
    void wipe();

    std::string m_text;
};

// The process-wide settings: Init replaces them, the operations read a copy.
class TCA
{
public:
    struct Settings
    {
        std::string certChainFile;
        std::string rootCertFile;
        std::string userCertFile;
        std::string userKeyFile;
        SecretText userKeyPassword;
        std::string vsCertFile; // the counterpart's public-key file
    };

    static TCA &instance();

    // Reads the six elements of the parameter XML and marks the state initialised.
    void init(const std::string &xml);
    // The settings, or nothing before a successful init.
    std::optional<Settings> settings() const;

private:
    mutable std::mutex m_mutex;
    bool m_initialised = false;
    Settings m_settings;
};

enum class Outcome { Done, Failed };

// Signs and seals source into the package file. Failed: text is the reason for the caller to
// wrap, also when the operation raised (then the text says so).
Outcome protectFile(const TCA::Settings &s, const std::string &source, const std::string &package,
                    std::string &text);
// Opens the package into the output file and verifies the signature.
Outcome openPackage(const TCA::Settings &s, const std::string &package, const std::string &output,
                    std::string &text);

// The inner text with one level of the five entities undone: "&lt;", "&gt;", "&quot;" and
// "&apos;" first, "&amp;" last, case-sensitive.
std::string unescapeOnce(std::string text);

} // namespace qelv::sealwright
