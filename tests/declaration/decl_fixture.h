/*
 * Loads one agent's declaration month into a test database whose tables already exist, and points
 * the global settings at that agent. insertMonth writes the agent record, an unsent declaration
 * for kMonth with its file-type and sdyf rows, taxpayers, report lines and foreign persons.
 * insertPeopleWithoutIncome adds people under the same agent who have no report lines; their zzhm
 * values differ from insertMonth's, so a test can load both sets. setAgentGlobals sets the agent
 * and month that argument-less operations work on, and sectionNumbers reads zzhm values back out
 * of generated declaration text.
 */
#pragma once

// The fixture agent's month: its record, taxpayers, withholding report lines, foreign persons
// and an unsent declaration listing its file types.

#include "db_fixture.h"

#include "qelv/core/currency.h"
#include "qelv/core/datetime.h"
#include "qelv/paramstore/paramstore.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qelv::decltest {

inline const std::string kAgent = "110105000000001";
// kWysbh is kAgent followed by kMonth and a six-digit sequence, so the declaration belongs to this
// agent and month.
inline const std::string kWysbh = "110105000000001202611000001";
inline const std::string kMonth = "202611";
// Another agent, whose rows an operation must leave alone.
inline const std::string kOther = "990000000000001";

inline void setAgentGlobals()
{
    namespace ps = qelv::paramstore;
    ps::gsCurrentEnterpriseId = kAgent;
    // The name carries &, a double quote and <, characters that markup output must escape.
    ps::gsCurrentEnterpriseName = "测试&\"扣缴<单位";
    ps::gsCurrentEnterpriseSwdjzh = "110105000000001";
    // Both the accounting month and sdyf are kMonth, matching the month of the rows insertMonth
    // writes.
    ps::gsAccountantYM = kMonth;
    ps::gsSDYF = kMonth;
    ps::gsAppVersion = "v1.2.000";
    ps::gsOperatorID = "op01";
}

inline Variant date(int y, int m, int d)
{
    return Variant(DateTime::fromDate(y, m, d));
}
inline Variant money(const char *text)
{
    // Text that does not parse yields an empty Currency instead of failing, so a mistyped literal
    // is bound as that value.
    return Variant(Currency::parseOr(text, Currency()));
}

