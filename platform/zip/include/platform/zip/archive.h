#pragma once
// A zip archive of bare-named entries (document archives).
//
// Every change is staged in memory and written when `commit` runs: libzip
// writes the whole archive to a temporary file in the archive's folder and
// renames it into place, so a failed write leaves the old archive as it was.
// Nothing here changes the process's current directory.
//
// Results: an empty string is success, anything else is the error text.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::zip {

struct Entry {
  std::string name;
  uint64_t size = 0;  // uncompressed
};

class Archive {
 public:
  Archive();
  ~Archive();
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens an existing archive for reading and changing. With `create`, a
  // missing archive is started empty (written by the first `commit`).
  std::string open(const std::filesystem::path& archive, bool create);
  bool is_open() const;
  const std::filesystem::path& path() const { return m_path; }

  // Adds `file` under its bare file name, or under `entry_name` when given
  // (any folder part of the name is dropped). An entry of the same name,
  // compared without regard to case, is replaced. The file is read when
  // `commit` runs.
  std::string add_file(const std::filesystem::path& file, const std::string& entry_name = {});
  // Adds bytes held in memory.
  std::string add_bytes(const std::string& entry_name, std::string bytes);

  std::vector<Entry> entries() const;
  // Index of the entry named `name`: an exact match first, then one that
  // differs only in case; -1 when there is none.
  int64_t find(const std::string& name) const;

  // Extracts the entry `name` (found as `find` does) into `folder` under the
  // entry's bare name. The file is written under a temporary name and renamed,
  // so a failure never leaves a partial file under the entry's name.
  std::string extract(const std::string& name, const std::filesystem::path& folder) const;
  // Extracts every entry into `folder`; stops at the first failure.
  std::string extract_all(const std::filesystem::path& folder) const;
  // Reads an entry's bytes.
  std::string read(const std::string& name, std::string& bytes) const;

  // Writes pending changes (temporary file + rename) and closes. On failure
  // the archive on disk is unchanged and this object is closed.
  std::string commit();
  // Closes without writing pending changes.
  void discard();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::filesystem::path m_path;
};

// Bare name of an entry: the part after the last '/' or '\'. Empty for names
// that would escape a folder ("..", ".") or are empty.
std::string bare_entry_name(const std::string& name);

// One-call forms used by the archive writers and readers.
// Adds `files` to `archive` (created when missing) and writes it.
std::string add_files(const std::filesystem::path& archive,
                      const std::vector<std::filesystem::path>& files);
// Extracts the named entries (without regard to case) into `folder`; an
// entry that is missing is an error naming it, after the others are out.
std::string extract_files(const std::filesystem::path& archive,
                          const std::vector<std::string>& names,
                          const std::filesystem::path& folder);

}  // namespace platform::zip
