// Schema upgrades of the local database: columns added to older tables and the tables of the
// summary, penalty, late-fee and payment data. Each change is made so that an interruption
// leaves either the old shape or the new shape with its initial values, never a half-filled
// column.

#include "qelv/tolvar/schemaupgrade.h"

#include "deps.h"

#include "qelv/conduit/schema.h"
#include "qelv/core/datetime.h"
#include "qelv/core/globalunit.h"
#include "qelv/tabula/tabula.h"

namespace qelv::tolvar {

namespace {

using conduit::DbKind;

// The dialects this system creates and changes schemas on: the embedded database (which takes
// the file-database branch) and MariaDB. Others only get their tests.
bool canChangeSchema(int dialect)
{
    return dialect == conduit::kDialectAccess || dialect == conduit::kDialectMySql;
}

DbKind kindOf(int dialect)
{
    return dialect == conduit::kDialectMySql ? DbKind::MariaDb : DbKind::Sqlite;
}

bool probeSys()
{
    tabula::Query q;
    return tabula::ExecADOQuery("SELECT 1 FROM SYS WHERE kjywrbm = ? ", q, true, {"1"});
}

struct NewColumn
{
    const char *table;
    const char *column;
    const char *sqliteType;
    const char *mariaType;
    const char *fill;        // value every existing row gets
    const char *keepDefault; // default the column keeps afterwards (nullptr: none)
    const char *alterFailed;
    const char *fillFailed;
};

// Adds a column and gives every existing row its initial value in one step: on the embedded
// database inside a transaction (its schema changes are transactional), on MariaDB as a single
// ALTER whose default fills the rows, the default then set to what the column keeps.
bool addColumn(const NewColumn &c, std::string &msg)
{
    const std::string table = c.table;
    const std::string column = c.column;
    if (kindOf(dep::localDbType()) == DbKind::Sqlite) {
        if (!tabula::DBBeginTran())
            return false;
        std::string type = c.sqliteType;
        if (c.keepDefault)
            type += std::string(" DEFAULT ") + c.keepDefault;
        if (!dep::exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type)) {
            tabula::DBRollback();
            msg = c.alterFailed;
            return false;
        }
        if (!dep::exec("UPDATE " + table + " SET " + column + " = " + c.fill)) {
            tabula::DBRollback();
            msg = c.fillFailed;
            return false;
        }
        if (!tabula::DBCommit()) {
            tabula::DBRollback();
            msg = c.alterFailed;
            return false;
        }
        return true;
    }
    if (!dep::exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + c.mariaType +
                   " DEFAULT " + c.fill)) {
        msg = c.alterFailed;
        return false;
    }
    const std::string keep = c.keepDefault ? c.keepDefault : "";
    if (keep != c.fill) {
        const std::string sql = "ALTER TABLE " + table + " ALTER COLUMN " + column +
                                (keep.empty() ? " DROP DEFAULT" : " SET DEFAULT " + keep);
        if (!dep::exec(sql)) {
            msg = c.fillFailed;
            return false;
        }
    }
    return true;
}

bool ensureColumn(const NewColumn &c, std::string &msg)
{
    if (tabula::FieldIsExist(c.table, c.column))
        return true;
    try {
        return addColumn(c, msg);
    } catch (...) {
        return false;
    }
}

// Creates one table of the upgrade. On the embedded database inside the open transaction;
// MariaDB commits schema changes by itself.
bool createTable(const std::string &tableText)
{
    conduit::Catalogue cat;
    cat.addText(tableText, "upgrade");
    for (const auto &sql : conduit::Catalogue::ddl(cat.tables().front(), kindOf(dep::localDbType())))
        if (!dep::exec(sql))
            return false;
    return true;
}

const char *const kDbOpFailed = "更改系统数据库时执行数据库操作出错！";

const std::string kKjsbhzb = R"(TABLE KJSBHZB
  KJYWRBM  TEXT(20)  NOT NULL
  WYSBH    TEXT(40)  NOT NULL
  HZXMBM   TEXT(6)   NOT NULL
  FFYF     TEXT(6)
  NSRS     INTEGER
  JSJE     DECIMAL(16,4)
  SK       DECIMAL(16,4)
  BS       INTEGER   NOT NULL
KEY (KJYWRBM, WYSBH, HZXMBM, BS)
)";

const std::vector<std::string> kStep6Tables = {
    R"(TABLE JKZHXX
  KJYWRBM  TEXT(30)  NOT NULL
  JKFSDM   TEXT(10)  NOT NULL
  JKFSMC   TEXT(100)
  YHZLDM   TEXT(10)  NOT NULL
  YHMC     TEXT(100)
  ZHDM     TEXT(50)  NOT NULL
  ZHMC     TEXT(200)
  SFMRZH   TEXT(2)
  ZTBZ     INTEGER   DEFAULT 1
KEY (KJYWRBM, JKFSDM, YHZLDM, ZHDM)
)",
    R"(TABLE ZLXQGZTZS
  NBBH        TEXT(20)  NOT NULL
  WYSBH       TEXT(40)  NOT NULL
  SBBH        TEXT(40)
  SWJG_MC     TEXT(50)
  KJYWRBM     TEXT(20)  NOT NULL
  WSBH_GZTZS  TEXT(40)
  WFQK        TEXT(255)
  FLYJ        TEXT(255)
  GZQX        TEXT(8)
  FSRQ_GZTZS  TEXT(8)
  FWM         TEXT(100)
  CLZT        INTEGER   DEFAULT 0
  BZ          TEXT(255)
