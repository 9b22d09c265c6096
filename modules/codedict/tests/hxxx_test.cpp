/*
 * Exercises hxxx.cpp against the DictDb database and a company TDataVO that the fixture installs
 * as the shell's company information. AgentInfo stores the 1012 and 1011 documents and one
 * kjywrxxb row for kAgent. It also clears rollcall's kept data before and after each test, so that
 * writes from one test cannot satisfy another. The tests cover the record, the two bags, the texts
 * for a refused or throwing write, and every way the consistency check can fail.
 */
#include "qelv/codedict/hxxx.h"

#include "codedict_fixture.h"

#include "qelv/core/datavo.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/rollcall/rollcall.h"

using namespace qelv;
using namespace qelv::codedict;
using namespace qelv::codedict::test;
namespace ps = qelv::paramstore;

namespace {

// This is the QYID of the installed company, so the writes and rollcall's kept data are keyed to
// it.
constexpr const char *kCompany = "C0001";

class AgentInfo : public DictDb
{
public:
    void SetUp() override
    {
        DictDb::SetUp();
        rollcall::ForgetAll();
        // The company member is reused when a test calls TearDown and SetUp itself, so bags left
        // by an earlier pass must be removed here.
        company.delParameter("QYDSXX");
        company.delParameter("QYJCXX");
        company.setStringParameter("QYID", kCompany);
        // This makes the code under test find this object as the company, until TearDown clears
        // the pointer before the member is destroyed.
        keystone::shellState().gsCompanyInfoVO = &company;
        // SBYF in the QYDSXX bag is expected to carry this period.
        ps::gsAccountantYM = "202605";
        config("1012", "pz1012-rows.xml");
        config("1011", "pz1011.xml");
        con->execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, dz, yzbm, dh, dzxx, cwfzr, "
                     "frdb, zgswjg, zgswjgmc, hy, djzclx, gsgbze, sfss) VALUES (?, ?, ?, ?, ?, ?, "
                     "?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {std::string(kAgent), std::string("北京示例科技有限公司"),
                      std::string("91110108MA0000001X"), std::string("海淀区示例路8号"),
                      std::string("100080"), std::string("010-62000000"),
                      std::string("tax@example.cn"), std::string("李会计"), std::string("王法人"),
                      std::string("11101080000"), std::string("海淀区税务局"), std::string("6510"),
                      std::string("999"), 1234.5, std::string("0")});
    }
    void TearDown() override
    {
        keystone::shellState().gsCompanyInfoVO = nullptr;
        rollcall::ForgetAll();
        DictDb::TearDown();
    }

    TDataVO company;
};

} // namespace

// The record from the agent's row, and the two bags from the record with the dictionaries'
// names (an unlisted registration type gives an empty name).
TEST_F(AgentInfo, TheRecordAndTheBagsForTheCompanyManager)
{
    TEnInfo info;
    // The stale name checks that BuildKjywrxx overwrites the fields already in the record.
    info.kjywrmc = "stale";
    ASSERT_TRUE(BuildKjywrxx(&info));
    EXPECT_EQ(info.kjywrbm, kAgent);
    EXPECT_EQ(info.dz, "海淀区示例路8号");
    // The stored amount 1234.5 reads back as raw 12345000, and as "1234.5" in GSGBZE below.
    EXPECT_EQ(info.gsgbze.raw(), 12345000);
    EXPECT_EQ(info.sfss, "0");

    std::string msg;
    ASSERT_TRUE(BuildQydsxxVO(&info, msg)) << msg;
    const TDataVO *dsxx = company.getObject<TDataVO>("QYDSXX");
    ASSERT_NE(dsxx, nullptr);
    const std::pair<const char *, const char *> want[] = {
        {"QYID", kCompany},
        {"KJYWRBM", kAgent},
        {"NSRSBH", "91110108MA0000001X"},
        {"ZGSWJGMC", "海淀区税务局"},
        {"HY", "6510"},
        {"HYMC", "软件开发"},
        {"DJZCLX", "999"},
        {"DJZCLXMC", ""},
        {"SBYF", "202605"},
        {"GSGBZE", "1234.5"},
        {"GXBZ", "0"},
        {"SFSS", "0"},
        {"FRDB", "王法人"},
        {"DZXX", "tax@example.cn"},
    };
    for (const auto &[key, value] : want)
        EXPECT_EQ(dsxx->getStringParameter(key, "?"), value) << key;
    // 19 is the length of a time formatted as yyyy-mm-dd hh:nn:ss.
    EXPECT_EQ(dsxx->getStringParameter("GXSJ", "").size(), 19u);

    // An unlisted industry code makes HYMC empty instead of missing, which the "?" default would
    // reveal.
    info.hy = "0000";
    ASSERT_TRUE(BuildQyjcxxVO(&info, msg)) << msg;
    const TDataVO *jcxx = company.getObject<TDataVO>("QYJCXX");
    ASSERT_NE(jcxx, nullptr);
    EXPECT_EQ(jcxx->getStringParameter("QYMC", ""), "北京示例科技有限公司");
    EXPECT_EQ(jcxx->getStringParameter("ZCDZ", ""), "海淀区示例路8号");
    EXPECT_EQ(jcxx->getStringParameter("HYMC", "?"), "");

    // Without a company the company manager refuses; without an agent there is no record.
    keystone::shellState().gsCompanyInfoVO = nullptr;
    // Without a company, the id passed to the write is empty and the write refuses. The refusal
    // text is reported rather than the exception text.
    EXPECT_FALSE(BuildQydsxxVO(&info, msg));
    EXPECT_EQ(msg, "回写地税信息失败！");
    EXPECT_FALSE(BuildQyjcxxVO(&info, msg));
    EXPECT_EQ(msg, "回写企业信息失败！");
    ps::gsCurrentEnterpriseId = "";
    EXPECT_FALSE(BuildKjywrxx(&info));
    InitPEnInfo(&info);
    EXPECT_EQ(info.kjywrbm, "");
    EXPECT_EQ(info.gsgbze.raw(), 0);
    // A null record must be accepted without effect.
    InitPEnInfo(nullptr);
}

