#include "xbase/table.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "held_containers.h"
#include "os_file.h"
#include "table_locks.h"
#include "tail_records.h"
#include "xbase/codepage.h"
#include "xbase/database.h"
#include "xbase/memo_file.h"

namespace xbase {

namespace fs = std::filesystem;
using detail::get_u16le;
using detail::get_u32le;
using detail::OsFile;
using detail::put_u16le;
using detail::put_u32le;
using detail::FileLockGuard;
using detail::RecordLockGuard;

namespace {

// Room reserved after the descriptor terminator in the headers that vfp_version accepts. It counts
// towards the header length, so the first record lies behind it.
constexpr size_t kBacklinkSize = 263;
// Writers wait up to ten seconds for the index lock, whatever wait the table itself is set to.
constexpr std::chrono::milliseconds kIndexLockWait{10000};

// load_header asks this before it interprets the rest of the header, so a file of another kind is
// refused with a clear message instead of being read as nonsense lengths.
bool known_version(uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63:
    case 0x83: case 0x8B: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

// These versions differ in three ways here: descriptors carry flags and auto-increment data, a
// back-link may follow the descriptors, and record locks are placed by record number instead of by
// file offset.
bool vfp_version(uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// Expects a letter already in upper case; load_header folds it first. A zero byte is refused too,
// since the terminator is not part of the string_view.
bool known_type(char t) { return std::string_view("CNFIBYDTLMGVQW0").find(t) != std::string_view::npos; }

// Tells which fields hold bytes that must not pass through the code page. to_public, to_raw and
// fill_values all ask it, so reading and writing agree; converting in one direction only would
// damage the data.
bool binary_text(const Field& f) {
  return (f.flags & kFieldBinary) != 0 || f.type == FieldType::Varbinary || f.type == FieldType::General ||
         f.type == FieldType::Blob || f.type == FieldType::NullFlags;
}

// Takes eight digits, year-month-day with dashes, or month/day/year with slashes. Blank text, an
// unknown shape or a date that does not exist gives an empty Date, not an error, so callers cannot
// tell bad input from no input.
Date parse_date_text(std::string_view t) {
  auto num = [](std::string_view s, int& out) {
    if (s.empty()) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return {};
  int y = 0, m = 0, d = 0;
  // The first num call only proves that all eight characters are digits; its result is
  // overwritten. 20240307 then splits into 2024, 3 and 7.
  if (t.size() == 8 && num(t, y)) {
    num(t.substr(0, 4), y);
    num(t.substr(4, 2), m);
    num(t.substr(6, 2), d);
  } else if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
    // Text after the tenth character is ignored, so a date with a time still attached parses here.
    if (!num(t.substr(0, 4), y) || !num(t.substr(5, 2), m) || !num(t.substr(8, 2), d)) return {};
  } else {
    auto a = t.find('/');
    auto b = a == std::string_view::npos ? a : t.find('/', a + 1);
    if (b == std::string_view::npos) return {};
    auto rest = t.substr(b + 1);
    // A short date may arrive with its time attached, because parse_datetime_text looks for the
    // separator from position 8 on. For 3/7/24 1:05:09 PM the cut at the space leaves 24 as the
    // year.
    rest = rest.substr(0, rest.find(' '));
    if (!num(t.substr(0, a), m) || !num(t.substr(a + 1, b - a - 1), d) || !num(rest, y)) return {};
    // Years of one to three digits land in the 2000s by their last two digits: 24 becomes 2024 and
    // 99 becomes 2099.
    if (rest.size() < 4) y = 2000 + y % 100;
  }
  Date dt{y, m, d};
  // Goes to a day number and back to catch days the calendar lacks: 2023-02-30 does not come back
  // as itself, so it yields an empty date.
  if (Date::from_julian(dt.julian()) != dt) return {};
  return dt;
}

// Date and time are parsed apart, and a time that is missing or out of range leaves the date with
// its default time. 3/7/2024 1:05:09 PM gives hour 13, so millis is ((13 * 60 + 5) * 60 + 9) *
// 1000 = 47109000.
DateTime parse_datetime_text(std::string_view t) {
  DateTime dt;
  dt.date = parse_date_text(t.substr(0, t.find_first_of(" T", 8 <= t.size() ? 8 : 0)));
  auto sp = t.find_first_of(" T", 6);
  if (dt.date.empty() || sp == std::string_view::npos) return dt;
  int h = 0, mi = 0, s = 0;
  std::string rest(t.substr(sp + 1));
  char ampm[3] = {0, 0, 0};
  int n = std::sscanf(rest.c_str(), "%d:%d:%d %2s", &h, &mi, &s, ampm);
  if (n >= 2) {
    // Noon and midnight are the special cases: 12 PM stays 12, while 12 AM becomes 0.
    if ((ampm[0] == 'P' || ampm[0] == 'p') && h < 12) h += 12;
    if ((ampm[0] == 'A' || ampm[0] == 'a') && h == 12) h = 0;
    if (h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60) dt.millis = ((h * 60 + mi) * 60 + s) * 1000;
  }
  return dt;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

// ---------------------------------------------------------------- Record

Value Record::get(std::string_view field) const {
  int i = m_table->schema().index_of(field);
  if (i < 0) m_table->fail("no field named " + std::string(field));
  return get(size_t(i));
}

// Decodes from the bytes the record holds, but a memo's content is fetched from the memo file at
// each call. The record keeps a plain pointer to its table and so must not outlive it. An index
// out of range throws from at().
Value Record::get(size_t field_index) const {
  const Field& f = m_table->schema().fields.at(field_index);
  return m_table->to_public(f, decode(m_table->schema(), f, m_raw.data()));
}

std::string Record::text(std::string_view field) const {
  int i = m_table->schema().index_of(field);
  if (i < 0) m_table->fail("no field named " + std::string(field));
  return text(size_t(i));
}

std::string Record::text(size_t field_index) const {
  const Field& f = m_table->schema().fields.at(field_index);
  Value v = get(field_index);
  // The case numbers are the positions of the alternatives in the Value variant. If that order
  // changes, these cases must change with it, or std::get throws at run time.
  switch (v.index()) {
    case 0:
      return "";
    case 1:
      return f.is_memo() ? std::get<std::string>(v) : rtrim(std::get<std::string>(v));
    case 2: {
      // Numeric and Float fields show their stored digits instead of a reprinted double, so
      // trailing zeros survive: a field holding 12.50 with leading blanks gives 12.50.
      if (f.type == FieldType::Numeric || f.type == FieldType::Float) {
        std::string s(reinterpret_cast<const char*>(m_raw.data() + f.offset), f.length);
        s = rtrim(s);
        // For an all-blank field find_first_not_of returns npos; taking the smaller of that and
        // the size keeps substr from throwing and gives an empty string.
        return s.substr(std::min(s.find_first_not_of(' '), s.size()));
      }
      char b[64];
      std::snprintf(b, sizeof b, "%.15g", std::get<double>(v));
      return b;
    }
    case 3:
      return std::to_string(std::get<int64_t>(v));
    case 4:
      return std::get<bool>(v) ? "T" : "F";
    case 5: {
      auto d = std::get<Date>(v);
      if (d.empty()) return "";
      return two(d.month) + "/" + two(d.day) + "/" + std::to_string(d.year);
    }
    case 6: {
      auto t = std::get<DateTime>(v);
      if (t.empty()) return "";
      // Splits the milliseconds since midnight: 47109000 gives 47109 seconds, hence h 13, m 5, s
      // 9, shown as 01:05:09 PM. Hours 0 and 12 both print as 12.
      int secs = t.millis / 1000, h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
      int h12 = h % 12 == 0 ? 12 : h % 12;
      return two(t.date.month) + "/" + two(t.date.day) + "/" + std::to_string(t.date.year) + " " + two(h12) + ":" +
             two(m) + ":" + two(s) + (h < 12 ? " AM" : " PM");
    }
    case 7: {
      int64_t c = std::get<Currency>(v).scaled;
      char b[64];
      // The amount is held in ten-thousandths. The sign is printed separately because the whole
      // part alone can lose it: -5000 has whole part 0 and must read -0.5000.
      std::snprintf(b, sizeof b, "%s%lld.%04lld", c < 0 ? "-" : "", (long long)(c < 0 ? -(c / 10000) : c / 10000),
                    (long long)(c < 0 ? -(c % 10000) : c % 10000));
      return b;
    }
    default:
      return "";
  }
}

// ---------------------------------------------------------------- open / create

Table::~Table() {
  // An open batch is finished first, while its locks are still held, and then the remaining locks
  // go. Errors are swallowed in both steps because a destructor must not throw; code that needs to
  // know whether its rows arrived has to end the batch itself.
  end_bulk_quietly();
  try {
    unlock_all();
  } catch (...) {
  }
}

void Table::fail(const std::string& what) const { throw Error(m_path.string() + ": " + what); }

std::unique_ptr<Table> Table::open(const fs::path& path, OpenMode mode) {
  std::unique_ptr<Table> t(new Table);
  t->m_path = path;
  t->m_mode = mode;
  t->m_file = std::make_unique<OsFile>(OsFile::open(path, mode != OpenMode::ReadOnly));
  if (!t->m_file->lock(kOpenLock, 1, mode == OpenMode::Exclusive, std::chrono::milliseconds(0))) {
    if (mode == OpenMode::Exclusive)
      throw InUse(path.string() + ": cannot open for exclusive use: the table is open elsewhere");
    throw InUse(path.string() + ": the table is in exclusive use elsewhere");
  }
  t->own_view_changed();
  t->load_header();
  // Long names first: index keys of a container's tables use them.
  t->load_backlink_names();
  t->open_companions(mode != OpenMode::ReadOnly);
  if (mode != OpenMode::ReadOnly) {
    t->check_memo_file();
    t->repair_tail();
  }
  return t;
}

void Table::load_header() {
  uint8_t h[32];
  const uint64_t size = m_file->size();
  if (size < 32) fail("file is too short to be a table (" + std::to_string(size) + " bytes)");
  m_file->read_exact(0, h, 32, "table header");
  m_version = h[0];
  if (!known_version(m_version)) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", m_version);
    fail(std::string("not a table (unknown header version ") + b + ")");
  }
  uint32_t count = get_u32le(h + 4);
  m_header_length = get_u16le(h + 8);
  uint32_t reclen = get_u16le(h + 10);
  m_table_flags = h[28];
  m_schema = Schema{};
  m_codepage_mark = h[29];
  m_schema.codepage = codepage_from_mark(h[29]);
  if (m_header_length < 33 || reclen < 2) fail("damaged header (header length " + std::to_string(m_header_length) +
                                                ", record length " + std::to_string(reclen) + ")");
  if (m_header_length > size) fail("damaged header: header length runs past the end of the file");
  std::vector<uint8_t> hdr(m_header_length);
  m_file->read_exact(0, hdr.data(), hdr.size(), "field descriptors");
  size_t pos = 32;
  bool terminated = false;
  while (pos < hdr.size()) {
    if (hdr[pos] == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + 32 > hdr.size()) break;
    const uint8_t* d = hdr.data() + pos;
    Field f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name = detail::ascii_upper(rtrim(std::string(reinterpret_cast<const char*>(d), n)));
    char type = char(d[11]);
    if (type >= 'a' && type <= 'z') type = char(type - 32);
    if (!known_type(type)) fail("field " + f.name + " has an unknown type '" + std::string(1, type) + "'");
    f.type = FieldType(type);
    f.length = d[16];
    f.decimals = d[17];
    if (vfp_version(m_version)) {
      f.flags = d[18];
      f.autoinc_next = get_u32le(d + 19);
      f.autoinc_step = d[23];
    }
    if (f.length == 0) fail("field " + f.name + " has length 0");
    m_schema.fields.push_back(f);
    pos += 32;
  }
  if (!terminated) fail("damaged header: field descriptors are not terminated");
  if (m_schema.fields.empty()) fail("damaged header: no fields");
  lay_out(m_schema);
  if (m_schema.record_length > reclen)
    fail("damaged header: the fields need " + std::to_string(m_schema.record_length) +
         " bytes but the record length is " + std::to_string(reclen));
  m_schema.record_length = reclen;
  if (vfp_version(m_version) && pos + 1 + kBacklinkSize <= hdr.size()) {
    const char* b = reinterpret_cast<const char*>(hdr.data() + pos + 1);
    m_backlink.assign(b, strnlen(b, kBacklinkSize));
    m_backlink = rtrim(m_backlink);
  }
  // Another writer appends rows before it raises the count: the size taken
  // after the count was read always holds the rows that count names.
  const uint64_t room = (m_file->size() - m_header_length) / reclen;
  // More than that is damage: a writer of another engine that died between
  // raising the count and writing the row. A writable open mends it (see
  // repair_tail); reading past the end would only fail later.
  if (count > room && m_mode == OpenMode::ReadOnly)
    fail("header gives " + std::to_string(count) + " records but the file holds only " + std::to_string(room));
}

void Table::open_companions(bool writable) {
  bool has_memo = std::any_of(m_schema.fields.begin(), m_schema.fields.end(), [](const Field& f) { return f.is_memo(); });
  if (has_memo) {
    bool dbt = m_version == 0x83 || m_version == 0x8B || m_version == 0xCB;
    auto p = detail::find_companion(m_path, dbt ? ".dbt" : (m_table_flags & kTableIsDbc) ? ".dct" : ".fpt");
    if (!p && (m_table_flags & kTableIsDbc) == 0) p = detail::find_companion(m_path, ".dct");
    if (!p) fail("memo file is missing");
    // An exclusive handle mends even while it reads only (the index repair).
    if ((writable || m_mode == OpenMode::Exclusive) && !dbt) rebuild_zeroed_memo_header(*p);
    m_memo = MemoFile::open(*p, writable,
                            !dbt ? MemoFile::Format::Fpt
                                 : m_version == 0x83 ? MemoFile::Format::Dbase3 : MemoFile::Format::Dbase4);
  }
  auto cdx = detail::find_companion(m_path, (m_table_flags & kTableIsDbc) ? ".dcx" : ".cdx");
  if (!cdx && (m_table_flags & kTableHasCdx)) {
    // Rows written now would be missing from it once it is put back: the
    // caller is told (the check reports it; `xbase repair` builds it again).
    m_index_problem = detail::companion_path(m_path, (m_table_flags & kTableIsDbc) ? ".dcx" : ".cdx").string() +
                      ": the structural index is missing (the table's header says it has one)";
  }
  if (cdx) {
    try {
      m_index = CompoundIndex::open(*cdx, m_schema, writable);
      m_index->set_rows(this);
      m_index->set_sole_user(index_to_ourselves());
    } catch (const Error& e) {
      // Readers may go on without an index they cannot use (the check
      // reports it); writers must not, or the index would fall behind.
      if (writable) throw;
      m_index_problem = e.what();
    }
  }
}

// Follows the back-link to the container and copies the long field names from it. Path parts are
// matched without regard to case, since the link is stored in upper case while the folder may not
// be. If a part is not found, the table quietly keeps its short names and m_database stays empty.
void Table::load_backlink_names() {
  if (m_backlink.empty()) return;
  // Stored as a DOS-style path relative to the table's folder.
  std::string rel = m_backlink;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  fs::path dir = m_path.parent_path();
  fs::path cur = dir;
  bool found = true;
  fs::path relp(rel);
  for (auto it = relp.begin(); it != relp.end(); ++it) {
    std::string part = it->string();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A table opened by bare file name has an empty folder, so going up must start from a
      // literal "..".
      cur = cur.empty() ? fs::path("..") : cur / "..";
      continue;
    }
    std::error_code ec;
    fs::path base = cur.empty() ? fs::path(".") : cur;
    std::optional<fs::path> next;
    if (std::next(it) == relp.end()) {
      next = detail::find_in_dir(cur, part);
    } else {
      for (fs::directory_iterator di(base, ec), end; !ec && di != end; di.increment(ec))
        if (detail::iequals(di->path().filename().string(), part) && di->is_directory()) next = cur / di->path().filename();
    }
    if (!next) {
      found = false;
      break;
    }
    cur = *next;
  }
  if (!found) return;
  m_database = cur;
  std::vector<std::string> names;
  try {
    const std::string stem = m_path.stem().string();
    // A container already held by this process is asked first; otherwise it is opened read-only
    // just for this question.
    if (!detail::with_held_container(m_database, [&](Database& db) { names = db.field_names(stem); }))
      names = Database::open(m_database, OpenMode::ReadOnly)->field_names(stem);
  } catch (const Error& e) {
    // A container that cannot be read leaves the short names; the table
    // itself is still usable, but tags on long names are not (the refusal
    // to write says why).
    m_names_problem = e.what();
    return;
  }
  // Names are matched by position among the visible fields. Hidden columns are skipped without
  // advancing k, as counting them would shift every later name by one.
  size_t k = 0;
  for (auto& f : m_schema.fields) {
    if (f.type == FieldType::NullFlags || (f.flags & kFieldSystem)) continue;
    if (k < names.size()) f.long_name = names[k];
    ++k;
  }
}

uint32_t Table::read_header_count() const {
  if (m_known_count) return *m_known_count;
  uint8_t b[4];
  m_file->read_exact(4, b, 4, "record count");
  const uint32_t count = get_u32le(b);
  if (sole_appender()) m_known_count = count;
  return count;
}

void Table::own_view_changed() {
  m_known_count.reset();
  if (m_file) m_file->keep_size(sole_appender());
}

// Reads the header anew on each call, so rows that other processes have committed show up. Rows
// still waiting in this handle's batch are not included.
uint32_t Table::record_count() { return read_header_count(); }

namespace {
// Today's date as the header holds it (years since 1900, as FoxPro writes
// it, month, day): the local time is worked out once a second.
void header_date(uint8_t* out) {
  thread_local std::time_t at = -1;
  thread_local uint8_t ymd[3];
  const std::time_t now = std::time(nullptr);
  if (now != at) {
    std::tm tm{};
    localtime_r(&now, &tm);
    ymd[0] = uint8_t(tm.tm_year);
    ymd[1] = uint8_t(tm.tm_mon + 1);
    ymd[2] = uint8_t(tm.tm_mday);
    at = now;
  }
  std::memcpy(out, ymd, 3);
}
}  // namespace

void Table::write_header_count(uint32_t count) {
  uint8_t b[7];
  header_date(b);
  put_u32le(b + 3, count);
  m_known_count.reset();
  m_file->write_exact(1, b, 7);
  if (sole_appender()) m_known_count = count;
}

// A writer that died between writing a row and counting it in the header
// leaves whole rows past the count, or part of one. FoxPro counts rows by
// the file's length; so do we: every whole record up to the last that can
// be a row is adopted, whatever its deletion flag holds (an odd flag is
// reported and the row reads as present: a real row is never lost). Records
// after it that are plainly no rows (all zero bytes, or an end-of-file mark
// followed only by zeros or more marks, as a crash or another writer's
// preallocation leaves them) are cut off with a partial last row. Only under
// the append lock, so that a live writer's row in flight is never touched.
// The count is raised only once the index holds the adopted rows: an open
// that fails (memo pointers past the memo file's end, a candidate key
// repeated) leaves the files as they were.
void Table::repair_tail() {
  bool took = false;
  if (m_mode == OpenMode::Shared) {
    if (!m_file->lock(kLockBase, 1, true, std::chrono::milliseconds(0))) {
      // Another writer appends: its rows are its own to count, but a count
      // past the end is not something it is in the middle of.
      const uint32_t count = read_header_count();
      const uint64_t whole = (m_file->size() - m_header_length) / m_schema.record_length;
      if (count > whole)
        fail("header gives " + std::to_string(count) + " records but the file holds only " + std::to_string(whole));
      return;
    }
    took = true;
  }
  struct Guard {
    Table* t;
    bool took;
    ~Guard() {
      if (took) t->m_file->unlock(kLockBase, 1);
    }
  } guard{this, took};
  const uint32_t reclen = m_schema.record_length;
  uint32_t count = read_header_count();
  const uint64_t size = m_file->size();
  const uint64_t whole = (size - m_header_length) / reclen;
  if (whole > 0xFFFFFFFEu) fail("the file holds more rows than a table can count");
  if (count > whole) {
    count_whole_rows();
    count = uint32_t(whole);
    // The index may name rows that never came.
    if (m_index) {
      try {
        index_locked([&] { m_index->reindex(*this); });
        m_repairs.push_back("the index was rebuilt for the rows the file holds");
      } catch (const Error&) {
        // The check reports an index we cannot build; the rows are sound.
      }
    }
  }
  uint32_t adopted = count;
  std::vector<std::pair<uint32_t, uint8_t>> odd_flags;  // record, flag byte
  if (whole > count) {
    const uint32_t per_chunk = std::max<uint32_t>(1, (1u << 20) / reclen);
    std::vector<uint8_t> buf(size_t(per_chunk) * reclen);
    for (uint64_t r = uint64_t(count) + 1; r <= whole; r += per_chunk) {
      const uint32_t n = uint32_t(std::min<uint64_t>(per_chunk, whole - r + 1));
      m_file->read_exact(record_offset(uint32_t(r)), buf.data(), size_t(n) * reclen, "records");
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* rec = buf.data() + size_t(i) * reclen;
        if (!detail::plainly_no_row(rec, reclen)) adopted = uint32_t(r + i);
        if (rec[0] != ' ' && rec[0] != '*') odd_flags.emplace_back(uint32_t(r + i), rec[0]);
      }
    }
  }
  std::vector<uint8_t> rec(reclen);
  if (adopted > count) {
    // The rows' memos must be there before the rows are counted.
    check_memo_reach(count + 1, adopted);
    // A power cut after the index was written but before the count leaves
    // the tags holding these rows already: add only what they lack, all or
    // nothing.
    if (m_index) {
      index_locked([&] {
        m_index->begin_batch();
        try {
          for (uint32_t r = count + 1; r <= adopted; ++r) {
            m_file->read_exact(record_offset(r), rec.data(), reclen);
            m_index->insert_missing(r, rec.data());
          }
        } catch (...) {
          m_index->discard_batch();
          throw;
        }
        m_index->end_batch();
      });
    }
    write_header_count(adopted);
    for (const auto& [r, flag] : odd_flags) {
      if (r > adopted) break;
      char b[8];
      std::snprintf(b, sizeof b, "0x%02X", flag);
      m_repairs.push_back("record " + std::to_string(r) + " has an odd deletion flag (" + b +
                          "); it is kept and reads as present");
    }
    m_repairs.push_back("the header counted " + std::to_string(count) + " records; the " +
                        std::to_string(adopted - count) + " whole rows after them were adopted");
  }
  // A writer that died between counting a row and indexing it leaves the
  // index short of its last rows: rebuild it before anyone trusts it.
  if (m_index && adopted > 0) {
    m_file->read_exact(record_offset(adopted), rec.data(), reclen);
    try {
      bool held = false;
      index_read([&] { held = m_index->holds(adopted, rec.data()); });
      if (!held) {
        index_locked([&] { m_index->reindex(*this); });
        m_repairs.push_back("the index lacked the last rows; it was rebuilt");
      }
    } catch (const Error&) {
      // A damaged index or a tag we cannot evaluate: the check reports it
      // and writes refuse it; the rows themselves are sound.
    }
  }
  // Less than one row past the last whole one: a row cut short.
  const uint64_t end = uint64_t(m_header_length) + uint64_t(adopted) * reclen;
  if (size > end + 1 || (size == end + 1 && [&] {
        uint8_t last = 0;
        m_file->read_exact(end, &last, 1);
        return last != 0x1A;
      }())) {
    m_file->truncate(end);
    uint8_t eof = 0x1A;
    m_file->write_exact(end, &eof, 1);
    const uint64_t cut_records = whole - adopted;
    if (cut_records > 0)
      m_repairs.push_back(std::to_string(cut_records) + " records after record " + std::to_string(adopted) +
                          " held no row (zero bytes or end-of-file marks) and were cut off");
    if (size > end + cut_records * reclen + 1 ||
        (cut_records == 0 && size == end + 1))
      m_repairs.push_back("a partial row of " + std::to_string(size - end - cut_records * reclen) +
                          " bytes after record " + std::to_string(whole) + " was cut off");
  }
}

// A memo header of zero bytes (no next free block, no block size) is made
// again from the file's size, with the block size the rows' memo pointers
// show: the one (FoxPro's 64 first) at which every pointer meets a sound
// block header and no two blocks overlap. Refused, naming the cause, when
// none fits.
void Table::rebuild_zeroed_memo_header(const fs::path& memo) {
  OsFile f = OsFile::open(memo, true);
  uint8_t head[8];
  if (f.read_some(0, head, 8) != 8) return;  // too short: MemoFile::open says so
  if (std::any_of(head, head + 8, [](uint8_t b) { return b != 0; })) return;
  const uint64_t size = f.size();
  const uint32_t reclen = m_schema.record_length;
  const uint64_t whole = (m_file->size() - m_header_length) / reclen;
  const uint32_t rows = uint32_t(std::min<uint64_t>(read_header_count(), whole));
  std::vector<uint32_t> pointers;
  std::vector<uint8_t> rec(reclen);
  for (uint32_t r = 1; r <= rows; ++r) {
    m_file->read_exact(record_offset(r), rec.data(), reclen, "records");
    for (const auto& fld : m_schema.fields) {
      if (!fld.is_memo()) continue;
      Value v = decode(m_schema, fld, rec.data());
      if (auto ref = std::get_if<MemoRef>(&v); ref && ref->block != 0) pointers.push_back(ref->block);
    }
  }
  std::sort(pointers.begin(), pointers.end());
  pointers.erase(std::unique(pointers.begin(), pointers.end()), pointers.end());
  auto fits = [&](uint32_t bs) {
    uint64_t end_of_last = 512;
    for (uint32_t block : pointers) {
      const uint64_t at = uint64_t(block) * bs;
      if (at < end_of_last || at + 8 > size) return false;
      uint8_t b[8];
      f.read_exact(at, b, 8, "memo block");
      const uint32_t type = detail::get_u32be(b), length = detail::get_u32be(b + 4);
      if (type > 2 || at + 8 + length > size) return false;
      end_of_last = at + 8 + length;
    }
    return true;
  };
  for (uint32_t bs : {64u, 32u, 512u, 16u, 128u, 256u, 1024u, 2048u, 4096u}) {
    if (!fits(bs)) continue;
    const uint32_t next = uint32_t(std::max<uint64_t>((size + bs - 1) / bs, (512 + bs - 1) / bs));
    uint8_t h[8] = {};
    detail::put_u32be(h, next);
    detail::put_u16be(h + 6, uint16_t(bs));
    f.write_exact(0, h, 8);
    m_repairs.push_back("the memo file " + memo.string() + " had a zeroed header; it was rebuilt from the file's size (" +
                        std::to_string(bs) + "-byte blocks, next free block " + std::to_string(next) + ")");
    return;
  }
  throw Error(memo.string() + ": the memo file's header is zeroed and cannot be rebuilt: no block size fits the " +
              std::to_string(pointers.size()) + " memo pointers of the rows (their blocks are damaged)");
}

// The header counts more rows than the file holds (a writer that raised the
// count and died before its row was out): the whole rows on disk are the
// table, a partial last one is cut off. Under the append lock or exclusive.
void Table::count_whole_rows() {
  const uint32_t reclen = m_schema.record_length;
  const uint32_t count = read_header_count();
  const uint64_t size = m_file->size();
  const uint64_t whole = (size - m_header_length) / reclen;
  if (count <= whole) return;
  const uint64_t end = uint64_t(m_header_length) + whole * reclen;
  write_header_count(uint32_t(whole));
  std::string cut;
  if (size > end) {
    uint8_t last = 0;
    m_file->read_exact(end, &last, 1);
    if (size > end + 1 || last != 0x1A) {
      m_file->truncate(end);
      const uint8_t eof = 0x1A;
      m_file->write_exact(end, &eof, 1);
      cut = "; a partial row of " + std::to_string(size - end) + " bytes after them was cut off";
    }
  }
  m_repairs.push_back("the header counted " + std::to_string(count) + " records but the file holds " +
                      std::to_string(whole) + " whole rows; the count was set to " + std::to_string(whole) + cut);
}

// A writable open refuses memo damage that new writes would bury: a memo
// file shorter than its own next free block (cut short), and rows whose
// memo pointers reach past its end.
void Table::check_memo_file() {
  if (!m_memo || m_memo->block_size() == 512) return;  // dBASE III memos keep no such header
  const uint64_t size = m_memo->file_size();
  const uint64_t next = uint64_t(m_memo->next_free()) * m_memo->block_size();
  // Other writers leave the last memo's block unpadded: only a whole block
  // or more missing is a cut.
  if (next >= size + m_memo->block_size())
    fail("the memo file " + m_memo->path().string() + " is cut short: it holds " + std::to_string(size) +
         " bytes but its header gives the next free block at byte " + std::to_string(next));
  // Rows past the end (a count the open mends next) are not there to check.
  const uint64_t whole = (m_file->size() - m_header_length) / m_schema.record_length;
  check_memo_reach(1, uint32_t(std::min<uint64_t>(read_header_count(), whole)));
}

// Checks rows first to last, both included and numbered from 1, and throws at the first bad
// pointer. Block 0 means an empty memo and is passed over. Rows are read about 1 MiB at a time to
// avoid one read per row.
void Table::check_memo_reach(uint32_t first, uint32_t last) {
  if (!m_memo || first > last) return;
  std::vector<const Field*> memos;
  for (const auto& f : m_schema.fields)
    if (f.is_memo()) memos.push_back(&f);
  if (memos.empty()) return;
  const uint64_t size = m_memo->file_size();
  const uint32_t reclen = m_schema.record_length;
  const uint32_t per_chunk = std::max<uint32_t>(1, (1u << 20) / reclen);
  std::vector<uint8_t> buf(size_t(per_chunk) * reclen);
  // The counter is 64 bits wide so that stepping by a whole chunk past a last row near the 32-bit
  // limit cannot wrap round and loop forever.
  for (uint64_t r = first; r <= last; r += per_chunk) {
    const uint32_t n = uint32_t(std::min<uint64_t>(per_chunk, last - r + 1));
    m_file->read_exact(record_offset(uint32_t(r)), buf.data(), size_t(n) * reclen, "records");
    for (uint32_t i = 0; i < n; ++i)
      for (const Field* f : memos) {
        Value v = decode(m_schema, *f, buf.data() + size_t(i) * reclen);
        auto ref = std::get_if<MemoRef>(&v);
        if (ref && ref->block != 0 && uint64_t(ref->block) * m_memo->block_size() + 8 > size)
          fail("record " + std::to_string(r + i) + " (field " + f->name + ") points to memo block " +
               std::to_string(ref->block) + " past the end of the memo file " + m_memo->path().string() +
               " (" + std::to_string(size) + " bytes)");
      }
  }
}

std::unique_ptr<Table> Table::create(const fs::path& path, const std::vector<FieldSpec>& specs,
                                     const CreateOptions& options) {
  std::error_code ec;
  if (fs::exists(path, ec)) throw Error(path.string() + ": cannot create: the file exists");
  if (specs.empty()) throw Error(path.string() + ": cannot create a table without fields");
  const bool in_db = !options.database.empty() || options.container_handle;
  Schema schema;
  schema.codepage = options.codepage;
  bool any_memo = false, any_autoinc = false, any_var = false, any_null = false;
  std::vector<std::string> long_names;
  for (const auto& s : specs) {
    Field f;
    std::string up = detail::ascii_upper(s.name);
    if (up.empty()) throw Error(path.string() + ": a field without a name");
    f.name = up.substr(0, 10);
    // Unique short names: a long name cut to ten characters may collide.
    for (int n = 1; std::any_of(schema.fields.begin(), schema.fields.end(),
                                [&](const Field& o) { return o.name == f.name; });
         ++n) {
      std::string suffix = std::to_string(n);
      f.name = up.substr(0, 10 - suffix.size()) + suffix;
    }
    if (in_db && s.name.size() > 10) f.long_name = s.name;
    long_names.push_back(s.name);
    f.type = s.type;
    int len = s.length;
    switch (s.type) {
      case FieldType::Integer: len = 4; break;
      case FieldType::Double: case FieldType::Currency: case FieldType::Date: case FieldType::DateTime: len = 8; break;
      case FieldType::Logical: len = 1; break;
      case FieldType::Memo: case FieldType::General: case FieldType::Blob: len = 4; break;
      default: break;
    }
    if (len < 1 || len > 254) throw Error(path.string() + ": field " + f.name + " has a bad length");
    f.length = uint8_t(len);
    f.decimals = uint8_t(s.decimals);
    if (s.nullable) f.flags |= kFieldNullable;
    if (s.binary || s.type == FieldType::Varbinary || s.type == FieldType::Blob) f.flags |= kFieldBinary;
    if (s.autoinc) {
      if (s.type != FieldType::Integer) throw Error(path.string() + ": only integer fields auto-increment");
      f.flags |= kFieldAutoInc;
      f.autoinc_next = s.autoinc_next;
      f.autoinc_step = s.autoinc_step ? s.autoinc_step : 1;
      any_autoinc = true;
    }
    any_memo |= f.is_memo();
    any_var |= s.type == FieldType::Varchar || s.type == FieldType::Varbinary || s.type == FieldType::Blob;
    any_null |= s.nullable;
    schema.fields.push_back(f);
  }
  if (any_null || any_var) append_null_flags(schema);
  lay_out(schema);
  uint8_t version = options.version;
  if (!version) version = any_var ? kVersionVfpVarchar : any_autoinc ? kVersionVfpAutoinc : kVersionVfp;

  const uint32_t nfields = uint32_t(schema.fields.size());
  const uint32_t header_len = 32 + 32 * nfields + 1 + (vfp_version(version) ? kBacklinkSize : 0);
  std::vector<uint8_t> h(header_len, 0);
  h[0] = version;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[1] = uint8_t(tm.tm_year);
  h[2] = uint8_t(tm.tm_mon + 1);
  h[3] = uint8_t(tm.tm_mday);
  put_u16le(h.data() + 8, uint16_t(header_len));
  if (schema.record_length > 65535) throw Error(path.string() + ": record too long");
  put_u16le(h.data() + 10, uint16_t(schema.record_length));
  h[28] = uint8_t((any_memo ? kTableHasMemo : 0) | (options.container ? kTableIsDbc : 0));
  h[29] = mark_from_codepage(options.codepage);
  for (uint32_t i = 0; i < nfields; ++i) {
    const Field& f = schema.fields[i];
    uint8_t* d = h.data() + 32 + 32 * i;
    std::string nm = f.type == FieldType::NullFlags ? "_NullFlags" : f.name;
    std::memcpy(d, nm.data(), std::min<size_t>(nm.size(), 10));
    d[11] = uint8_t(f.type);
    put_u32le(d + 12, f.offset);
    d[16] = f.length;
    d[17] = f.decimals;
    d[18] = f.flags;
    if (f.autoinc()) {
      put_u32le(d + 19, f.autoinc_next);
      d[23] = f.autoinc_step;
    }
  }
  h[32 + 32 * nfields] = 0x0D;
  fs::path db_path;
  if (in_db) {
    db_path = options.container_handle ? options.container_handle->path() : options.database;
    std::string link = fs::relative(fs::absolute(db_path).lexically_normal(),
                                    fs::absolute(path).parent_path().lexically_normal(), ec).string();
    if (link.empty() || ec) link = db_path.filename().string();
    std::replace(link.begin(), link.end(), '/', '\\');
    link = detail::ascii_upper(link);
    if (link.size() >= kBacklinkSize) throw Error(path.string() + ": container path too long for the back-link");
    std::memcpy(h.data() + 32 + 32 * nfields + 1, link.data(), link.size());
  }
  {
    // The memo first, then the table whole under its name: a power cut
    // never leaves a table without its header or its memo file (a memo
    // left alone is made afresh next time).
    if (any_memo)
      MemoFile::create(detail::companion_path(path, options.container ? ".dct" : ".fpt"), options.memo_block_size)
          ->sync();
    OsFile f = OsFile::create_unpublished(path);
    f.write_exact(0, h.data(), h.size());
    uint8_t eof = 0x1A;
    f.write_exact(h.size(), &eof, 1);
    f.publish();
  }
  if (in_db) {
    // A table the container does not list would lose its long names on the
    // next open: a failure to join is the caller's error, and the files
    // just written go again.
    try {
      if (options.container_handle) {
        options.container_handle->add_table(path, long_names);
      } else if (!detail::with_held_container(
                     db_path, [&](Database& db) { db.add_table(path, long_names); }, true)) {
        Database::open(db_path, OpenMode::Shared)->add_table(path, long_names);
      }
    } catch (const Error& e) {
      std::error_code rm;
      fs::remove(path, rm);
      if (any_memo) fs::remove(detail::companion_path(path, options.container ? ".dct" : ".fpt"), rm);
      throw Error(path.string() + ": cannot join the container " + db_path.string() + ": " + e.what());
    }
  }
  auto t = open(path, OpenMode::Exclusive);
  // Should the back-link not lead to the container (a path the folder
  // lookup does not find), we know the long names anyway.
  for (auto& f : t->m_schema.fields)
    for (const auto& mine : schema.fields)
      if (f.name == mine.name && f.long_name.empty()) f.long_name = mine.long_name;
  if (in_db && t->m_database.empty()) t->m_database = db_path;
  if (in_db) t->m_names_problem.clear();
  return t;
}

// ---------------------------------------------------------------- reading

std::vector<const Field*> Table::user_fields() const {
  std::vector<const Field*> out;
  for (const auto& f : m_schema.fields)
    if (f.type != FieldType::NullFlags && !(f.flags & kFieldSystem)) out.push_back(&f);
  return out;
}

const Field& Table::field(std::string_view name) const {
  int i = m_schema.index_of(name);
  if (i < 0) fail("no field named " + std::string(name));
  return m_schema.fields[size_t(i)];
}

// Record numbers start at 1: with a 392-byte header and 20-byte records, record 3 begins at 392 +
// 2 * 20 = 432. Zero would wrap in the subtraction, so callers check the number or count from 1
// themselves.
uint64_t Table::record_offset(uint32_t recno) const {
  return uint64_t(m_header_length) + uint64_t(recno - 1) * m_schema.record_length;
}

// The limit is the count on disk at this moment. A row accepted into an open batch is therefore
// out of range until the batch has been committed.
void Table::check_recno(uint32_t recno) const {
  if (recno == 0 || recno > read_header_count())
    fail("record " + std::to_string(recno) + " is out of range (the table has " +
         std::to_string(read_header_count()) + " records)");
}

// The result is a copy of the row's bytes; later changes to the row do not show in it.
Record Table::read(uint32_t recno) const {
  check_recno(recno);
  Record r;
  r.m_table = this;
  r.m_recno = recno;
  r.m_raw.resize(m_schema.record_length);
  m_file->read_exact(record_offset(recno), r.m_raw.data(), r.m_raw.size(), "record " + std::to_string(recno));
  return r;
}

bool Table::deleted(uint32_t recno) const {
  check_recno(recno);
  uint8_t b;
  m_file->read_exact(record_offset(recno), &b, 1);
  return b == '*';
}

void Table::read_record(uint32_t recno, uint8_t* buf) {
  check_recno(recno);
  m_file->read_exact(record_offset(recno), buf, m_schema.record_length, "record " + std::to_string(recno));
}

void Table::read_records(uint32_t first, uint32_t n, size_t record_length, uint8_t* buf) {
  if (n == 0) return;
  if (record_length != m_schema.record_length)
    fail("rows of " + std::to_string(record_length) + " bytes asked for, the table's are " +
         std::to_string(m_schema.record_length));
  const uint32_t count = read_header_count();
  if (first == 0 || uint64_t(first) + n - 1 > count)
    fail("records " + std::to_string(first) + " to " + std::to_string(uint64_t(first) + n - 1) +
         " are out of range (the table has " + std::to_string(count) + " records)");
  m_file->read_exact(record_offset(first), buf, size_t(n) * record_length, "records");
}

// Returns the memo's bytes as stored, without the code page conversion that to_public applies.
std::string Table::read_memo(const Field& f, MemoRef ref) {
  (void)f;
  if (ref.block == 0) return {};
  if (!m_memo) fail("memo file is missing");
  return m_memo->read(ref.block).data;
}

// Walks the rows in file order until the callback returns false. The count is taken once, so rows
// appended meanwhile are not visited. One Record object is reused for all rows, so a callback that
// wants to keep a row must copy it, not hold the reference.
void Table::scan(const std::function<bool(const Record&)>& fn, bool include_deleted) {
  const uint32_t count = read_header_count();
  const uint32_t reclen = m_schema.record_length;
  // Rows are read in chunks of about 1 MiB: for 100-byte records that is 10485 rows per read.
  const uint32_t per_chunk = std::max<uint32_t>(1, (1u << 20) / reclen);
  std::vector<uint8_t> buf(size_t(per_chunk) * reclen);
  Record r;
  r.m_table = this;
  r.m_raw.resize(reclen);
  for (uint32_t first = 1; first <= count; first += per_chunk) {
    uint32_t n = std::min(per_chunk, count - first + 1);
    m_file->read_exact(record_offset(first), buf.data(), size_t(n) * reclen, "records");
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = buf.data() + size_t(i) * reclen;
      if (!include_deleted && p[0] == '*') continue;
      r.m_recno = first + i;
      std::memcpy(r.m_raw.data(), p, reclen);
      if (!fn(r)) return;
    }
  }
}

std::vector<uint32_t> Table::record_numbers(bool include_deleted) {
  std::vector<uint32_t> out;
  scan([&](const Record& r) {
    out.push_back(r.recno());
    return true;
  }, include_deleted);
  return out;
}

// Turns a decoded value into what callers see: memo references become their content, and text
// becomes UTF-8 unless the field is binary. Null passes through, and an empty memo reference gives
// an empty string.
Value Table::to_public(const Field& f, const Value& raw) const {
  if (std::holds_alternative<Null>(raw)) return raw;
  if (f.is_memo()) {
    auto ref = std::get_if<MemoRef>(&raw);
    if (!ref || ref->block == 0) return std::string();
    if (!m_memo) fail("memo file is missing");
    std::string data = m_memo->read(ref->block).data;
    if (binary_text(f)) return data;
    return to_utf8(data, m_schema.codepage);
  }
  if (auto s = std::get_if<std::string>(&raw)) {
    if (binary_text(f)) return raw;
    return to_utf8(*s, m_schema.codepage);
  }
  return raw;
}

// The counterpart of to_public for non-memo values on their way to encode. Only strings are
// changed: text goes to the table's code page, and date fields accept text. Text that is no date
// is stored as an empty date without an error.
Value Table::to_raw(const Field& f, const Value& v) const {
  auto s = std::get_if<std::string>(&v);
  if (!s) return v;
  switch (f.type) {
    case FieldType::Char:
    case FieldType::Varchar:
    case FieldType::Memo:
      return binary_text(f) ? v : Value(from_utf8(*s, m_schema.codepage));
    case FieldType::Date:
      return parse_date_text(*s);
    case FieldType::DateTime:
      return parse_datetime_text(*s);
    default:
      return v;
  }
}

// ---------------------------------------------------------------- writing

void Table::require_writable() const {
  if (m_mode == OpenMode::ReadOnly) fail("the table is open read-only");
  // Refuse before the row changes, not after: a row the index cannot
  // follow would leave the two disagreeing.
  if (!m_index) return;
  try {
    m_index->check_maintainable();
  } catch (const Error& e) {
    // When the container's names could not be read, a tag on a long name fails for that reason, so
    // the cause is added to the message.
    if (m_names_problem.empty()) throw;
    fail(std::string(e.what()) + " (the long field names could not be read: " + m_names_problem + ")");
  }
}

void Table::require_exclusive(const char* what) const {
  if (m_mode != OpenMode::Exclusive) fail(std::string(what) + " needs the table open for exclusive use");
}

namespace {
bool is_ascii_text(const Value& v) {
  auto s = std::get_if<std::string>(&v);
  return s && std::all_of(s->begin(), s->end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}
}  // namespace

void Table::fill_values(uint8_t* rec, const uint8_t* old, const FieldValues& values) {
  (void)old;
  for (const auto& [name, value] : values) {
    int i = m_schema.index_of(name);
    if (i < 0) fail("no field named " + name);
    const Field& f = m_schema.fields[size_t(i)];
    try {
      if (f.is_memo()) {
        Value stored = value;
        if (auto s = std::get_if<std::string>(&value)) {
          if (s->empty()) {
            stored = MemoRef{0};
          } else {
            if (!m_memo) fail("memo file is missing");
            std::string raw = binary_text(f) ? *s : from_utf8(*s, m_schema.codepage);
            stored = MemoRef{m_memo->append(f.type == FieldType::Memo ? MemoFile::kText : MemoFile::kPicture, raw)};
          }
        }
        encode(m_schema, f, rec, stored);
      } else if (f.type == FieldType::Char && is_ascii_text(value)) {
        encode(m_schema, f, rec, value);  // plain ASCII is stored as it is given, in every code page
      } else {
        encode(m_schema, f, rec, to_raw(f, value));
      }
    } catch (const Error& e) {
      std::string msg = e.what();
      if (msg.rfind(m_path.string(), 0) == 0) throw;
      fail(msg);
    }
  }
}

namespace {
// A lock byte of the index file held for one call, counted as the handle's
// own while it lasts.
struct HeldIndexByte {
  // To be created after the lock has been gained, since the destructor releases it
  // unconditionally. depth refers to m_index_held, by which index_read knows that this handle
  // already has a hold on the file.
  int fd;
  uint64_t at;
  int& depth;
  HeldIndexByte(int f, uint64_t a, int& d) : fd(f), at(a), depth(d) { ++depth; }
  ~HeldIndexByte() {
    --depth;
    detail::ofd_unlock(fd, at, 1);
  }
};
}  // namespace

void Table::index_locked(const std::function<void()>& fn) {
  if (!m_index) return;
  if (m_bulk) {  // the batch holds the index lock already
    fn();
    return;
  }
  if (index_to_ourselves()) {
    fn();
    return;
  }
  const int fd = m_index->native_handle();
  if (!detail::ofd_lock(fd, kLockBase, 1, true, kIndexLockWait)) fail("index is locked by another user");
  HeldIndexByte held(fd, kLockBase, m_index_held);
  fn();
}

void Table::index_read(const std::function<void()>& fn) const {
  // Under our own writer's lock nobody else writes pages.
  if (m_bulk || m_index_held || index_to_ourselves()) {
    fn();
    return;
  }
  const int fd = m_index->native_handle();
  if (!detail::ofd_lock(fd, detail::kIndexPagesLock, 1, false, detail::kIndexPagesWait))
    fail("index is being written by another user");
  HeldIndexByte held(fd, detail::kIndexPagesLock, m_index_held);
  fn();
}

void Table::refuse_in_batch(const char* what) const {
  if (m_bulk) fail(std::string(what) + " is not possible while a batch of appends is open");
}

namespace {
constexpr size_t kBulkChunk = 1u << 20;  // rows written per chunk, in bytes
}

void Table::begin_bulk(bool one_row) {
  if (m_bulk) fail("a batch of appends is open already");
  auto b = std::make_unique<Bulk>();
  if (m_mode == OpenMode::Shared && !m_file_locked && !m_append_locked) {
    if (!m_file->lock(kLockBase, 1, true, m_lock_wait)) fail("cannot append: the table is locked by another user");
    b->took_append = true;
  }
  auto unlock_index = [&] {
    if (b->index_lock_length) detail::ofd_unlock(m_index->native_handle(), b->index_lock_start, b->index_lock_length);
    b->index_lock_length = 0;
    m_index->set_pages_lock_held(false);
  };
  try {
    if (m_index) {
      if (!index_to_ourselves()) {
        // A single row holds the pages lock (the byte below the index lock)
        // from the start, taken with the index lock in one call; a batch
        // takes it only while its pages are written.
        b->index_lock_start = one_row ? detail::kIndexPagesLock : kLockBase;
        b->index_lock_length = kLockBase + 1 - b->index_lock_start;
        if (!detail::ofd_lock(m_index->native_handle(), b->index_lock_start, b->index_lock_length, true,
                              kIndexLockWait)) {
          b->index_lock_length = 0;
          fail("index is locked by another user");
        }
        m_index->set_pages_lock_held(one_row);
      }
      try {
        m_index->begin_batch();
      } catch (...) {
        unlock_index();
        throw;
      }
    }
    // Under the append lock nobody else appends: the count read now stays
    // ours until the batch ends.
    b->count = read_header_count();
  } catch (...) {
    if (m_index && m_index->in_batch()) {
      m_index->discard_batch();
      unlock_index();
    }
    if (b->took_append) m_file->unlock(kLockBase, 1);
    throw;
  }
  b->next = uint64_t(b->count) + 1;
  if (one_row) b->pending.reserve(m_schema.record_length + 1);  // the row and the end-of-file mark
  m_bulk = std::move(b);
}

// Accepts one row into the open batch and returns its number. The row may still be only in memory
// then; it counts as written after bulk_commit. A refused row leaves the batch usable for the next
// one.
uint32_t Table::bulk_row(std::vector<uint8_t>& rec, const std::vector<size_t>& autoinc) {
  Bulk& b = *m_bulk;
  if (b.next > 0xFFFFFFFFu) fail("the table is full");
  const uint32_t recno = uint32_t(b.next);
  // Auto-increment values from the descriptor as it stands on disk; it
  // moves on only once the row is accepted.
  std::vector<std::pair<size_t, uint32_t>> advanced;
  for (size_t i : autoinc) {
    uint8_t d[5];
    // The four-byte counter and its step are read together from offset 19 of the field's
    // descriptor: for field index 2 that is 32 + 64 + 19 = 115.
    m_file->read_exact(32 + 32 * i + 19, d, 5, "auto-increment value");
    const uint32_t next = get_u32le(d);
    encode(m_schema, m_schema.fields[i], rec.data(), int64_t(int32_t(next)));
    // A step of 0 counts as 1, or the next row would get the same number. With the counter at 41
    // and step 1, this row takes 41 and 42 goes to disk.
    advanced.emplace_back(i, next + (d[4] ? d[4] : 1));
  }
  // The index first, in memory: a refused key (candidate tag) then leaves
  // nothing written. Nothing of it reaches the file before the row is
  // written and counted.
  if (m_index) {
    try {
      m_index->insert(recno, rec.data());
    } catch (...) {
      // A plain refusal leaves the index batch open and costs just this row. Only when the index
      // has given up its batch must the waiting rows be saved and a new one begun.
      if (!m_index->in_batch()) {
        // The index dropped what it held (damage met half-way): the rows
        // waiting are still written and counted, the index lags behind them
        // (the check reports it) and starts afresh.
        bulk_commit();
        m_index->begin_batch();
      }
      throw;
    }
  }
  try {
    // The counter moves on before the row reaches the file. A crash in between leaves a gap in the
    // numbers, whereas the other order could hand out the same number twice.
    for (auto [i, next] : advanced) {
      uint8_t d[4];
      put_u32le(d, next);
      m_file->write_exact(32 + 32 * i + 19, d, 4);
      m_schema.fields[i].autoinc_next = next;
    }
  } catch (...) {
    // The index holds an entry for a row that will not come: it forgets
    // what it holds, the rows waiting are written, the index lags behind.
    if (m_index) m_index->discard_batch();
    bulk_commit();
    if (m_index) m_index->begin_batch();
    throw;
  }
  b.pending.insert(b.pending.end(), rec.begin(), rec.end());
  ++b.next;
  if (b.pending.size() >= kBulkChunk) bulk_commit();
  return recno;
}

// Rows, end-of-file mark, the header count (the commit), then the index.
// A chunk that fails part way is withdrawn before the failure is reported:
// rows not counted yet are cut off again (a later writable open would
// adopt them as a dead writer's rows), rows counted already whose index
// entries could not be written are marked deleted. Either way no row the
// caller was told is missing is ever live.
void Table::bulk_commit() {
  Bulk& b = *m_bulk;
  uint32_t counted_first = 0, counted_last = 0;
  if (!b.pending.empty()) {
    const uint64_t at = record_offset(b.count + 1);
    const uint32_t last = uint32_t(b.next - 1);
    b.pending.push_back(0x1A);
    try {
      m_file->write_exact(at, b.pending.data(), b.pending.size());
      if (m_file->size() > at + b.pending.size()) m_file->truncate(at + b.pending.size());
      write_header_count(last);
    } catch (const Error& e) {
      // Not counted, so not appended: their index entries must not reach
      // the file either.
      const uint32_t lost = last - b.count;
      const std::string left = withdraw_uncounted(b.count, lost);
      b.pending.clear();
      b.next = uint64_t(b.count) + 1;
      if (m_index && m_index->in_batch()) {
        m_index->discard_batch();
        m_index->begin_batch();
      }
      fail(std::to_string(lost) + " rows were not appended: " + e.what() + left);
    }
    counted_first = b.count + 1;
    counted_last = last;
    b.count = last;
    b.pending.clear();
  }
  if (!m_index) return;
  try {
    m_index->flush_batch();
  } catch (const Error& e) {
    if (counted_last == 0) throw;
    std::string left = withdraw_counted(counted_first, counted_last);
    // Its pages may be half written: built again from the rows, which
    // holds the withdrawn ones as deleted.
    const bool batch = m_index->in_batch();
    if (batch) m_index->discard_batch();
    try {
      m_index->reindex(*this);
    } catch (const Error& e2) {
      left += std::string("; the index could not be rebuilt (") + e2.what() + "): `xbase repair` builds it again";
    }
    if (batch) m_index->begin_batch();
    fail(std::to_string(counted_last - counted_first + 1) + " rows were not appended (the index could not take them: " +
         e.what() + "); they are marked deleted" + left);
  }
}

// Rows written past the count `count` by a chunk that failed: the count as
// it was, the file cut back to it, or, should the cut fail, the rows that
// reached the file marked deleted. "" or why they may stay.
std::string Table::withdraw_uncounted(uint32_t count, uint32_t rows) {
  std::string trouble;
  const uint64_t at = record_offset(count + 1);
  try {
    // The failed write may have reached the count or part of it.
    write_header_count(count);
  } catch (const Error& e) {
    trouble += std::string("; the count could not be put back: ") + e.what();
  }
  try {
    m_file->truncate(at);
  } catch (const Error& e) {
    try {
      const uint64_t size = m_file->size();
      const uint32_t reclen = m_schema.record_length;
      const uint8_t deleted = '*';
      for (uint32_t i = 0; i < rows && at + uint64_t(i + 1) * reclen <= size; ++i)
        m_file->write_exact(at + uint64_t(i) * reclen, &deleted, 1);
    } catch (const Error& e2) {
      return trouble + "; they could not be cut off (" + e.what() + ") nor marked deleted (" + e2.what() + ")";
    }
    return trouble;
  }
  try {
    const uint8_t eof = 0x1A;
    m_file->write_exact(at, &eof, 1);
  } catch (const Error&) {
    // A table may end without its end-of-file mark.
  }
  return trouble;
}

// Rows first..last, counted already: marked deleted. "" or why they stay.
std::string Table::withdraw_counted(uint32_t first, uint32_t last) {
  const uint8_t deleted = '*';
  try {
    for (uint32_t r = first; r <= last; ++r) m_file->write_exact(record_offset(r), &deleted, 1);
  } catch (const Error& e) {
    return std::string("; not all could be marked (") + e.what() + ")";
  }
  return "";
}

void Table::end_bulk() {
  if (!m_bulk) return;
  std::exception_ptr err;
  try {
    bulk_commit();
    if (m_index) m_index->end_batch();
  } catch (...) {
    err = std::current_exception();
  }
  if (m_index) {
    m_index->discard_batch();
    m_index->set_pages_lock_held(false);
    if (m_bulk->index_lock_length)
      detail::ofd_unlock(m_index->native_handle(), m_bulk->index_lock_start, m_bulk->index_lock_length);
  }
  if (m_bulk->took_append) m_file->unlock(kLockBase, 1);
  m_bulk.reset();
  if (err) std::rethrow_exception(err);
}

void Table::end_bulk_quietly() noexcept {
  try {
    end_bulk();
  } catch (...) {
    // The caller's own error is on its way; this one would only hide it.
  }
}

namespace {
// Auto-increment fields that the values leave to the table.
std::vector<size_t> autoinc_fields(const Schema& schema, const FieldValues* values) {
  // Returns positions in the schema, from which bulk_row works out descriptor offsets. A field the
  // caller fills is left out, so its counter does not move.
  std::vector<size_t> out;
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    if (!schema.fields[i].autoinc()) continue;
    bool given = values && std::any_of(values->begin(), values->end(),
                                       [&](const auto& kv) { return schema.index_of(kv.first) == int(i); });
    if (!given) out.push_back(i);
  }
  return out;
}
}  // namespace

// Values are encoded before any lock is taken, so an unknown field or a bad value fails without
// disturbing other writers.
uint32_t Table::append(const FieldValues& values) {
  require_writable();
  std::vector<uint8_t> rec(m_schema.record_length);
  blank_record(m_schema, rec.data());
  fill_values(rec.data(), nullptr, values);
  const auto autoinc = autoinc_fields(m_schema, &values);
  return write_appended(rec, autoinc);
}

// record must hold record_length bytes, deletion flag included. They are stored as they are: no
// counter is advanced and memo pointers are not changed.
uint32_t Table::append_raw(const uint8_t* record) {
  require_writable();
  std::vector<uint8_t> rec(record, record + m_schema.record_length);
  return write_appended(rec, {});
}

uint32_t Table::write_appended(std::vector<uint8_t>& rec, const std::vector<size_t>& autoinc) {
  if (m_bulk) return bulk_row(rec, autoinc);
  begin_bulk(true);
  uint32_t recno = 0;
  try {
    recno = bulk_row(rec, autoinc);
  } catch (...) {
    end_bulk_quietly();
    throw;
  }
  end_bulk();
  return recno;
}

// Not all or nothing: if a row is refused, the batch's destructor still commits those accepted
// before it. No rows at all gives 0.
uint32_t Table::append_batch(const std::vector<FieldValues>& rows) {
  AppendBatch batch(*this);
  uint32_t last = 0;
  for (const auto& r : rows) last = batch.append(r);
  batch.finish();
  return last;
}

// Keeps the table locked for appending from here until finish() or the destructor, and holds a
// plain pointer, so the table must outlive it.
Table::AppendBatch::AppendBatch(Table& table) : m_table(&table) {
  m_table->require_writable();
  m_table->begin_bulk();
}

// Waiting rows are still written here, but an error goes unreported; call finish() to learn of it.
Table::AppendBatch::~AppendBatch() { m_table->end_bulk_quietly(); }

uint32_t Table::AppendBatch::append(const FieldValues& values) {
  // Without this test a call after finish() would go through as a separate append with locks of
  // its own.
  if (!m_table->m_bulk) m_table->fail("the batch of appends is finished");
  return m_table->append(values);
}

uint32_t Table::AppendBatch::append_raw(const uint8_t* record) {
  if (!m_table->m_bulk) m_table->fail("the batch of appends is finished");
  return m_table->append_raw(record);
}

void Table::AppendBatch::commit() {
  if (m_table->m_bulk) m_table->bulk_commit();
}

void Table::AppendBatch::finish() { m_table->end_bulk(); }

// The caller holds the record's lock and passes the bytes as they were, from which the index
// derives the keys to replace. The row is written first, then the index.
void Table::write_record(uint32_t recno, const uint8_t* before, const uint8_t* after) {
  // Rows of an open batch reach the file first: keeping unique tags exact
  // reads other rows.
  if (m_bulk) bulk_commit();
  m_file->write_exact(record_offset(recno), after, m_schema.record_length);
  index_locked([&] { m_index->update(recno, before, after); });
}


void Table::replace(uint32_t recno, const FieldValues& values) {
  require_writable();
  check_recno(recno);
  RecordLockGuard guard(*this, recno, m_lock_wait);
  // The row is read after its lock is taken, so another user's finished change to other fields is
  // carried over and not undone by an older copy.
  std::vector<uint8_t> before(m_schema.record_length), after;
  read_record(recno, before.data());
  after = before;
  fill_values(after.data(), before.data(), values);
  write_record(recno, before.data(), after.data());
}

// Sets the flag byte and keeps the row in the file, so recall can bring it back. A row already
// marked is not written again.
void Table::mark_deleted(uint32_t recno) {
  require_writable();
  check_recno(recno);
  RecordLockGuard guard(*this, recno, m_lock_wait);
  std::vector<uint8_t> before(m_schema.record_length);
  read_record(recno, before.data());
  if (before[0] == '*') return;
  auto after = before;
  after[0] = '*';
  write_record(recno, before.data(), after.data());
}

void Table::recall(uint32_t recno) {
  require_writable();
  check_recno(recno);
  RecordLockGuard guard(*this, recno, m_lock_wait);
  std::vector<uint8_t> before(m_schema.record_length);
  read_record(recno, before.data());
  if (before[0] != '*') return;
  auto after = before;
  after[0] = ' ';
  write_record(recno, before.data(), after.data());
}

// ---------------------------------------------------------------- durability

void Table::sync() {
  if (m_bulk) bulk_commit();
  // The memo before the table (the rows point into it), the index after
  // it: a power cut in between leaves rows the index lacks, which the next
  // writable open indexes, never index entries for rows that are not there.
  if (m_memo) m_memo->sync();
  m_file->sync();
  if (m_index) m_index->sync();
  if (!m_folder_synced) {
    detail::sync_directory(m_path.parent_path());
    m_folder_synced = true;
  }
}

// ---------------------------------------------------------------- locks

uint64_t Table::record_lock_offset(uint32_t recno) const {
  if (vfp_version(m_version)) return kLockBase - recno;
  return kFileLockStart + m_header_length + uint64_t(recno - 1) * m_schema.record_length;
}

// Returns true at once if a wider or earlier lock already covers the record, without noting a new
// one. Locks are not counted: after two calls for a record, one unlock_record frees it.
bool Table::lock_record(uint32_t recno, std::chrono::milliseconds wait) {
  if (m_mode == OpenMode::ReadOnly) return false;
  if (recno == 0) return false;
  if (m_mode == OpenMode::Exclusive || m_file_locked || record_locked(recno)) return true;
  if (!m_file->lock(record_lock_offset(recno), 1, true, wait)) return false;
  m_record_locks.insert(recno);
  return true;
}

void Table::unlock_record(uint32_t recno) {
  if (!m_record_locks.erase(recno)) return;
  m_file->unlock(record_lock_offset(recno), 1);
}

bool Table::lock_file(std::chrono::milliseconds wait) {
  if (m_mode == OpenMode::ReadOnly) return false;
  if (m_mode == OpenMode::Exclusive || m_file_locked) return true;
  if (!m_file->lock(kFileLockStart, kFileLockLength, true, wait)) return false;
  m_file_locked = true;
  own_view_changed();
  return true;
}

void Table::unlock_file() {
  if (!m_file_locked) return;
  m_file->unlock(kFileLockStart, kFileLockLength);
  m_file_locked = false;
  // The file lock's range covered our record and append locks; put them back.
  for (uint32_t r : m_record_locks) m_file->lock(record_lock_offset(r), 1, true, std::chrono::milliseconds(0));
  // Another writer may take the append lock in between: then it is not
  // ours any more, and what we knew of the count is not either.
  if (m_append_locked && !m_file->lock(kLockBase, 1, true, std::chrono::milliseconds(0))) m_append_locked = false;
  own_view_changed();
}

bool Table::lock_append(std::chrono::milliseconds wait) {
  if (m_mode == OpenMode::ReadOnly) return false;
  if (m_mode == OpenMode::Exclusive || m_append_locked) return true;
  if (!m_file_locked && !m_file->lock(kLockBase, 1, true, wait)) return false;
  m_append_locked = true;
  own_view_changed();
  return true;
}

void Table::unlock_append() {
  if (!m_append_locked) return;
  m_append_locked = false;
  if (!m_file_locked) m_file->unlock(kLockBase, 1);
  own_view_changed();
}

void Table::unlock_all() {
  if (!m_file) return;
  if (m_file_locked) {
    m_file->unlock(kFileLockStart, kFileLockLength);
    m_file_locked = false;
  }
  for (uint32_t r : m_record_locks) m_file->unlock(record_lock_offset(r), 1);
  m_record_locks.clear();
  if (m_append_locked) m_file->unlock(kLockBase, 1);
  m_append_locked = false;
  own_view_changed();
}

// ---------------------------------------------------------------- index

std::vector<TagInfo> Table::tags() const {
  std::vector<TagInfo> out;
  if (m_index) index_read([&] { out = m_index->tags(); });
  return out;
}

namespace {
// Keys in the index are built from the row's stored bytes, so a text key must be brought to the
// table's code page before it is compared. Other kinds pass unchanged.
Value key_to_raw(const Table& t, const Value& key) {
  if (auto s = std::get_if<std::string>(&key)) return from_utf8(*s, t.codepage());
  return key;
}
}  // namespace

std::optional<uint32_t> Table::seek(std::string_view tag, const Value& key, bool soft) {
  if (!m_index) fail("the table has no index");
  std::optional<uint32_t> out;
  index_read([&] { out = m_index->seek(tag, key_to_raw(*this, key), soft); });
  return out;
}

std::vector<uint32_t> Table::seek_all(std::string_view tag, const Value& key) {
  if (!m_index) fail("the table has no index");
  std::vector<uint32_t> out;
  index_read([&] { out = m_index->seek_all(tag, key_to_raw(*this, key)); });
  return out;
}

// Gives the record numbers in the tag's order, collected in full under the lock, so the caller can
// read the rows after it is released.
std::vector<uint32_t> Table::ordered(std::string_view tag) {
  if (!m_index) fail("the table has no index");
  std::vector<uint32_t> out;
  index_read([&] { out = m_index->scan(tag); });
  return out;
}

void Table::add_tag(const TagSpec& spec) {
  refuse_in_batch("adding a tag");
  if (m_mode == OpenMode::ReadOnly) fail("the table is open read-only");
  if (!m_index) {
    require_exclusive("creating the index");
    fs::path p = detail::companion_path(m_path, (m_table_flags & kTableIsDbc) ? ".dcx" : ".cdx");
    m_index = CompoundIndex::create(p, m_schema);
    m_folder_synced = false;
    m_index->set_rows(this);
    m_index->set_sole_user(index_to_ourselves());
    m_table_flags |= kTableHasCdx;
    m_file->write_exact(28, &m_table_flags, 1);
  }
  FileLockGuard guard(*this, m_lock_wait, "cannot build a tag: the table is in use");
  index_locked([&] { m_index->add_tag(spec, *this); });
}

void Table::remove_tag(std::string_view name) {
  refuse_in_batch("removing a tag");
  if (m_mode == OpenMode::ReadOnly) fail("the table is open read-only");
  if (!m_index) fail("the table has no index");
  // Removing a tag does not read the rows, so the index lock is enough and others may go on
  // working with the table.
  index_locked([&] { m_index->remove_tag(name); });
}

void Table::reindex() {
  refuse_in_batch("reindexing");
  if (m_mode == OpenMode::ReadOnly) fail("the table is open read-only");
  if (!m_index) return;
  FileLockGuard guard(*this, m_lock_wait, "cannot reindex: the table is in use");
  index_locked([&] { m_index->reindex(*this); });
}

void Table::drop_index() {
  refuse_in_batch("dropping the index");
  require_exclusive("dropping the index");
  if (!m_index) {
    // The header may claim an index that was not found beside the table; clearing the flag makes
    // the two agree.
    if (m_table_flags & kTableHasCdx) {
      m_table_flags &= uint8_t(~kTableHasCdx);
      m_file->write_exact(28, &m_table_flags, 1);
    }
    return;
  }
  // The path is copied first because reset() destroys the index object, and that happens before
  // its file is removed.
  fs::path p = m_index->path();
  m_index.reset();
  m_table_flags &= uint8_t(~kTableHasCdx);
  m_file->write_exact(28, &m_table_flags, 1);
  std::error_code ec;
  fs::remove(p, ec);
  m_folder_synced = false;
  // Reported last, when the flag and m_index already say that the table has no index; only the
  // file is left behind.
  if (ec) fail("cannot erase the index " + p.string() + ": " + ec.message());
}

}  // namespace xbase
