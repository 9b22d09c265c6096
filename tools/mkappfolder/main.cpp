// qelv-mkappfolder: makes a ready application folder for DeskMain from the template in data/:
// configuration files, the message file, the definition files enciphered with this
// installation's key, the module libraries and the main database made from the schema
// catalogue, with one operator and two withholding agents with a few taxpayers; and the
// withholding sub-application in ZEDOV/: its configuration, definition files, view module and
// database, holding the first agent with its taxpayers, three declared months and the
// accounting month's wages not yet declared, and the bureau's configuration documents of both
// agents (the second registers in the sub-application when it is first chosen).
//
//   qelv-mkappfolder <folder> [--operator=CODE] [--data=DIR] [--modules=DIR] [--bureau-port=N]
//
// The withholding sub-application's communication settings name the bureau test server on
// 127.0.0.1, port 18080 unless --bureau-port says otherwise; with --bureau-port the shell's
// start-up network test asks that server too (NetTestUrl and NetTestPort of SysConfig.ini).
//
// The operator's password is asked for on the terminal (twice), or read as the first line of
// standard input when that is not a terminal. It is stored only as a salted hash.

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/conduit/schema.h"
#include "qelv/core/datetime.h"
#include "qelv/core/globalunit.h"
#include "qelv/core/inifile.h"
#include "qelv/core/xmltext.h"
#include "qelv/loginform/password.h"
#include "qelv/tally/taxpayers.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string askPassword(const char *prompt)
{
    std::string line;
    if (isatty(STDIN_FILENO)) {
        std::cerr << prompt << std::flush;
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << "\n";
    } else {
        std::getline(std::cin, line);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string selfFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

bool encipher(const fs::path &plain, const fs::path &target)
{
    std::string err;
    if (!qelv::conduit::FileEncrypt(target.string(), readFile(plain), err)) {
        std::cerr << "cannot encipher " << target << ": " << err << "\n";
        return false;
    }
    return true;
}

// Copies a folder of the template: definition and configuration XML files enciphered, the
// rest as they are.
bool copyTemplate(const fs::path &from, const fs::path &to)
{
    fs::create_directories(to);
    for (const auto &entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file())
            continue;
        if (name.size() > 8 && name.substr(name.size() - 8) == ".app.xml") {
            if (!encipher(entry.path(), to / name.substr(0, name.size() - 4)))
                return false;
        } else if (entry.path().extension() == ".xml") {
            if (!encipher(entry.path(), to / name))
                return false;
        } else {
            fs::copy_file(entry.path(), to / name);
        }
    }
    return true;
}

// The withholding view module and the libraries it needs beyond those DeskMain loads (the
// exchange loads the transport component Wirelane from its own folder).
const char *const kWithholdingLibraries[] = {
    "Wisterly", "WisterlyCore", "HostedForms", "Switchyard", "ParamStore",      "ParamStoreWindow",
    "Tabula",   "Tolvar",       "TolvarUi",    "Tripwire",   "TolvarComConfig", "CodeDict",
    "Rollcall", "PitCore",      "Trailbook",   "Wirelane",
};

// The month before ym ("yyyymm").
std::string previousMonth(const std::string &ym)
{
    int year = std::stoi(ym.substr(0, 4)), month = std::stoi(ym.substr(4, 2)) - 1;
    if (month == 0) {
        month = 12;
        --year;
    }
    char out[16];
    std::snprintf(out, sizeof out, "%04d%02d", year, month);
    return out;
}

// A payee's monthly wage as the demo's formula document taxes it: the wage, the four insurance
// and fund amounts that are exempt, the taxable amount, the rate (percent), the quick deduction
// and the tax.
struct Payee
{
    const char *gh;
    const char *name;
    const char *id;
    const char *wage;
    const char *ylbx, *ylobx, *sybx, *zfgjj;
    const char *exempt;
    const char *taxable;
    const char *rate;
    const char *quick;
    const char *tax;
};

// The withholding database: the agent, its taxpayers, three accepted declarations before the
// accounting month and the accounting month's wages in an undeclared declaration.
void fillWithholding(qelv::conduit::Connection &con)
{
    using qelv::Currency;
    using qelv::Variant;
    const std::string agent = "110108000000001";
    const std::vector<Payee> payees = {
        {"1", "张伟", "110101198001010010", "12000", "960", "240", "60", "190", "1450", "5550",
         "10", "210", "345"},
        {"2", "王芳", "110101198502020022", "9500", "760", "190", "50", "200", "1200", "3300", "10",
         "210", "120"},
        {"3", "李娜", "110101199003030044", "7800", "624", "156", "39", "481", "1300", "1500", "3",
         "0", "45"},
    };
    const auto money = [](const char *text) { return Variant(Currency::parseOr(text, {})); };
    const std::string accounting = qelv::GetCurrentAccountantYM();
    std::vector<std::string> months = {accounting};
    for (int i = 0; i < 3; ++i)
        months.push_back(previousMonth(months.back()));
    const std::string first = months.back();

    con.execute("INSERT INTO KJYWRXXB (KJYWRBM, KJYWRMC, NSRSBH, ZGSWJGMC, DZ, YZBM, DH, SFSS, "
                "SBYF, GXBZ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                {Variant(agent), Variant(std::string("北京示例科技有限公司")),
                 Variant(std::string("91110108MA0000001X")),
                 Variant(std::string("北京市海淀区税务局")),
                 Variant(std::string("北京市海淀区示例路8号")), Variant(std::string("100080")),
                 Variant(std::string("010-62000000")), Variant(std::string("1")), Variant(first)});
    for (const auto &p : payees) {
        // The sex and birth date their identity numbers carry, as the taxpayer page fills them.
        std::string birth, sex;
        qelv::DateTime born;
        if (!qelv::tally::ResidentIdFacts(p.id, birth, sex) ||
            !qelv::DateTime::tryParse(birth, born))
            throw std::runtime_error(std::string("demo identity number ") + p.id + " is not valid");
        con.execute("INSERT INTO NSRJCXXZB (GH, KJYWRBM, ZZLX, ZZHM, XM, GJ, XB, CSNY, NSRZT, SCBZ, "
                    "DRBZ, SDYF, BDYF, DQYF, CBBZ, GXBZ, SFGD, SFYZS) VALUES (?, ?, '10', ?, ?, "
                    "'156', ?, ?, 0, 0, 1, ?, '999999', '', 0, 0, 0, 1)",
                    {Variant(std::string(p.gh)), Variant(agent), Variant(std::string(p.id)),
                     Variant(std::string(p.name)), Variant(sex), Variant(born), Variant(first)});
    }

    // Oldest first: three accepted declarations (deducted, deducted, not yet deducted), then
    // the accounting month, not declared yet.
    for (int i = 3; i >= 0; --i) {
        const std::string &month = months[i];
        const std::string wysbh = agent + month + "01";
        const bool declared = i > 0;
        Currency total;
        for (const auto &p : payees) {
            total = total + Currency::parseOr(p.tax, {});
            con.execute("INSERT INTO ZCGZXJMXB (KJYWRBM, GH, XM, ZZLX, ZZHM, SDXM, FFYF, YFGZ, "
                        "YLBX, YLOBX, SYBX, ZFGJJ, MSXMHJ, FYKCBZ, YNSSDE, SL, SSKCS, YNSE, JMSE, "
                        "SJYNSE, CBBZ, WYSBH, GXBZ, ZCYF, QSRQ, ZZRQ) VALUES (?, ?, ?, '10', ?, "
                        "'0101', ?, ?, ?, ?, ?, ?, ?, 5000, ?, ?, ?, ?, 0, ?, 0, ?, 0, ?, ?, ?)",
                        {Variant(agent), Variant(std::string(p.gh)), Variant(std::string(p.name)),
                         Variant(std::string(p.id)), Variant(month), money(p.wage),
                         money(p.ylbx), money(p.ylobx), money(p.sybx), money(p.zfgjj),
                         money(p.exempt), money(p.taxable), money(p.rate), money(p.quick),
                         money(p.tax), money(p.tax), Variant(wysbh), Variant(month),
                         Variant(qelv::GetFirstDay(month).datePart()),
                         Variant(qelv::GetLastDay(month).datePart())});
        }
        const std::string declaredAt = month.substr(0, 4) + "-" + month.substr(4, 2) +
                                       "-28 10:30:00";
        con.execute("INSERT INTO SBZB (KJYWRBM, WYSBH, SBYF, YHM, SBSJ, SBBZ, SBFK, KKFK, SBFS, "
                    "FKFS, SLXH, SBLX, SBCS) VALUES (?, ?, ?, '001', ?, ?, ?, ?, 0, 0, ?, 0, 1)",
                    {Variant(agent), Variant(wysbh), Variant(month),
                     declared ? Variant(declaredAt) : Variant::null(), Variant(declared ? 1 : 0),
                     Variant(declared ? 3 : 0), Variant(i >= 2 ? 1 : 0),
                     Variant(declared ? "Q" + wysbh : std::string())});
        con.execute("INSERT INTO SBCB (KJYWRBM, WYSBH, LBID, GXBZ) VALUES (?, ?, 3, ?)",
                    {Variant(agent), Variant(wysbh), Variant(declared ? 0 : 1)});
        con.execute("INSERT INTO SBFB (KJYWRBM, WYSBH, SBYF, SDYF, SBZT, YNSE, SJSE) VALUES (?, "
                    "?, ?, ?, ?, ?, ?)",
                    {Variant(agent), Variant(wysbh), Variant(month), Variant(month),
                     Variant(declared ? 2 : 0), Variant(declared ? total : Currency()),
                     Variant(i >= 2 ? total : Currency())});
        if (declared)
            con.execute("INSERT INTO FKB (MID, WYSBH, KJYWRBM, FKLB, FFYF, JSR, FKCLBZ, YNSE, SJSE) "
                        "VALUES (?, ?, ?, 1, ?, '001', ?, ?, ?)",
                        {Variant(4 - i), Variant(wysbh), Variant(agent), Variant(month),
                         Variant(i >= 2 ? 1 : 0), Variant(total),
                         Variant(i >= 2 ? total : Currency())});
    }
}

