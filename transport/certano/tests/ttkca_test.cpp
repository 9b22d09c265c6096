// What Certano's provider does without its control: its decryption is a copy.

#include "qelv/certano/ttkca.h"

#include <qelv/cabase/files.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace qelv;

// Points the cache folder at the fresh test folder. It then checks that a provider without its
// control still decrypts by copying: the longer old destination is fully replaced, and a missing
// source returns -1 and leaves the destination as it was.
TEST(TTKCA, DecryptCopiesTheSourceOverTheDestination)
{
    char tmpl[] = "/tmp/qelv_certano_XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    ::setenv("XDG_CACHE_HOME", (dir + "cache").c_str(), 1);
    certano::TTKCA ca(0, 1);
    EXPECT_FALSE(ca.Available());
    EXPECT_FALSE(ca.hasControl());
    ASSERT_TRUE(cabase::writeFileText(dir + "answer.xml", "<FK/>"));
    ASSERT_TRUE(cabase::writeFileText(dir + "out.xml", "older and longer"));
    EXPECT_EQ(ca.Decrypt(dir + "answer.xml", "", dir + "out.xml"), 0);
    EXPECT_EQ(cabase::readFileText(dir + "out.xml"), "<FK/>");
    EXPECT_EQ(ca.Decrypt(dir + "missing.xml", "", dir + "out.xml"), -1);
    EXPECT_EQ(cabase::readFileText(dir + "out.xml"), "<FK/>");
    std::filesystem::remove_all(dir);
}
