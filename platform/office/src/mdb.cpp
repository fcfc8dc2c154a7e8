/*
 * Lists and reads Access tables through libmdb and deletes rows by editing the file's bytes
 * directly. Opening and reading run through run_bounded: the work opens the database anew, writes
 * its findings as a flat answer, and this side decodes and checks that answer before use. MdbFile
 * therefore holds no library handle between calls, just the path, the table names and the page
 * layout learnt on opening. A table read gives each row's page and slot, which delete_row later
 * turns into a file offset.
 */
#include "platform/office/mdb.h"

#include <mdbtools.h>

#include "bounded.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace platform::office {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Put together byte by byte, so neither the host's byte order nor alignment matters: 0x01 0x80
// gives 0x8001.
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

// Reading through libmdb, done in the reader's child.
std::string open_here(const fs::path& file, MdbHandle*& handle) {
  // Stays null until everything has succeeded, so a caller that closes a non-null handle does not
  // close one already closed here.
  handle = nullptr;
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
  // Must be set before rows are read, as libmdb uses it when it turns dates into text; MdbTable
  // promises this form.
  mdb_set_date_fmt(mdb, "%m/%d/%Y");
  handle = mdb;
  return {};
}

// Holds a reference, not a copy, so it can be set up before the database is opened and still
// closes the handle set later, on every way out.
struct HandleCloser {
  MdbHandle*& mdb;
  ~HandleCloser() {
    if (mdb) mdb_close(mdb);
  }
};

std::vector<std::string> tables_here(MdbHandle* mdb) {
  std::vector<std::string> out;
  for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry)) out.emplace_back(entry->object_name);
  }
  return out;
}

std::string read_table_here(MdbHandle* mdb, const fs::path& path, const std::string& table, MdbTable& out) {
  std::string name;
  // An exact match wins over one that differs in case, whatever the order: with "ITEMS" and
  // "Items" in the file, asking for "Items" first picks "ITEMS" and then replaces it. Without an
  // exact match the first candidate stays.
  for (const std::string& t : tables_here(mdb))
    if (t == table || (name.empty() && iequal(t, table))) name = t;
  if (name.empty()) return "table \"" + table + "\" not found in " + quoted(path);
  MdbTableDef* def = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
  if (!def) return "cannot read table \"" + table + "\"";
  // The library hands back a table whose usage map it could not find; the
  // map is walked below.
  if (!def->usage_map || def->map_sz <= 0) {
    mdb_free_tabledef(def);
    return "the page map of table \"" + table + "\" is damaged";
  }
  if (!mdb_read_columns(def)) {
    mdb_free_tabledef(def);
    return "cannot read the columns of \"" + table + "\"";
  }
  // Serves twice: to tell this table's data pages from others below, and to find the row count in
  // delete_row.
  out.definition_page = static_cast<uint32_t>(def->entry->table_pg);
  const unsigned int ncols = def->num_cols;
  const size_t bind = mdb->bind_size;
  // libmdb keeps the addresses of these buffers and of `lens` once bound, so neither may be
  // resized while rows are being read.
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
  // Loads the page into the library's buffer and decodes one row from it. `ref` is the slot on the
  // table's own page even when the data lies elsewhere, because that slot is the one to mark on
  // deletion. A row that cannot be read is left out, from `rows` and `refs` alike.
  auto take = [&](uint32_t page, uint16_t row, MdbRowRef ref) {
    if (mdb_read_pg(mdb, page) != static_cast<ssize_t>(page_size)) return;
    // Cleared so that a column left unset by this row does not show the previous row's value.
    for (auto& v : values) v[0] = 0;
    std::fill(lens.begin(), lens.end(), 0);
    if (!mdb_read_row(def, row)) return;
    std::vector<std::string> r(ncols);
    // Lengths are held between 0 and the bound size, so a copy stays within its buffer.
    for (unsigned int c = 0; c < ncols; ++c)
      r[c].assign(values[c].data(), static_cast<size_t>(std::max(0, std::min<int>(lens[c], static_cast<int>(bind)))));
    out.rows.push_back(std::move(r));
    out.refs.push_back(ref);
  };
  std::vector<unsigned char> page_buf(page_size);
  for (gint32 page = mdb_map_find_next(mdb, def->usage_map, static_cast<unsigned>(def->map_sz), 0); page > 0;
       page = mdb_map_find_next(mdb, def->usage_map, static_cast<unsigned>(def->map_sz), static_cast<guint32>(page))) {
    if (mdb_read_pg(mdb, static_cast<unsigned long>(page)) != static_cast<ssize_t>(page_size)) break;
    // A copy is needed because take() reads pages into the same library buffer, which would
    // overwrite the slot table being walked.
    std::memcpy(page_buf.data(), mdb->pg_buf, page_size);
    // Goes by the page itself and not by the map alone: it must be a data page (type 1) whose
    // owner field names this table's definition page.
    if (page_buf[0] != 0x01 || get_u32(page_buf.data() + 4) != out.definition_page) continue;
    const size_t rco = mdb->fmt->row_count_offset;
    const uint16_t count = get_u16(page_buf.data() + rco);
    // Two-byte slots follow the two-byte count. With the count at 12, slot 3 lies at 12 + 2 + 6 =
    // 20. The second condition keeps a count that is too large from leading past the page.
    for (uint16_t row = 0; row < count && rco + 2u * row + 4 <= page_size; ++row) {
      const uint16_t offset = get_u16(page_buf.data() + rco + 2 + 2 * row);
      if (offset & 0x8000) continue;  // deleted
      const MdbRowRef ref{static_cast<uint32_t>(page), row};
      if (offset & 0x4000) {
        // An overflow pointer: the row itself stands on another page.
        const size_t at = offset & 0x1FFF;
        if (at + 4 > page_size) continue;
        // The pointer holds the page in its upper 24 bits and the row in the lowest 8: 0x00012305
        // is row 5 of page 0x123.
        const uint32_t ptr = get_u32(page_buf.data() + at);
        take(ptr >> 8, static_cast<uint16_t>(ptr & 0xFF), ref);
        continue;
      }
      take(static_cast<uint32_t>(page), row, ref);
    }
  }
  mdb_free_tabledef(def);
  return {};
}

