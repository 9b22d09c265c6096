// qelv-mkappfolder: makes a ready application folder for DeskMain from the template in data/:
// configuration files, the message file, the definition files enciphered with this
// installation's key, the module libraries and the main database made from the schema
// catalogue, with one operator and two withholding agents with a few taxpayers.
//
//   qelv-mkappfolder <folder> [--operator=CODE] [--data=DIR] [--modules=DIR]
//
// The operator's password is asked for on the terminal (twice), or read as the first line of
// standard input when that is not a terminal. It is stored only as a salted hash.

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/conduit/schema.h"
#include "qelv/loginform/password.h"

#include <filesystem>
#include <fstream>
#include <iostream>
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
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--operator=", 0) == 0)
            op = a.substr(11);
        else if (a.rfind("--data=", 0) == 0)
            dataDir = a.substr(7);
        else if (a.rfind("--modules=", 0) == 0)
            moduleDir = a.substr(10);
        else if (!a.empty() && a[0] != '-' && target.empty())
            target = a;
        else {
            std::cerr
                << "usage: qelv-mkappfolder <folder> [--operator=CODE] [--data=DIR] [--modules=DIR]\n";
            return 2;
        }
    }
    if (target.empty() || op.empty() || op.find_first_of(";=") != std::string::npos) {
        std::cerr
            << "usage: qelv-mkappfolder <folder> [--operator=CODE] [--data=DIR] [--modules=DIR]\n";
        return 2;
    }
    fs::path app = fs::absolute(target).lexically_normal();
    std::error_code ec;
    if (fs::exists(app, ec) && !fs::is_empty(app, ec)) {
        std::cerr << app.string() << " exists and is not empty; nothing was changed.\n";
        return 1;
    }

    std::string password = askPassword(("Password for operator " + op + ": ").c_str());
    if (isatty(STDIN_FILENO) && askPassword("Repeat the password: ") != password) {
        std::cerr << "The passwords differ; nothing was changed.\n";
        return 1;
    }
    if (password.size() < 6) {
        std::cerr << "The password needs at least 6 characters; nothing was changed.\n";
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
