/*
 * Shell utilities that work on the process, the file system and docked forms. A mutex-guarded log
 * folder decides whether entries are appended to DeskMain.log. PATH edits wrap each folder list in
 * ':' so that only whole entries are found. Folder clearing runs from RecreateFolder through
 * DeleteFolder to DeleteFolderTree. The form helpers collect a widget's direct child forms and
 * walk them from last to first. Many operations run their work inside guarded with
 * NoticeKind::Logged.
 */
#include "shellhelpers.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/core/paths.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace qelv::shell {

namespace {

// Serialises access to g_logFolder and the appends to the log file.
std::mutex g_logMutex;
// Empty until setShellLogFolder is called; while it is empty, no log entry is written.
std::string g_logFolder;

constexpr char kPathSeparator = ':';

// Wraps a list in separators so find matches whole entries only: "/b" becomes ":/b:", which is not
// found in "/x:/bin:/y". An empty list stays empty.
std::string normalisedPathList(std::string list)
{
    if (list.empty())
        return list;
    if (list.front() != kPathSeparator)
        list.insert(list.begin(), kPathSeparator);
    if (list.back() != kPathSeparator)
        list.push_back(kPathSeparator);
    return list;
}

std::string currentPath()
{
    // An unset PATH reads as empty rather than as a null pointer.
    const char *value = std::getenv("PATH");
    return value ? value : "";
}

} // namespace

void setShellLogFolder(const std::string &folder)
{
    std::lock_guard lock(g_logMutex);
    g_logFolder = folder;
}

std::string shellLogPath()
{
    std::lock_guard lock(g_logMutex);
    if (g_logFolder.empty())
        return {};
    return path::join(g_logFolder, "DeskMain.log");
}

void WriteShellLog(std::string_view text)
{
    guarded(
        "WriteShellLog",
        [&] {
            // shellLogPath takes the mutex and releases it before the append below takes it again,
            // so the two locks never nest.
            std::string file = shellLogPath();
            if (file.empty())
                return;
            std::string entry = DateTime::now().format("yyyy-mm-dd hh:nn:ss");
            entry += "\n  ";
            entry += text;
            entry += "\n";
            // The entry is built outside the lock; only the file append is serialised.
            std::lock_guard lock(g_logMutex);
            std::ofstream out(file, std::ios::binary | std::ios::app);
            // The whole entry, date line included, is converted to GBK in one block.
            out << text::toGbk(entry);
        },
        NoticeKind::Logged);
}

bool LaunchProgram(const std::string &folder, const std::string &fileName,
                   const QStringList &arguments)
{
    // Rejected before any file system access; path::isSafeBaseName decides which names pass.
    if (!path::isSafeBaseName(fileName) || folder.empty())
        return false;
    // Stays false when the guarded work returns early or throws.
    bool started = false;
    guarded(
        "LaunchProgram",
        [&] {
            std::error_code ec;
            if (!fs::is_directory(folder, ec))
                return;
            fs::path file = fs::path(folder) / fileName;
            if (!fs::is_regular_file(file, ec))
                return;
            // The folder is also the working folder of the new process, and the arguments go to
            // the program as a list.
            started = QProcess::startDetached(QString::fromStdString(file.string()), arguments,
                                              QString::fromStdString(folder));
        },
        NoticeKind::Logged);
    return started;
}

void AddToPathEnvironment(const std::string &list)
{
    if (list.empty())
        return;
    std::string item = normalisedPathList(list);
    std::string value = currentPath();
    // Already present as a whole entry, so it is never added twice.
    if (value.find(item) != std::string::npos)
        return;
    // Drops a trailing ':' because the wrapped item starts with one: PATH "/a:/b:" plus "/c" gives
    // "/a:/b:/c:" and never "::".
    if (!value.empty() && value.back() == kPathSeparator)
        value.pop_back();
    value += item;
    setenv("PATH", value.c_str(), 1);
}

