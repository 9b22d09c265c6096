/*
 * Tests of the tripwire packet layer through its public calls: the packet cipher in file and
 * memory form, zipping and unzipping lists of files, the compression level setting, and the
 * refusal of unsafe, damaged or oversized archives. Each test runs in the PacketLayer fixture,
 * which gives it a fresh scratch folder with an empty "out" subfolder for unpacking. Archives are
 * built either through ZipFileList or directly with libzip, so that arbitrary entry names and
 * hand-edited headers can be fed to the reader. A refusal is checked in three ways: by its error
 * text, by its UnzipError code where the limits overload is used, and by the out folder staying
 * empty.
 */
#include <qelv/testsupport/files.h>
#include <qelv/testsupport/proccounters.h>
#include <qelv/testsupport/zipbomb.h>
#include <qelv/tripwire/tripwire.h>
#include <qelv/tripwire/zipsvc.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace qelv::tripwire;
using qelv::testsupport::readFile;
using qelv::testsupport::writeFile;

namespace {

// Fixture that owns one scratch folder per process. Every path a test uses comes from at(), so the
// remove_all in TearDown clears everything the test wrote.
class PacketLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps concurrent test processes apart. The remove_all
        // first clears anything left by an earlier run with the same id, so each test starts with
        // an empty out folder.
        m_dir = fs::temp_directory_path() / ("qelv_tripwire_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "out");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // Joins a relative name onto the scratch folder and returns a string, the form the tripwire
    // calls take. Names like "out/inner.xml" also build the expected output paths.
    std::string at(const std::string &name) const { return (m_dir / name).string(); }

    // An archive with entries of the given names, written with libzip directly.
    void makeZip(const std::string &file, const std::vector<std::string> &names)
    {
        int code = 0;
        zip_t *z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        ASSERT_TRUE(z);
        for (const std::string &n : names) {
            // The body is static so the buffer outlives zip_close, which is when libzip reads its
            // sources. The length 4 leaves out the terminating NUL.
            static const char body[] = "<x/>";
            zip_source_t *s = zip_source_buffer(z, body, 4, 0);
            // ZIP_FL_OVERWRITE lets a name repeat. A failed add reports the offending name.
            ASSERT_GE(zip_file_add(z, n.c_str(), s, ZIP_FL_OVERWRITE), 0) << n;
        }
        // The archive is only written to disk by zip_close, so a nonzero result means no usable
        // file.
        ASSERT_EQ(zip_close(z), 0);
    }

    fs::path m_dir;
};

TEST_F(PacketLayer, CipherRoundTripsInTheDocumentedFormat)
{
    // The size is 3 MiB plus 7 bytes, so it is not a round multiple. The pattern i*31 + i/7 avoids
    // short repeats; for example, i=7 gives 217+1=218. That makes a 64-byte prefix a distinctive
    // string to search for in the packet.
    std::string plain(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 31 + i / 7);
    writeFile(at("a.zip"), plain);

    std::string error;
    ASSERT_TRUE(CommonEncryptFile(at("a.zip"), at("a.CA"), packetKey(), kPacketMode, &error))
        << error;
    const std::string packet = readFile(at("a.CA"));
    // A packet is the plaintext plus a fixed 48 bytes: 4 of magic, then 16 and 12 header bytes,
    // then 16 trailing bytes. For 3145735 bytes of input that is 3145783.
    ASSERT_EQ(packet.size(), 4 + 16 + 12 + plain.size() + 16);
    EXPECT_EQ(packet.substr(0, 4), "TWC1");
    // No 64-byte stretch of the plaintext may appear in the clear.
    EXPECT_EQ(packet.find(plain.substr(0, 64)), std::string::npos);

    // The decryption uses the literal "pqwz7361", so the round trip only succeeds if it equals
    // what packetKey() gave the encryption.
    ASSERT_TRUE(CommonDecryptFile(at("a.CA"), at("b.zip"), "pqwz7361", kPacketMode, &error))
        << error;
    EXPECT_EQ(readFile(at("b.zip")), plain);

    // The memory form reads the file form and the other way round.
    std::string fromMemory;
    // Both conversions are checked: decryptBytes reads a packet from the file form, and
    // CommonDecryptFile reads the output of encryptBytes. So both forms share one layout.
    ASSERT_TRUE(decryptBytes(packet, "pqwz7361", fromMemory, &error)) << error;
    EXPECT_EQ(fromMemory, plain);
    writeFile(at("m.CA"), encryptBytes("short text", "pqwz7361"));
    ASSERT_TRUE(CommonDecryptFile(at("m.CA"), at("m.txt"), "pqwz7361", kPacketMode, &error));
    EXPECT_EQ(readFile(at("m.txt")), "short text");

    // In place, as the multi-month packs are enciphered.
    writeFile(at("p.zip"), "in place");
    // Source and destination are the same path, so each call must read all of its input before it
    // replaces the file.
    ASSERT_TRUE(CommonEncryptFile(at("p.zip"), at("p.zip"), "k", kPacketMode));
    ASSERT_TRUE(CommonDecryptFile(at("p.zip"), at("p.zip"), "k", kPacketMode));
    EXPECT_EQ(readFile(at("p.zip")), "in place");
}

TEST_F(PacketLayer, BadPacketsAreRefusedAndTheDestinationIsKept)
{
    writeFile(at("plain"), "declaration data");
    ASSERT_TRUE(CommonEncryptFile(at("plain"), at("good.CA"), "pqwz7361", kPacketMode));
    std::string good = readFile(at("good.CA"));
    std::string flipped = good;
    // good.CA holds 16 plaintext bytes, so it is 64 bytes long: a 32-byte header, ciphertext at
    // 32..47 and the trailer at 48..63. Byte 40 therefore lies in the ciphertext.
    flipped[40] ^= 1;
    writeFile(at("flipped.CA"), flipped);
    // One byte short, so the 16-byte trailer is cut.
    writeFile(at("short.CA"), good.substr(0, good.size() - 1));
    writeFile(at("foreign.CA"), "PK\x03\x04 not a packet at all, long enough for a header....");

    // One refusal case: the file to decrypt, the key, the mode, and a fragment the error text must
    // contain.
    struct Case
    {
        std::string source;
        std::string key;
        int mode;
        const char *why;
    };
    // The last case passes a good packet with the right key, so only its mode 2 can cause the
    // refusal. missing.CA is never written.
    for (const Case &c : {Case{"good.CA", "wrong", 1, "wrong key"},
                          Case{"flipped.CA", "pqwz7361", 1, "wrong key or damaged"},
                          Case{"short.CA", "pqwz7361", 1, "wrong key or damaged"},
                          Case{"foreign.CA", "pqwz7361", 1, "not an enciphered packet"},
                          Case{"missing.CA", "pqwz7361", 1, "cannot read"},
                          Case{"good.CA", "pqwz7361", 2, "unsupported cipher mode"}}) {
        // The destination is rewritten each round, so the check after the call shows whether this
        // call touched it.
        writeFile(at("dest"), "keep me");
        std::string error;
        EXPECT_FALSE(CommonDecryptFile(at(c.source), at("dest"), c.key, c.mode, &error))
            << c.source;
        // flipped and short must both report "wrong key or damaged", the same wording family as
        // the wrong-key case.
        EXPECT_NE(error.find(c.why), std::string::npos) << c.source << ": " << error;
        EXPECT_EQ(readFile(at("dest")), "keep me") << c.source;
    }
    // No temporary files are left beside the destination.
    for (const auto &e : fs::directory_iterator(m_dir))
        EXPECT_EQ(e.path().string().find(".twtmp"), std::string::npos) << e.path();
    std::string plain;
    // The memory form refuses the same tampered packet.
    EXPECT_FALSE(decryptBytes(flipped, "pqwz7361", plain));
}

TEST_F(PacketLayer, ZipPacksBaseNamesAndUnpacksThem)
{
    fs::create_directories(m_dir / "in" / "sub");
    writeFile(m_dir / "in" / "SB_HEAD.xml", "<a>head</a>");
    writeFile(m_dir / "in" / "sub" / "data.XML", std::string(100000, 'x'));
    std::string error;
    // The two files live in different folders but are stored under their base names only.
    // Unpacking puts both flat into out, in list order.
    ASSERT_TRUE(ZipFileList({(m_dir / "in" / "SB_HEAD.xml").string(),
                             (m_dir / "in" / "sub" / "data.XML").string()},
                            at("p.zip"), &error))
        << error;

    std::vector<std::string> files;
    ASSERT_TRUE(UnZipFileList(at("p.zip"), at("out"), files, &error)) << error;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], at("out/SB_HEAD.xml"));
    EXPECT_EQ(files[1], at("out/data.XML"));
    EXPECT_EQ(readFile(files[0]), "<a>head</a>");
    EXPECT_EQ(readFile(files[1]), std::string(100000, 'x'));

    // Entries in folders land under their base names.
    makeZip(at("nested.zip"), {"dir/", "dir/inner.xml"});
    ASSERT_TRUE(UnZipFileList(at("nested.zip"), at("out"), files, &error)) << error;
    // The "dir/" folder entry yields no file. files is replaced rather than appended to, since it
    // still held two names from the first unpack.
    ASSERT_EQ(files, std::vector<std::string>{at("out/inner.xml")});

    // An empty list and a list naming a missing file both fail, and both leave no archive behind.
    EXPECT_FALSE(ZipFileList({}, at("empty.zip"), &error));
    EXPECT_FALSE(fs::exists(at("empty.zip")));
    EXPECT_FALSE(ZipFileList({at("in/none.xml")}, at("none.zip"), &error));
    EXPECT_FALSE(fs::exists(at("none.zip")));
}

