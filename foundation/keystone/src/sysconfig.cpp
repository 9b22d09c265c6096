#include "qelv/keystone/sysconfig.h"

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/core/object.h"
#include "qelv/core/safefile.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/globalparam.h"

#include <QFile>
#include <QFileInfo>

namespace qelv::keystone {

namespace {

struct DirtyFlags
{
    bool sys = false;
    bool user = false;
};

DirtyFlags &dirty()
{
    static DirtyFlags flags;
    return flags;
}

// Gives the owner write permission again, so a configuration file marked read-only can still be
// saved.
void makeWritable(const std::string &path)
{
    const QString p = QString::fromStdString(path);
    const QFileDevice::Permissions now = QFile::permissions(p);
    if (!(now & QFileDevice::WriteOwner))
        QFile::setPermissions(p, now | QFileDevice::WriteOwner);
}

std::string readParam(const TDataVO *bag, std::string_view section, std::string_view key,
                      std::string_view def)
{
    if (!bag)
        return std::string(def);
    const auto *lines = bag->getObject<TStringList>(section);
    if (!lines)
        return std::string(def);
    const int i = lines->indexOfName(key);
    if (i < 0)
        return std::string(def);
    return TStringList::valueOf(lines->lines[i]);
}

void writeParam(TDataVO *bag, bool &dirtyFlag, std::string_view section, std::string_view key,
                std::string_view value)
{
    if (!bag)
        return;
    auto *lines = bag->getObject<TStringList>(section);
    if (!lines) {
        lines = new TStringList;
        bag->setObjectParameter(section, lines);
    }
    lines->setValue(key, value); // the key as given; an empty value removes the line
    dirtyFlag = true;
}

// Writes every key of the bag's sections and removes keys the bag no longer holds, so a
// deletion survives the next load. Other sections, comments and unknown lines stay.
bool saveBag(const TDataVO *bag, bool &dirtyFlag, const std::string &path)
{
    if (!bag || !dirtyFlag)
        return true;
    try {
        if (QFileInfo::exists(QString::fromStdString(path)))
            makeWritable(path);
        IniFile ini;
        if (!ini.load(path))
            return false;
        bool ok = true;
        for (int e = 0; e < bag->getCount(); ++e) {
            const std::string section = bag->GetParamName(e);
            const auto *lines = bag->getObject<TStringList>(section);
            if (!lines)
                continue;
            for (const auto &line : ini.sectionValues(section)) {
                const std::string key = TStringList::nameOf(line);
                if (lines->indexOfName(key) < 0)
                    ini.deleteKey(section, key);
            }
            for (const auto &line : lines->lines) {
                // A line without "=" holds no key and is left out.
                if (line.find('=') == std::string::npos)
                    continue;
                const std::string key = TStringList::nameOf(line);
                if (text::trim(key).empty())
                    continue;
                // The value the list holds for the key: with a key listed twice, the first one.
                if (!ini.writeString(section, key, lines->value(key)))
                    ok = false;
            }
        }
        // Keys the file cannot hold (a line break in a value) are left out and keep the bag
        // marked changed; the others are written.
        if (!ini.save(path))
            return false;
        if (ok)
            dirtyFlag = false;
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace

std::string ConfigFilePath(std::string_view fileName)
{
    return shellState().gsAppPath + "AppComs/Main/" + std::string(fileName);
}

bool LoadIniToDataVO(const std::string &path, TDataVO *bag)
{
    if (!bag || !QFileInfo(QString::fromStdString(path)).isFile())
        return false;
    safefile::removeLeftovers(path); // of a save that was killed
    makeWritable(path);
    IniFile ini;
    if (!ini.load(path))
        return false;
    for (const auto &section : ini.sectionNames())
        bag->setObjectParameter(section, new TStringList(ini.sectionValues(section)));
    if (bag == shellState().gsSysConfigVO)
        dirty().sys = false;
    if (bag == shellState().gsUserConfigVO)
        dirty().user = false;
    return true;
}

std::string GetSysConfigParam(std::string_view section, std::string_view key, std::string_view def)
{
    return readParam(shellState().gsSysConfigVO, section, key, def);
}

std::string GetUserConfigParam(std::string_view section, std::string_view key, std::string_view def)
{
    return readParam(shellState().gsUserConfigVO, section, key, def);
}

std::string ConfigText(const config::KeyInfo &key)
{
    const auto reader = [](const TDataVO *bag) {
        return [bag](const std::string &section, const std::string &name, const std::string &def) {
            return readParam(bag, section, name, def);
        };
    };
    return config::readText(key, reader(shellState().gsSysConfigVO),
                            reader(shellState().gsUserConfigVO), globalParam().gsSysSkinScheme);
}

void SetConfigText(const config::KeyInfo &key, std::string_view value)
{
    if (key.store == config::Store::User) {
        SetUserConfigParam(key.section, key.name, value);
        return;
    }
    const std::string scheme = globalParam().gsSysSkinScheme;
    SetSysConfigParam(key.store == config::Store::Scheme ? std::string_view(scheme) : key.section,
                      key.name, value);
}

void SetSysConfigParam(std::string_view section, std::string_view key, std::string_view value)
{
    writeParam(shellState().gsSysConfigVO, dirty().sys, section, key, value);
}

void SetUserConfigParam(std::string_view section, std::string_view key, std::string_view value)
{
    writeParam(shellState().gsUserConfigVO, dirty().user, section, key, value);
}

bool SaveSysConfigFile()
{
    return saveBag(shellState().gsSysConfigVO, dirty().sys, ConfigFilePath(kSysConfigFile));
}

bool SaveUserConfigFile()
{
    return saveBag(shellState().gsUserConfigVO, dirty().user, ConfigFilePath(kUserConfigFile));
}

} // namespace qelv::keystone
