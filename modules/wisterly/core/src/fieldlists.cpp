// Column lists of the tables the engine copies by list, and month texts.

#include "qelv/conduit/database.h"
#include "qelv/core/gbk.h"
#include "qelv/wisterly/zcxz.h"

#include <QString>

#include <stdexcept>

namespace qelv::wisterly {

namespace {

// One table's column lists for copies by list; table is in upper case, the form findList compares
// against.
struct FieldList
{
    const char *table;
    const char *list;   // Access, SQL Server, MySQL (and the embedded database, MSDE)
    // Chosen by ExpandFieldList only for the Oracle dialect; the Oracle entries here begin with
    // the id column.
    const char *oracle; // nullptr: the same list
};

// Without id except for Oracle, where a copied row keeps its id.
constexpr FieldList kFieldLists[] = {
    {"KJYWRXXB",
     "KJYWRMC, KJYWRBM, NSRSBH, ZGSWJG, YZBM, DZ, DH, DZXX, CWFZR, FRDB, DJZCLX, HY, SBYF, ASPZCM, GSGBZE, GXBZ",
     nullptr},
    {"NSRJCXXZB",
     "GH, KJYWRBM, ZZLX, ZZHM, XM, GJ, XB, CSNY, ZZ, DH, HJSZD, YZBM, DZYJ, SFGD, SFGY, SFYZS, GZDW, XDGJM, NSRZT, BMXX, PYM, GXBZ, DRBZ",
     "id,GH, KJYWRBM, ZZLX, ZZHM, XM, GJ, XB, CSNY, ZZ, DH, HJSZD, YZBM, DZYJ, SFGD, SFGY, SFYZS, GZDW, XDGJM, NSRZT, BMXX, PYM, GXBZ, DRBZ"},
    {"NSRJCXXB",
     "GH, KJYWRBM, XM, CSRQ, XB, XL, ZY, ZW, ZZLX, ZZHM, DZYJ, LXDH, YZBM, ZZ, YLBX, YLOBX, SYBX, ZFGJJ, HJSZD, SFGY, SFYZS, GZDW, NSRZT, WYSBH, GXBZ",
     nullptr},
    {"GDTZZXXB",
     "KJYWRBM, ZZLX, ZZHM, XM, GJ, XB, ZZ, DH, YZBM, DZYJ, GSGBZE, GRGBZE, HJSZD, NSRZT, GXBZ, WYSBH",
     nullptr},
    {"WJRYJCXXB",
     "KJYWRBM, GH, XMZW, XMYW, ZZLX, ZZHM, HZHM, XB, CSNY, GJ, XDGJM, CSDZW, CSDYW, JWDZZW, JWDZYW, JLZLX, JLZHM, LDJYZHM, LXDZ, YZBM, LXDH, ZY, JNZW, JWZW, RJSJ, RZQX, YJZHSJ, YJLJSJ, JNRZDW, JNRZDWDZ, JNRZDWSWDJH, JNRZDWYZBM, JNRZDWDH, QTRZDW1, QTRZDWDZ1, QTRZDWSWDJH1, QTRZDWDH1, QTRZDW2, QTRZDWDZ2, QTRZDWSWDJH2, QTRZDWDH2, JNSPDWMC, JNSPDWSWDJH, JNSPDWDZ, JNSPDWYZBM, JNSPDWDH, JWPQDWMCZW, JWPQDWMCYW, JWPQDWDZZW, JWPQDWDZYW, ZFDD, SFGY, NSRZT, WYSBH, GXBZ",
     "id,KJYWRBM, GH, XMZW, XMYW, ZZLX, ZZHM, HZHM, XB, CSNY, GJ, XDGJM, CSDZW, CSDYW, JWDZZW, JWDZYW, JLZLX, JLZHM, LDJYZHM, LXDZ, YZBM, LXDH, ZY, JNZW, JWZW, RJSJ, RZQX, YJZHSJ, YJLJSJ, JNRZDW, JNRZDWDZ, JNRZDWSWDJH, JNRZDWYZBM, JNRZDWDH, QTRZDW1, QTRZDWDZ1, QTRZDWSWDJH1, QTRZDWDH1, QTRZDW2, QTRZDWDZ2, QTRZDWSWDJH2, QTRZDWDH2, JNSPDWMC, JNSPDWSWDJH, JNSPDWDZ, JNSPDWYZBM, JNSPDWDH, JWPQDWMCZW, JWPQDWMCYW, JWPQDWDZZW, JWPQDWDZYW, ZFDD, SFGY, NSRZT, WYSBH, GXBZ"},
    {"KJSDSBGB",
     "KJYWRBM, WYSBH, NSRXM, ZZLX, ZZHM, SDXM, FFYF, ZZRQ, QSRQ, SRE, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, YXKCSY, ZYKCDJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, SJYNSE, BZ, BS",
     "ID, KJYWRBM, WYSBH, NSRXM, ZZLX, ZZHM, SDXM, FFYF, ZZRQ, QSRQ, SRE, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, YXKCSY, ZYKCDJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, SJYNSE, BZ, BS"},
    {"SBB", "LBID, WYSBH, KJYWRBM, YHM, FFYF, SBSJ, SBBZ, GXBZ, SBFK, KKFK, SBFS, FKFS, SBWYSBH",
     nullptr},
    {"ZCGZXJMXB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, YFGZ, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, SJJZE, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS",
     "id,KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, YFGZ, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, SJJZE, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS"},
    {"WJRYXJMXB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, FFYF, GJ, SYGS, SDXM, QSRQ, ZZRQ, GZXJZE, DYTS, JNTS, RMB1, BZ1, JE1, PJ1, BZ2, JE2, PJ2, JWTS, RMB2, BZ3, JE3, PJ3, BZ4, JE4, PJ4, MSXMHJ, ZFBT, HSBT, XYF, BQF, CCBT, TQF, YYPXF, ZNJYF, QTFY, FYKCBZ, SJJZE, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, SKFDXS, SKFDJE, GXCS",
     "id,KJYWRBM, GH, XM, ZZLX, ZZHM, FFYF, GJ, SYGS, SDXM, QSRQ, ZZRQ, GZXJZE, DYTS, JNTS, RMB1, BZ1, JE1, PJ1, BZ2, JE2, PJ2, JWTS, RMB2, BZ3, JE3, PJ3, BZ4, JE4, PJ4, MSXMHJ, ZFBT, HSBT, XYF, BQF, CCBT, TQF, YYPXF, ZNJYF, QTFY, FYKCBZ, SJJZE, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, SKFDXS, SKFDJE, GXCS"},
    {"QNYCXSR",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, FFYF, QSRQ, ZZRQ, YFGZ, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, JJE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS",
     "id,KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, FFYF, QSRQ, ZZRQ, YFGZ, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, JJE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS"},
    {"WZSGRSYJJB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, GJ, SDXM, FFYF, QSRQ, ZZRQ, JNTS, JJE, YNSSDE, SL, SSKCS, YSBSRE, CBYNSE, CBBZ, YNSE, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS",
     nullptr},
    {"BFGZB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, YFGZ, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, BFE, GZHJ, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YJSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, BFYF",
     nullptr},
    {"TSHYGZXJB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, YFGZZE, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, ZYKCJZE, YYNSSDE, SL, SSKCS, NYNSE, JMSE, YJSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS",
     nullptr},
    {"NTBCB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, YFGZ, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, YYNSSDE, BCE, FTYFS, YJBCE, YNSSDE, SL, SSKCS, YNSE, YJSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS",
     nullptr},
    {"JCHTBCB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, BCE, MZE, GZNX, YLBX, YLOBX, SYBX, ZFGJJ, QTMSSD, MSXMHJ, BZSSD, FYKCBZ, YNSSDE, SL, SSKCS, YSBSRE, CBYNSE, CBBZ, YNSE, SJYNSE, WYSBH, GXBZ, ZCYF, GXCS",
     nullptr},
    {"GPQQXQSRMXB",
     "KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, QSRQ, ZZRQ, FFYF, XQSR, GDYFS, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, WYSBH, GXBZ, ZCYF, LJXQSR, LJYNSE, GXCS",
     nullptr},
    {"FGZXJB",
     "KJYWRBM, XM, ZZLX, ZZHM, GZDW, SDXM, QSRQ, ZZRQ, FFYF, SRE, YXKCSF, FYKCBZ, SJJZE, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, XDSL, WYSBH, GXBZ, ZCYF, ZCID, GXCS",
     "ID, KJYWRBM, XM, ZZLX, ZZHM, GZDW, SDXM, QSRQ, ZZRQ, FFYF, SRE, YXKCSF, FYKCBZ, SJJZE, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSRE, CBYNSE, CBBZ, SJYNSE, XDSL, WYSBH, GXBZ, ZCYF, ZCID, GXCS"},
    {"SBZB", "KJYWRBM,WYSBH,SBYF,YHM,SBSJ,SBBZ,SBFK,KKFK,SBFS,FKFS,SLXH,SBLX,SBCS", nullptr},
    {"SBCB", "KJYWRBM,WYSBH,LBID,GXBZ", nullptr},
    {"WJRYBZJEPJB", "KJYWRBM, ZZLX, ZZHM, QSRQ, ZZRQ, CBBZ, ZCYF, ZFLX, BZ, JE, PJ",
     "id,KJYWRBM, ZZLX, ZZHM, QSRQ, ZZRQ, CBBZ, ZCYF, ZFLX, BZ, JE, PJ"},
};

// Finds a table's entry by its trimmed, upper-cased name; failing that, it tries once more with a
// trailing "BG" removed, so "zcgzxjmxbbg" gets ZCGZXJMXB's list.
const FieldList *findList(std::string_view table)
{
    // Case and blanks around the name are ignored, so " sbzb " matches SBZB.
    std::string name = text::upperAscii(text::trim(table));
    // At most two passes: a name still unmatched after one "BG" is removed gives nullptr, and a
    // name of two characters or fewer, or one not ending in BG, stops after the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &f : kFieldLists)
            if (name == f.table)
                return &f;
        // A backup table has its table's list.
        if (name.size() > 2 && name.ends_with("BG"))
            name.resize(name.size() - 2);
        else
            break;
    }
    // Callers treat this as no list: ExpandFieldList then returns its fields text unchanged.
    return nullptr;
}

} // namespace

