#pragma once
// Database containers (.dbc): a table of objects (the database itself, its
// tables, their fields, indexes, relations), each row naming its parent by
// id. The container's memo is the .dct, its index the .dcx. Tables that
// belong to a container name it in their header's back-link, and take their
// long field names from the container's Field rows, in field order.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace xbase {

struct DbcObject {
  uint32_t recno = 0;
  int32_t id = 0;
  int32_t parent = 0;
  std::string type;  // "Database", "Table", "Field", "Index", "Relation", "View", ...
  std::string name;
};

class Database {
 public:
  static std::unique_ptr<Database> open(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadOnly);
  // A new, empty container (Error when the file exists).
  static std::unique_ptr<Database> create(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& path() const { return m_table->path(); }
  Table& table() { return *m_table; }
  // Makes the container's changes durable (Table::sync).
  void sync() { m_table->sync(); }

  std::vector<DbcObject> objects();                  // rows not marked deleted
  std::vector<std::string> tables();                 // names of the Table objects
  std::optional<DbcObject> find_table(std::string_view name);
  // Long field names of a table, in field order; empty when it is not here.
  std::vector<std::string> field_names(std::string_view table);
  // The table's file: next to the container, found without regard to case.
  std::optional<std::filesystem::path> table_path(std::string_view table);

  // Makes a table that belongs to this container (long names allowed).
  // Error, and no table file left behind, when the container cannot take it
  // (read-only handle, a table of that name already there, locked).
  std::unique_ptr<Table> create_table(const std::filesystem::path& table, const std::vector<FieldSpec>& fields,
                                      CreateOptions options = {});
  // Adds a Table row and one Field row per name (in field order). The
  // table's own back-link is written by Table::create.
  void add_table(const std::filesystem::path& table, const std::vector<std::string>& field_names);
  // Adds a Field row for a new last field of the table (Table::add_column
  // does this); returns its record number in the container. Error when the
  // container does not hold the table or lists another number of fields.
  uint32_t add_field(std::string_view table, size_t fields_before, const std::string& field_name);

 private:
  Database() = default;
  std::unique_ptr<Table> m_table;
};

}  // namespace xbase
