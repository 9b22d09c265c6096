#include "qelv/tripwire/zipsvc.h"

#include <qelv/core/fdio.h>
#include <qelv/core/paths.h>

#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qelv::tripwire {

namespace {

void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

std::string zipErrorText(zip_t *archive)
{
    const char *s = archive ? zip_strerror(archive) : nullptr;
    return s ? s : "unknown zip error";
}

// An entry name from outside may be used only when it is relative and has no ".." part.
bool acceptableEntryName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::atomic<int> &levelSetting()
{
    static std::atomic<int> level{defaultPacketZipLevel()};
    return level;
}

} // namespace

// Level 6: measured on 20 MB of declaration files, a packet 2.5 % larger than at level 9 in a
// third of the time (bench_transport prints the levels side by side).
int defaultPacketZipLevel()
{
    return 6;
}

int packetZipLevel()
{
    return levelSetting().load();
}

void setPacketZipLevel(int level)
{
    levelSetting().store(level >= 1 && level <= 9 ? level : defaultPacketZipLevel());
}

bool ZipFileList(const std::vector<std::string> &files, const std::string &zipFile,
                 std::string *error)
{
    if (files.empty()) {
        setError(error, "no files to pack");
        return false;
    }
    int code = 0;
    zip_t *archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        setError(error, "cannot create " + zipFile + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    const int level = packetZipLevel();
    for (const std::string &file : files) {
        zip_source_t *source = zip_source_file(archive, file.c_str(), 0, -1);
        const std::string name = path::baseName(file);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source,
                                                        ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                                         : -1;
        if (index < 0 && source)
            zip_source_free(source); // not taken by the archive
        if (index < 0 ||
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level)) < 0) {
            setError(error, "cannot pack " + file + ": " + zipErrorText(archive));
            zip_discard(archive);
            ::unlink(zipFile.c_str());
            return false;
        }
    }
    if (zip_close(archive) != 0) {
        setError(error, "cannot write " + zipFile + ": " + zipErrorText(archive));
        zip_discard(archive);
        ::unlink(zipFile.c_str());
        return false;
    }
    return true;
}

bool UnZipFileList(const std::string &zipFile, const std::string &folder,
                   std::vector<std::string> &extracted, std::string *error)
{
    extracted.clear();
    int code = 0;
    zip_t *archive = zip_open(zipFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        setError(error, "cannot open " + zipFile + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    struct Item
    {
        zip_uint64_t index;
        std::string target;
    };
    std::vector<Item> items;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const std::string name = raw ? raw : "";
        if (!acceptableEntryName(name)) {
            setError(error, zipFile + " holds an unsafe entry name: " + name);
            zip_discard(archive);
            return false;
        }
        if (name.back() == '/' || name.back() == '\\')
            continue; // a folder entry
        const std::string base = path::baseName(name);
        if (!path::isSafeBaseName(base)) {
            setError(error, zipFile + " holds an unsafe entry name: " + name);
            zip_discard(archive);
            return false;
        }
        items.push_back({static_cast<zip_uint64_t>(i), path::join(folder, base)});
    }

    auto fail = [&](std::string why) {
        setError(error, std::move(why));
        zip_discard(archive);
        for (const std::string &p : extracted)
            ::unlink(p.c_str());
        extracted.clear();
        return false;
    };

    std::set<std::string> written;
    std::vector<char> buffer(1 << 16);
    for (const Item &item : items) {
        zip_file_t *entry = zip_fopen_index(archive, item.index, 0);
        if (!entry)
            return fail("cannot read an entry of " + zipFile + ": " + zipErrorText(archive));
        const int fd = ::open(item.target.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            zip_fclose(entry);
            return fail("cannot write " + item.target + ": " + std::strerror(errno));
        }
        if (written.insert(item.target).second)
            extracted.push_back(item.target);
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (!fdio::writeFull(fd, buffer.data(), static_cast<std::size_t>(n))) {
                ok = false;
                break;
            }
        }
        const std::string why = ok ? std::string() : zip_file_strerror(entry);
        zip_fclose(entry);
        if (::close(fd) != 0)
            ok = false;
        if (!ok)
            return fail("cannot extract " + item.target + " from " + zipFile + ": " + why);
    }
    zip_discard(archive);
    return true;
}

} // namespace qelv::tripwire