KEY (NBBH, WYSBH, KJYWRBM)
)",
    R"(TABLE SWXZCFGZS
  NBBH        TEXT(20)  NOT NULL
  WYSBH       TEXT(40)  NOT NULL
  SBBH        TEXT(40)
  SWJG_MC     TEXT(50)
  KJYWRBM     TEXT(20)  NOT NULL
  WSBH_CFGZS  TEXT(40)
  WFQK        TEXT(255)
  FLYJ        TEXT(255)
  CFLX        TEXT(1)
  FJ          DECIMAL(16,4)  DEFAULT 0
  FJ_CN       TEXT(20)
  FSRQ_CFGZS  TEXT(8)
  FWM         TEXT(100)
  CLZT        INTEGER   DEFAULT 0
  BZ          TEXT(255)
KEY (NBBH, WYSBH, KJYWRBM)
)",
    R"(TABLE SWXZCFJDS
  NBBH        TEXT(20)  NOT NULL
  WYSBH       TEXT(40)  NOT NULL
  SBBH        TEXT(40)
  SWJG_MC     TEXT(50)
  KJYWRBM     TEXT(20)  NOT NULL
  WSBH_CFJDS  TEXT(40)
  WFQK        TEXT(255)
  FLYJ        TEXT(255)
  CFLX        TEXT(1)
  FJ          DECIMAL(16,4)  DEFAULT 0
  FSRQ_CFJDS  TEXT(8)
  FWM         TEXT(100)
  CLZT        INTEGER   DEFAULT 0
  BZ          TEXT(255)
KEY (NBBH, WYSBH, KJYWRBM)
)",
    R"(TABLE YQMXXX
  NBBH     TEXT(20)  NOT NULL
  ZSXM_DM  TEXT(4)   NOT NULL
  ZSPM_DM  TEXT(4)   NOT NULL
  WYSBH    TEXT(40)  NOT NULL
  KJYWRBM  TEXT(20)  NOT NULL
  SKSSQ_S  TEXT(8)
  SKSSQ_Z  TEXT(8)
  YQTS     INTEGER   DEFAULT 0
  BZ       TEXT(255)
KEY (NBBH, ZSXM_DM, ZSPM_DM, WYSBH, KJYWRBM)
)",
    R"(TABLE JKMXXX
  WYSBH    TEXT(40)  NOT NULL
  SBBH     TEXT(40)  NOT NULL
  ZSXM_DM  TEXT(2)   NOT NULL
  ZSPM_DM  TEXT(4)   NOT NULL
  SKSSQ_S  TEXT(8)   NOT NULL
  SKSSQ_Z  TEXT(8)   NOT NULL
  SDYF     TEXT(6)   NOT NULL
  SL       DECIMAL(16,4)
  KJYWRBM  TEXT(20)  NOT NULL
  SWJG_MC  TEXT(50)
  SJYNSE   DECIMAL(16,4)  DEFAULT 0
  SJYJSE   DECIMAL(16,4)  DEFAULT 0
  DQJKJE   DECIMAL(16,4)  DEFAULT 0
  BCJNJE   DECIMAL(16,4)  DEFAULT 0
  ZNTS     INTEGER   DEFAULT 0
  JKQX     TEXT(8)
  SKSX     TEXT(2)
  JKZT     INTEGER   DEFAULT 0
  YHZL_DM  TEXT(50)
  ZH_DM    TEXT(50)
  JGZT     INTEGER
  BZ       TEXT(255)
KEY (WYSBH, SBBH, ZSXM_DM, ZSPM_DM, SKSSQ_S, SKSSQ_Z, KJYWRBM)
)",
};

std::string tableName(const std::string &text)
{
    const auto start = text.find(' ') + 1;
    return text.substr(start, text.find('\n') - start);
}

// Step 1 to 3 and 5: columns of older tables.
bool upgradeColumns(const std::vector<NewColumn> &columns, std::string &msg)
{
    if (!canChangeSchema(dep::localDbType()))
        return true;
    for (const auto &c : columns)
        if (!ensureColumn(c, msg))
            return false;
    return true;
}

bool step1(std::string &msg)
{
    return upgradeColumns({{"fgzxjb", "ZCID", "INTEGER", "INT", "0", "0",
                            "系统初始化时更改非工资薪金表结构时出错！",
                            "系统初始化时更改非工资薪金表ZCID字段时出错！"},
                           {"fgzxjbbg", "ZCID", "INTEGER", "INT", "0", "0",
                            "系统初始化时更改非工资薪金变更表结构时出错！",
                            "系统初始化时更改非工资薪金变更表ZCID字段时出错！"}},
                          msg);
}