// Examples for a known table: "*" gives its list, " t.* " gives every column prefixed "t.", and
// "a, b" (no star) comes back as given before any lookup.
std::string ExpandFieldList(int dialect, std::string_view table, std::string_view fields)
{
    // Empty unless the fields carry a prefix such as "t.".
    std::string prefix;
    // Only a text that trims to exactly "*" yields the bare list; any other text with a star takes
    // what precedes its first star as prefix.
    if (text::trim(fields) != "*") {
        const std::size_t star = fields.find('*');
        if (star == std::string_view::npos)
            return std::string(fields);
        // Text after the star plays no part: "t.*, x" gives the same result as "t.*".
        prefix = text::trim(fields.substr(0, star));
    }
    const FieldList *f = findList(table);
    // An unknown table returns the fields, star included; MonthCopySql compares the result with
    // "*" to notice this.
    if (!f)
        return std::string(fields);
    // For Oracle, an entry with no Oracle list of its own falls back to the general list.
    const std::string list = dialect == conduit::kDialectOracle && f->oracle ? f->oracle : f->list;
    // A bare "*" ends here, with the list exactly as stored.
    if (prefix.empty())
        return list;
    // Every column gets the prefix, whatever blanks follow its comma.
    std::string out = prefix;
    // Example: prefix "t." and list "A, B" give "t.A, t.B": each comma is copied, then its blanks,
    // then the prefix.
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += list[i];
        if (list[i] != ',')
            continue;
        // Copying the blanks before the prefix keeps "t." attached to the column in lists written
        // "A,B" (SBZB, SBCB) as well as "A, B".
        while (i + 1 < list.size() && list[i + 1] == ' ')
            out += list[++i];
        out += prefix;
    }
    return out;
}

