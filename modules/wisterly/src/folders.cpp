/*
 * Filesystem and text helpers built on std::filesystem, which report problems through error codes
 * rather than exceptions. CopyFolder copies a directory tree file by file, recursing into
 * subfolders and listing the entries it could not copy in an optional vector. CopyDir,
 * FolderExists and MakeFolderPath wrap that copy and directory creation. XmlUnescape turns the
 * five predefined XML entities back into characters.
 */
#include "qelv/wisterly/folders.h"

#include "qelv/core/gbk.h"

#include <filesystem>

namespace qelv::wisterly {

namespace fs = std::filesystem;

namespace {

// Scans left to right into a new string, so text that a replacement produces is never matched
// again in the same pass.
void replaceAll(std::string &s, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    s.swap(out);
}

} // namespace

bool CopyFolder(const std::string &source, const std::string &destination, bool failIfExists,
                std::vector<std::string> *skipped)
{
    std::error_code ec;
    const fs::path from(source);
    const fs::path to(destination);
    // The source is checked without following links, so a symbolic link to a folder is refused, as
    // is a missing source.
    if (!fs::is_directory(fs::symlink_status(from, ec)))
        return false;
    fs::directory_iterator it(from, ec);
    if (ec)
        return false;
    std::error_code ignored;
    // Creation errors are not checked here; if the destination still does not exist, its entries
    // fail one by one and are recorded as skipped.
    if (!fs::is_directory(to, ignored))
        MakeFolderPath(destination);
    const auto skip = [skipped](const fs::path &p) {
        if (skipped)
            skipped->push_back(p.string());
    };
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // An iteration error ends the loop and records the source folder itself, yet the call
        // still returns true.
        if (ec) {
            skip(from);
            break;
        }
        const fs::path entry = it->path();
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        // Entries whose status cannot be read, and symbolic links, are passed over without being
        // recorded.
        if (statusError || fs::is_symlink(status))
            continue;
        const fs::path target = to / entry.filename();
        if (fs::is_directory(status)) {
            if (!fs::is_directory(target, ignored))
                fs::create_directory(target, ignored);
            // Nested folders are always copied with failIfExists false, so files inside them
            // overwrite existing ones. A subfolder that cannot be opened is recorded.
            if (!CopyFolder(entry.string(), target.string(), false, skipped))
                skip(entry);
        } else if (fs::is_regular_file(status)) {
            // With failIfExists, an existing target is left alone and is not recorded as skipped.
            if (failIfExists && fs::exists(target, ignored))
                continue;
            std::error_code copyError;
            fs::copy_file(entry, target, fs::copy_options::overwrite_existing, copyError);
            if (copyError)
                skip(entry);
        }
    }
    // True once the source could be opened, whatever was skipped; a caller that needs details
    // inspects skipped.
    return true;
}

bool CopyDir(const std::string &source, const std::string &destination, bool failIfExists)
{
    if (source.empty())
        return false;
    return CopyFolder(source, destination, failIfExists);
}

std::string AddTrailingBackslash(std::string_view path)
{
    // After text::trim, "a/b" becomes "a/b/" and "a/b/" is unchanged; an empty result stays empty
    // rather than becoming "/".
    std::string p = text::trim(path);
    if (!p.empty() && p.back() != '/')
        p += '/';
    return p;
}

bool FolderExists(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

void MakeFolderPath(const std::string &path)
{
    std::string p = path;
    // One trailing slash is dropped first, so "/" becomes empty and nothing is created. Errors
    // from create_directories are discarded.
    if (!p.empty() && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return;
    std::error_code ec;
    fs::create_directories(p, ec);
}

std::string XmlUnescape(std::string_view text)
{
    std::string s(text);
    replaceAll(s, "&lt;", "<");
    replaceAll(s, "&gt;", ">");
    replaceAll(s, "&quot;", "\"");
    replaceAll(s, "&apos;", "'");
    // &amp; goes last so that an escaped entity survives: "&amp;lt;" becomes "&lt;", not "<".
    replaceAll(s, "&amp;", "&");
    return s;
}

} // namespace qelv::wisterly