// Every level packs the same files, a higher level smaller; each archive unpacks alike.
TEST_F(PacketLayer, ZipLevelIsASetting)
{
    // Builds rows with varying numbers, i*7919 % 100003 (i=3 gives 23757), until the text passes
    // 400000 bytes. The text compresses well but not to nothing, so levels 1 and 9 give different
    // sizes.
    std::string text;
    for (int i = 0; text.size() < 400000; ++i)
        text += "<ROW XH=\"" + std::to_string(i) + "\" SRE=\"" + std::to_string(i * 7919 % 100003) +
                ".5\"/>";
    writeFile(m_dir / "rows.XML", text);
    // Before any set call the level is the default. The setting belongs to no object, so later
    // calls see what an earlier call stored.
    EXPECT_EQ(packetZipLevel(), defaultPacketZipLevel());
    std::vector<std::uintmax_t> sizes;
    for (const int level : {1, 6, 9}) {
        setPacketZipLevel(level);
        EXPECT_EQ(packetZipLevel(), level);
        const std::string zip = at("level" + std::to_string(level) + ".zip");
        std::string error;
        ASSERT_TRUE(ZipFileList({(m_dir / "rows.XML").string()}, zip, &error)) << error;
        sizes.push_back(fs::file_size(zip));
        std::vector<std::string> files;
        ASSERT_TRUE(UnZipFileList(zip, at("out"), files, &error)) << error;
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(readFile(files[0]), text) << level;
    }
    // Level 1 must give a larger archive than level 9, and level 9 must give less than half the
    // text's size.
    EXPECT_GT(sizes[0], sizes[2]);
    EXPECT_LT(sizes[2], text.size() / 2);
    // 0, 10 and -1 lie outside 1..9, and each one resets the level to the default instead of being
    // kept. This also leaves the default in place after the test.
    for (const int outside : {0, 10, -1}) {
        setPacketZipLevel(outside);
        EXPECT_EQ(packetZipLevel(), defaultPacketZipLevel()) << outside;
    }
}