bool step2(std::string &msg)
{
    return upgradeColumns({{"nsrjcxxzb", "SFGRJD", "INTEGER", "INT", "0", "0",
                            "系统初始化时更改纳税人基础信息总表结构时出错！",
                            "系统初始化时更改纳税人基础信息总表Sfgrjd字段时出错！"}},
                          msg);
}

bool step3(std::string &msg)
{
    return upgradeColumns({{"wjryjcxxb", "SFXZ", "INTEGER", "INT", "1", nullptr,
                            "系统初始化时更改外籍人员基础信息表结构时出错！",
                            "系统初始化时更改外籍人员基础信息表Sfxz字段时出错！"}},
                          msg);
}

// Each of the two amounts is added when it is missing.
bool step5(std::string &msg)
{
    return upgradeColumns({{"sbfb", "YNSE", "DECIMAL(16,4)", "DECIMAL(16,4)", "0", nullptr,
                            "系统初始化时更改申报表结构时出错！",
                            "系统初始化时更改申报表结构字段时出错！"},
                           {"sbfb", "SJSE", "DECIMAL(16,4)", "DECIMAL(16,4)", "0", nullptr,
                            "系统初始化时更改申报表结构时出错！",
                            "系统初始化时更改申报表结构字段时出错！"}},
                          msg);
}

// Removes the rows of the first unsent declaration of the current accounting month, so that it
// is made again with its summary.
bool removeFirstUnsent(std::string &msg)
{
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT kjywrbm, wysbh FROM sbzb WHERE sbbz = ? AND sbyf = ? ", q,
                              true, {0, GetAccountantYM(DateTime::now())})) {
        msg = "查询申报总表失败！";
        return false;
    }
    if (q.eof())
        return true;
    const std::string agent = q.field("kjywrbm").toString();
    const std::string wysbh = q.field("wysbh").toString();
    const std::pair<const char *, const char *> tables[] = {
        {"kjsdsbgb", "删除扣缴所得税报告表失败！"},
        {"sbcb", "删除申报从表数据失败！"},
        {"sbzb", "删除申报主表数据失败！"},
    };
    for (const auto &[table, failed] : tables)
        if (!dep::exec(std::string("DELETE FROM ") + table + " WHERE kjywrbm = ? AND wysbh = ? ",
                       {agent, wysbh})) {
            msg = failed;
            return false;
        }
    return true;
}

bool step4(std::string &msg)
{
    if (!probeSys())
        return false;
    if (tabula::TableIsExist("KJSBHZB"))
        return true;
    const int dialect = dep::localDbType();
    if (!canChangeSchema(dialect)) {
        msg = kDbOpFailed;
        return false;
    }
    if (kindOf(dialect) == DbKind::MariaDb) {
        // MariaDB commits a CREATE TABLE at once: create first, so that an interruption can
        // only skip the removal, never repeat it for another declaration.
        if (!createTable(kKjsbhzb)) {
            msg = kDbOpFailed;
            return false;
        }
        if (!tabula::DBBeginTran())
            return false;
        if (!removeFirstUnsent(msg)) {
            tabula::DBRollback();
            return false;
        }
        return tabula::DBCommit();
    }
    if (!tabula::DBBeginTran())
        return false;
    if (!createTable(kKjsbhzb)) {
        msg = kDbOpFailed;
        tabula::DBRollback();
        return false;
    }
    if (!removeFirstUnsent(msg) || !tabula::DBCommit()) {
        tabula::DBRollback();
        return false;
    }
    return true;
}

bool step6(std::string &msg)
{
    if (!probeSys())
        return false;
    const int dialect = dep::localDbType();
    for (const auto &text : kStep6Tables) {
        if (tabula::TableIsExist(tableName(text)))
            continue;
        if (!canChangeSchema(dialect)) {
            msg = kDbOpFailed;
            return false;
        }
        const bool inTransaction = kindOf(dialect) == DbKind::Sqlite;
        if (inTransaction && !tabula::DBBeginTran())
            return false;
        if (!createTable(text)) {
            if (inTransaction)
                tabula::DBRollback();
            msg = kDbOpFailed;
            return false;
        }
        if (inTransaction && !tabula::DBCommit()) {
            tabula::DBRollback();
            msg = kDbOpFailed;
            return false;
        }
    }
    return true;
}

} // namespace

const std::vector<std::string> &upgradeTableTexts()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v{kKjsbhzb};
        v.insert(v.end(), kStep6Tables.begin(), kStep6Tables.end());
        return v;
    }();
    return all;
}

bool AlertDBProc(std::string &msg)
{
    try {
        return step1(msg) && step2(msg) && step3(msg) && step4(msg) && step5(msg) && step6(msg);
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace qelv::tolvar
