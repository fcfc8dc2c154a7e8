/*
 * Reads tables out of Access databases through libmdb and deletes rows by patching the file's
 * bytes. open checks the file and loads the catalogue; tables and read_table then work from the
 * handle it leaves in Impl. read_table notes where the rows stand, and delete_row needs those
 * references together with the table's definition page, so the MdbTable passed to it must come
 * from a read of the same file. The deletion goes through its own file stream, not through libmdb.
 */
#include "platform/office/mdb.h"

#include <mdbtools.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace platform::office {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

uint16_t get_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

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
  // The old database is closed before the new one is checked, so a failed open leaves none open.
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
  mdb_set_date_fmt(mdb, "%m/%d/%Y");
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
  MdbHandle* mdb = m_impl->mdb;
  std::string name;
  // An exact name wins over one that differs in case: the first match without regard to case is
  // held until an exact one replaces it. With tables Items and ITEMS, asking for ITEMS gives
  // ITEMS, while asking for items gives whichever is listed first.
  for (const std::string& t : tables())
    if (t == table || (name.empty() && iequal(t, table))) name = t;
  if (name.empty()) return "table \"" + table + "\" not found in " + quoted(m_impl->path);
  MdbTableDef* def = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
  if (!def) return "cannot read table \"" + table + "\"";
  if (!mdb_read_columns(def)) {
    mdb_free_tabledef(def);
    return "cannot read the columns of \"" + table + "\"";
  }
  out.definition_page = static_cast<uint32_t>(def->entry->table_pg);
  const unsigned int ncols = def->num_cols;
  const size_t bind = mdb->bind_size;
  // libmdb writes the column text into these buffers through the pointers bound below, so they
  // must not be resized or freed while rows are still being read.
  std::vector<std::vector<char>> values(ncols, std::vector<char>(bind + 1));
  std::vector<int> lens(ncols);
  for (unsigned int c = 0; c < ncols; ++c) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
    out.columns.emplace_back(col->name);
    mdb_bind_column(def, static_cast<int>(c + 1), values[c].data(), &lens[c]);
  }
  // The row flags are read here, not by the library: it takes the deleted
  // mark for the overflow mark and back.
  def->noskip_del = 1;
  const size_t page_size = mdb->fmt->pg_size;
  // Reads one row by page and number and stores it with `ref`, the place of its slot in the
  // table's own page; for an overflow row the two differ. The buffers are cleared first so that a
  // value from the row before cannot show through. A row that cannot be read is left out of both
  // lists, which keeps rows and refs in step.
  auto take = [&](uint32_t page, uint16_t row, MdbRowRef ref) {
    if (mdb_read_pg(mdb, page) != static_cast<ssize_t>(page_size)) return;
    for (auto& v : values) v[0] = 0;
    std::fill(lens.begin(), lens.end(), 0);
    if (!mdb_read_row(def, row)) return;
    std::vector<std::string> r(ncols);
    for (unsigned int c = 0; c < ncols; ++c)
      r[c].assign(values[c].data(), static_cast<size_t>(std::max(0, std::min<int>(lens[c], static_cast<int>(bind)))));
    out.rows.push_back(std::move(r));
    out.refs.push_back(ref);
  };
  std::vector<unsigned char> page_buf(page_size);
  for (gint32 page = mdb_map_find_next(mdb, def->usage_map, static_cast<unsigned>(def->map_sz), 0); page > 0;
       page = mdb_map_find_next(mdb, def->usage_map, static_cast<unsigned>(def->map_sz), static_cast<guint32>(page))) {
    if (mdb_read_pg(mdb, static_cast<unsigned long>(page)) != static_cast<ssize_t>(page_size)) break;
    // `take` may load an overflow page into libmdb's page buffer, so the row slots are scanned in
    // a private copy.
    std::memcpy(page_buf.data(), mdb->pg_buf, page_size);
    // A data page has type 1 and names its owner at offset 4; a page of another kind or another
    // table is passed over.
    if (page_buf[0] != 0x01 || get_u32(page_buf.data() + 4) != out.definition_page) continue;
    const size_t rco = mdb->fmt->row_count_offset;
    const uint16_t count = get_u16(page_buf.data() + rco);
    for (uint16_t row = 0; row < count && rco + 2u * row + 4 <= page_size; ++row) {
      const uint16_t offset = get_u16(page_buf.data() + rco + 2 + 2 * row);
      if (offset & 0x8000) continue;  // deleted
      const MdbRowRef ref{static_cast<uint32_t>(page), row};
      if (offset & 0x4000) {
        // An overflow pointer: the row itself stands on another page.
        const size_t at = offset & 0x1FFF;
        if (at + 4 > page_size) continue;
        const uint32_t ptr = get_u32(page_buf.data() + at);
        // The pointer keeps the row number in its low byte and the page above it: 0x00012A03 is
        // row 3 of page 0x12A, or 298.
        take(ptr >> 8, static_cast<uint16_t>(ptr & 0xFF), ref);
        continue;
      }
      take(static_cast<uint32_t>(page), row, ref);
    }
  }
  mdb_free_tabledef(def);
  return {};
}