void RemoveFromPathEnvironment(const std::string &list)
{
    if (list.empty())
        return;
    std::string item = normalisedPathList(list);
    std::string value = currentPath();
    if (value.find(item) == std::string::npos)
        return;
    // Each removed occurrence leaves the one separator it stood between.
    std::string rebuilt;
    size_t from = 0;
    // For PATH "/a:/b:/c" and list "/b", the item ":/b:" is found at 2. "/a" and one ':' are kept,
    // the search resumes at 6, and "/c" is appended, giving "/a:/c".
    for (size_t at = value.find(item); at != std::string::npos; at = value.find(item, from)) {
        rebuilt.append(value, from, at - from);
        rebuilt.push_back(kPathSeparator);
        from = at + item.size();
    }
    rebuilt.append(value, from, std::string::npos);
    value = rebuilt;
    // Strips the separators the rebuild can leave at either end: PATH ":/b:" minus "/b" rebuilds
    // to ":" and ends empty.
    if (!value.empty() && value.back() == kPathSeparator)
        value.pop_back();
    if (!value.empty() && value.front() == kPathSeparator)
        value.erase(value.begin());
    setenv("PATH", value.c_str(), 1);
}

std::vector<std::string> ListFiles(const std::string &folder, const std::string &mask)
{
    std::vector<std::string> names;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return names;
    guarded(
        "ListFiles",
        [&] {
            // An empty mask means every file.
            QString pattern = QString::fromStdString(mask.empty() ? std::string("*") : mask);
            // wildcardToRegularExpression keeps the dot of "*.*", which would miss a name such as
            // "readme"; mapping it to "*" matches every name.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
            // Failing to open the folder sets ec and yields no entries instead of throwing;
            // entries whose type cannot be read are skipped.
            for (const auto &entry : fs::directory_iterator(folder, ec)) {
                std::error_code ec2;
                if (!entry.is_regular_file(ec2))
                    continue;
                std::string name = entry.path().filename().string();
                if (re.match(QString::fromStdString(name)).hasMatch())
                    names.push_back(name);
            }
            // readdir order is arbitrary; a sorted list keeps start-up reproducible.
            std::sort(names.begin(), names.end());
        },
        NoticeKind::Logged);
    return names;
}

bool DeleteFolderTree(const std::string &folder)
{
    std::error_code ec;
    // symlink_status makes a symbolic link to a folder count as not a folder, so the call is
    // refused and the link target is left untouched.
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec)))
        return false;
    // Opened outside guarded so that an unreadable folder gives false.
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    // Returns what guarded reports; errors from single removals land in ec2 and do not change it.
    return guarded(
        "DeleteFolderTree",
        [&] {
            for (const auto &entry : it) {
                std::error_code ec2;
                // remove_all removes a symbolic link itself and never what it points to.
                fs::remove_all(entry.path(), ec2);
            }
        },
        NoticeKind::Logged);
}

bool DeleteFolder(const std::string &folder)
{
    // An empty path must never come to mean the current folder.
    if (text::trim(folder).empty())
        return false;
    // After normalising, "", "/", "." and "./" are refused, so neither the root nor the current
    // folder is emptied.
    std::string p = path::normalise(folder);
    if (p.empty() || p == "/" || p == "." || p == "./")
        return false;
    if (!DeleteFolderTree(p))
        return false;
    std::error_code ec;
    // Counts as success only when the now empty folder is removed without an error.
    return fs::remove(p, ec) && !ec;
}

void RecreateFolder(const std::string &folder)
{
    guarded(
        "RecreateFolder",
        [&] {
            // An empty folder is already what this makes; removing and making it again costs
            // disk writes.
            std::error_code ec0;
            // symlink_status keeps a link to an empty folder from counting as that folder.
            if (fs::is_directory(fs::symlink_status(folder, ec0)) && fs::is_empty(folder, ec0) &&
                !ec0)
                return;
            // Its result is ignored; create_directories then makes whatever is missing, and its
            // error stays in ec.
            DeleteFolder(folder);
            std::error_code ec;
            fs::create_directories(folder, ec);
        },
        NoticeKind::Logged);
}

