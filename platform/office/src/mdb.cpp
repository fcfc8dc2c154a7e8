#include "platform/office/mdb.h"

#include <mdbtools.h>

#include <cstring>
#include <fstream>

namespace platform::office {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

struct MdbFile::Impl {
  MdbHandle* mdb = nullptr;
  fs::path path;
};

MdbFile::MdbFile() : m_impl(std::make_unique<Impl>()) {}
MdbFile::~MdbFile() { close(); }

void MdbFile::close() {
  if (m_impl->mdb) mdb_close(m_impl->mdb);
  m_impl->mdb = nullptr;
}

bool MdbFile::is_open() const { return m_impl->mdb != nullptr; }

std::string MdbFile::open(const fs::path& file) {
  close();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "database " + quoted(file) + " not found";
  // libmdb trusts the header it reads; check the file is large enough and
  // carries a Jet signature before handing it over.
  {
    std::ifstream in(file, std::ios::binary);
    char head[20] = {};
    in.read(head, sizeof head);
    if (!in || std::memcmp(head + 4, "Standard Jet DB", 15) != 0) {
      if (std::memcmp(head + 4, "Standard ACE DB", 15) != 0)
        return "database " + quoted(file) + " is damaged or not an MDB file";
    }
    if (fs::file_size(file, ec) < 4096) return "database " + quoted(file) + " is damaged";
  }
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (!mdb) return "database " + quoted(file) + " is damaged or not an MDB file";
  if (!mdb_read_catalog(mdb, MDB_TABLE)) {
    mdb_close(mdb);
    return "database " + quoted(file) + " has no readable catalogue";
  }
  m_impl->mdb = mdb;
  m_impl->path = file;
  return {};
}

std::vector<std::string> MdbFile::tables() const {
  std::vector<std::string> out;
  if (!m_impl->mdb) return out;
  for (unsigned int i = 0; i < m_impl->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(m_impl->mdb->catalog, i));
    if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry)) out.emplace_back(entry->object_name);
  }
  return out;
}

std::string MdbFile::read_table(const std::string& table, MdbTable& out) const {
  out = MdbTable{};
  if (!m_impl->mdb) return "database not open";
  std::string name;
  for (const std::string& t : tables())
    if (t == table || (name.empty() && iequal(t, table))) name = t;
  if (name.empty()) return "table \"" + table + "\" not found in " + quoted(m_impl->path);
  MdbTableDef* def = mdb_read_table_by_name(m_impl->mdb, name.data(), MDB_TABLE);
  if (!def) return "cannot read table \"" + table + "\"";
  if (!mdb_read_columns(def)) {
    mdb_free_tabledef(def);
    return "cannot read the columns of \"" + table + "\"";
  }
  const unsigned int ncols = def->num_cols;
  const size_t bind = m_impl->mdb->bind_size;
  std::vector<std::vector<char>> values(ncols, std::vector<char>(bind + 1));
  std::vector<int> lens(ncols);
  for (unsigned int c = 0; c < ncols; ++c) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
    out.columns.emplace_back(col->name);
    mdb_bind_column(def, static_cast<int>(c + 1), values[c].data(), &lens[c]);
  }
  mdb_rewind_table(def);
  while (mdb_fetch_row(def)) {
    std::vector<std::string> row(ncols);
    for (unsigned int c = 0; c < ncols; ++c)
      row[c].assign(values[c].data(), static_cast<size_t>(std::max(0, std::min<int>(lens[c], static_cast<int>(bind)))));
    out.rows.push_back(std::move(row));
  }
  mdb_free_tabledef(def);
  return {};
}

}  // namespace platform::office