// The slot marked is the one in the table's own page, so for an overflow row the pointer is marked
// and the row on the other page stays as it is. A row already marked returns success before the
// count is touched, so deleting it twice lowers the count once.
std::string MdbFile::delete_row(const MdbTable& table, size_t index) {
  if (!m_impl->mdb) return "database not open";
  if (index >= table.refs.size()) return "no such row";
  const size_t page_size = m_impl->mdb->fmt->pg_size;
  const MdbRowRef ref = table.refs[index];
  std::fstream f(m_impl->path, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return "cannot open " + quoted(m_impl->path) + " for writing";
  auto read16 = [&](size_t at, uint16_t& v) {
    unsigned char b[2];
    f.seekg(static_cast<std::streamoff>(at));
    if (!f.read(reinterpret_cast<char*>(b), 2)) return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  };
  auto write_bytes = [&](size_t at, const unsigned char* b, size_t n) {
    f.seekp(static_cast<std::streamoff>(at));
    return static_cast<bool>(f.write(reinterpret_cast<const char*>(b), static_cast<std::streamsize>(n)));
  };
  // With 4096-byte pages and a row_count_offset of 12, row 3 of page 5 has its slot at 20480 + 12
  // + 2 + 6 = 20500.
  const size_t slot = ref.page * page_size + m_impl->mdb->fmt->row_count_offset + 2 + 2u * ref.row;
  uint16_t offset = 0;
  if (!read16(slot, offset)) return "cannot read the row's page in " + quoted(m_impl->path);
  if (offset & 0x8000) return {};
  offset |= 0x8000;
  const unsigned char b[2] = {static_cast<unsigned char>(offset & 0xFF), static_cast<unsigned char>(offset >> 8)};
  if (!write_bytes(slot, b, 2)) return "cannot write " + quoted(m_impl->path);
  // The table's row count.
  const size_t count_at = table.definition_page * page_size + m_impl->mdb->fmt->tab_num_rows_offset;
  unsigned char c[4];
  f.seekg(static_cast<std::streamoff>(count_at));
  if (f.read(reinterpret_cast<char*>(c), 4)) {
    uint32_t rows = get_u32(c);
    // A count already at 0 stays there instead of wrapping to 4294967295.
    if (rows > 0) --rows;
    const unsigned char w[4] = {static_cast<unsigned char>(rows), static_cast<unsigned char>(rows >> 8),
                                static_cast<unsigned char>(rows >> 16), static_cast<unsigned char>(rows >> 24)};
    write_bytes(count_at, w, 4);
  }
  f.flush();
  if (!f) return "cannot write " + quoted(m_impl->path);
  return {};
}

}  // namespace platform::office
