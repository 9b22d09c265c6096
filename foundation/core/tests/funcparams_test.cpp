/*
 * Tests the buffers passed between modules and the "name=value;" parameter strings. It covers
 * allocation, sizing and freeing of buffers, the bounds on their reads and writes, lookup and
 * update of pairs, the refusal of pairs that would add others, and the byte limits on TFuncConfig
 * fields.
 */
#include "qelv/core/funcparams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

using namespace qelv;

TEST(CrossModuleBuffer, AllocatesZeroFilledAndFreesNull)
{
    // p starts non-null to show that a zero-size request still succeeds and sets it to null.
    char *p = reinterpret_cast<char *>(0x1);
    EXPECT_TRUE(VornGetMem(p, 0));
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(VornFreeMem(nullptr));

    // The long buffer's payload is 500 bytes and is zero-filled, so it reads as empty.
    ASSERT_TRUE(VornGetMem(p, kParamBufferLong));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VornMemSize(p), 500u);
    for (int i = 0; i < kParamBufferLong; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(ReadParamBuffer(p), "");
    EXPECT_TRUE(VornFreeMem(p));

    char local[32] = {};
    // The pointer did not come from VornGetMem: freeing it reports success but changes nothing,
    // its size is 0 and a write is refused.
    EXPECT_TRUE(VornFreeMem(local + 16)); // not ours: left alone
    EXPECT_EQ(VornMemSize(local + 16), 0u);
    EXPECT_FALSE(WriteParamBuffer(local + 16, "x"));
}

TEST(CrossModuleBuffer, ForeignAndFreedPointersAreNeverRead)
{
    // A foreign pointer at the start of a page whose preceding page cannot be read.
    const long page = ::sysconf(_SC_PAGESIZE);
    // Two pages are mapped and the first is made unreadable. Reading any header just before
    // foreign would then fault, so the calls below must not look behind the pointer.
    void *map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                       0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(::mprotect(map, page, PROT_NONE), 0);
    char *foreign = static_cast<char *>(map) + page;
    EXPECT_EQ(VornMemSize(foreign), 0u);
    EXPECT_EQ(ReadParamBuffer(foreign), "");
    EXPECT_FALSE(WriteParamBuffer(foreign, "x"));
    EXPECT_TRUE(VornFreeMem(foreign));
    ::munmap(map, 2 * page);

    char *p = nullptr;
    ASSERT_TRUE(VornGetMem(p, kParamBufferShort));
    // After a free the size is 0, writes are refused and a second free is harmless.
    EXPECT_TRUE(VornFreeMem(p));
    EXPECT_EQ(VornMemSize(p), 0u);
    EXPECT_FALSE(WriteParamBuffer(p, "x"));
    EXPECT_TRUE(VornFreeMem(p)); // a second free is left alone
}

// One thread frees buffers while another asks their sizes: a size is the payload's or 0, never
// read from a block after its free (ThreadSanitizer and AddressSanitizer watch the reads).
TEST(CrossModuleBuffer, SizeOfABufferFreedMeanwhileIsItsOwnOrZero)
{
    // The freer alternates sizes of 100 and 101, so any other nonzero size seen by the reader
    // means a freed block was read.
    std::atomic<char *> shared{nullptr};
    std::atomic<bool> done{false};
    std::thread freer([&] {
        for (int i = 0; i < 200000; ++i) {
            char *p = nullptr;
            if (!VornGetMem(p, 100 + i % 2))
                break;
            shared.store(p, std::memory_order_relaxed);
            VornFreeMem(p);
        }
        done = true;
    });
    std::size_t wrong = 0;
    while (!done) {
        const std::size_t size = VornMemSize(shared.load(std::memory_order_relaxed));
        if (size != 0 && size != 100 && size != 101)
            ++wrong;
    }
    freer.join();
    EXPECT_EQ(wrong, 0u);
}

