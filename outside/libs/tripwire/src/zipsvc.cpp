/*
 * Packs files into a zip archive with libzip, and unpacks one under checks against hostile
 * archives. ZipFileList adds each file under its base name at the deflate level shared through an
 * atomic with setPacketZipLevel. On any failure it discards the archive and unlinks the file.
 * UnZipFileList works in two passes. First it walks the whole directory, refusing unsafe names and
 * entries past the count, size, total and ratio limits, and collects targets. Only then does it
 * extract, and any extraction failure unlinks every file written so far.
 */
#include "qelv/tripwire/zipsvc.h"

#include "seterror.h"

#include <qelv/core/fdio.h>
#include <qelv/core/paths.h>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelv::tripwire {

namespace {

std::string zipErrorText(zip_t *archive)
{
    // Falls back to a fixed text when there is no archive or no message.
    const char *s = archive ? zip_strerror(archive) : nullptr;
    return s ? s : "unknown zip error";
}

// An entry name from outside may be used only when it is relative and has no ".." part.
bool acceptableEntryName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    // A second character of ':' marks a drive-letter name such as "C:x", which is refused.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    // Parts split on both separators; the loop also checks the part after the last separator.
    // Empty parts from doubled or trailing separators pass. "a/../b" fails on its middle part,
    // while "a..b" passes, because only a part that is exactly ".." counts.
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
    // Starts at the default. Loads and stores are atomic, so a concurrent reader sees either the
    // old level or the new one.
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
    // Out-of-range values such as 0 or 10 reset to the default of 6 instead of being clamped.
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
    // ZIP_TRUNCATE starts the archive empty even if a file already exists at zipFile.
    zip_t *archive = zip_open(zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t ze;
        // zip_open reports failure only as a code, which becomes text through a temporary
        // zip_error_t.
        zip_error_init_with_code(&ze, code);
        setError(error, "cannot create " + zipFile + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    const int level = packetZipLevel();
    for (const std::string &file : files) {
        zip_source_t *source = zip_source_file(archive, file.c_str(), 0, -1);
        const std::string name = path::baseName(file);
        // ZIP_FL_OVERWRITE makes a repeated base name replace the earlier entry instead of
        // failing.
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source,
                                                        ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                                         : -1;
        if (index < 0 && source)
            zip_source_free(source); // not taken by the archive
        // The level is read once before the loop, so a concurrent change cannot mix levels within
        // one archive.
        if (index < 0 ||
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level)) < 0) {
            setError(error, "cannot pack " + file + ": " + zipErrorText(archive));
            // zip_discard frees the archive without writing, and the unlink ensures no file
            // remains at zipFile.
            zip_discard(archive);
            ::unlink(zipFile.c_str());
            return false;
        }
    }
    // The archive is written here. A failed zip_close leaves the handle open, so it still has to
    // be discarded.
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
    return UnZipFileList(zipFile, folder, extracted, UnzipLimits(), error);
}

