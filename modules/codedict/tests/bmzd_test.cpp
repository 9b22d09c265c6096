/*
 * Tests the code dictionaries in several forms: the built-in ones with fixed contents, those
 * loaded from configuration documents stored in pzb through the DictDb fixture, the composite
 * parameter objects read for gsSDYF, and the TBMZDCtrl control object together with
 * FreeCodeDictionaries. Each TEST_F gets a new SQLite file, so the documents stored by config
 * exist only within that test.
 */
#include "qelv/codedict/bmzd.h"

#include "codedict_fixture.h"

#include <functional>

using namespace qelv;
using namespace qelv::codedict;
using namespace qelv::codedict::test;

using Strings = std::vector<std::string>;

// The built-in dictionaries and their "none" rules.
TEST(BuiltInDictionaries, LookUpNamesCodesAndShortNames)
{
    const TBMZDZZLX zzlx;
    const TBMZDSYGS sygs;
    const TBMZDBGBS bgbs;
    // got is computed when the array is built, so every lookup runs before any check; call labels
    // the failure report.
    struct Case
    {
        const char *call;
        std::string got, want;
    };
    const Case cases[] = {
        {"ZZLX GetMC 99", zzlx.GetMC("99"), "外籍人编码"},
        {"ZZLX GetMC unknown", zzlx.GetMC("77"), ""},
        {"ZZLX GetBM", zzlx.GetBM("士兵证"), "40"},
        {"ZZLX GetJCToBM 无", zzlx.GetJCToBM("无"), "-1"},
        {"ZZLX GetJCToBM empty", zzlx.GetJCToBM(""), "-1"},
        {"ZZLX GetJCToBM name", zzlx.GetJCToBM("身份证"), "10"},
        {"ZZLX GetBMToJC -1", zzlx.GetBMToJC("-1"), ""},
        {"ZZLX GetBMToJC 30", zzlx.GetBMToJC("30"), "军官证"},
        {"ZZLX SupportHZ code", zzlx.GetBM_SupportHZ("10"), "10"},
        {"ZZLX SupportHZ name", zzlx.GetBM_SupportHZ("军官证"), "30"},
        {"ZZLX SupportHZ 无", zzlx.GetBM_SupportHZ("无"), "-1"},
        {"ZZLX SupportHZ unknown", zzlx.GetBM_SupportHZ("护照"), ""},
        {"ZZLX default", zzlx.DefaultMC + "=" + zzlx.DefaultBM, "身份证=10"},
        {"ZZLX foreigner", zzlx.ForeignMC + "=" + zzlx.ForeignBM, "外籍人编码=99"},
        {"SYGS GetBMToJC 0", sygs.GetBMToJC("0"), "公式一"},
        {"SYGS GetBMToJC -1", sygs.GetBMToJC("-1"), "无"},
        {"SYGS GetBMToJC unknown", sygs.GetBMToJC("9"), ""},
        {"SYGS GetJCToBM", sygs.GetJCToBM("公式五"), "4"},
        {"SYGS GetJCToBM unknown", sygs.GetJCToBM("公式六"), ""},
        {"SYGS GetMC", sygs.GetMC("2"), "公式(3) 1年至5年"},
        {"BGBS GetMC 4", bgbs.GetMC("4"), "自查且使用协定税率"},
        {"BGBS placeholder", bgbs.GetMC("-1"), kPlaceholderMC},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.call;
    // The counts cover every entry each built-in dictionary holds.
    EXPECT_EQ(zzlx.Count(), 5);
    EXPECT_EQ(sygs.Count(), 6);
    EXPECT_EQ(bgbs.Count(), 7);
}

using CodeTables = DictDb;

// Dictionaries from code-table documents: placeholder first, document order, trimmed values,
// lookups without letter case, the income item "07" without commas, the currency's default left
// out of its lists, a document without "Record", a missing one and a malformed one.
TEST_F(CodeTables, LoadFromTheAgentsConfigurationDocuments)
{
    config("1001", "pz1001.xml");
    // The same type stored under a different agent code must add nothing, since only kAgent's
    // documents are read.
    config("1001", "pz1001.xml", "310104000000002"); // another agent's does not count
    config("1007", "pz1007.xml");
    config("1015", "pz1015.xml");
    config("1012", "pz1012.xml");
    config("1008", "pz1008-malformed.xml");

    const TBMZDSDXM sdxm;
    // The codes are in document order after the "-1" placeholder, not in sorted order: "0101"
    // comes last although it sorts before "07".
    EXPECT_EQ(sdxm.BMList(), (Strings{"-1", "01", "07", "0101"}));
    EXPECT_EQ(sdxm.MCList(), (Strings{kPlaceholderMC, "工资薪金所得",
                                      "劳务报酬所得含稿酬特许权使用费", "正常工资薪金"}));
    EXPECT_EQ(sdxm.Count(), 4);
    // GetBM_SupportMC takes a name or a code. A name maps to its code, a listed code comes back as
    // is, and an unlisted "08" gives "".
    EXPECT_EQ(sdxm.GetBM_SupportMC("工资薪金所得"), "01");
    EXPECT_EQ(sdxm.GetBM_SupportMC("0101"), "0101");
    EXPECT_EQ(sdxm.GetBM_SupportMC("08"), "");

    const TBMZDGJDQ gjdq;
    EXPECT_EQ(gjdq.GetMC("USA"), "美国");
    EXPECT_EQ(gjdq.DefaultBM, "156");

    const TBMZDBIZH bizh;
    EXPECT_EQ(bizh.DefaultBM, "01");
    // The list is pre-filled so the check proves SetListFromMC replaces the contents rather than
    // appending to them.
    Strings list = {"stale"};
    bizh.SetListFromMC(list);
    // "01", the DefaultBM checked above, does not appear in either list.
    EXPECT_EQ(list, (Strings{kPlaceholderMC, "美元", "欧元"}));
    bizh.SetListFromBM(list);
    EXPECT_EQ(list, (Strings{"-1", "02", "03"}));
    // An empty code reads like "-1", giving the "无" short name.
    EXPECT_EQ(bizh.GetBMToJC(""), "无");
    EXPECT_EQ(bizh.GetBMToJC("02"), "美元");
    EXPECT_EQ(bizh.GetJCToBM("无"), "-1");
    EXPECT_EQ(bizh.GetJCToBM_SupportJC("欧元"), "03");
    EXPECT_EQ(bizh.GetJCToBM_SupportJC("03"), "03");
    EXPECT_EQ(bizh.GetJCToBM_SupportJC("日元"), "");

    // A document without Record yields only the placeholder.
    const TBMZDHGYE noRecord;
    EXPECT_EQ(noRecord.Count(), 1);
    EXPECT_EQ(noRecord.MCList(), Strings{kPlaceholderMC});

    // No document of this type is stored in this test, so there is not even a placeholder and
    // every lookup gives "".
    const TBMZDDJLX missing;
    EXPECT_EQ(missing.Count(), 0);
    EXPECT_TRUE(missing.MCList().empty());
    EXPECT_EQ(missing.GetMC("110"), "");

    // This is the one dictionary whose construction is expected to throw std::runtime_error.
    EXPECT_THROW(TBMZDSWJG{}, std::runtime_error);
}

// The composite parameters: plain numbers, numbers that are not (0), and dated lists read for
// gsSDYF (DEFAULT when no row covers it, 0 when the list is missing); the business parameter.
TEST_F(CodeTables, ParametersFromTheirDocuments)
{
    {
        // Both objects are built before any pzb row exists: the list value reads 0 and the string
        // reads "".
        const TBMZDZHCS none;
        EXPECT_EQ(none.YZSFYKCS_LIST, 0);
        const TBMZDYWCS noDocument;
        EXPECT_EQ(noDocument.XZCFSBJG, "");
    }
    config("1016", "pz1016.xml");
    config("1017", "pz1017-without.xml");
    struct Case
    {
        const char *sdyf;
        double yzs, yycy;
    };
    // Each period is paired with the list values expected for it. For example, 201012 expects 2000
    // and 3200, while 200001 expects 1600 and 3200.
    for (const Case c : {Case{"201012", 2000, 3200}, Case{"202606", 3500, 3200},
                         Case{"201506", 3500, 1300}, Case{"200001", 1600, 3200}}) {
        SCOPED_TRACE(c.sdyf);
        paramstore::gsSDYF = c.sdyf;
        // The object is built inside the loop, after gsSDYF is set, so that each construction
        // reads the lists for the new period.
        const TBMZDZHCS zhcs;
        EXPECT_DOUBLE_EQ(zhcs.BZSSD, 0.2);
        EXPECT_DOUBLE_EQ(zhcs.DDZGPJGZ, 4800);
        EXPECT_EQ(zhcs.BXYFYKCBL, 0);
        EXPECT_EQ(zhcs.XSFZGED, 0);
        EXPECT_DOUBLE_EQ(zhcs.YZSFYKCS_LIST, c.yzs);
        EXPECT_DOUBLE_EQ(zhcs.YYCYFYFJJCS_LIST, c.yycy);
        // This list is missing from the document, so it reads 0.
        EXPECT_EQ(zhcs.WZSFYKCS_LIST, 0);
    }
    EXPECT_EQ(TBMZDYWCS().XZCFSBJG, "1");
    // The old 1017 row is deleted first so that only the new document is stored for that type.
    con->execute("DELETE FROM pzb WHERE lxid = '1017'");
    config("1017", "pz1017.xml");
    EXPECT_EQ(TBMZDYWCS().XZCFSBJG, "0");
}

// The control object fills the four globals, keeps instances already stored, and the release
// empties every global.
TEST_F(CodeTables, TheControlObjectAndTheRelease)
{
    config("1012", "pz1012-rows.xml");
    // reset returns the stored pointer, so the check below can prove that the control object keeps
    // this instance instead of replacing it.
    TBMZDHGYE *stored = BMZDHGYE.reset(std::make_unique<TBMZDHGYE>());
    BMZDZZLX.ensure();
    BMZDZHCS.ensure();
    {
        // The control object is scoped; the globals it filled must outlive it, as the lookup after
        // the block shows.
        const TBMZDCtrl ctrl;
        EXPECT_EQ(ctrl.HGYE, stored);
        EXPECT_EQ(ctrl.SWJG, BMZDSWJG.get());
        EXPECT_EQ(ctrl.DJLX, BMZDDJLX.get());
        EXPECT_EQ(ctrl.BGBS, BMZDBGBS.get());
        EXPECT_NE(ctrl.SWJG, nullptr);
    }
    EXPECT_EQ(BMZDHGYE->GetMC("065421"), "远洋货物运输");
    EXPECT_TRUE(BMZDBGBS);

    // All eleven globals listed must be empty afterwards. A second release, with nothing left to
    // free, still returns true.
    EXPECT_TRUE(FreeCodeDictionaries());
    for (bool set : {bool(BMZDZHCS), bool(BMZDZZLX), bool(BMZDSDXM), bool(BMZDGJDQ), bool(BMZDBIZH),
                     bool(BMZDSYGS), bool(BMZDSWJG), bool(BMZDHGYE), bool(BMZDDJLX), bool(BMZDBGBS),
                     bool(BMZDYWCS)})
        EXPECT_FALSE(set);
    EXPECT_TRUE(FreeCodeDictionaries());
}