TEST(CrossModuleBuffer, WritesAreBoundedByThePayload)
{
    char *p = nullptr;
    ASSERT_TRUE(VornGetMem(p, kParamBufferShort));
    // The short payload holds 254 characters plus the terminating NUL.
    const std::string fits(254, 'a');
    EXPECT_TRUE(WriteParamBuffer(p, fits));
    EXPECT_EQ(ReadParamBuffer(p), fits);
    EXPECT_FALSE(WriteParamBuffer(p, std::string(255, 'b'))); // no room for the NUL
    EXPECT_EQ(ReadParamBuffer(p), fits);                      // unchanged

    EXPECT_TRUE(WriteParamBuffer(p, "ResultMsgStr=old"));
    // The old value is replaced; a multi-byte UTF-8 value reads back intact and the rewritten text
    // ends with ";".
    EXPECT_TRUE(SetBufferParamsValue(p, "ResultMsgStr", "模块返回空错误信息"));
    EXPECT_EQ(GetFuncParamsValue(ReadParamBuffer(p), "ResultMsgStr"), "模块返回空错误信息");
    // A value that would overflow the buffer or that contains ";" is refused, and the buffer keeps
    // its text.
    EXPECT_FALSE(SetBufferParamsValue(p, "ExecuteMsg", std::string(300, 'x')));
    EXPECT_FALSE(SetBufferParamsValue(p, "ExecuteMsg", "a;pamPWD=1"));
    EXPECT_EQ(ReadParamBuffer(p), "ResultMsgStr=模块返回空错误信息;");

    // A buffer whose text fills it without a NUL is still read within bounds.
    std::memset(p, 'z', 255);
    // The read stops at the end of the payload, so 255 bytes come back with no NUL.
    EXPECT_EQ(ReadParamBuffer(p), std::string(255, 'z'));
    VornFreeMem(p);
}

TEST(ParamString, Reads)
{
    struct Case
    {
        const char *params;
        const char *name;
        const char *value;
    };
    // A value runs to the next ";" and may contain "=". Names are compared case-sensitively, the
    // last duplicate wins, and an entry without "=" reads as empty.
    const Case cases[] = {
        {"a=1;b=x=y", "b", "x=y"},
        {"a=1;b=2", "A", ""},
        {"a=;b=2;a=3", "a", "3"},
        {"a=;a=", "a", ""},
        {"novalue;a=1", "novalue", ""},
        {"ExecuteMsg=done;", "ExecuteMsg", "done"},
        {"", "a", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetFuncParamsValue(c.params, c.name), c.value) << c.params << " / " << c.name;
}

TEST(ParamString, WritesAppendReplaceAndRemove)
{
    struct Case
    {
        const char *params;
        const char *name;
        const char *value;
        const char *out;
    };
    // ";" is added before an appended pair only when needed. Replacing rewrites the first match,
    // drops empty segments, ends with ";" and keeps later duplicates. An empty value removes an
    // existing pair but appends "c=" when the name is absent.
    const Case cases[] = {
        {"", "a", "1", "a=1"},
        {"a=1", "b", "2", "a=1;b=2"},
        {"a=1;", "b", "2", "a=1;b=2"},
        {"a=1;b=2", "a", "9", "a=9;b=2;"},
        {"a=9;b=2;", "b", "8", "a=9;b=8;"},
        {"a=1;b=2", "a", "", "b=2;"},
        {"a=1", "c", "", "a=1;c="},
        {"a=1;;b=2;a=3", "a", "x", "a=x;b=2;a=3;"},
        {"a=1", "b", "x=y", "a=1;b=x=y"},
    };
    for (const Case &c : cases) {
        const std::string out = SetFuncParamsValue(c.params, c.name, c.value);
        EXPECT_EQ(out, c.out) << c.params << " / " << c.name;
    }
}

TEST(ParamString, RefusesPairsThatWouldInjectOthers)
{
    const std::string base = "pamCZY_DM=001";
    std::string params = base;
    // A value containing ";" or a name containing ";" or "=" is refused and leaves params
    // unchanged; "=" inside a value is allowed.
    EXPECT_FALSE(TrySetFuncParamsValue(params, "pamPWD", "x;pamCZY_DM=admin"));
    EXPECT_FALSE(TrySetFuncParamsValue(params, "pam;X", "1"));
    EXPECT_FALSE(TrySetFuncParamsValue(params, "a=b", "1"));
    EXPECT_EQ(params, base);
    EXPECT_EQ(SetFuncParamsValue(base, "pamPWD", "x;pamCZY_DM=admin"), base);
    EXPECT_TRUE(TrySetFuncParamsValue(params, "pamPWD", "p=w"));
    EXPECT_EQ(GetFuncParamsValue(params, "pamPWD"), "p=w");
    EXPECT_EQ(GetFuncParamsValue(params, "pamCZY_DM"), "001");
}

TEST(FuncConfig, FieldsAreCutToTheirByteLimits)
{
    TFuncConfig f;
    f.CODE = std::string(120, '1');
    f.STYPE = "form项目abc"; // 4 + 4 + 3 GBK bytes: cut at 10 without splitting
    f.PTYPE = "a,b";
    f.OPENEDZONE = "x,y";
    // Besides the byte cuts, fitFields uppercases ASCII letters in STYPE, PTYPE and OPENEDZONE and
    // leaves other characters as they are.
    f.fitFields();
    EXPECT_EQ(f.CODE.size(), 100u);
    EXPECT_EQ(f.STYPE, "FORM项目AB");
    EXPECT_EQ(f.PTYPE, "A,B");
    EXPECT_EQ(f.OPENEDZONE, "X,Y");
}