bool IsWindows98()
{
    // Always false here.
    return false;
}

void SplitText(std::string_view input, std::vector<std::string> &list, char separator)
{
    // Only the whole text is trimmed, not the pieces. For example, "a,b," with ',' gives "a", "b"
    // and "", and an empty text gives one empty piece.
    std::string rest = text::trim(input);
    size_t at;
    while ((at = rest.find(separator)) != std::string::npos) {
        list.push_back(rest.substr(0, at));
        rest.erase(0, at + 1);
    }
    list.push_back(rest);
}

bool isDockedForm(const QWidget *widget)
{
    // A null pointer, as childForms passes for a non-widget child, is never a form.
    if (!widget)
        return false;
    return qobject_cast<const QDialog *>(widget) || qobject_cast<const QMainWindow *>(widget) ||
           widget->property("qelvForm").toBool();
}

namespace {

QList<QWidget *> childForms(QWidget *control)
{
    QList<QWidget *> forms;
    if (!control)
        return forms;
    // children() holds direct children only, in Qt's child order, so forms nested deeper are not
    // collected.
    for (QObject *child : control->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (isDockedForm(w))
            forms.append(w);
    }
    return forms;
}

} // namespace

bool CloseAndFreeForm(QWidget *form)
{
    if (!form)
        return false;
    // Close and delete are guarded separately, so a throw from close still lets the form be freed.
    guarded(
        "CloseAndFreeForm (close)", [&] { form->close(); }, NoticeKind::Logged);
    guarded(
        "CloseAndFreeForm (free)", [&] { delete form; }, NoticeKind::Logged);
    // True for every non-null form, whatever the two steps did.
    return true;
}

void closeDockedForms(QWidget *control)
{
    // A QPointer copy becomes null once its widget is destroyed; the check in the loop below
    // relies on that.
    QList<QPointer<QWidget>> forms;
    for (QWidget *w : childForms(control))
        forms.append(w);
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if (*it)
            CloseAndFreeForm(it->data());
    }
}

void HideChildForms(QWidget *control)
{
    const auto forms = childForms(control);
    // Each form is hidden in its own guarded call, so one failure does not stop the rest.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        guarded(
            "HideChildForms", [&] { (*it)->hide(); }, NoticeKind::Logged);
    }
}

void ShowChildForms(QWidget *control)
{
    const auto forms = childForms(control);
    // Each form is shown in its own guarded call, last form first.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        guarded(
            "ShowChildForms", [&] { (*it)->show(); }, NoticeKind::Logged);
    }
}

QWidget *FindChildForm(QWidget *control)
{
    const auto forms = childForms(control);
    // The last form in child order, or null when the widget docks none.
    return forms.isEmpty() ? nullptr : forms.last();
}

void FreeFormSafely(QWidget *form)
{
    // Null is accepted, because deleting a null pointer does nothing.
    guarded(
        "FreeFormSafely", [&] { delete form; }, NoticeKind::Logged);
}

} // namespace qelv::shell

#include "qelv/core/inifile.h"

namespace qelv::shell {

void ReadNetAuthVersion(const std::string &folder, const std::string &section, std::string &version,
                        std::string &updateTime)
{
    // Cleared first so that a missing netauth.ini leaves both strings empty.
    version.clear();
    updateTime.clear();
    const bool read = guarded(
        "ReadNetAuthVersion",
        [&] {
            IniFile ini;
            if (!ini.load(path::join(folder, "netauth.ini")))
                return;
            version = ini.readString(section, "version", "");
            updateTime = ini.readString(section, "updatetime", "");
        },
        NoticeKind::Logged);
    // A throw after version was read would leave a half-filled pair, so both are cleared when
    // guarded reports failure.
    if (!read) {
        version.clear();
        updateTime.clear();
    }
}

} // namespace qelv::shell