bool validPort(const std::string &text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int port = std::stoi(text);
    return port > 0 && port < 65536;
}

// The configuration documents the bureau sends (formulas, code tables) for the agent, from the
// template's pzb folder: file "<type>.xml", with the digest the bureau's update list gives it, as
// an earlier update list left them.
void fillConfigurations(qelv::conduit::Connection &con, const fs::path &folder,
                        const std::string &agent)
{
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml")
            continue;
        const std::string bytes = readFile(entry.path());
        const std::string md5 =
            QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
                .toHex()
                .toStdString();
        con.execute("INSERT INTO PZB (LXID, KJYWRBM, GXSJ, XMLWJ, MD5BM) VALUES (?, ?, ?, ?, ?)",
                    {qelv::Variant(entry.path().stem().string()), qelv::Variant(agent),
                     qelv::Variant(std::string("2026-01-01 08:00:00")),
                     qelv::Variant(qelv::Bytes{bytes}), qelv::Variant(md5)});
    }
}

// Replaces the port of the communication settings and of the exchange configuration, and points
// the shell's start-up network test at the server.
void setBureauPort(const fs::path &app, const fs::path &zedov, const std::string &port)
{
    const std::string sysConfig = (app / "AppComs/Main/SysConfig.ini").string();
    qelv::IniFile shell;
    shell.load(sysConfig);
    shell.writeString("NetWork", "NetTestUrl", "127.0.0.1");
    shell.writeString("NetWork", "NetTestPort", port);
    shell.save(sysConfig);
    qelv::IniFile com;
    com.load((zedov / "ComConfig03.ini").string());
    com.writeString("GRSDSFSJSCOMMUNICATION", "ServerPort", port);
    com.save((zedov / "ComConfig03.ini").string());
    qelv::IniFile exchange;
    exchange.load((zedov / "ZazErozorav.Ini").string());
    exchange.writeString("NETWORK", "RECEIVE_SERVER_PORT", port);
    exchange.writeString("HTTP", "URL", "http://127.0.0.1:" + port + "/bureau");
    exchange.save((zedov / "ZazErozorav.Ini").string());
}

