#pragma once
// The document archive on disk: the zip file "<id>.kvz" in the file room's
// data folder, holding the raw copy "<id>.kvr" and, when one could be made,
// the view "<id>.kvv". Entries bear bare names; writers use lower-case
// extensions, readers find the entries without regard to case.

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <string>

namespace records {

// "<id>.kvr" and "<id>.kvv", the names writers give the entries.
std::string raw_entry_name(int64_t id);
std::string view_entry_name(int64_t id);

// The file room's data folder: an existing child named "data" in any case
// (an exact match first), else `room`/"data".
std::filesystem::path data_folder(const std::filesystem::path& room);

// The archive of document `id`: an existing file "<id>.kvz" of the data
// folder in any case, else the path a new archive gets ("<id>.kvz").
std::filesystem::path archive_path(const std::filesystem::path& room, int64_t id);

bool archive_exists(const std::filesystem::path& room, int64_t id);

// Writes the archive of document `id` afresh: the raw copy and, when `view`
// is not empty, the view, under the entry names above and nothing else. The
// archive is built under a temporary name in the data folder and renamed
// over the old one, so a failure leaves any old archive as it was. "" or the
// error text.
std::string write_archive(const std::filesystem::path& room, int64_t id, const std::filesystem::path& raw_copy,
                          const std::filesystem::path& view);

// Whether `name` is the temporary file of an archive being written (or the
// archive library's own temporary file beside it).
bool is_archive_staging(const std::string& name);

// A template for mkstemps (six X's, then a suffix of 4) naming a
// temporary file of this process in the room's data folder, of the form the
// clean-up below knows: "0.kvz.<owner>.<what>XXXXXX.tmp".
std::string staging_template(const std::filesystem::path& room, const std::string& what);

// Removes from the room's data folder the temporary files of archive writes
// whose writer is gone: this host's whose process no longer runs, any other
// untouched for `abandoned_after`. The number removed.
int remove_dead_archive_staging(const std::filesystem::path& room,
                                std::chrono::hours abandoned_after = std::chrono::hours(24));

// Extracts the entry `entry` (found without regard to case) of `archive`
// into `folder` under the name `as_name`. "" or the error text; a missing
// entry is an error.
std::string extract_entry(const std::filesystem::path& archive, const std::string& entry,
                          const std::filesystem::path& folder, const std::string& as_name);

// A child of `dir` named `name` without regard to case, an exact match
// first; empty when there is none.
std::filesystem::path find_child_nocase(const std::filesystem::path& dir, const std::string& name);

}  // namespace records
