#pragma once

// Foreign-person change files: the bureau gives foreign persons held under identity type 99 with
// a provisional number the number it holds. Each person's provisional record is found, renumbered
// and refreshed in the taxpayer main table, the foreign-person table, the itinerary table and the
// ten detail tables, each person whole or not at all. Also the code mappers and date texts the
// import uses. Statements run on Tabula's connection for ParamStore's current enterprise, every
// value bound.

#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/global.h"

#include <string>
#include <vector>

namespace qelv::tolvar {

// One itinerary entry.
struct TCRJJL
{
    std::string RJSJ; // entry date
    std::string LJSJ; // exit date
};

// One person of a change file; fields are named after the attribute or column they carry.
struct TNsrxxInfo
{
    std::string ZWXM, ZZHM, GJ, XB, CSNY, NSRZT, ZY, JNZW, YWXM, XDGJM;
    std::string CSDZW, CSDYW, JWDZZW, JWDZYW, JLZLX, JLZHM, LDJYZHM, HZHM, JWPQDWZWMC, JWPQDWYWMC,
        JWPQDWZWDZ, JWPQDWYWDZ, JWZW;
    // First employer in China.
    std::string JNRZDW, JNRZDWSWDJH, JNRZDWDZ, JNRZDWYZBM, JNRZDWDH;
    // Second employer in China.
    std::string JNSPDWMC, JNSPDWSWDJH, JNSPDWDZ, JNSPDWYZBM, JNSPDWDH;
    std::string RZQX, YJZHSJ, YJLJSJ;
    std::string RJSJ; // latest entry date, set by the import
    std::vector<TCRJJL> CRJJL;
};

// Imports the change file at the full path fileName. False (msg "导入结果如下：" and the reason)
// when the file cannot be used; otherwise true with the summary of how many persons were
// imported and, when not all were, why the others were not. A person that fails leaves no trace.
// The outcome is that of ImportWJNSR_SBDR for each person in file order; persons whose records
// and numbers cannot meet are imported in batches (one savepoint and one statement per table),
// and a batch that fails is imported person by person.
TOLVAR_EXPORT bool ImportWJNSR(const std::string &fileName, std::string &msg);
// Reads the persons of a change file with their itinerary entries and employers. False with the
// reason for a missing or unreadable file, a file of another type or another agent; true with
// "纳税人信息为空，不需要更新！" in msg when it holds no person.
TOLVAR_EXPORT bool ParseWJChangeZZHM(const std::string &fileName, std::vector<TNsrxxInfo> &list,
                                     std::string &msg);
// Imports one person inside a savepoint of its own (a transaction when none is open): false with
// the reason when it is not found or a step fails, and then nothing of it is changed.
TOLVAR_EXPORT bool ImportWJNSR_SBDR(TNsrxxInfo &info, std::string &msg);
// Resets a record to its defaults (nationality "中国", sex "男", state "正常", "否", today's date
// for the birth date, the planned exit and the latest entry) and empties its entries.
TOLVAR_EXPORT void ClearNsrxx(TNsrxxInfo &info);
// Gives the first person of list with that number (trimmed) the entry; ignored when none has it.
TOLVAR_EXPORT void SetNSRInfoCRJJL(const std::string &zzhm, const std::string &rjsj,
                                   const std::string &ljsj, std::vector<TNsrxxInfo> &list);
// Gives the first person of list with that number the employer: the first employer while that
// is empty, else the second, which a further one overwrites.
TOLVAR_EXPORT void SetNSRInfoQTRZDW(const std::string &zzhm, const std::string &dwmc,
                                    const std::string &swdjzh, const std::string &dwdz,
                                    const std::string &yzbm, const std::string &dwdh,
                                    std::vector<TNsrxxInfo> &list);

// The statements of one person's import, each run on query; false when it fails (a date that is
// not a date included). zzlx and zzhm name the rows as stored.
TOLVAR_EXPORT bool UpdateZBXX_SBDR(const std::string &zzlx, const std::string &zzhm,
                                   const TNsrxxInfo &info, tabula::Query &query);
TOLVAR_EXPORT bool UpdateWJXX_SBDR(const std::string &zzlx, const std::string &zzhm,
                                   const TNsrxxInfo &info, tabula::Query &query);
TOLVAR_EXPORT bool DelWJCRJJL(const std::string &zzlx, const std::string &zzhm,
                              tabula::Query &query);
// Inserts the entries in order; true for none, false at the first that fails.
TOLVAR_EXPORT bool InsertWJRYRCXXB(const std::string &zzlx, const std::string &zzhm,
                                   const std::vector<TCRJJL> &entries, tabula::Query &query);
// Whether a detail table holds rows of the person; table is one of the ten detail tables (any
// other name answers false).
TOLVAR_EXPORT bool SelectMXB_ZZLXANDZZHM(const std::string &table, const std::string &zzlx,
                                         const std::string &zzhm, tabula::Query &query);
// Renumbers the person's rows of a detail table; false when it fails.
TOLVAR_EXPORT bool UpdateMXB_ZZLXANDZZHM(const std::string &table, const std::string &oldZzlx,
                                         const std::string &oldZzhm, const std::string &newZzlx,
                                         const std::string &newZzhm, tabula::Query &query);

// Code mappers: the trimmed text or code compared exactly; "9" for anything else.
TOLVAR_EXPORT std::string GetZZLX_DM(const std::string &s);  // identity type
TOLVAR_EXPORT std::string GetXB_DM(const std::string &s);    // sex
TOLVAR_EXPORT std::string GetNSRZT_DM(const std::string &s); // taxpayer state
TOLVAR_EXPORT std::string GetJLZLX_DM(const std::string &s); // residence permit kind
TOLVAR_EXPORT std::string GetYW_01(const std::string &s);    // yes/no
TOLVAR_EXPORT std::string GetZW_DM(const std::string &s);    // position level
// Mappers without a code table: they answer an empty text.
TOLVAR_EXPORT std::string GetXL_DM(const std::string &s);
TOLVAR_EXPORT std::string GetGJ_DM(const std::string &s);
TOLVAR_EXPORT std::string GetZY_DM(const std::string &s);
// Code tables that are not loaded: these do nothing.
TOLVAR_EXPORT void GetGJ();
TOLVAR_EXPORT void GetXl();
TOLVAR_EXPORT void GetZy();
TOLVAR_EXPORT void InitALLDM();
TOLVAR_EXPORT void FreeALLDM();

// Texts. ConvertDyh: single quotes doubled. replacing: the first occurrence of oldText replaced.
// RepalceDate: "2008.3.1" and "2008/3/1" with "-" for the first two separators, "20080301" as
// "2008-03-01", anything else unchanged. ConVertDate: the same forms as "yyyy-m-d" text when that
// is a date, else empty. OracleDateChange: the date literal of the local database's dialect
// (ORACLE to_date, MSACCESS #...# for a text of a date's characters, others, and any other text,
// quoted; '' for an empty text), every value between quotes with its quotes doubled; statements
// here bind dates instead.
TOLVAR_EXPORT std::string ConvertDyh(const std::string &s);
TOLVAR_EXPORT std::string replacing(const std::string &s, const std::string &oldText,
                                    const std::string &newText);
TOLVAR_EXPORT std::string RepalceDate(const std::string &s);
TOLVAR_EXPORT std::string ConVertDate(const std::string &s);
TOLVAR_EXPORT std::string OracleDateChange(const std::string &s, const std::string &format);

} // namespace qelv::tolvar