// The withholding database on a MariaDB server instead of the folder's SQLite file.
struct ServerDb
{
    std::string host;
    int port = 3306;
    std::string database;
    std::string user;
    std::string password;

    // "HOST:PORT/DATABASE" (the port may be left out).
    bool parse(const std::string &text)
    {
        const auto slash = text.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size())
            return false;
        database = text.substr(slash + 1);
        host = text.substr(0, slash);
        if (const auto colon = host.find(':'); colon != std::string::npos) {
            if (!validPort(host.substr(colon + 1)))
                return false;
            port = std::stoi(host.substr(colon + 1));
            host = host.substr(0, colon);
        }
        // The name goes into the data source text, whose parts ";" and "=" separate.
        return !host.empty() && database.find_first_of(";= ") == std::string::npos;
    }
    qelv::conduit::ConnectParams params() const
    {
        qelv::conduit::ConnectParams p;
        p.dbType = "MYSQL";
        p.host = host;
        p.port = port;
        p.database = database;
        p.user = user;
        p.password = password;
        return p;
    }
};

// The sub-application's database configuration naming the server database (enciphered, as
// every configuration file of the folder).
bool writeServerDbConfig(const fs::path &file, const ServerDb &db)
{
    const std::string source = "Server=" + db.host + ";Port=" + std::to_string(db.port) +
                               ";Database=" + db.database + ";Uid=" + db.user +
                               ";Pwd=" + db.password;
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DBCONFIG><DATABASES><DATABASE>"
        "<NAME>ZEDOVMainCon</NAME><DISPLAY>代扣代缴数据库</DISPLAY><ENABLE>1</ENABLE>"
        "<DBTYPE>MYSQL</DBTYPE><CONTYPE>ADO</CONTYPE><COMMENT></COMMENT><DETAILS>"
        "<PROVIDER>MySQL</PROVIDER><DATASOURCE>" +
        qelv::EncodeXMLText(source) +
        "</DATASOURCE><PERSIST_SECURITY_INFO>False</PERSIST_SECURITY_INFO></DETAILS>"
        "</DATABASE></DATABASES><DATABACKUP_PATH>Backup</DATABACKUP_PATH>"
        "<DATABACKUP_LOG>backup.log</DATABACKUP_LOG></DBCONFIG>\n";
    std::string err;
    if (!qelv::conduit::FileEncrypt(file.string(), xml, err)) {
        std::cerr << "cannot encipher " << file << ": " << err << "\n";
        return false;
    }
    return true;
}

