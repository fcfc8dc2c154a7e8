#pragma once
// A file room session: one directory and the tables open there, each under a
// name (an alias) by which operations reach it. The program directory's own
// tables are held the same way. Aliases and file names are compared without
// regard to case; table files are found in the directory without regard to
// case, and files the system makes get the spelling it gives them.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace records {

class FileRoom {
 public:
  FileRoom() = default;
  explicit FileRoom(std::filesystem::path dir);
  FileRoom(const FileRoom&) = delete;
  FileRoom& operator=(const FileRoom&) = delete;
  ~FileRoom();

  // The directory, with a trailing separator; empty when none is set.
  const std::filesystem::path& path() const { return m_dir; }
  std::string path_text() const;
  bool empty() const { return m_dir.empty(); }
  // Closes every table, then moves to `dir`.
  void set_path(const std::filesystem::path& dir);

  // The file of table `name` ("folders" finds FOLDERS.DBF); the path the
  // system would create when there is none.
  std::filesystem::path table_file(std::string_view name) const;
  bool has_table(std::string_view name) const;

  // Opens table `file` (default: the alias) under `alias`, closing a table
  // already open under that alias first. nullptr when it cannot be opened;
  // `error` then says why.
  xbase::Table* open(std::string_view alias, xbase::OpenMode mode = xbase::OpenMode::Shared,
                     std::string_view file = {}, std::string* error = nullptr);
  // Makes table `alias` with `fields` (error when its file exists) and holds
  // it open exclusively.
  xbase::Table* create(std::string_view alias, const std::vector<xbase::FieldSpec>& fields,
                       std::string* error = nullptr);
  // Holds an already open table under `alias`.
  xbase::Table* adopt(std::string_view alias, std::unique_ptr<xbase::Table> table);
  // Closes and opens again, from the same file, in `mode`.
  xbase::Table* reopen(std::string_view alias, xbase::OpenMode mode, std::string* error = nullptr);

  xbase::Table* get(std::string_view alias) const;
  bool is_open(std::string_view alias) const { return get(alias) != nullptr; }
  void close(std::string_view alias);
  void close_all();
  // Closes every table but those named.
  void close_all_except(const std::vector<std::string>& keep);
  std::vector<std::string> open_aliases() const;
  // Why the last open of `alias` failed, naming the file and the table
  // engine's reason; "" once it opens.
  std::string open_problem(std::string_view alias) const;

  // Told, once for each, of what the table engine mended when it opened a
  // table for writing, and of a structural index missing from a table
  // opened for writing (rows written then are not in it): the table's file
  // and the text naming it. The program writes these to its error log and
  // as "E" events.
  using TableNotice = std::function<void(const std::filesystem::path& table, const std::string& text)>;
  void on_table_notice(TableNotice notice) { m_notice = std::move(notice); }

 private:
  void tell(const xbase::Table& t);
  TableNotice m_notice;
  static std::string key(std::string_view alias);
  std::map<std::string, std::string> m_problems;
  std::filesystem::path m_dir;
  std::map<std::string, std::unique_ptr<xbase::Table>> m_tables;
};

// A directory path with exactly one trailing separator ("" stays "").
std::filesystem::path with_trailing_separator(const std::filesystem::path& dir);
// Trims the text and adds the trailing separator when it has none.
std::string fileroom_text(std::string_view text);

}  // namespace records