inline void insertMonth(conduit::Connection &c, const std::vector<int> &fileTypes = {1, 2, 3, 20})
{
    c.execute("INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjg, yzbm, dz, dh, dzxx, cwfzr, "
              "frdb, hy, djzclx, gsgbze, zgswjgmc, sfss) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
              {kAgent, "测试扣缴单位", "110105000000001", "11101050000", "100020",
               "北京市朝阳区\"东\"路&1号", "010-12345678", "a@b.cn", "李会计", "王法人", "065421",
               "110", money("1234.5"), "朝阳区税务局", "1"});
    c.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, yhm) VALUES (?, ?, ?, 0, 'op01')",
              {kAgent, kWysbh, kMonth});
    // Each file type gets an sbcb row with gxbz 1 under the one declaration.
    for (int t : fileTypes)
        c.execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 1)",
                  {kAgent, kWysbh, t});
    // Two sdyf rows, the month before kMonth and kMonth itself, both under sbyf kMonth.
    for (const char *sdyf : {"202610", "202611"})
        c.execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt) VALUES (?, ?, ?, ?, 0)",
                  {kAgent, kWysbh, kMonth, sdyf});
    c.execute("INSERT INTO cztfyjseb (kjywrbm, ffyf, dyyjse) VALUES (?, ?, ?)",
              {kAgent, kMonth, money("100.25")});

    // Taxpayers: zzlx, zzhm, xm, gj, sfyzs, sfgd, scbz, sdyf, bdyf, csny, zw.
    struct Payer
    {
        const char *zzlx, *zzhm, *xm, *gj;
        int sfyzs, sfgd, scbz;
        const char *sdyf, *bdyf;
        Variant csny;
        const char *zw;
    };
    // The sixth row repeats the first person's zzhm with bdyf 000000 instead of 999999, so that
    // person has two rows; the fifth row has scbz 1.
    const Payer payers[] = {
        {"01", "110101198001010011", "张三&<", "156", 1, 0, 0, "200001", "999999", date(1980, 1, 1),
         "0"},
        {"01", "110101197502020022", "李四\"股东\"", "156", 1, 1, 0, "200001", "999999", Variant(),
         "3"},
        {"02", "P1234567", "John Smith", "840", 0, 1, 0, "200001", "999999", Variant(), "0"},
        {"02", "P7654321", "Jane Roe", "840", 0, 0, 0, "200001", "999999", Variant(), "0"},
        {"01", "110101199003030033", "王五", "156", 1, 0, 1, "200001", "999999", Variant(), "0"},
        {"01", "110101198001010011", "张三旧", "156", 1, 0, 0, "200001", "000000", Variant(), "0"},
    };
    // The statement binds ylbx 200.5, ylobx 50, gsgbze 10000 and grgbze 0.5 for every payer, and
    // writes zw as the literal '0'.
    for (const auto &p : payers)
        c.execute(
            "INSERT INTO nsrjcxxzb (kjywrbm, wysbh, zzlx, zzhm, xm, gj, xb, csny, zz, dh, hjszd, yzbm, "
            "dzyj, sfgd, sfgy, sfyzs, gzdw, nsrzt, zy, zw, xl, ylbx, ylobx, sybx, zfgjj, gsgbze, grgbze, "
            "scbz, sdyf, bdyf, cbbz, drbz) VALUES (?,?,?,?,?,?,'1',?,'北京',?,'110000','100020','x@y.cn',?,'1',?,"
            "'测试扣缴单位',0,'20','0','10',?,?,0,NULL,?,?,?,?,?,0,1)",
            {kAgent, kWysbh, p.zzlx, p.zzhm, p.xm, p.gj, p.csny, "010-1", p.sfgd, p.sfyzs,
             money("200.5"), money("50"), money("10000"), money("0.5"), p.scbz, p.sdyf, p.bdyf});
    // Because zw is written as '0' above, this gives the second payer's rows zw '3'.
    c.execute("UPDATE nsrjcxxzb SET zw = '3' WHERE zzhm = '110101197502020022'");

    // Report lines of the accounting month and of the month before; the people of the taxpayer
    // files are theirs (the foreign persons' lines carry no tax).
    struct Line
    {
        const char *xm, *zzlx, *zzhm, *ffyf;
        Variant sre, sl;
        const char *bz;
        // The same tax is bound to both ynse and sjynse; the foreign persons' lines pass 0 instead
        // of 914.1.
        Variant tax = money("914.1");
    };
    const Line lines[] = {
        {"张三&<", "01", "110101198001010011", "202611", money("12345.5"), money("20"), "备注&\"<"},
        {"李四\"股东\"", "01", "110101197502020022", "202611", money("0"), money("2.5"), ""},
        {"张三&<", "01", "110101198001010011", "202610", Variant(), money("45"), ""},
        {"John Smith", "02", "P1234567", "202611", money("0"), money("0"), "", money("0")},
        {"Jane Roe", "02", "P7654321", "202610", money("0"), money("0"), "", money("0")},
    };
    // Every line gets sdxm 0101, fykcbz 3500, ynssde 7345.5, sskcs 555 and qsrq/zzrq in November
    // 2026, including the lines whose ffyf is 202610; the third line's sre is bound as an empty
    // Variant.
    for (const auto &l : lines)
        c.execute(
            "INSERT INTO kjsdsbgb (kjywrbm, wysbh, nsrxm, zzlx, zzhm, sdxm, ffyf, qsrq, zzrq, sre, ylbx, "
            "ylobx, sybx, zfgjj, qtmssd, msxmhj, bzssd, fykcbz, yxkcsy, zykcdjze, ynssde, sl, sskcs, "
            "ynse, jmse, sjynse, bz, bs) VALUES (?,?,?,?,?,'0101',?,?,?,?,?,?,?,?,0,0,0,3500,0,0,?,?,?,?,0,?,?,0)",
            {kAgent, kWysbh, l.xm, l.zzlx, l.zzhm, l.ffyf, date(2026, 11, 1), date(2026, 11, 30),
             l.sre, money("800"), money("200.25"), money("50"), money("1000"), money("7345.5"),
             l.sl, money("555"), l.tax, l.tax, l.bz});

    // Foreign persons: one with two units and an entry record, one without units.
    c.execute(
        "INSERT INTO wjryjcxxb (kjywrbm, wysbh, xmzw, xmyw, zzlx, zzhm, hzhm, xb, csny, gj, "
        "jnrzdw, jnrzdwswdjh, jnrzdwdz, jnrzdwyzbm, jnrzdwdh, jnspdwmc, jnspdwswdjh, jnspdwdz, "
        "jnspdwyzbm, jnspdwdh, yjzhsj, yjljsj, sfgy, nsrzt, sdyf, bdyf, scbz, cbbz, sfxz) "
        "VALUES (?,?,'史密斯','John Smith','02','P1234567','P1234567','1',?,'840','单位A&B','SW1','地址A',"
        "'100000','010-2','聘用单位<B>','SW2','地址B','100001','010-3','12',?,'1',0,'202601','999999',0,0,1)",
        {kAgent, kWysbh, date(1970, 5, 6), date(2027, 6, 30)});
    // Blank jnrzdw and NULL jnspdwmc give both empty forms of a unit.
    c.execute(
        "INSERT INTO wjryjcxxb (kjywrbm, wysbh, xmzw, xmyw, zzlx, zzhm, xb, gj, jnrzdw, jnspdwmc, "
        "sdyf, bdyf, scbz, cbbz, sfxz) VALUES (?,?,'罗','Jane Roe','02','P7654321','2','840','  ',"
        "NULL,'202601','999999',0,0,0)",
        {kAgent, kWysbh});
    // The first person's entry record has rjsj and no ljsj, while the second's has only ljsj.
    c.execute(
        "INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj, ljsj) VALUES (?, '02', 'P1234567', ?, NULL)",
        {kAgent, date(2026, 1, 15)});
    c.execute(
        "INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj, ljsj) VALUES (?, '02', 'P7654321', NULL, ?)",
        {kAgent, date(2026, 3, 1)});
}