struct Agent
{
    const char *code;
    const char *taxNumber;
    const char *name;
    const char *office;
    std::vector<std::pair<const char *, const char *>> taxpayers; // name, identity number
};

} // namespace

int main(int argc, char *argv[])
{
    std::string target, op = "001", dataDir = QELV_DATA_DIR, moduleDir = selfFolder();
    std::string bureauPort;
    std::optional<ServerDb> serverDb;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--operator=", 0) == 0)
            op = a.substr(11);
        else if (a.rfind("--data=", 0) == 0)
            dataDir = a.substr(7);
        else if (a.rfind("--modules=", 0) == 0)
            moduleDir = a.substr(10);
        else if (a.rfind("--bureau-port=", 0) == 0 && validPort(a.substr(14)))
            bureauPort = a.substr(14);
        else if (a.rfind("--mysql=", 0) == 0) {
            serverDb.emplace();
            usage = usage || !serverDb->parse(a.substr(8));
        } else if (a.rfind("--mysql-user=", 0) == 0 && serverDb)
            serverDb->user = a.substr(13);
        else if (!a.empty() && a[0] != '-' && target.empty())
            target = a;
        else
            usage = true;
    }
    if (usage || target.empty() || op.empty() || op.find_first_of(";=") != std::string::npos ||
        (serverDb && serverDb->user.empty())) {
        std::cerr << "usage: qelv-mkappfolder <folder> [--operator=CODE] [--data=DIR] [--modules=DIR]"
                     " [--bureau-port=N] [--mysql=HOST[:PORT]/DATABASE --mysql-user=NAME]\n"
                     "  The MariaDB password comes from the environment variable "
                     "QELV_MYSQL_PASSWORD.\n";
        return 2;
    }
    if (serverDb) {
        const char *secret = std::getenv("QELV_MYSQL_PASSWORD");
        serverDb->password = secret ? secret : "";
        // The data source text separates its parts with ";" and "=".
        if ((serverDb->host + serverDb->user).find_first_of(";=") != std::string::npos ||
            serverDb->password.find(';') != std::string::npos) {
            std::cerr << "The MariaDB host, user and password cannot hold \";\" (nor the host "
                         "and user \"=\"); nothing was changed.\n";
            return 1;
        }
    }
    fs::path app = fs::absolute(target).lexically_normal();
    std::error_code ec;
    if (fs::exists(app, ec) && !fs::is_empty(app, ec)) {
        std::cerr << app.string() << " exists and is not empty; nothing was changed.\n";
        return 1;
    }

    constexpr std::size_t kMinPassword = 6;
    std::string password = askPassword(("New password for the demo operator " + op +
                                        " of this folder (at least " +
                                        std::to_string(kMinPassword) + " characters): ")
                                           .c_str());
    if (isatty(STDIN_FILENO) && askPassword("Repeat the new password: ") != password) {
        std::cerr << "The passwords differ; nothing was changed.\n";
        return 1;
    }
    if (password.size() < kMinPassword) {
        std::cerr << "The password needs at least " << kMinPassword
                  << " characters; nothing was changed.\n";
        return 1;
    }

    try {
        fs::path data(dataDir);
        fs::create_directories(app / "AppComs/Main");
        fs::create_directories(app / "Modules");
        fs::create_directories(app / "Data");
        fs::create_directories(app / "Temp");
        fs::permissions(app, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(data / "ErrorMsg.erm", app / "ErrorMsg.erm");
        // The help file the shell's definition names (HELP).
        fs::copy(data / "help", app / "help", fs::copy_options::recursive);
        for (const auto &entry : fs::directory_iterator(data / "AppComs/Main")) {
            std::string name = entry.path().filename().string();
            fs::path out = app / "AppComs/Main" / name;
            if (name.size() > 8 && name.substr(name.size() - 8) == ".app.xml") {
                if (!encipher(entry.path(), app / "AppComs/Main" / name.substr(0, name.size() - 4)))
                    return 1;
            } else if (entry.path().extension() == ".xml") {
                if (!encipher(entry.path(), out))
                    return 1;
            } else {
                fs::copy_file(entry.path(), out);
            }
        }
        for (const char *lib : {"BaseModules", "LoginForm", "SelectCompany", "HomeView"}) {
            std::string file = std::string("lib") + lib + ".so";
            fs::copy_file(fs::path(moduleDir) / file, app / "Modules" / file);
        }

        // The withholding sub-application.
        const fs::path zedov = app / "ZEDOV";
        if (!copyTemplate(data / "ZEDOV", zedov))
            return 1;
        for (const char *folder : {"Modules", "Data", "Temp"})
            fs::create_directories(zedov / folder);
        // Report configurations stay readable: the report package reads them as they are.
        fs::create_directories(zedov / "Report");
        for (const auto &entry : fs::directory_iterator(data / "ZEDOV" / "Report"))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), zedov / "Report" / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        // Its difference files, as they are.
        fs::copy(data / "ZEDOV/AppComs", zedov / "AppComs", fs::copy_options::recursive);
        if (!bureauPort.empty())
            setBureauPort(app, zedov, bureauPort);
        for (const char *lib : kWithholdingLibraries) {
            std::string file = std::string("lib") + lib + ".so";
            fs::copy_file(fs::path(moduleDir) / file, zedov / "Modules" / file);
        }
        // Its function module with its books, and the plug-ins it shows functions with.
        for (const char *lib : {"Tally", "TallyCore", "Safekeep", "Parley"}) {
            std::string file = std::string("lib") + lib + ".so";
            fs::copy_file(fs::path(moduleDir) / file, zedov / "Modules" / file);
        }
        {
            qelv::conduit::ConnectParams withholding;
            withholding.dbType = "SQLITE";
            withholding.path = (zedov / "Data/ZEDOV.db").string();
            if (serverDb) {
                if (!writeServerDbConfig(zedov / "DBConfig03.xml", *serverDb))
                    return 1;
                withholding = serverDb->params();
            }
            auto zcon = qelv::conduit::Connection::open(withholding);
            qelv::conduit::Catalogue::load((data / "schema").string()).create(*zcon);
            fillWithholding(*zcon);
            // Both demo agents have the bureau's documents: the second, which registers when it
            // is first chosen, enters as the first does.
            for (const char *agent : {"110108000000001", "310104000000002"})
                fillConfigurations(*zcon, data / "pzb", agent);
            zcon->close();
        }

        qelv::conduit::ConnectParams params;
        params.dbType = "SQLITE";
        params.path = (app / "Data/Main.db").string();
        auto con = qelv::conduit::Connection::open(params);
        qelv::conduit::Catalogue::load((data / "schema").string()).create(*con);

        std::string salt = qelv::loginform::newSalt();
        std::string hash = qelv::loginform::passwordHash(password, salt,
                                                         qelv::loginform::kPasswordRounds);
        password.assign(password.size(), '\0');
        if (salt.empty() || hash.empty()) {
            std::cerr << "cannot make the password hash\n";
            return 1;
        }
        using qelv::Variant;
        con->execute(
            "INSERT INTO XT_CZY (CZY_DM, CZY_MC, CZY_LB, SALT, PWDHASH, ROUNDS) VALUES (?, ?, ?, ?, ?, ?)",
            {Variant(op), Variant(std::string("演示操作员")), Variant(std::string("1")),
             Variant(salt), Variant(hash), Variant(std::int64_t(qelv::loginform::kPasswordRounds))});
        const std::vector<Agent> agents = {
            {"110108000000001",
             "91110108MA0000001X",
             "北京示例科技有限公司",
             "北京市海淀区税务局",
             {{"张伟", "110101198001010011"},
              {"王芳", "110101198502020022"},
              {"李娜", "110101199003030033"}}},
            {"310104000000002",
             "91310104MA0000002Y",
             "上海示例贸易有限公司",
             "上海市徐汇区税务局",
             {{"刘洋", "310101198204040044"}, {"陈静", "310101198805050055"}}},
        };
        for (const auto &a : agents) {
            con->execute(
                "INSERT INTO KJYWRXXB (KJYWRBM, KJYWRMC, NSRSBH, ZGSWJGMC, GXBZ) VALUES (?, ?, ?, ?, 0)",
                {Variant(std::string(a.code)), Variant(std::string(a.name)),
                 Variant(std::string(a.taxNumber)), Variant(std::string(a.office))});
            int n = 0;
            for (const auto &[name, id] : a.taxpayers) {
                con->execute(
                    "INSERT INTO NSRJCXXZB (GH, KJYWRBM, ZZLX, ZZHM, XM, GJ) VALUES (?, ?, ?, ?, ?, ?)",
                    {Variant(std::to_string(++n)), Variant(std::string(a.code)),
                     Variant(std::string("1")), Variant(std::string(id)),
                     Variant(std::string(name)), Variant(std::string("156"))});
            }
        }
        con->close();
    } catch (const std::exception &e) {
        std::cerr << "cannot make the application folder: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Application folder ready: " << app.string() << "\n"
              << "Start it with:  " << (fs::path(moduleDir) / "DeskMain").string()
              << " --app-folder=" << app.string() << "\n"
              << "Log in as operator " << op
              << " with the password you just set, then choose a withholding agent.\n";
    return 0;
}
