/*
 * String helpers for '/'-separated paths that never touch the file system. fromConfig turns
 * configuration paths into this form. fileName, filePath and fileExt split at the last '/' and
 * '.'. normalise resolves '.' and '..' by text alone, and isInside builds on it so a path can be
 * checked against a root.
 */
#include "qelv/core/paths.h"

#include <vector>

namespace qelv::path {

std::string fromConfig(std::string_view p)
{
    std::string out(p);
    for (char &c : out) {
        if (c == '\\')
            c = '/';
    }
    // The drive prefix is dropped after the slash swap, so "C:\data\x" becomes "/data/x".
    if (out.size() >= 2 && out[1] == ':' &&
        ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z')))
        out.erase(0, 2);
    return out;
}

std::string withSlash(std::string_view dir)
{
    std::string out(dir);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    return out;
}

std::string withoutSlash(std::string_view dir)
{
    std::string out(dir);
    // A lone "/" is kept so the root is not emptied.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string join(std::string_view dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    // Leading slashes in name are stripped, so join("a", "/b") gives "a/b" rather than an absolute
    // path.
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    return withSlash(dir) + std::string(name);
}

std::string fileName(std::string_view p)
{
    const std::size_t k = p.find_last_of('/');
    return std::string(k == std::string_view::npos ? p : p.substr(k + 1));
}

std::string filePath(std::string_view p)
{
    const std::size_t k = p.find_last_of('/');
    // The result keeps its trailing slash, so filePath("a/b.txt") is "a/" and appending fileName
    // gives the input back.
    return k == std::string_view::npos ? std::string() : std::string(p.substr(0, k + 1));
}

std::string fileExt(std::string_view p)
{
    const std::string name = fileName(p);
    const std::size_t k = name.find_last_of('.');
    // The extension includes its dot. Only the file name is searched, so "a.d/b" has no extension.
    return k == std::string::npos ? std::string() : name.substr(k);
}

std::string changeExt(std::string_view p, std::string_view ext)
{
    const std::string dir = filePath(p);
    std::string name = fileName(p);
    const std::size_t k = name.find_last_of('.');
    if (k != std::string::npos)
        name.erase(k);
    return dir + name + std::string(ext);
}

std::string baseName(std::string_view name)
{
    // Unlike fileName, this also treats a backslash as a separator.
    const std::size_t k = name.find_last_of("/\\");
    return std::string(k == std::string_view::npos ? name : name.substr(k + 1));
}

bool isSafeBaseName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

std::string normalise(std::string_view p)
{
    const bool absolute = !p.empty() && p.front() == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    // The <= makes the loop handle the segment after the last '/'; that final step moves i past
    // the end.
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos)
            j = p.size();
        const std::string_view seg = p.substr(i, j - i);
        if (seg.empty() || seg == ".") {
            // skip
        } else if (seg == "..") {
            // A ".." cancels the previous real segment. At the root of an absolute path it is
            // dropped; in a relative path it is kept, so "../a/../../b" gives "../../b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.emplace_back("..");
        } else {
            parts.emplace_back(seg);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out.push_back('/');
        out += parts[k];
    }
    // An empty result, as for "" or "a/..", becomes "."; an absolute path yields at least "/".
    if (out.empty())
        out = ".";
    return out;
}

bool isInside(std::string_view root, std::string_view p)
{
    const std::string r = normalise(root);
    const std::string q = normalise(p);
    if (q == r)
        return true;
    // Appending '/' stops "/srv/ab" from counting as inside "/srv/a"; a root of "/" already ends
    // in one. Both paths are compared as text, so symlinks are not followed.
    const std::string prefix = r == "/" ? r : r + "/";
    return q.compare(0, prefix.size(), prefix) == 0;
}

} // namespace qelv::path
