/*
 * Drives both callbacks against a stack company bag installed as the shell's current one, then
 * checks the deep copy, the keeping of another company's data and the refusal of bad arguments.
 */
#include "qelv/rollcall/rollcall.h"

#include "qelv/keystone/frameinterface.h"

#include <gtest/gtest.h>

using namespace qelv;
using namespace qelv::rollcall;

namespace {

std::unique_ptr<TDataVO> agentBag(const char *code)
{
    // Strings, an int and a nested bag, so the recursive bag branch of CopyBag is exercised too.
    auto bag = std::make_unique<TDataVO>();
    bag->setStringParameter("KJYWRBM", code);
    bag->setStringParameter("DZ", "北京市海淀区示例路8号");
    bag->setIntParameter("N", 7);
    auto nested = new TDataVO;
    nested->setStringParameter("X", "y");
    bag->setObjectParameter("SUB", nested);
    return bag;
}

} // namespace

// The current company's bag gets its own deep copy, which outlives the caller's bag; another
// company's data is only kept; bad arguments are refused.
TEST(Rollcall, TheCurrentCompanyGetsADeepCopyAndEveryCompanyIsKept)
{
    // Starts from an empty store, because the store is process-wide.
    ForgetAll();
    TDataVO company;
    company.setStringParameter("QYID", "110108000000001");
    keystone::shellState().gsCompanyInfoVO = &company;

    {
        auto bag = agentBag("110108000000001");
        ASSERT_TRUE(CallBackToWriteQYDSXX("110108000000001", bag.get()));
        // Changed here and destroyed at the block's end, so the company bag must still hold the
        // original values.
        bag->setStringParameter("DZ", "changed after the call");
    }
    auto *stored = company.getObject<TDataVO>("QYDSXX");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getStringParameter("KJYWRBM", ""), "110108000000001");
    EXPECT_EQ(stored->getStringParameter("DZ", ""), "北京市海淀区示例路8号");
    EXPECT_EQ(stored->getIntParameter("N", 0), 7);
    ASSERT_NE(stored->getObject<TDataVO>("SUB"), nullptr);
    EXPECT_EQ(stored->getObject<TDataVO>("SUB")->getStringParameter("X", ""), "y");

    // Another company: kept, the current company's bag untouched.
    auto other = agentBag("310104000000002");
    ASSERT_TRUE(CallBackToWriteQYJCXX("310104000000002", other.get()));
    // 310104000000002 is not the company bag's QYID, so only the store receives this bag.
    EXPECT_EQ(company.getObject<TDataVO>("QYJCXX"), nullptr);
    auto kept = KeptData("310104000000002", "QYJCXX");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getStringParameter("KJYWRBM", ""), "310104000000002");
    // Bags are kept per name, and this company has only a QYJCXX bag.
    EXPECT_EQ(KeptData("310104000000002", "QYDSXX"), nullptr);
    EXPECT_NE(KeptData("110108000000001", "QYDSXX"), nullptr);

    EXPECT_FALSE(CallBackToWriteQYDSXX(nullptr, other.get()));
    EXPECT_FALSE(CallBackToWriteQYDSXX("", other.get()));
    EXPECT_FALSE(CallBackToWriteQYDSXX("110108000000001", nullptr));

    // Cleared before company leaves scope, so the shell holds no pointer to it.
    keystone::shellState().gsCompanyInfoVO = nullptr;
    ForgetAll();
    EXPECT_EQ(KeptData("110108000000001", "QYDSXX"), nullptr);
}
