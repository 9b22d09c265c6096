#pragma once

// Files that must survive a crash or a power cut: written beside their final name, synced, put
// in place by a rename (or a link, for a file that must not be overwritten) and their folder
// synced, so a reader finds the old content or the new one, never a part of it.
//
// The file beside is "." + the final name + ".tmp-" + this machine's name (hostTag) + "-" +
// process id + "-" + 6 random characters. One that a killed process of this machine left behind
// is removed by removeLeftovers, which every write here runs first and the owners of such files
// run when they start using them; files of other machines sharing the folder stay.

#include "qelv/core/global.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qelv::safefile {

enum class Created { New, Existed, Failed };

// One file written in pieces beside its final name. Nothing reaches the final name before
// commit (or commitNew); a writer that goes without either removes what it wrote. After a
// failed step the writer is of no further use and error() tells why.
class QELV_CORE_EXPORT Writer
{
public:
    // The file beside gets mode (umask aside). isOpen() is false when it cannot be made.
    Writer(const std::string &path, mode_t mode);
    ~Writer();
    Writer(Writer &&) noexcept;
    Writer &operator=(Writer &&) noexcept;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool isOpen() const;
    const std::string &path() const { return m_path; }
    const std::string &error() const { return m_error; }

    bool write(const void *data, std::size_t size);
    bool write(std::string_view data) { return write(data.data(), data.size()); }
    // Appends the whole content of the file source.
    bool copyFrom(const std::string &source);
    // Syncs and closes the file beside; no more writes. commit runs it when it has not run.
    bool finish();
    // Moves the file over path and syncs the folder.
    bool commit();
    // Links the file under path only when path does not exist (Existed then, path unchanged).
    Created commitNew();

private:
    friend class Batch;
    class Temp;
    bool fail(const std::string &what, int err);

    std::string m_path;
    std::string m_error;
    std::unique_ptr<Temp> m_temp;
};

// Several files put in place together, each written with the Writer that add gives. place
// finishes them all and moves each over its final name, keeping the file it replaces beside;
// when one cannot be placed, those placed before get their earlier files back and nothing new is
// left. keep then drops the earlier files; without keep (a later step failed) undo, or the
// batch's end, puts them back.
class QELV_CORE_EXPORT Batch
{
public:
    Batch() = default;
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    Writer &add(const std::string &path, mode_t mode);
    // False with the reason when a file cannot be finished or placed; everything is as before.
    bool place(std::string *error = nullptr);
    void keep();
    void undo();

private:
    struct Item
    {
        Writer writer;
        std::string earlier; // where the replaced file waits while placed; empty: none
        bool placed = false;
    };
    std::vector<std::unique_ptr<Item>> m_items;
};

// Replaces path's content by data; the file has mode afterwards. False with the reason when it
// cannot be written; the file is then as it was.
QELV_CORE_EXPORT bool replace(const std::string &path, std::string_view data, mode_t mode,
                              std::string *error = nullptr);

// Replaces destination's content by the content of source, streamed (see replace).
QELV_CORE_EXPORT bool copyFile(const std::string &source, const std::string &destination,
                               mode_t mode, std::string *error = nullptr);

// Creates path holding data, only when it does not exist: written and synced beside it, then
// linked under its name, so no crash and no other process ever sees it partly written. Existed
// when path was there already (or another process made it first); nothing is changed then.
QELV_CORE_EXPORT Created createExclusive(const std::string &path, std::string_view data,
                                         mode_t mode, std::string *error = nullptr);

// Creates the folder and its missing parents with mode, syncing the folder above each one made,
// so the new folders survive a power cut too. True when the folder exists afterwards.
QELV_CORE_EXPORT bool makeFolders(const std::string &folder, mode_t mode,
                                  std::string *error = nullptr);

// Syncs a folder's entries (after files in it were created, renamed or removed). The writes
// above sync the folder as far as the file system allows and do not fail for it.
QELV_CORE_EXPORT bool syncFolder(const std::string &folder);

// Removes the files left beside path by writes of this machine's processes that have ended (and
// by writes of this process that are not in progress).
QELV_CORE_EXPORT void removeLeftovers(const std::string &path);

// This machine's name as the names of files beside carry it: its host name with every character
// other than letters, digits, "." and "_" written "_".
QELV_CORE_EXPORT std::string hostTag();

} // namespace qelv::safefile