std::string unreadable(const fs::path& file, const std::string& why) {
  return "database " + quoted(file) + " could not be read: " + why;
}

constexpr const char* kGarbled = "the reader's answer is garbled";

}  // namespace

// What the reader's child found on opening; the library's handle stays in
// the child.
struct MdbFile::Impl {
  bool open = false;
  fs::path path;
  std::vector<std::string> tables;
  // Kept from opening because delete_row works out file offsets without libmdb.
  uint64_t page_size = 0, row_count_offset = 0, table_rows_offset = 0;
};

MdbFile::MdbFile() : m_impl(std::make_unique<Impl>()) {}
MdbFile::~MdbFile() { close(); }

void MdbFile::close() { *m_impl = Impl{}; }

bool MdbFile::is_open() const { return m_impl->open; }

std::string MdbFile::open(const fs::path& file) {
  // Closing first means that a failed open leaves the object closed, not on the previous file.
  close();
  std::string answer;
  // What the work does to captured variables is lost when it runs in a child, so everything found
  // must go into the returned answer. The reading side below must take the fields in the same
  // order.
  std::string why = detail::run_bounded(
      [&] {
        detail::WireOut out;
        MdbHandle* mdb = nullptr;
        HandleCloser closer{mdb};
        const std::string err = open_here(file, mdb);
        out.text(err);
        if (!err.empty()) return out.take();
        out.number(mdb->fmt->pg_size);
        out.number(mdb->fmt->row_count_offset);
        out.number(mdb->fmt->tab_num_rows_offset);
        const std::vector<std::string> names = tables_here(mdb);
        out.number(names.size());
        for (const std::string& n : names) out.text(n);
        return out.take();
      },
      answer);
  if (!why.empty()) return unreadable(file, why);
  detail::WireIn in(answer);
  std::string err;
  if (!in.text(err)) return unreadable(file, kGarbled);
  if (!err.empty()) return err;
  // Filled aside and moved in at the end, so an answer that breaks off halfway leaves no half-open
  // state. The page size and both offsets are checked here because delete_row computes with them
  // unchecked.
  Impl impl;
  uint64_t count = 0;
  if (!in.number(impl.page_size) || !in.number(impl.row_count_offset) || !in.number(impl.table_rows_offset) ||
      !in.count(count, 8) || impl.page_size == 0 || impl.page_size > 65536 || impl.row_count_offset >= impl.page_size ||
      impl.table_rows_offset >= impl.page_size)
    return unreadable(file, kGarbled);
  for (uint64_t i = 0; i < count; ++i) {
    std::string n;
    if (!in.text(n)) return unreadable(file, kGarbled);
    impl.tables.push_back(std::move(n));
  }
  impl.open = true;
  impl.path = file;
  *m_impl = std::move(impl);
  return {};
}

std::vector<std::string> MdbFile::tables() const { return m_impl->open ? m_impl->tables : std::vector<std::string>{}; }