TEST_F(PacketLayer, UnsafeOrBrokenArchivesAreRefusedWhole)
{
    // Each archive pairs a harmless first entry with one that points outside out. The second
    // entries use: parent steps, an absolute path, a climb past the top after a folder, a
    // backslash parent, and a drive-relative name. ok.xml must not be unpacked either, which shows
    // the whole archive is refused.
    for (const std::vector<std::string> &names : {std::vector<std::string>{"ok.xml", "../evil.xml"},
                                                  {"ok.xml", "/tmp/evil.xml"},
                                                  {"ok.xml", "a/../../evil.xml"},
                                                  {"ok.xml", "..\\evil.xml"},
                                                  {"ok.xml", "C:evil.xml"}}) {
        makeZip(at("bad.zip"), names);
        std::vector<std::string> files;
        std::string error;
        EXPECT_FALSE(UnZipFileList(at("bad.zip"), at("out"), files, &error)) << names[1];
        EXPECT_NE(error.find("unsafe entry name"), std::string::npos) << error;
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(fs::is_empty(m_dir / "out")) << names[1];
    }
    makeZip(at("good.zip"), {"a.xml", "b.xml"});
    std::string bytes = readFile(at("good.zip"));
    // Keeps only the first half, so the central directory at the end of the archive is gone.
    writeFile(at("cut.zip"), bytes.substr(0, bytes.size() / 2));
    bytes[bytes.find("<x/>")] ^= 0x20; // damages the stored data: CRC mismatch
    writeFile(at("crc.zip"), bytes);
    writeFile(at("text.zip"), "this is not a zip archive");
    for (const char *name : {"cut.zip", "crc.zip", "text.zip"}) {
        std::vector<std::string> files;
        // The overload without error output must still refuse and leave out empty.
        EXPECT_FALSE(UnZipFileList(at(name), at("out"), files)) << name;
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(fs::is_empty(m_dir / "out")) << name;
    }
}

