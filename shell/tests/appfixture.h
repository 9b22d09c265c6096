/*
 * Builds throw-away application folders for the shell tests. AppFolder makes a temporary directory
 * containing AppComs/Main. It points the shell's application path and log folder at that directory
 * and empties the sub-application registry, and on destruction it empties the registry again and
 * clears the log folder. addSubApp turns a SubAppSpec into an enciphered .app definition plus
 * enciphered function and menu files under the spec's root. moduleXml and functionXml build the
 * inner elements that a spec carries.
 */
#pragma once

// A small application folder for the shell tests: definition files (enciphered as the shell
// reads them), function and menu files, configuration files and the test modules.

#include "bridge.h"
#include "shellhelpers.h"
#include "shellstate.h"
#include "shelltest.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace shelltest {

struct SubAppSpec
{
    SubAppSpec(std::string c, std::string p, std::string n, std::string root, std::string mods)
        : code(std::move(c))
        , product(std::move(p))
        , name(std::move(n))
        , rootPath(std::move(root))
        , modulesXml(std::move(mods))
    {}
    std::string code;
    std::string product;
    std::string name;
    std::string rootPath;   // e.g. "Apps/Sub/"
    std::string modulesXml; // inner MODULE elements; "-" for no MODULES element
    std::string funconfig = "Func.xml";
    std::string menuconfig = "Menu.xml";
    std::string functionsXml; // inner FUNCTION elements
    std::string menusXml;     // inner POSTTION elements
    // An empty value still writes an empty DBCONFIG element.
    std::string dbconfig;
    // Appended as it is, after DBCONFIG and before MODULES.
    std::string extra; // further elements
};

inline std::string moduleXml(const std::string &type, const std::string &dll, bool enable = true)
{
    // The one type string serves as code, name and type.
    return "<MODULE><MODULECODE>" + type + "</MODULECODE><MODULENAME>" + type +
           "</MODULENAME><DLL_NAME>" + dll + "</DLL_NAME><TYPE>" + type +
           "</TYPE><VISIBLE>True</VISIBLE><ENABLE>" + (enable ? "True" : "False") +
           "</ENABLE></MODULE>";
}

inline std::string functionXml(const std::string &code, const std::string &display)
{
    return "<FUNCTION><CODE>" + code + "</CODE><DISPLAY>" + display +
           "</DISPLAY><STYPE>menu</STYPE><ENABLE>1</ENABLE><VISIBLE>True</VISIBLE><PTYPE>a,b</PTYPE></FUNCTION>";
}

class AppFolder
{
public:
    AppFolder()
    {
        // A failure is recorded, but setup goes on.
        EXPECT_TRUE(m_dir.isValid());
        m_path = m_dir.path().toStdString() + "/";
        std::filesystem::create_directories(m_path + "AppComs/Main");
        // The registry is emptied before the path changes, so entries from an earlier folder do
        // not remain.
        qelv::shell::state::clearSubApps();
        qelv::shell::state::setAppPath(m_path);
        qelv::shell::setShellLogFolder(m_path);
    }
    ~AppFolder()
    {
        qelv::shell::state::clearSubApps();
        qelv::shell::setShellLogFolder("");
    }

    const std::string &path() const { return m_path; }

    void encipher(const std::string &relPath, const std::string &xml)
    {
        std::string full = m_path + relPath;
        // Creates any missing directories of a nested path.
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::string reason;
        // A failed assert ends only this call, and addSubApp goes on to the next file.
        ASSERT_TRUE(qelv::shell::fnd::encipherFile(full, xml, reason)) << reason;
    }

    // Writes <code>.app plus its function and menu files.
    void addSubApp(const SubAppSpec &s, const std::string &fileName = {})
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SUBAPP><VERSION>1.0</VERSION>"
                          "<SUBAPPNAME>" +
                          s.name + "</SUBAPPNAME><SUBAPPCODE>" + s.code + "</SUBAPPCODE>";
        // PRODUCTCODE is left out when the spec has none.
        if (!s.product.empty())
            xml += "<PRODUCTCODE>" + s.product + "</PRODUCTCODE>";
        xml += "<ROOTPATH>" + s.rootPath +
               "</ROOTPATH><ENABLE>True</ENABLE><VISIBLE>True</VISIBLE>"
               "<FUNCONFIG>" +
               s.funconfig + "</FUNCONFIG><MENUCONFIG>" + s.menuconfig +
               "</MENUCONFIG>"
               "<DBCONFIG>" +
               s.dbconfig + "</DBCONFIG>" + s.extra;
        if (s.modulesXml != "-")
            xml += "<MODULES>" + s.modulesXml + "</MODULES>";
        xml += "</SUBAPP>";
        // Without a file name the definition is written as the code plus ".app".
        encipher("AppComs/Main/" + (fileName.empty() ? s.code + ".app" : fileName), xml);
        std::string root = s.rootPath;
        // The root is normalised so file paths join cleanly: "Apps\Sub" becomes "Apps/Sub/".
        for (auto &ch : root)
            ch = ch == '\\' ? '/' : ch;
        if (!root.empty() && root.back() != '/')
            root += '/';
        // No function file is written for an empty name or one containing "..", so a file outside
        // the root is never created.
        if (!s.funconfig.empty() && s.funconfig.find("..") == std::string::npos)
            encipher(root + s.funconfig, "<FUNCTIONS>" + s.functionsXml + "</FUNCTIONS>");
        if (!s.menuconfig.empty())
            encipher(root + s.menuconfig, "<MENUS>" + s.menusXml + "</MENUS>");
    }

    // The log lies in the folder because the constructor made the folder the log folder.
    std::vector<std::string> shellLog() const { return readLines(m_path + "DeskMain.log"); }

private:
    QTemporaryDir m_dir;
    std::string m_path;
};

} // namespace shelltest
