/*
 * Wraps report printing and report-configuration edits behind calls that report failure through a
 * bool and an error text instead of throwing. The configuration calls load the XML configuration,
 * check that its root Type is RvCustom, and find the band whose Type is DataView. They then read
 * or change the Title and Visible attributes of that band's child elements and save the document.
 * PrintReport builds a TRvReport, feeds it the data set and name=value parameters, and runs it.
 * Every public call catches any exception and turns it into a fixed message.
 */
#include "qelv/pressa/reportsafecall.h"

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/pressa/data.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/rvformpreview.h"
#include "qelv/pressa/rvreport.h"
#include "qelv/pressa/rvrptglobal.h"

#include <QFileInfo>

#include <memory>

namespace qelv::pressa {

namespace {

// An empty path is rejected before the file system is touched, and a directory counts as missing.
bool exists(const std::string &path)
{
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

// The checks every column-list call makes; on success root is the configuration's root and
// columns its DataView band.
bool openColumns(const std::string &configFile, bool writer, QDomDocument &doc, QDomNode &columns,
                 std::string &err)
{
    if (!exists(configFile)) {
        err = "配置文件不存在!";
        return false;
    }
    if (!LoadConfigDocument(configFile, doc)) {
        err = "指定的配置文件格式不对!";
        return false;
    }
    const QDomElement root = doc.documentElement();
    // The Type attribute is trimmed before it is compared. A document with no root element fails
    // the same way as one of the wrong type.
    if (root.isNull() ||
        !CompareStrs(text::trim(root.attribute(QStringLiteral("Type")).toStdString()), "RvCustom")) {
        err = "配置文件指定的报表类型不是自定义报表(RvCustom)!";
        return false;
    }
    // A missing DataView band shows up only as columns staying null, which the next check turns
    // into an error.
    FindNodeByAttr(root, QStringLiteral("Band"), QStringLiteral("Type"), columns,
                   QStringLiteral("DataView"));
    if (columns.isNull()) {
        err = "配置文件中不存在自定义字段节点!";
        return false;
    }
    (void) writer;
    return true;
}

// Collects every direct child element of the band in document order, whatever its tag. Position k
// in the result is the column numbered k+1 by setTitles and the state character at index k in
// SetConfigFieldList.
std::vector<QDomElement> columnsOf(const QDomNode &band)
{
    std::vector<QDomElement> out;
    for (QDomElement e = band.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.push_back(e);
    return out;
}

// The file is made writable before saving. The saver's reason, when it gives one, is appended to
// the message after a space.
bool save(const QDomDocument &doc, const std::string &configFile, std::string &err)
{
    std::string why;
    if (!MakeFileWritable(configFile) || !SaveConfigDocument(doc, configFile, &why)) {
        err = "配置文件[" + configFile + "]不能写入!" + (why.empty() ? "" : " " + why);
        return false;
    }
    return true;
}

// Splits at the first '=' only, so "a=b=c" gives {"a", "b=c"}. A line without '=' becomes a name
// with an empty value.
std::pair<std::string, std::string> splitPair(const std::string &line)
{
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return {line, {}};
    return {line.substr(0, eq), line.substr(eq + 1)};
}

// Every title line is applied to the in-memory document, but the file is saved only when every
// line matched a column. A single unmatched line leaves the file unchanged and lists each
// unmatched name in the error.
bool setTitles(const std::string &configFile, const ParamList *titles, bool byIndex,
               std::string &err)
{
    if (!exists(configFile)) {
        err = "配置文件不存在!";
        return false;
    }
    if (!titles || titles->empty()) {
        err = "需要更新的字段名称列表为空!";
        return false;
    }
    QDomDocument doc;
    QDomNode band;
    if (!openColumns(configFile, true, doc, band, err))
        return false;
    auto columns = columnsOf(band);
    std::string unmatched;
    for (const std::string &line : *titles) {
        const auto [name, value] = splitPair(line);
        bool matched = false;
        // By index, the name is a 1-based column number no larger than the column count or 255.
        // With three columns, "2=Amount" sets the second column's Title, while "0=x", "4=x" or
        // "abc=x" stay unmatched.
        if (byIndex) {
            int n = -1;
            if (!StrToIntDef(name, n))
                n = -1;
            if (n >= 1 && n <= static_cast<int>(columns.size()) && n <= 255) {
                columns[n - 1].setAttribute(QStringLiteral("Title"), QString::fromStdString(value));
                matched = true;
            }
        } else {
            // By name, every column whose Field matches gets the title, so duplicate Field values
            // are all updated.
            for (QDomElement &c : columns)
                if (CompareStrs(c.attribute(QStringLiteral("Field")).toStdString(), name)) {
                    c.setAttribute(QStringLiteral("Title"), QString::fromStdString(value));
                    matched = true;
                }
        }
        if (!matched)
            unmatched += (unmatched.empty() ? "" : ", ") + name;
    }
    if (!unmatched.empty()) {
        err = std::string("有部分字段没有找到匹配的项目:") + "\n\r  " +
              (byIndex ? "字段序号:" : "字段名:") + unmatched + "!";
        return false;
    }
    // The error is cleared so that a failed save leaves its own message as the only text.
    err.clear();
    return save(doc, configFile, err);
}

} // namespace

// Only a QueryDataSource, or a type derived from it, is accepted. Other DataSource kinds are
// refused.
bool IsSupportedDataSet(const DataSource *dataSet)
{
    return dynamic_cast<const QueryDataSource *>(dataSet) != nullptr;
}

// Steps run in a fixed order: printer present, data set type, report initialisation, data set,
// parameters, execution. The first failure returns that step's text in err. The job object is
// released on every return path.
bool PrintReport(const std::string &projectFile, const std::string &configFile,
                 const std::string &setupFile, bool preview, bool showSetup, QWidget *appHandle,
                 DataSource *dataSet, const ParamList *params, std::string &err)
{
    try {
        if (!CheckPrinterExists()) {
            err = "当前系统没有安装打印机!";
            return false;
        }
        if (dataSet && !IsSupportedDataSet(dataSet)) {
            err = "当前系统只支持Ado数据集组件!";
            return false;
        }
        auto job = std::make_unique<TRvReport>();
        job->SetProjectFile(projectFile);
        job->ConfigFile = configFile;
        job->SetupFile = setupFile;
        job->ShowSetup = showSetup;
        job->Preview = preview;
        job->AppHandle = appHandle;
        std::string e;
        if (!job->InitReport(e)) {
            err = e;
            return false;
        }
        if (dataSet)
            job->SetRecDataSet(dataSet);
        // Each parameter line is split at its first '=' into name and value, so a line without '='
        // sets that name to an empty value.
        if (params)
            for (const std::string &line : *params) {
                const auto [name, value] = splitPair(line);
                job->SetParam(name, value);
            }
        if (job->ExecuteReport(e))
            return true;
        err = e;
        return false;
    } catch (...) {
        err = "打印过程中出现错误!";
        return false;
    }
}

// The printer named under Printer/DriverName in the setup file, when that file exists and loads,
// is selected on the shared device if it is not already current. When the device then reports no
// name, the setup file's name is the one checked.
bool CheckPrinter(const std::string &setupFile, std::string &err)
{
    try {
        if (!CheckPrinterExists()) {
            err = "当前系统没有安装打印机!";
            return false;
        }
        std::string name;
        if (exists(setupFile)) {
            IniFile ini;
            if (ini.load(setupFile))
                name = ini.readString("Printer", "DriverName", "");
        }
        PrinterDevice &dev = RPDev();
        if (!name.empty() && name != dev.deviceName())
            dev.selectPrinter(name);
        std::string current = dev.deviceName();
        if (current.empty())
            current = name;
        return CheckPrinterStatus(current, err);
    } catch (...) {
        err = "打印过程中出现错误!";
        return false;
    }
}

bool SetConfigFieldTitle(const std::string &configFile, const ParamList *titles, std::string &err)
{
    try {
        return setTitles(configFile, titles, false, err);
    } catch (...) {
        err = "指定的配置文件格式不对!";
        return false;
    }
}

bool SetConfigIndexTitle(const std::string &configFile, const ParamList *titles, std::string &err)
{
    try {
        return setTitles(configFile, titles, true, err);
    } catch (...) {
        err = "指定的配置文件格式不对!";
        return false;
    }
}

// Each entry is '1' or '0' for the column's Visible attribute followed by its Title. For example,
// Visible="1" with Title "Qty" gives "1Qty", and any Visible value other than "1" gives a '0'
// prefix.
bool GetConfigFieldList(const std::string &configFile, std::vector<std::string> &fields,
                        std::string &err)
{
    try {
        if (!exists(configFile)) {
            err = "配置文件不存在!";
            return false;
        }
        // The list is emptied only after the file is found, so a missing file leaves the caller's
        // list as it was.
        fields.clear();
        QDomDocument doc;
        QDomNode band;
        if (!openColumns(configFile, false, doc, band, err))
            return false;
        for (const QDomElement &c : columnsOf(band))
            fields.push_back(
                (c.attribute(QStringLiteral("Visible")) == QLatin1String("1") ? "1" : "0") +
                c.attribute(QStringLiteral("Title")).toStdString());
        err.clear();
        return true;
    } catch (...) {
        err = "指定的配置文件格式不对!";
        return false;
    }
}

// After trimming, states holds exactly one '0' or '1' per column, in column order. With three
// columns, "101" makes the first and third columns visible. A wrong length or any other character
// rejects the whole update before anything is changed.
bool SetConfigFieldList(const std::string &configFile, const std::string &states, std::string &err)
{
    try {
        if (!exists(configFile)) {
            err = "配置文件不存在!";
            return false;
        }
        if (states.empty()) {
            err = "需要更新的字段状态列表为空!";
            return false;
        }
        QDomDocument doc;
        QDomNode band;
        if (!openColumns(configFile, true, doc, band, err))
            return false;
        const std::string s = text::trim(states);
        auto columns = columnsOf(band);
        if (s.size() != columns.size()) {
            err = "配置文件中报表的字段数目与更新状态列表不一致!";
            return false;
        }
        if (s.find_first_not_of("01") != std::string::npos) {
            err = "更新状态列表存在不合法元素!";
            return false;
        }
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i].setAttribute(QStringLiteral("Visible"), QString(QChar(s[i])));
        err.clear();
        return save(doc, configFile, err);
    } catch (...) {
        err = "指定的配置文件格式不对!";
        return false;
    }
}

// Accepts any arguments and reports success without touching a file.
bool ConfigAdjustPos(const std::string &, std::string &)
{
    return true;
}

// True only when the DataView band has at least one child element named DataField. Every other
// outcome returns false with a message.
bool GetFlagHasCustomCols(const std::string &configFile, std::string &err)
{
    try {
        QDomDocument doc;
        QDomNode band;
        if (!openColumns(configFile, false, doc, band, err))
            return false;
        err.clear();
        if (!band.firstChildElement(QStringLiteral("DataField")).isNull())
            return true;
        err = "配置文件中不存在列信息节点";
        return false;
    } catch (...) {
        err = "指定的配置文件格式不对!";
        return false;
    }
}

// Needs only a loadable document, not a DataView band. A root Type other than RvPosition returns
// false with an empty err, so the caller can tell it apart from a load failure.
bool GetIsPositionType(const std::string &configFile, std::string &err)
{
    try {
        if (!exists(configFile)) {
            err = "配置文件不存在!";
            return false;
        }
        QDomDocument doc;
        if (!LoadConfigDocument(configFile, doc)) {
            err = "指定的配置文件格式不对!";
            return false;
        }
        err.clear();
        const QDomElement root = doc.documentElement();
        return !root.isNull() &&
               CompareStrs(text::trim(root.attribute(QStringLiteral("Type")).toStdString()),
                           "RvPosition");
    } catch (...) {
        err = "指定的配置文件格式不对!";
        return false;
    }
}

} // namespace qelv::pressa