// Each limit refuses the archive whole, with its code, before a byte is written; the same
// archives pass the defaults. An entry holding more than its stated size fails as it unpacks.
TEST_F(PacketLayer, ArchivesBeyondTheLimitsAreRefusedBeforeWriting)
{
    fs::create_directories(m_dir / "in");
    std::string varied;
    // About 60000 bytes of varied rows per file. Each limit below is set one byte under what these
    // entries need, so it trips exactly.
    for (int i = 0; varied.size() < 60000; ++i)
        varied += "<ROW><ID>" + std::to_string(i * 7919 % 100003) + "</ID></ROW>";
    writeFile(m_dir / "in" / "a.xml", varied);
    writeFile(m_dir / "in" / "b.xml", varied);
    ASSERT_TRUE(ZipFileList({at("in/a.xml"), at("in/b.xml")}, at("two.zip")));
    // Five entries, one more than the fewEntries limit allows.
    makeZip(at("five.zip"), {"1.xml", "2.xml", "3.xml", "4.xml", "5.xml"});

    // The stated size of one entry cut to 1000 bytes, in its local and central headers.
    ASSERT_TRUE(ZipFileList({at("in/a.xml")}, at("lie.zip")));
    std::string lie = readFile(at("lie.zip"));
    const std::uint32_t stated = 1000;
    ASSERT_EQ(lie.compare(0, 4, "PK\x03\x04"), 0);
    // Offset 22 of a local header and offset 24 of a central header hold the uncompressed size.
    // Both now say 1000, while the data inflates to about 60000.
    std::memcpy(lie.data() + 22, &stated, 4);
    const std::size_t central = lie.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    std::memcpy(lie.data() + central + 24, &stated, 4);
    writeFile(at("lie.zip"), lie);

    struct Case
    {
        const char *zip;
        UnzipLimits limits;
        UnzipError code;
        const char *why;
    };
    // Each limit set starts from the defaults and changes one limit, so only that limit can
    // refuse.
    UnzipLimits fewEntries, smallEntry, smallTotal, lowRatio;
    fewEntries.maxEntries = 4;
    // One byte under a single entry's size; the error must name a.xml, the first entry.
    smallEntry.maxEntryBytes = varied.size() - 1;
    // Each entry fits on its own, but together the two exceed the total by one byte.
    smallTotal.maxTotalBytes = 2 * varied.size() - 1;
    // The free allowance is cut to 1000 bytes and the ratio to 2. The well-compressing rows then
    // are refused as RatioTooHigh.
    lowRatio.ratioFreeBytes = 1000;
    lowRatio.maxRatio = 2;
    for (const Case &c : {Case{"five.zip", fewEntries, UnzipError::TooManyEntries, "5 entries"},
                          Case{"two.zip", smallEntry, UnzipError::EntryTooLarge, "a.xml"},
                          Case{"two.zip", smallTotal, UnzipError::TotalTooLarge, "more than"},
                          Case{"two.zip", lowRatio, UnzipError::RatioTooHigh, "times its packed"},
                          Case{"lie.zip", UnzipLimits(), UnzipError::Damaged, "1000 bytes"}}) {
        std::vector<std::string> files;
        std::string error;
        UnzipError code = UnzipError::None;
        EXPECT_FALSE(UnZipFileList(at(c.zip), at("out"), files, c.limits, &error, &code)) << c.zip;
        EXPECT_EQ(code, c.code) << c.zip;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.zip << ": " << error;
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(fs::is_empty(m_dir / "out")) << c.zip;
    }
    for (const char *name : {"five.zip", "two.zip"}) {
        std::vector<std::string> files;
        std::string error;
        EXPECT_TRUE(UnZipFileList(at(name), at("out"), files, &error)) << name << ": " << error;
    }
    // b.xml unpacked in full shows the default limits admit the whole entry that smallEntry
    // refused.
    EXPECT_TRUE(readFile(at("out/b.xml")) == varied);
}