// Splits by characters via QString; a text shorter than six characters gives shorter pieces,
// "2008" giving "2008年月", with no error.
std::string YmToText(std::string_view ym)
{
    // Read as UTF-8, so the result, also UTF-8, holds the two Chinese characters intact.
    const QString s = QString::fromUtf8(ym.data(), static_cast<qsizetype>(ym.size()));
    return (s.left(4) + QStringLiteral("年") + s.mid(4, 2) + QStringLiteral("月")).toStdString();
}

// Counts characters, not bytes: in "2008年05月" index 4 is "年", so mid(5, 2) is "05" even though "年"
// takes three bytes in UTF-8.
std::string TextToYm(std::string_view text)
{
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return (s.left(4) + s.mid(5, 2)).toStdString();
}

// Only six ASCII digits with a month of 01 to 12 and a year from 0001 pass; "200813", "20085" and
// "2008-5" throw. Example: "200802" gives 1 March 2008 less a day, 29 February 2008; "200812" goes
// through 1 January of the next year.
DateTime LastDayOfMonth(std::string_view ym)
{
    int year = 0, month = 0;
    // A text of any other length fails here, so the substrings below always exist.
    bool digits = ym.size() == 6;
    for (char c : ym)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        // std::stoi cannot throw here: the text holds only digits, and four of them fit an int.
        year = std::stoi(std::string(ym.substr(0, 4)));
        month = std::stoi(std::string(ym.substr(4, 2)));
    }
    // Year 0 ("0000") is refused along with month 00 and months 13 and above.
    if (!digits || year < 1 || month < 1 || month > 12)
        throw std::invalid_argument("not a month: " + std::string(ym));
    // The day before the first of the following month.
    return DateTime::fromDate(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1)
        .addDays(-1);
}

} // namespace qelv::wisterly