// A dictionary that cannot be read turns the write-back into the exception's text.
TEST_F(AgentInfo, AnUnreadableDictionaryIsTheExceptionText)
{
    con->execute("DELETE FROM pzb WHERE lxid = '1012'");
    // The QYDSXX and QYJCXX fills both construct a dictionary from type 1012 via TBMZDHGYE, so
    // that construction now throws during the fill.
    config("1012", "pz1008-malformed.xml");
    TEnInfo info;
    // BuildKjywrxx reads no dictionary, so it still succeeds.
    ASSERT_TRUE(BuildKjywrxx(&info));
    std::string msg;
    EXPECT_FALSE(BuildQydsxxVO(&info, msg));
    EXPECT_EQ(msg, "回写地税信息时发生异常！");
    EXPECT_FALSE(BuildQyjcxxVO(&info, msg));
    EXPECT_EQ(msg, "回写企业信息时发生异常！");
    // The throw happens before the write, so no QYDSXX bag is stored.
    EXPECT_EQ(company.getObject<TDataVO>("QYDSXX"), nullptr);
}

// The consistency check: a missing bag is built and compared; a present one is only compared
// (nothing is written); the texts of each failure.
TEST_F(AgentInfo, TheCompanyBagMatchesTheLocalAgent)
{
    // "old" proves that a success clears Msg.
    std::string msg = "old";
    ASSERT_TRUE(DealwithDsxxKjywrbm(msg)) << msg;
    EXPECT_EQ(msg, "");
    ASSERT_NE(company.getObject<TDataVO>("QYDSXX"), nullptr);
    EXPECT_NE(company.getObject<TDataVO>("QYJCXX"), nullptr);

    // Present and equal: compared only, the company manager is not called again.
    rollcall::ForgetAll();
    EXPECT_TRUE(DealwithDsxxKjywrbm(msg));
    EXPECT_EQ(rollcall::KeptData(kCompany, "QYDSXX"), nullptr);

    struct Case
    {
        const char *name;
        std::function<void(AgentInfo &)> arrange;
        const char *msg;
    };
    const std::vector<Case> cases = {
        {"the bag names another agent",
         [](AgentInfo &t) {
             t.company.getObject<TDataVO>("QYDSXX")->setStringParameter("KJYWRBM", "X");
         },
         "代扣代缴数据库中的扣缴义务人编码与企业地税信息表中的扣缴义务人编码不一致！"},
        {"no bag and no current agent",
         [](AgentInfo &t) {
             t.company.delParameter("QYDSXX");
             ps::gsCurrentEnterpriseId = "";
         },
         "组织扣缴义务人信息结构体时出错！"},
        {"no bag and the company manager refuses",
         [](AgentInfo &t) {
             t.company.delParameter("QYDSXX");
             // An empty QYID makes the company manager refuse the QYDSXX write.
             t.company.setStringParameter("QYID", "");
         },
         "回写地税信息失败！"},
        {"the agent table cannot be read",
         [](AgentInfo &t) { t.con->execute("DROP TABLE kjywrxxb"); },
         "查询扣缴义务人信息表查询时出错！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new database and company, followed by one successful run that
        // stores both bags before arrange changes them.
        TearDown();
        SetUp();
        ASSERT_TRUE(DealwithDsxxKjywrbm(msg)) << msg;
        c.arrange(*this);
        EXPECT_FALSE(DealwithDsxxKjywrbm(msg));
        EXPECT_EQ(msg, c.msg);
    }
}
