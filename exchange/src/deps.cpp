/*
 * Gives the exchange plain functions over ParamStore globals: getters return the current value,
 * and setters write new progress, guide and rate values back. It also runs row-less statements
 * through Tabula and fetches message texts. INI reads and writes all pass through one process-wide
 * mutex, so concurrent exchanges never interleave on the INI routines.
 */
#include "deps.h"

#include "qelv/core/inifile.h"
#include "qelv/core/paths.h"
#include "qelv/paramstore/paramstore.h"

#include <mutex>

namespace ps = qelv::paramstore;

namespace qelv::tolvar::dep {

std::string enterpriseId()
{
    return ps::gsCurrentEnterpriseId.get();
}
std::string enterpriseName()
{
    return ps::gsCurrentEnterpriseName.get();
}
std::string enterpriseSwdjzh()
{
    return ps::gsCurrentEnterpriseSwdjzh.get();
}
std::string accountantYM()
{
    return ps::gsAccountantYM.get();
}
std::string sdyf()
{
    return ps::gsSDYF.get();
}
std::string appVersion()
{
    return ps::gsAppVersion.get();
}
std::string operatorId()
{
    return ps::gsOperatorID.get();
}
std::string appPath()
{
    const std::string p = ps::gsAppPath.get();
    // An empty setting comes back empty rather than as a bare separator; otherwise the configured
    // path is resolved by path::fromConfig and given a trailing slash.
    return p.empty() ? p : path::withSlash(path::fromConfig(p));
}
std::string sysConfigFile()
{
    return path::fromConfig(ps::gsSysConfigFile.get());
}
int localDbType()
{
    return ps::gdtLocalDBType.load();
}
std::string firstSbyf()
{
    return ps::gsFirstSBYF.get();
}
std::string pkiType()
{
    return ps::gsPKIType.get();
}
void setAccountantYM(const std::string &ym)
{
    ps::gsAccountantYM = ym;
}
void setProgressPos(int pos)
{
    ps::giPCurrentPos = pos;
}
void setProgressBusy()
{
    ps::giPCurrentPos = ps::kPBusy;
}
void setProgressMsg(const std::string &msg)
{
    ps::gsPCurrentMsg = msg;
}

void setGuides(const std::string &zgswjg, const std::string &swdjzh)
{
    ps::gsZGSWJG_Guide = zgswjg;
    ps::gsSWDJZH_Guide = swdjzh;
}

void setYyyshy(bool value)
{
    ps::gbYyyshy = value;
}

void setZhcs(double yzsFykcs, double yycyFyfjjcs)
{
    ps::gdYzsFykcs = yzsFykcs;
    ps::gdYycyFyfjjcs = yycyFyfjjcs;
    // The combined rate is always stored as the sum of the two parts, e.g. setZhcs(0.5, 0.25)
    // leaves gdYycyFykcbz at 0.75.
    ps::gdYycyFykcbz = yzsFykcs + yycyFyfjjcs;
}

bool exec(const std::string &sql, const tabula::Params &params)
{
    tabula::Query q;
    return tabula::ExecADOQuery(sql, q, false, params);
}

std::string errText(int code)
{
    return ps::GetLastErrMsg(code, {}, '\x01');
}

namespace {

// Exchanges on several threads refresh the same INI file.
std::mutex &iniMutex()
{
    // A function-local static is built on first use with thread-safe initialisation, and all three
    // INI functions share it, so even calls on different files wait for one another.
    static std::mutex m;
    return m;
}

} // namespace

std::vector<std::pair<std::string, std::string>> iniSection(const std::string &file,
                                                            const std::string &section)
{
    std::lock_guard lock(iniMutex());
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> out;
    // A failed read returns an empty list, the same as an empty section.
    if (!ReadIniSectionValue(file, section, lines))
        return out;
    for (const auto &line : lines) {
        // Lines split at the first '=' only, so "A=b=c" gives ("A", "b=c"); a line with no '='
        // becomes a key with an empty value.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            out.emplace_back(line, std::string());
        else
            out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

std::string iniValue(const std::string &file, const std::string &section, const std::string &key,
                     const std::string &def)
{
    std::lock_guard lock(iniMutex());
    std::string value;
    // The reader's return value is ignored, so the caller gets whatever ReadIniValueStr left in
    // value.
    ReadIniValueStr(file, section, key, value, def);
    return value;
}

bool iniWrite(const std::string &file, const std::string &section, const std::string &key,
              const std::string &value)
{
    std::lock_guard lock(iniMutex());
    return WriteIniValueString(file, section, key, value, IniWriteMode::ExistingFileOnly);
}

} // namespace qelv::tolvar::dep
