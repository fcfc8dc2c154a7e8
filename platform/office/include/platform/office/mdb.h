#pragma once
// Access MDB files: rows read through mdbtools' libmdb, whose own row
// flags we read ourselves (rows the database engine marked deleted stay
// deleted), and a row deleted as the engine deletes one: marked in its data
// page, the table's row count lowered.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::office {

// Where a row stands: its data page and its number on that page.
struct MdbRowRef {
  uint32_t page = 0;
  uint16_t row = 0;
};

struct MdbTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // values as text, UTF-8; dates m/d/Y
  std::vector<MdbRowRef> refs;                 // one per row
  uint32_t definition_page = 0;                // the table's definition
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
  // Every live row of `table` (name compared without regard to case).
  std::string read_table(const std::string& table, MdbTable& out) const;
  // Marks the row deleted in its data page and lowers the table's row
  // count. "" on success, else the error text. The file must not be open
  // in another program.
  std::string delete_row(const MdbTable& table, size_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::office