bool UnZipFileList(const std::string &zipFile, const std::string &folder,
                   std::vector<std::string> &extracted, const UnzipLimits &limits,
                   std::string *error, UnzipError *code)
{
    // Cleared first, so on any outcome it lists only files written by this call.
    extracted.clear();
    if (code)
        *code = UnzipError::None;
    auto refuse = [&](UnzipError kind, std::string why) {
        setError(error, std::move(why));
        if (code)
            *code = kind;
        return false;
    };
    struct stat archiveStat
    {};
    // The archive's own size is needed for the ratio check below.
    if (::stat(zipFile.c_str(), &archiveStat) != 0)
        return refuse(UnzipError::CannotOpen,
                      "cannot open " + zipFile + ": " + std::strerror(errno));
    int openCode = 0;
    // ZIP_CHECKCONS asks libzip to check the directory's consistency on open.
    zip_t *archive = zip_open(zipFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openCode);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, openCode);
        const std::string why = "cannot open " + zipFile + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return refuse(UnzipError::CannotOpen, why);
    }
    // Every refusal after opening goes through here, so the archive is always freed.
    auto refuseArchive = [&](UnzipError kind, std::string why) {
        zip_discard(archive);
        return refuse(kind, std::move(why));
    };

    // The whole directory is checked before anything is written.
    struct Item
    {
        zip_uint64_t index;
        std::string target;
        zip_uint64_t size; // as the directory states it
    };
    std::vector<Item> items;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A negative count means libzip could not read the directory; it is refused under the same
    // kind.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
        return refuseArchive(UnzipError::TooManyEntries,
                             zipFile + " holds " + std::to_string(count) + " entries, more than " +
                                 std::to_string(limits.maxEntries));
    // A stated packed size cannot exceed the archive; a larger one would hide a high ratio.
    const auto archiveBytes = static_cast<zip_uint64_t>(archiveStat.st_size);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        // A missing name becomes empty, which acceptableEntryName refuses.
        const std::string name = raw ? raw : "";
        if (!acceptableEntryName(name))
            return refuseArchive(UnzipError::UnsafeName,
                                 zipFile + " holds an unsafe entry name: " + name);
        // name.back() is valid here because an empty name was already refused.
        if (name.back() == '/' || name.back() == '\\')
            continue; // a folder entry
        // Only the base name is kept, so "a/b/c.txt" lands as c.txt directly in folder.
        const std::string base = path::baseName(name);
        if (!path::isSafeBaseName(base))
            return refuseArchive(UnzipError::UnsafeName,
                                 zipFile + " holds an unsafe entry name: " + name);
        zip_stat_t st;
        zip_stat_init(&st);
        // Both sizes feed the limits, so an entry that does not state them is refused rather than
        // trusted.
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE))
            return refuseArchive(UnzipError::Damaged,
                                 zipFile + " does not state the size of " + name);
        if (st.size > limits.maxEntryBytes)
            return refuseArchive(UnzipError::EntryTooLarge,
                                 name + " in " + zipFile + " unpacks to " + std::to_string(st.size) +
                                     " bytes, more than " + std::to_string(limits.maxEntryBytes));
        // The running sum refuses the archive as soon as it passes the limit, before later entries
        // are looked at.
        total += st.size;
        if (total > limits.maxTotalBytes)
            return refuseArchive(UnzipError::TotalTooLarge,
                                 zipFile + " unpacks to more than " +
                                     std::to_string(limits.maxTotalBytes) + " bytes");
        // The packed size is capped at the archive's length and floored at 1 against division by
        // zero. For example, 500 MiB stated against 2 MiB packed gives 250, at least 200, so the
        // entry is refused. Entries of 1 MiB or less skip this check.
        const zip_uint64_t packed = std::max<zip_uint64_t>(1, std::min(st.comp_size, archiveBytes));
        if (st.size > limits.ratioFreeBytes && st.size / packed >= limits.maxRatio)
            return refuseArchive(UnzipError::RatioTooHigh,
                                 name + " in " + zipFile + " unpacks " +
                                     std::to_string(st.size / packed) +
                                     " times its packed size, the limit is " +
                                     std::to_string(limits.maxRatio));
        // Entries sharing a base name share a target, and the later one overwrites the file during
        // extraction.
        items.push_back({index, path::join(folder, base), st.size});
    }

    // Unlinks each target written so far and clears extracted, so a failure leaves no files and an
    // empty list.
    auto fail = [&](UnzipError kind, std::string why) {
        for (const std::string &p : extracted)
            ::unlink(p.c_str());
        extracted.clear();
        return refuseArchive(kind, std::move(why));
    };

    std::set<std::string> written;
    std::vector<char> buffer(1 << 16);
    for (const Item &item : items) {
        zip_file_t *entry = zip_fopen_index(archive, item.index, 0);
        if (!entry)
            return fail(UnzipError::Damaged,
                        "cannot read an entry of " + zipFile + ": " + zipErrorText(archive));
        // O_NOFOLLOW refuses to write through a symbolic link already at the target. O_TRUNC
        // overwrites a regular file, and new files get mode 0600.
        const int fd = ::open(item.target.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const std::string why = std::strerror(errno);
            zip_fclose(entry);
            return fail(UnzipError::CannotWrite, "cannot write " + item.target + ": " + why);
        }
        // A target is listed once even when two entries share it. It is listed as soon as it is
        // created, so a later failure removes it.
        if (written.insert(item.target).second)
            extracted.push_back(item.target);
        UnzipError kind = UnzipError::None;
        std::string why;
        zip_uint64_t done = 0;
        for (;;) {
            // Never more than the entry says it holds: one byte beyond shows a lie.
            const zip_uint64_t room = item.size - done + 1;
            // With item.size 10 and done 10, the read asks for 1 byte. Zero bytes end the entry
            // normally, while any byte returned proves it larger than stated.
            const zip_int64_t n = zip_fread(entry, buffer.data(),
                                            std::min<zip_uint64_t>(buffer.size(), room));
            if (n < 0) {
                kind = UnzipError::Damaged;
                why = zip_file_strerror(entry);
                break;
            }
            if (n == 0)
                break;
            done += static_cast<zip_uint64_t>(n);
            if (done > item.size) {
                kind = UnzipError::Damaged;
                why = "it unpacks to more than the " + std::to_string(item.size) +
                      " bytes it states";
                break;
            }
            if (!fdio::writeFull(fd, buffer.data(), static_cast<std::size_t>(n))) {
                kind = UnzipError::CannotWrite;
                why = std::strerror(errno);
                break;
            }
        }
        zip_fclose(entry);
        // A failing close can mean written data was lost, so it counts as a write failure unless
        // an earlier error is already recorded.
        if (::close(fd) != 0 && kind == UnzipError::None) {
            kind = UnzipError::CannotWrite;
            why = std::strerror(errno);
        }
        if (kind != UnzipError::None)
            return fail(kind, "cannot extract " + item.target + " from " + zipFile + ": " + why);
    }
    // The archive was opened read-only, so discarding it just frees it.
    zip_discard(archive);
    return true;
}

} // namespace qelv::tripwire
