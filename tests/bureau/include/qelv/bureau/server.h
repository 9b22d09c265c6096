#pragma once

// A stand-in for the bureau's accepting server on loopback. It checks each post as the packet
// protocol has it (form fields in order, the TaxId header, no Version header, the packet),
// deciphers and unzips the packet, and answers from fixture files: fixtures/<action code>/ holds
// the answer files of that business code (files whose names start with "." are not sent; a file
// ".action_code" holds the answer's action code, else the request's is used). For error tests
// it can also stall, close the connection, answer 500, send a broken zip, a wrong cipher, a body
// that is not XML, and other damaged answers. Answer files set in place of a fixture folder follow
// the same rules. Multi-month packs among the posted files are deciphered with the packet key and
// unpacked too; a pack that does not open makes the post unsound.
//
// Answer files may be templates, filled from the post they answer (names and contents; contents
// are GBK XML, values go in XML-escaped, names keep letters, digits, ".", "_" and "-"). Once a
// template is set or loaded, the server reads the request files of every post for them:
//   {{SENDER}} {{WYSBH}} {{ACTION_CODE}}  the envelope's fields
//   {{KJYWRBM}} {{KJYWRMC}} {{SWDJZH}}    the posted request's head (its first BTXX), each of
//                                         its attributes by name
//   {{MD5:<name>}}                        the MD5 digest (hex) of the answer file <name>
//   {{TODAY}}                             the date as yyyymmdd
//   {{ID}}                                17 digits, new for every answer (time and a counter)
//   {{FFYF}} {{SBLX}} {{SBCS}}            the declaration's month, type and count, as its last
//                                         upload (6012) from the sender had them; else the posted
//                                         request's (its BTXX FFYF, its SBLX and SBCS elements)
//   {{SJYNSE}}                            the tax of that upload's withholding report (0.00)
//   {{#TAX_MONTHS}}...{{/TAX_MONTHS}}     once per income month (RECORD) of that report, with
//                                         {{TAX_FFYF}} and its tax {{TAX}} (without an upload:
//                                         once, FFYF with 0.00)
//   {{PERIOD_START}} {{PERIOD_END}}       first and last day (yyyymmdd) of the month FFYF
//   {{DEADLINE}}                          the 15th of the month after FFYF (yyyymmdd)
//   {{#ROWS}}...{{/ROWS}}                 once per ROW element of the posted files, whose
//                                         attributes are its names ({{FFYF}} ...)
//   {{#MONTHS}}...{{/MONTHS}}             once per month (FFYF) of the summary rows the sender
//                                         posted with 6013 so far, in month order
// A code's folder may also hold numbered step folders (1, 2, ...): the n-th post of the code for
// one declaration (sender and WYSBH) gets the files of step n with the folder's own files, and
// the last step answers every later post; an upload of the declaration (6012) starts its steps
// again. A folder named by an agent code holds that sender's own files, which replace or join
// the others for its posts.

#include <qelv/bureau/global.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qelv::bureau {

enum class Mode {
    Normal,
    Stall,         // answers only after stallSeconds (or at stop)
    Close,         // sends the head of an answer, then closes the connection
    Status500,     // HTTP 500 with a text page
    NotXml,        // status 200, a body that is not well-formed XML
    BrokenZip,     // the packet deciphers but is not a zip archive
    WrongCipher,   // the packet is enciphered with another key
    EmptyData,     // has_body 1, nothing enciphered or zipped, no data
    UnsafeEntry,   // the zip holds an entry "../<name>"
    NestedEntry,   // the zip holds the answer files under "dir/sub/"
    PlainZip,      // the packet is zipped, not enciphered
    HostileSender, // the answer's sender is "../../evil<&>"
};

struct QELV_BUREAU_EXPORT Options
{
    bool https = false;
    std::string certFile; // server certificate and key (https)
    std::string keyFile;
    std::string fixtureDir; // default: the fixtures folder of the sources
    std::string packetKey;  // default: the packet cipher's setting
    std::string workDir;    // for received packets; default: a private folder under /tmp
};

// What the server saw of the last post.
struct QELV_BUREAU_EXPORT Received
{
    std::vector<std::pair<std::string, std::string>> fields; // name, value (GBK), in order
    std::string taxId;
    bool versionHeader = false;
    std::string dataFileName; // filename of the DATA part
    std::size_t packetSize = 0;
    std::vector<std::pair<std::string, std::string>> files; // unpacked: base name, bytes
    // The multi-month packs among the files ("SB06_*.zip"), deciphered with the packet key and
    // unpacked, in the order they came.
    struct Pack
    {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files; // base name, bytes
    };
    std::vector<Pack> packs;
    std::string problem; // empty when the post was sound

    std::string field(const std::string &name) const;
    bool hasField(const std::string &name) const;
};

class QELV_BUREAU_EXPORT Server
{
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1 on a free port (or the given one) in a thread of its own.
    bool start(std::string *error = nullptr, int port = 0);
    void stop();

    int port() const;
    // "http(s)://<host>:<port><path>"; host "127.0.0.1" unless given.
    std::string url(const std::string &path = "/bureau",
                    const std::string &host = "127.0.0.1") const;

    void setMode(Mode mode);
    void setStallSeconds(int seconds);
    // Every answer, GET or post, waits this long first (0 by default).
    void setAnswerDelay(int milliseconds);
    // The answer to every sound post, once the post is read, counted and recorded, waits until
    // gate returns (it runs on the server's thread); an empty gate (the default) holds nothing.
    void setAnswerGate(std::function<void()> gate);
    // Answer files for an action code in place of the fixture folder.
    void setAnswerFiles(const std::string &actionCode,
                        std::vector<std::pair<std::string, std::string>> files);
    // The answer files of every folder dir/<action code> (with its step folders), as if set with
    // setAnswerFiles; false with the reason when dir cannot be read.
    bool loadAnswers(const std::string &dir, std::string *error = nullptr);
    // Posts of actionCode are refused in place of their answer: Result answers with the
    // bureau's processing result (GGCW with code and text) under the action code code; Code
    // answers with the action code code alone (no result, no files). None answers them again.
    // Without a text the result's says what the code means: 7000 that the request was received
    // and its result comes later, any other code that it was refused.
    enum class Refusal { None, Result, Code };
    void setRefusal(const std::string &actionCode, Refusal refusal,
                    const std::string &code = "9001", const std::string &text = {});
    // A zip archive sent (enciphered) as the packet of every answer in place of the one made
    // from the answer files; empty to go back to those.
    void setAnswerZip(std::string zip);
    // Keeps the unpacked files of posts (off by default, to spare memory in benchmarks).
    void setKeepFiles(bool keep);
    // Answers every post, once its body is read, with the answer made now for a sound post of
    // the action code from the sender, and neither checks nor opens what was posted, so that the
    // server's work per post is the same whatever comes (for benchmarks). Such posts are counted
    // but not recorded. An empty action code turns it off.
    void setPreparedAnswer(const std::string &actionCode, const std::string &sender);

    Received lastReceived() const;
    int postCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A private test CA and a server certificate for the name "localhost" signed by it, made with
// the openssl command into folder (private keys mode 0600). The certificate does not name
// 127.0.0.1, so host-name checks can be seen failing.
struct QELV_BUREAU_EXPORT TestPki
{
    std::string caCert;
    std::string serverCert;
    std::string serverKey;
};
QELV_BUREAU_EXPORT bool makeTestPki(const std::string &folder, TestPki &out,
                                    std::string *error = nullptr);

} // namespace qelv::bureau