// 200 MiB of zeros packed into about 200 KB: refused by its ratio before anything is written,
// the process writing and holding next to nothing meanwhile.
TEST_F(PacketLayer, ZipBombIsRefusedWithoutDiskOrMemory)
{
    // 200ull << 20 is 209715200 bytes of zeros, all under one entry name.
    ASSERT_TRUE(qelv::testsupport::makeZipBomb(at("bomb.zip"), "SBFK_1.xml", 200ull << 20));
    ASSERT_LT(fs::file_size(at("bomb.zip")), 300u * 1024);

    // Created before the unzip call. Its readings below are held to 1 MiB written and 32 MiB of
    // peak growth.
    const qelv::testsupport::ProcessCost cost;
    ASSERT_TRUE(cost.available());
    std::vector<std::string> files;
    std::string error;
    UnzipError code = UnzipError::None;
    EXPECT_FALSE(UnZipFileList(at("bomb.zip"), at("out"), files, UnzipLimits(), &error, &code));
    EXPECT_EQ(code, UnzipError::RatioTooHigh) << error;
    // The readings go into the test report whatever the outcome, so the actual costs stay visible
    // even when the bounds hold.
    RecordProperty("written_bytes", std::to_string(cost.writtenBytes()));
    RecordProperty("peak_growth_bytes", std::to_string(cost.peakGrowthBytes()));
    EXPECT_LT(cost.writtenBytes(), 1u << 20);
    // The memory bound is checked only where kPeakMemoryMeaningful is set. The written-bytes bound
    // always applies.
    if (qelv::testsupport::kPeakMemoryMeaningful) {
        EXPECT_LT(cost.peakGrowthBytes(), 32u << 20);
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "out"));
}

} // namespace
