/*
 * Wraps named or given database connections for queries, tables, stored procedures and
 * transactions, and reads and writes the encrypted XML files that describe each sub-application's
 * connections. The by-name functions resolve a registered connection through lookup and then call
 * their Ex forms, which do the work on a ConPtr; a null connection gives false. Most database
 * failures become false with Err holding a fixed message plus the exception's detail, while
 * transStep, the open/close calls and the existence checks leave Err as it was. The configuration
 * side decrypts a file, parses it with QDomDocument and walks its DATABASE elements, either into a
 * TDataVO of per-connection bags (LoadDBToVO, SaveVOToDB) or, through walk, to answer single
 * lookups and build connections.
 */
#include "qelv/keystone/dbinterface.h"

#include "qelv/core/gbk.h"
#include "qelv/core/paths.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/subappinfo.h"

#include <QDomDocument>

#include <filesystem>

namespace qelv::keystone {

using conduit::DbError;
using conduit::FormatMsg;
using conduit::Query;

namespace {

// The registered connection of Name. A name not registered sets the lookup's text; a non-ADO
// entry gives none with Err untouched.
ConPtr lookup(const std::string &Name, std::string &Err, bool &registered)
{
    std::string err;
    ConPtr con = conduit::GetADOCon(Name, err);
    registered = err.empty();
    if (!registered)
        Err = err;
    return con;
}

// Err texts are the fixed message followed directly by what(), with no separator added.
std::string withDetail(const char *text, const std::exception &e)
{
    return std::string(text) + e.what();
}

// Runs body; when asked, inside a transaction of its own unless one is open already (that one
// is joined and left to its owner). A failure gives Err = text + the database's detail.
template<class F>
bool transacted(const ConPtr &Con, bool useTrans, std::string &Err, const char *text, F &&body)
{
    // began records whether this call opened the transaction, so only then is it committed or
    // rolled back here; a joined outer transaction is never ended by this helper.
    bool began = false;
    try {
        if (useTrans && !Con->inTransaction()) {
            Con->begin();
            began = true;
        }
        // An exception from body skips the commit and goes straight to the handler below.
        body();
        if (began)
            Con->commit();
        return true;
    } catch (const std::exception &e) {
        Err = withDetail(text, e);
        if (began) {
            // A failing rollback is swallowed so that Err keeps the original failure and the
            // function still returns false.
            try {
                Con->rollback();
            } catch (...) {
            }
        }
        return false;
    }
}

bool runQuery(const ConPtr &Con, const std::string &SQL, const conduit::Params *Values, Query &Q,
              std::string &Err, bool Open, bool UseTrans)
{
    // A null connection gives false without touching Q or Err; for by-name callers Err then holds
    // whatever lookup wrote.
    if (!Con)
        return false;
    // Q is closed before anything else, so a blank statement or a failure leaves no earlier result
    // open in it.
    Q.close();
    // Whitespace-only SQL succeeds without reaching the database.
    if (text::trim(SQL).empty())
        return true;
    // A row-returning query (Open) never runs in a transaction of its own, even when UseTrans is
    // set; only execute calls are wrapped.
    return transacted(Con, UseTrans && !Open, Err, dbmsg::kExecQuery, [&] {
        if (Open)
            Q = Values ? Con->query(SQL, *Values) : Con->query(SQL);
        else if (Values)
            Con->execute(SQL, *Values);
        else
            Con->execute(SQL);
    });
}

// Procedure names are spliced into the CALL text, so only letters, digits, '_' and '.' pass:
// "sch.get_rows" is accepted, "a;b" and "" are not. The unsigned char cast keeps std::isalnum
// defined for bytes above 127.
bool validProcName(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}

} // namespace

// ---- by name ------------------------------------------------------------------------------

bool ExecADOQueryMsg(const std::string &Name, const std::string &SQL, Query &Q, std::string &Err,
                     bool Open, bool UseTrans)
{
    bool registered;
    // Resolves Name and hands over to runQuery; an unknown name gives false with lookup's message
    // in Err.
    return runQuery(lookup(Name, Err, registered), SQL, nullptr, Q, Err, Open, UseTrans);
}

bool ExecADOQueryMsg(const std::string &Name, const std::string &SQL, const conduit::Params &Values,
                     Query &Q, std::string &Err, bool Open, bool UseTrans)
{
    bool registered;
    return runQuery(lookup(Name, Err, registered), SQL, &Values, Q, Err, Open, UseTrans);
}

bool ExecADOQueryMsgEx(const ConPtr &Con, const std::string &SQL, Query &Q, std::string &Err,
                       bool Open, bool UseTrans)
{
    return runQuery(Con, SQL, nullptr, Q, Err, Open, UseTrans);
}

bool ExecADOQueryMsgEx(const ConPtr &Con, const std::string &SQL, const conduit::Params &Values,
                       Query &Q, std::string &Err, bool Open, bool UseTrans)
{
    return runQuery(Con, SQL, &Values, Q, Err, Open, UseTrans);
}

bool ExecADOTableMsgEx(const ConPtr &Con, const std::string &TableName,
                       std::unique_ptr<conduit::Table> &Table, std::string &Err)
{
    if (!Con)
        return false;
    try {
        // The caller's Table is released first, so after any failure it is empty rather than
        // holding an older table.
        Table.reset();
        auto t = std::make_unique<conduit::Table>(Con, TableName);
        // The new table is moved into Table only after open succeeds, so Table never holds an
        // unopened one.
        t->open();
        Table = std::move(t);
        return true;
    } catch (const std::exception &e) {
        Err = withDetail(dbmsg::kExecTable, e);
        return false;
    }
}

bool ExecADOTableMsg(const std::string &Name, const std::string &TableName,
                     std::unique_ptr<conduit::Table> &Table, std::string &Err)
{
    bool registered;
    return ExecADOTableMsgEx(lookup(Name, Err, registered), TableName, Table, Err);
}

bool ExecADOStoredProcMsgEx(const ConPtr &Con, const std::string &ProcName, Query &Proc,
                            std::string &Err, bool Open, bool UseTrans)
{
    if (!Con)
        return false;
    Proc.close();
    // Names that fail validProcName and any SQLite connection are refused before the database is
    // touched; the DbError with code -1 is passed through withDetail so the message has the same
    // form as a runtime failure.
    if (!validProcName(ProcName) || Con->kind() == conduit::DbKind::Sqlite) {
        Err = withDetail(dbmsg::kExecProc, DbError(-1, "no stored procedure " + ProcName));
        return false;
    }
    // Unlike runQuery, the transaction here follows UseTrans whether or not Open is set.
    return transacted(Con, UseTrans, Err, dbmsg::kExecProc, [&] {
        // Run as a query either way, so that every result the procedure returns is read.
        Query rows = Con->query("CALL " + ProcName + "()");
        // With Open false the rows are dropped when rows leaves scope.
        if (Open)
            Proc = std::move(rows);
    });
}

bool ExecADOStoredProcMsg(const std::string &Name, const std::string &ProcName, Query &Proc,
                          std::string &Err, bool Open, bool UseTrans)
{
    bool registered;
    return ExecADOStoredProcMsgEx(lookup(Name, Err, registered), ProcName, Proc, Err, Open,
                                  UseTrans);
}

namespace {
// Opens the connection if closed, checks whether a transaction is open as the step needs, runs
// it. A failure of the database itself gives false with Err untouched.
bool transStep(const ConPtr &Con, std::string &Err, bool needOpen, const char *refusal,
               void (conduit::Connection::*step)())
{
    if (!Con)
        return false;
    try {
        // reopen runs before the check, so a closed connection is opened even when the step is
        // then refused.
        Con->reopen();
        // Begin needs no open transaction, commit and rollback need one; a mismatch writes the
        // refusal text.
        if (Con->inTransaction() != needOpen) {
            Err = refusal;
            return false;
        }
        ((*Con).*step)();
        return true;
    } catch (...) {
        // Any exception, including one from reopen, gives false with Err unchanged.
        return false;
    }
}
} // namespace

bool DBBeginTransEx(const ConPtr &Con, std::string &Err)
{
    // Refused with kTransOpen when a transaction is already running, so transactions are not
    // nested through this call.
    return transStep(Con, Err, false, dbmsg::kTransOpen, &conduit::Connection::begin);
}

bool DBCommitTransEx(const ConPtr &Con, std::string &Err)
{
    return transStep(Con, Err, true, dbmsg::kNoTransCommit, &conduit::Connection::commit);
}

bool DBRollbackTransEx(const ConPtr &Con, std::string &Err)
{
    return transStep(Con, Err, true, dbmsg::kNoTransRollback, &conduit::Connection::rollback);
}

bool DBBeginTrans(const std::string &Name, std::string &Err)
{
    bool registered;
    return DBBeginTransEx(lookup(Name, Err, registered), Err);
}

bool DBCommitTrans(const std::string &Name, std::string &Err)
{
    bool registered;
    return DBCommitTransEx(lookup(Name, Err, registered), Err);
}

bool DBRollbackTrans(const std::string &Name, std::string &Err)
{
    bool registered;
    return DBRollbackTransEx(lookup(Name, Err, registered), Err);
}

bool TableIsExistEx(const ConPtr &Con, const std::string &TableName)
{
    // A null connection and any exception both give false, so a failed check looks the same as an
    // absent table; FieldIsExistEx behaves the same for columns.
    try {
        return Con && Con->hasTable(TableName);
    } catch (...) {
        return false;
    }
}

bool FieldIsExistEx(const ConPtr &Con, const std::string &TableName, const std::string &FieldName)
{
    try {
        return Con && Con->hasColumn(TableName, FieldName);
    } catch (...) {
        return false;
    }
}

bool TableIsExist(const std::string &Name, const std::string &TableName)
{
    std::string err;
    bool registered;
    // err takes lookup's message and is discarded; an unknown name gives false.
    return TableIsExistEx(lookup(Name, err, registered), TableName);
}

bool FieldIsExist(const std::string &Name, const std::string &TableName,
                  const std::string &FieldName)
{
    std::string err;
    bool registered;
    return FieldIsExistEx(lookup(Name, err, registered), TableName, FieldName);
}

std::string SQLDateTimeFor(const std::string &DBType, const std::string &DateText)
{
    // DBType is matched after trimming and upper-casing, so " mysql " counts as MYSQL.
    const std::string t = text::upperAscii(text::trim(DBType));
    std::string quoted;
    // Each single quote is doubled for the quoted forms: a'b becomes 'a''b'.
    for (char c : DateText) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    if (t == "MSACCESS" || t == "ACCESS" || t == "SQLITE" || t == "MYSQL" || t == "MSSQLSERVER" ||
        t == "MSDE")
        return "'" + quoted + "'";
    // ORACLE wraps the same quoted text in TO_DATE, giving TO_DATE('a''b') for a'b.
    if (t == "ORACLE")
        return "TO_DATE('" + quoted + "')";
    // Any other or empty type returns DateText exactly as given, neither quoted nor escaped.
    return DateText;
}

std::string GetSQLDataTime(const std::string &Name, const std::string &DateText)
{
    std::string err;
    // The type comes from the registered connection; its error text is discarded.
    return SQLDateTimeFor(conduit::GetDBType(Name, err), DateText);
}

std::string GetSQLDataTimeEx(const std::string &SubAppCode, const std::string &ConName,
                             const std::string &DateText)
{
    // Here the type is read from the DBTYPE node of the sub-application's configuration file
    // instead of the registry.
    return SQLDateTimeFor(GetADODatabaseNode(SubAppCode, ConName, "DBTYPE"), DateText);
}

bool ExistADOCon(const std::string &Name)
{
    std::vector<std::string> names;
    // A registry that cannot be read counts as no connection; names compare case-insensitively in
    // ASCII.
    if (!conduit::GetADORegistry(&names, nullptr))
        return false;
    for (const auto &n : names)
        if (text::sameTextAscii(n, Name))
            return true;
    return false;
}

std::string GetADOConDisplay(const std::string &Name)
{
    std::vector<std::string> names, displays;
    if (!conduit::GetADORegistry(&names, &displays))
        return {};
    // displays is read at the index of the first matching name; no match or an unreadable registry
    // gives an empty string.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text::sameTextAscii(names[i], Name))
            return displays[i];
    return {};
}

bool OpenADOCon(const std::string &Name, std::string &Err)
{
    bool registered;
    ConPtr con = lookup(Name, Err, registered);
    // Unknown names return false with lookup's message in Err.
    if (!con)
        return false;
    try {
        // reopen is used whether or not the connection is already open; a failure returns false
        // with Err unchanged.
        con->reopen();
        return true;
    } catch (...) {
        return false;
    }
}

bool CloseADOCon(const std::string &Name, std::string &Err)
{
    bool registered;
    ConPtr con = lookup(Name, Err, registered);
    if (!con)
        return false;
    try {
        con->close();
        return true;
    } catch (...) {
        return false;
    }
}

// ---- configuration files ------------------------------------------------------------------

namespace {

// Every value key a connection bag carries; LoadDBToVO sets all of them to empty before reading,
// so a bag has each key even when its type reads only some.
const char *const kValueNames[] = {"DISPLAY",
                                   "NAME",
                                   "ENABLE",
                                   "DBTYPE",
                                   "CONTYPE",
                                   "COMMENT",
                                   "PROVIDER",
                                   "DATASOURCE",
                                   "PERSIST_SECURITY_INFO",
                                   "USERID",
                                   "PASSWORD",
                                   "JET_OLEDB_PASSWORD",
                                   "MODE",
                                   "INITIAL_CATALOG",
                                   "PORT"};

std::string str(const QString &s)
{
    return s.toStdString();
}
std::string trimmed(const QDomElement &e)
{
    return text::trim(str(e.text()));
}

std::string missing(const std::string &file, const std::string &node)
{
    return FormatMsg(conduit::msg::kMissingNode, {file, node});
}

bool isAccessType(const std::string &upperType)
{
    // Expects an upper-cased type; SQLite is grouped with the file-based Access types.
    return upperType == "MSACCESS" || upperType == "ACCESS" || upperType == "SQLITE";
}

// The DETAILS children that loading reads and saving writes for a type (after upper-casing).
std::vector<const char *> detailNames(const std::string &type)
{
    // MSACCESS gives seven names (the three base ones, USERID, PASSWORD, JET_OLEDB_PASSWORD,
    // MODE); MSSQLSERVER gives seven with INITIAL_CATALOG and PORT in place of the last two;
    // ORACLE gives five; MYSQL or an unknown type gives only the three base ones.
    std::vector<const char *> out{"PROVIDER", "DATASOURCE", "PERSIST_SECURITY_INFO"};
    const bool access = isAccessType(type);
    if (access || type == "MSSQLSERVER" || type == "ORACLE") {
        out.push_back("USERID");
        out.push_back("PASSWORD");
    }
    if (access) {
        out.push_back("JET_OLEDB_PASSWORD");
        out.push_back("MODE");
    }
    if (type == "MSSQLSERVER") {
        out.push_back("INITIAL_CATALOG");
        out.push_back("PORT");
    }
    return out;
}

// Deciphers and parses a configuration file; the root must be DBCONFIG (exactly, or after
// upper-casing when upperRoot) with a DATABASES child.
bool openConfig(const std::string &file, QDomDocument &doc, QDomElement &databases, bool upperRoot,
                std::string &Err, std::string *plain = nullptr)
{
    std::string xml;
    // Decryption failures leave their own message in Err.
    if (!conduit::FileDecrypt(file, xml, Err))
        return false;
    if (!doc.setContent(QByteArray::fromStdString(xml))) {
        Err = FormatMsg(conduit::msg::kParseFile, {file});
        return false;
    }
    const QDomElement root = doc.documentElement();
    const std::string rootName = str(root.tagName());
    // Only the root tag may be upper-cased for comparison; DATABASES is always looked up with
    // exact case.
    if ((upperRoot ? text::upperAscii(rootName) : rootName) != "DBCONFIG") {
        Err = missing(file, "DBCONFIG");
        return false;
    }
    databases = root.firstChildElement("DATABASES");
    if (databases.isNull()) {
        Err = missing(file, "DATABASES");
        return false;
    }
    // The decrypted text goes to plain only when every check passed.
    if (plain)
        *plain = std::move(xml);
    return true;
}

bool isDatabase(const QDomElement &e, bool upper)
{
    const std::string n = str(e.tagName());
    return (upper ? text::upperAscii(n) : n) == "DATABASE";
}

void setText(QDomElement e, const std::string &value)
{
    // All child nodes are removed first, so an empty value leaves the element with no children
    // rather than a blank text node.
    while (e.hasChildNodes())
        e.removeChild(e.firstChild());
    if (!value.empty())
        e.appendChild(e.ownerDocument().createTextNode(QString::fromStdString(value)));
}

// Writes the bag's values into the existing children; false when one is missing.
bool writeChildren(QDomElement parent, const std::vector<const char *> &names, TDataVO &bag)
{
    for (const char *n : names) {
        QDomElement e = parent.firstChildElement(n);
        // Children written before the missing one keep their new text in the document.
        if (e.isNull())
            return false;
        setText(e, bag.getStringParameter(n, ""));
    }
    return true;
}

std::string resolveAccessPath(const std::string &folder, const std::string &dataSource)
{
    const std::string d = path::fromConfig(text::trim(dataSource));
    std::error_code ec;
    // Only an absolute path naming an existing regular file is kept as is; a relative path, or an
    // absolute one that does not exist, is appended to folder. The error_code overload keeps
    // filesystem errors from throwing.
    if (!d.empty() && d.front() == '/' && std::filesystem::is_regular_file(d, ec))
        return d;
    return folder + d;
}

} // namespace

std::string DBConfigFileOf(const std::string &SubAppCode)
{
    // Unknown sub-application codes give an empty file name, which walk treats as failure.
    const TSubAppInfo *info = GetpSubAppInfo(SubAppCode);
    if (!info)
        return {};
    // The file name is the record's DBCONFIG field appended to the sub-application's folder.
    return GetSubAppPath(SubAppCode) + info->DBCONFIG;
}

bool LoadDBToVO(const std::string &FileName, TDataVO *VO, std::string &Err)
{
    QDomDocument doc;
    QDomElement databases;
    // The file is checked before VO, so a decryption or parse error is reported even when VO is
    // null.
    if (!openConfig(FileName, doc, databases, true, Err))
        return false;
    if (!VO) {
        Err = dbmsg::kNoDataVO;
        return false;
    }
    for (QDomElement db = databases.firstChildElement(); !db.isNull();
         db = db.nextSiblingElement()) {
        // DATABASE tags match case-insensitively here; other children of DATABASES are skipped.
        if (!isDatabase(db, true))
            continue;
        const QDomElement nameEl = db.firstChildElement("NAME");
        if (nameEl.isNull()) {
            Err = missing(FileName, "NAME");
            return false;
        }
        // The bag starts with every kValueNames key empty, then gets NAME and the five required
        // values.
        auto bag = std::make_unique<TDataVO>();
        bool ok = true;
        for (const char *n : kValueNames)
            bag->setStringParameter(n, "");
        bag->setStringParameter("NAME", trimmed(nameEl));
        // DETAILS must exist for every entry, but only ADO entries read from it.
        for (const char *n : {"DISPLAY", "ENABLE", "DBTYPE", "CONTYPE", "COMMENT", "DETAILS"}) {
            const QDomElement e = db.firstChildElement(n);
            if (e.isNull()) {
                Err = missing(FileName, n);
                ok = false;
                break;
            }
            if (std::string(n) != "DETAILS")
                bag->setStringParameter(n, trimmed(e));
        }
        // CONTYPE is compared case-insensitively; for ADO the detail names depend on DBTYPE, so a
        // missing one of those is an error while extra children are ignored.
        if (ok && text::upperAscii(bag->getStringParameter("CONTYPE", "")) == "ADO") {
            const QDomElement details = db.firstChildElement("DETAILS");
            for (const char *n :
                 detailNames(text::upperAscii(bag->getStringParameter("DBTYPE", "")))) {
                const QDomElement e = details.firstChildElement(n);
                if (e.isNull()) {
                    Err = missing(FileName, n);
                    ok = false;
                    break;
                }
                bag->setStringParameter(n, trimmed(e));
            }
        }
        // A failed entry is stored under its name with a null object and loading stops, while
        // entries loaded before it stay in VO; on success release() gives the bag up to VO.
        VO->setObjectParameter(trimmed(nameEl), ok ? bag.release() : nullptr);
        if (!ok)
            return false;
    }
    const QDomElement root = doc.documentElement();
    const QDomElement path = root.firstChildElement("DATABACKUP_PATH");
    const QDomElement log = root.firstChildElement("DATABACKUP_LOG");
    if (path.isNull() || log.isNull()) {
        // When both are missing, Err names DATABACKUP_PATH.
        Err = missing(FileName, path.isNull() ? "DATABACKUP_PATH" : "DATABACKUP_LOG");
        VO->setObjectParameter("ExtraVO", nullptr);
        return true; // the databases are loaded: true, with the missing element in Err
    }
    auto extra = std::make_unique<TDataVO>();
    extra->setStringParameter("DATABACKUP_PATH", trimmed(path));
    extra->setStringParameter("DATABACKUP_LOG", trimmed(log));
    VO->setObjectParameter("ExtraVO", extra.release());
    return true;
}

bool SaveVOToDB(const std::string &FileName, TDataVO *VO, std::string &Err)
{
    if (!VO) {
        Err = dbmsg::kNoDataVO;
        return false;
    }
    QDomDocument doc;
    QDomElement databases;
    std::string plain;
    // The file is decrypted and parsed again; values go into its existing elements only, so
    // nothing is added or removed and entries in VO that the file lacks are ignored.
    if (!openConfig(FileName, doc, databases, true, Err, &plain))
        return false;
    // writeErr is built once and reported for every missing element and for a missing ExtraVO.
    const std::string writeErr = FormatMsg(dbmsg::kWriteFile, {FileName});
    for (QDomElement db = databases.firstChildElement(); !db.isNull();
         db = db.nextSiblingElement()) {
        if (!isDatabase(db, true))
            continue;
        const QDomElement nameEl = db.firstChildElement("NAME");
        if (nameEl.isNull()) {
            Err = missing(FileName, "NAME");
            return false;
        }
        // Every DATABASE entry in the file needs a bag in VO under its trimmed name, or the save
        // stops.
        auto *bag = VO->getObject<TDataVO>(trimmed(nameEl));
        if (!bag) {
            Err = FormatMsg(dbmsg::kNoEntryVO, {trimmed(nameEl)});
            return false;
        }
        if (!writeChildren(db, {"DISPLAY", "ENABLE", "DBTYPE", "CONTYPE", "COMMENT"}, *bag)) {
            Err = writeErr;
            return false;
        }
        // Non-ADO entries keep their DETAILS exactly as read.
        if (text::upperAscii(bag->getStringParameter("CONTYPE", "")) != "ADO")
            continue;
        QDomElement details = db.firstChildElement("DETAILS");
        // Only the children that loading reads for the type are written back, so an entry of
        // another type keeps its user and password.
        if (details.isNull() ||
            !writeChildren(details,
                           detailNames(text::upperAscii(bag->getStringParameter("DBTYPE", ""))),
                           *bag)) {
            Err = writeErr;
            return false;
        }
    }
    auto *extra = VO->getObject<TDataVO>("ExtraVO");
    QDomElement root = doc.documentElement();
    // ExtraVO must be present, so a VO whose ExtraVO LoadDBToVO left null cannot be saved; both
    // backup elements must exist directly under the root.
    if (!extra || !writeChildren(root, {"DATABACKUP_PATH", "DATABACKUP_LOG"}, *extra)) {
        Err = writeErr;
        return false;
    }
    // Serialised with one-space indentation.
    QString out = doc.toString(1);
    std::string bytes;
    // The first 100 characters of the decrypted original are searched for a GBK encoding
    // declaration, in either quote style and any case; when found, the new text is converted to
    // GBK so the bytes agree with the declaration.
    const std::string head = text::upperAscii(
        plain.substr(0, std::min<std::size_t>(plain.size(), 100)));
    if (head.find("ENCODING=\"GBK\"") != std::string::npos ||
        head.find("ENCODING='GBK'") != std::string::npos)
        bytes = text::toGbk(out.toStdString());
    else
        bytes = out.toStdString();
    // The result is encrypted back over the same file; its failure message goes to Err.
    return conduit::FileEncrypt(FileName, bytes, Err);
}

namespace {

// Walks the DATABASE entries of a sub-application's file (exact names); f returns false to stop.
template<typename F>
bool walk(const std::string &SubAppCode, std::string &Err, F f)
{
    // Unlike LoadDBToVO, the root and DATABASE tag names must match exactly here. An unknown code
    // returns false with Err untouched.
    const std::string file = DBConfigFileOf(SubAppCode);
    if (file.empty())
        return false;
    QDomDocument doc;
    QDomElement databases;
    if (!openConfig(file, doc, databases, false, Err))
        return false;
    // A stop requested by f also makes walk return false, the same as a failure.
    for (QDomElement db = databases.firstChildElement(); !db.isNull(); db = db.nextSiblingElement())
        if (isDatabase(db, false) && !f(file, db))
            return false;
    return true;
}

} // namespace

std::string GetADODatabaseNode(const std::string &SubAppCode, const std::string &ConName,
                               const std::string &NodeName)
{
    std::string result, err;
    // The first entry whose trimmed NAME equals ConName exactly, with case, decides; ENABLE is not
    // checked, an entry without NAME ends the search, and a missing node leaves the result empty.
    walk(SubAppCode, err, [&](const std::string &, const QDomElement &db) {
        const QDomElement name = db.firstChildElement("NAME");
        if (name.isNull())
            return false;
        if (trimmed(name) != ConName)
            return true;
        const QDomElement node = db.firstChildElement(QString::fromStdString(NodeName));
        if (!node.isNull())
            result = trimmed(node);
        return false;
    });
    return result;
}

std::string GetADODetailsNode(const std::string &SubAppCode, const std::string &ConName,
                              const std::string &NodeName)
{
    std::string result, err;
    walk(SubAppCode, err, [&](const std::string &, const QDomElement &db) {
        // Entries whose ENABLE text ConfigTruth rejects are skipped; an entry with no ENABLE or
        // NAME ends the search with an empty result.
        const QDomElement enable = db.firstChildElement("ENABLE");
        if (enable.isNull())
            return false;
        if (!conduit::ConfigTruth(str(enable.text())))
            return true;
        const QDomElement name = db.firstChildElement("NAME");
        if (name.isNull())
            return false;
        if (trimmed(name) != ConName)
            return true;
        const QDomElement details = db.firstChildElement("DETAILS");
        // The matching entry must also have DISPLAY and DBTYPE, or the result stays empty.
        if (db.firstChildElement("DISPLAY").isNull() || db.firstChildElement("DBTYPE").isNull() ||
            details.isNull())
            return false;
        const QDomElement node = details.firstChildElement(QString::fromStdString(NodeName));
        if (!node.isNull())
            result = trimmed(node);
        return false;
    });
    return result;
}

ConPtr BuildADOCon(const std::string &SubAppCode, const std::string &ConName, std::string &Err)
{
    ConPtr result;
    const std::string folder = GetSubAppPath(SubAppCode);
    // ENABLE is not checked; the first entry with the exact name is used. A missing NAME before
    // it, or a missing DBTYPE or DETAILS in it, sets Err and leaves the result null.
    walk(SubAppCode, Err, [&](const std::string &file, const QDomElement &db) {
        const QDomElement name = db.firstChildElement("NAME");
        if (name.isNull()) {
            Err = missing(file, "NAME");
            return false;
        }
        if (trimmed(name) != ConName)
            return true;
        const QDomElement type = db.firstChildElement("DBTYPE");
        const QDomElement details = db.firstChildElement("DETAILS");
        if (type.isNull() || details.isNull()) {
            Err = missing(file, type.isNull() ? "DBTYPE" : "DETAILS");
            return false;
        }
        conduit::ConnectParams params;
        // result stays null when BuildConnectParams fails; otherwise it is AssignADOCon's result,
        // with that call's errors in Err.
        if (conduit::BuildConnectParams(file, trimmed(type), details, folder, params, Err))
            result = conduit::AssignADOCon(params, Err);
        return false;
    });
    return result;
}

bool GetADOConNamePath(const std::string &SubAppCode, std::vector<std::string> &Names,
                       std::vector<std::string> &Displays, std::vector<std::string> &DBTypes,
                       std::vector<std::string> &Paths, std::string &Err)
{
    // The four vectors are cleared and then filled in step, one element per accepted entry at the
    // same index.
    Names.clear();
    Displays.clear();
    DBTypes.clear();
    Paths.clear();
    const std::string folder = GetSubAppPath(SubAppCode);
    bool ok = true;
    const bool walked = walk(SubAppCode, Err, [&](const std::string &file, const QDomElement &db) {
        const QDomElement enable = db.firstChildElement("ENABLE");
        if (enable.isNull()) {
            Err = missing(file, "ENABLE");
            // return ok = false both records the error and stops the walk.
            return ok = false;
        }
        if (!conduit::ConfigTruth(str(enable.text())))
            return true;
        const QDomElement name = db.firstChildElement("NAME");
        if (name.isNull()) {
            Err = missing(file, "NAME");
            return ok = false;
        }
        // A name already taken, compared case-insensitively, keeps its first entry; the later one
        // is skipped without error.
        for (const auto &n : Names)
            if (text::sameTextAscii(n, trimmed(name)))
                return true;
        for (const char *n : {"DISPLAY", "DBTYPE", "DETAILS"})
            if (db.firstChildElement(n).isNull()) {
                Err = missing(file, n);
                return ok = false;
            }
        const QDomElement ds = db.firstChildElement("DETAILS").firstChildElement("DATASOURCE");
        if (ds.isNull()) {
            Err = missing(file, "DATASOURCE");
            return ok = false;
        }
        const std::string type = trimmed(db.firstChildElement("DBTYPE"));
        Names.push_back(trimmed(name));
        Displays.push_back(trimmed(db.firstChildElement("DISPLAY")));
        DBTypes.push_back(type);
        // A database file: resolved as when opening it; a server has no path.
        Paths.push_back(isAccessType(text::upperAscii(type))
                            ? resolveAccessPath(folder, str(ds.text()))
                            : std::string());
        return true;
    });
    // False when the file is unknown or unreadable or an enabled entry lacks a required element;
    // the vectors keep what was collected before the stop.
    return walked && ok;
}

} // namespace qelv::keystone