// People of the fixture month without income in it: a resident employee (赵六), a Chinese
// shareholder who lives in China (钱七), a foreign shareholder (Hans Meier, in both taxpayer
// tables) and a foreign person (Mary Major) with two entry and exit records; all entered and
// valid from 2026-01 on.
inline const std::string kEmployee = "110101196001010010";
inline const std::string kShareholder = "110101196502020027";
inline const std::string kForeignShareholder = "D4455667";
inline const std::string kForeigner = "P0000001";

inline void insertPeopleWithoutIncome(conduit::Connection &c)
{
    struct Payer
    {
        // zzhm refers to the inline constants, which outlive the loop.
        const std::string &zzhm;
        const char *zzlx, *xm, *gj;
        int sfgd, sfyzs;
    };
    const Payer payers[] = {{kEmployee, "01", "赵六", "156", 0, 1},
                            {kShareholder, "01", "钱七", "156", 1, 1},
                            {kForeignShareholder, "02", "Hans Meier", "276", 1, 0},
                            {kForeigner, "02", "Mary Major", "840", 0, 0}};
    for (const Payer &p : payers)
        c.execute("INSERT INTO nsrjcxxzb (kjywrbm, zzlx, zzhm, xm, gj, sfgd, sfyzs, gsgbze, nsrzt, "
                  "scbz, drbz, sdyf, bdyf, cbbz) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 1, "
                  "'202601', '999999', 0)",
                  {kAgent, p.zzlx, p.zzhm, p.xm, p.gj, p.sfgd, p.sfyzs, money("50000")});
    // Only the two persons with zzlx 02 also get wjryjcxxb rows.
    for (const auto &[zzhm, xm, gj] : {std::tuple{kForeignShareholder, "Hans Meier", "276"},
                                       std::tuple{kForeigner, "Mary Major", "840"}})
        c.execute("INSERT INTO wjryjcxxb (kjywrbm, xmyw, zzlx, zzhm, gj, nsrzt, scbz, drbz, sdyf, "
                  "bdyf, cbbz) VALUES (?, ?, '02', ?, ?, 0, 0, 1, '202601', '999999', 0)",
                  {kAgent, xm, zzhm, gj});
    // Two stays for kForeigner: one closed, from February to April 2026, and one from September
    // 2026 with no ljsj.
    for (const auto &[in, out] :
         {std::pair{date(2026, 2, 1), date(2026, 4, 30)}, std::pair{date(2026, 9, 1), Variant()}})
        c.execute("INSERT INTO wjryrcxxb (kjywrbm, zzlx, zzhm, rjsj, ljsj) VALUES (?, '02', ?, ?, ?)",
                  {kAgent, kForeigner, in, out});
}

// The identity numbers (ZZHM) of the rows under each named section of a declaration file's text,
// in file order.
inline std::map<std::string, std::vector<std::string>> sectionNumbers(
    const std::string &file, std::initializer_list<const char *> sections)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const char *name : sections) {
        // Taking the map entry before the search gives every requested section a key, left empty
        // when the section is absent; a name given twice shares one vector and is filled twice.
        std::vector<std::string> &numbers = out[name];
        // Only the first opening tag written exactly as <name> counts, so a tag that carries
        // attributes is not found.
        const std::size_t from = file.find("<" + std::string(name) + ">");
        if (from == std::string::npos)
            continue;
        // Without a closing tag, to is npos and the scan runs to the end of the text.
        const std::size_t to = file.find("</" + std::string(name) + ">", from);
        // Each hit must be preceded by a space, and the search restarts one character past it.
        for (std::size_t at = file.find(" ZZHM=\"", from); at < to;
             at = file.find(" ZZHM=\"", at + 1)) {
            // Seven skips the space, ZZHM, the equals sign and the quote; for the text <A><r
            // ZZHM="X1"/></A>, section A gets X1, the value running to the next quote.
            const std::size_t value = at + 7;
            numbers.push_back(file.substr(value, file.find('"', value) - value));
        }
    }
    return out;
}

} // namespace qelv::decltest
