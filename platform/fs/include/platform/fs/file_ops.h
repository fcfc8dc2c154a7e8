#pragma once
// Copy, rename, erase and atomic writes. Text results are "" on success, else
// the error text; nothing here throws.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::fs {

// Copies `from` to `to` through a temporary file in `to`'s folder, so that
// `to` is either the old file or the whole new one. With overwrite false an
// existing `to` is an error and stays untouched.
std::string copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                      bool overwrite);

// Renames, refusing to replace an existing `to` (on file systems without an
// atomic no-replace rename a link-then-unlink or a checked rename stands in).
std::string rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames, replacing `to` when it exists.
std::string rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// True when no file remains at `p` (erased now, or there was none).
bool erase_file(const std::filesystem::path& p);
// Erases every entry inside `dir` (the directory itself stays); "" or error.
std::string empty_directory(const std::filesystem::path& dir);

// Writes `bytes` to `p` atomically: a temporary in the same folder, flushed to
// disk, then renamed over `p`. An existing file keeps its permissions.
std::string atomic_write(const std::filesystem::path& p, std::string_view bytes);

// Flushes a file's contents, or a folder's entries, to stable storage.
// "" or the error text.
std::string sync_file(const std::filesystem::path& p);
std::string sync_directory(const std::filesystem::path& dir);

// Erases `p` and flushes its folder, so that the erase survives a power cut.
// "" (erased, or there was nothing) or the error text.
std::string erase_durably(const std::filesystem::path& p);

// Whether `p` can be taken away from its folder: a regular file, in a folder
// on a writable volume that we may write, neither of them immutable or
// append-only, and no sticky folder keeping another's file. "" or why not.
// (A share's own delete right cannot be seen ahead; callers keep a record
// so that a file they could not erase is not taken again.)
std::string removal_refused(const std::filesystem::path& p);

// Reads a whole file into `out`; false when it cannot be read.
bool read_file(const std::filesystem::path& p, std::string& out);

// Appends `tail` to the regular file `p` and reads the whole file back into
// `out`, through one opening that never follows a symbolic link and never
// waits on a FIFO: outside files are changed and read only where they stand.
// "" or the error text.
std::string append_and_read_plain(const std::filesystem::path& p, std::string_view tail, std::string& out);

}  // namespace platform::fs
