#pragma once
// Reading Access MDB files through mdbtools' libmdb (read only).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::office {

struct MdbTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // values as text, UTF-8
};

class MdbFile {
 public:
  MdbFile();
  ~MdbFile();
  MdbFile(const MdbFile&) = delete;
  MdbFile& operator=(const MdbFile&) = delete;

  // "" on success, else the error text (missing or damaged file).
  std::string open(const std::filesystem::path& file);
  void close();
  bool is_open() const;
  // User tables (system tables left out).
  std::vector<std::string> tables() const;
  // Every row of `table` (name compared without regard to case).
  std::string read_table(const std::string& table, MdbTable& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::office