// Reads the file afresh on each call, so deletions made since opening are seen.
std::string MdbFile::read_table(const std::string& table, MdbTable& out) const {
  out = MdbTable{};
  if (!m_impl->open) return "database not open";
  const fs::path file = m_impl->path;
  std::string answer;
  std::string why = detail::run_bounded(
      [&] {
        detail::WireOut w;
        MdbHandle* mdb = nullptr;
        HandleCloser closer{mdb};
        MdbTable found;
        std::string err = open_here(file, mdb);
        if (err.empty()) err = read_table_here(mdb, file, table, found);
        // All fields are written even after an error, with zero counts, so the decoder needs no
        // separate path for failures.
        w.text(err);
        w.number(found.definition_page);
        w.number(found.columns.size());
        for (const std::string& c : found.columns) w.text(c);
        w.number(found.rows.size());
        for (size_t r = 0; r < found.rows.size(); ++r) {
          w.number(found.refs[r].page);
          w.number(found.refs[r].row);
          for (const std::string& v : found.rows[r]) w.text(v);
        }
        return w.take();
      },
      answer);
  if (!why.empty()) return unreadable(file, why);
  detail::WireIn in(answer);
  std::string err;
  uint64_t definition = 0, ncols = 0, nrows = 0;
  // Once `sound` turns false no further field is decoded, and the whole result is dropped below.
  // The counts are checked against a least size per item: with 3 columns a row needs 16 + 24 = 40
  // bytes.
  bool sound = in.text(err) && in.number(definition) && definition <= UINT32_MAX && in.count(ncols, 8);
  out.definition_page = static_cast<uint32_t>(definition);
  for (uint64_t c = 0; sound && c < ncols; ++c) sound = in.text(out.columns.emplace_back());
  // A row takes at least 16 bytes and 8 for each value.
  sound = sound && in.count(nrows, 16 + 8 * ncols);
  for (uint64_t r = 0; sound && r < nrows; ++r) {
    uint64_t page = 0, row = 0;
    sound = in.number(page) && page <= UINT32_MAX && in.number(row) && row <= UINT16_MAX;
    std::vector<std::string> values(static_cast<size_t>(ncols));
    for (std::string& v : values) sound = sound && in.text(v);
    out.rows.push_back(std::move(values));
    out.refs.push_back({static_cast<uint32_t>(page), static_cast<uint16_t>(row)});
  }
  if (!sound) {
    out = MdbTable{};
    return unreadable(file, kGarbled);
  }
  if (!err.empty()) out = MdbTable{};
  return err;
}

// Row references stay valid after other deletions, since a slot is marked and not removed; several
// rows from one read_table can be deleted in turn. `table` must come from the file now open and is
// not changed itself.
std::string MdbFile::delete_row(const MdbTable& table, size_t index) {
  if (!m_impl->open) return "database not open";
  if (index >= table.refs.size()) return "no such row";
  const size_t page_size = m_impl->page_size;
  const MdbRowRef ref = table.refs[index];
  // Opening for both reading and writing keeps the contents; for writing alone the file would be
  // emptied.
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
  // With 4096-byte pages and the count at 12, row 3 of page 5 has its slot at 20480 + 12 + 2 + 6 =
  // 20500.
  const size_t slot = ref.page * page_size + m_impl->row_count_offset + 2 + 2u * ref.row;
  uint16_t offset = 0;
  if (!read16(slot, offset)) return "cannot read the row's page in " + quoted(m_impl->path);
  // A row already marked counts as success, and leaving here keeps the table's row count from
  // being lowered twice.
  if (offset & 0x8000) return {};
  // Sets the mark and keeps the other bits, the row's offset and the overflow flag: 0x0F80 becomes
  // 0x8F80, stored as 0x80 0x8F.
  offset |= 0x8000;
  const unsigned char b[2] = {static_cast<unsigned char>(offset & 0xFF), static_cast<unsigned char>(offset >> 8)};
  if (!write_bytes(slot, b, 2)) return "cannot write " + quoted(m_impl->path);
  // The table's row count.
  const size_t count_at = table.definition_page * page_size + m_impl->table_rows_offset;
  unsigned char c[4];
  f.seekg(static_cast<std::streamoff>(count_at));
  // A failed read or write of the count leaves the stream in its failed state, which the check
  // after the flush reports. The error can thus come back with the row's mark already written.
  if (f.read(reinterpret_cast<char*>(c), 4)) {
    uint32_t rows = get_u32(c);
    // A count already at 0 stays there; lowering it would wrap round to 4294967295.
    if (rows > 0) --rows;
    const unsigned char w[4] = {static_cast<unsigned char>(rows), static_cast<unsigned char>(rows >> 8),
                                static_cast<unsigned char>(rows >> 16), static_cast<unsigned char>(rows >> 24)};
    write_bytes(count_at, w, 4);
  }
  // Writes may still sit in the stream's buffer; flushing here brings out a disk error while it
  // can still be returned.
  f.flush();
  if (!f) return "cannot write " + quoted(m_impl->path);
  return {};
}

}  // namespace platform::office
