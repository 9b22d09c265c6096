/*
 * Checks the Base64 encoder and decoder, including their size helpers and the C-string forms. It
 * also covers the text helpers of TComBuisin and the server list and extension values of the
 * communication config.
 */
#include "qelv/tolvar/base64.h"
#include "qelv/tolvar/combuisin.h"
#include "qelv/tolvar/communiconfig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qelv::tolvar;

TEST(Base64, EncodesAndDecodesEachPaddingCase)
{
    struct Case
    {
        std::string plain, encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
        {"\xd6\xd0\xce\xc4", "1tDOxA=="}, // GBK bytes pass as bytes
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.encoded;
        bool ok = false;
        EXPECT_EQ(Base64Decode(c.encoded, &ok), c.plain) << c.encoded;
        EXPECT_TRUE(ok) << c.encoded;
        // The size helpers predict the exact lengths: one plain byte gives 4 encoded characters,
        // and "Zg==" minus its two pads decodes to 1 byte.
        EXPECT_EQ(CalcEncoderSize(c.plain.size()), c.encoded.size());
        EXPECT_EQ(CalcDecoderSize(c.encoded.data(), c.encoded.size()), c.plain.size());
    }
}

TEST(Base64, WrappedTextDecodes)
{
    const std::string plain(100, 'x');
    std::string wrapped = Base64Encode(plain);
    // A line break after 76 characters plus a trailing newline must not upset the decoder.
    wrapped.insert(76, "\r\n");
    wrapped += "\n";
    bool ok = false;
    EXPECT_EQ(Base64Decode(wrapped, &ok), plain);
    EXPECT_TRUE(ok);
}

TEST(Base64, TextThatIsNotBase64GivesEmptyAndNotOk)
{
    // In order: a length that is not a multiple of 4, a character outside the alphabet, data after
    // padding, three pads, padding in mid-group, and a bad character in a later group.
    for (const char *bad : {"Zg=", "Zm9v!", "Zg==Zm9v", "Z===", "Zm9=v", "Zm9vYm!yZm9v"}) {
        bool ok = true;
        EXPECT_EQ(Base64Decode(bad, &ok), "") << bad;
        EXPECT_FALSE(ok) << bad;
    }
}

TEST(Base64, CStringFormsCarryTheirBlockSize)
{
    char *enc = Base64EncodeC("foo");
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(enc, "Zm9v");
    std::uint32_t size = 0;
    // The four bytes just before the returned pointer hold the block size. memcpy reads them
    // without assuming alignment; the minimum is 4 header bytes, 4 text bytes and a terminator.
    std::memcpy(&size, enc - 4, 4);
    EXPECT_GE(size, 4u + 4u + 1u);
    char *dec = Base64DecodeC(enc);
    EXPECT_STREQ(dec, "foo");
    // Each block is freed through Base64FreeBlock, since the pointer lies inside the block rather
    // than at its start.
    Base64FreeBlock(enc);
    Base64FreeBlock(dec);
}

TEST(ExchangeTexts, EndMsgAndWaitMsg)
{
    EXPECT_EQ(TComBuisin::EndMsg(""), "\r\n" + std::string(66, '*'));
    EXPECT_EQ(TComBuisin::EndMsg("ok"), "ok\r\n" + std::string(66, '*'));
    struct Case
    {
        int before, after;
        std::string marks;
    } cases[] = {{0, 1, ""}, {19, 20, ">>"}, {98, 99, ">>>>>>>>>"}, {99, 100, ""}};
    for (const auto &c : cases) {
        int counter = c.before;
        EXPECT_EQ(TComBuisin::WaitMsg("p", counter), "p" + c.marks) << c.before;
        EXPECT_EQ(counter, c.after);
    }
}

TEST(ExchangeTexts, FormatServerIpKeepsAScheme)
{
    EXPECT_EQ(TComBuisin::FormatServerIP("10.1.2.3"), "http://10.1.2.3");
    EXPECT_EQ(TComBuisin::FormatServerIP("http://host"), "http://host");
    EXPECT_EQ(TComBuisin::FormatServerIP("x http://host"), "x http://host");
    // A secure address stays secure.
    EXPECT_EQ(TComBuisin::FormatServerIP("https://host"), "https://host");
    EXPECT_EQ(TComBuisin::FormatServerIP("HTTPS://host"), "HTTPS://host");
    EXPECT_EQ(TComBuisin::FormatServerIP(""), "http://");
}

TEST(CommuniConfig, ServersAndExtensionValues)
{
    TCommuniConfigImpl cfg;
    EXPECT_EQ(cfg.GetServerCount(), 0);
    EXPECT_EQ(cfg.GetName(), "");
    EXPECT_EQ(cfg.GetTimeOut(), 0);
    EXPECT_EQ(cfg.GetServers(0), nullptr);
    // AddServer takes ownership of the server and returns the new count.
    EXPECT_EQ(cfg.AddServer(std::make_unique<TCommuniServer>(TCommuniServer{"a", 1, "p"})), 1);
    EXPECT_EQ(cfg.AddServer(std::make_unique<TCommuniServer>(TCommuniServer{"b", 2, "q"})), 2);
    ASSERT_NE(cfg.GetServers(1), nullptr);
    EXPECT_EQ(cfg.GetServers(1)->address, "b");
    // Server indices start at zero; an index past the end gives nullptr.
    EXPECT_EQ(cfg.GetServers(2), nullptr);
    cfg.SetExtendParam("Text", qelv::Variant("v"));
    cfg.SetExtendParam("Num", qelv::Variant(2.5));
    // Extension names are matched without regard to case.
    EXPECT_EQ(cfg.GetExtendParam("text"), qelv::Variant("v"));
    EXPECT_EQ(cfg.GetExtendParam("Num"), qelv::Variant(2.5));
}
