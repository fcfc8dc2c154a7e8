#pragma once
// A FoxPro-compatible table (.dbf) with its memo file (.fpt) and structural
// compound index (.cdx). Handles are explicit: no "selected table", no
// current record. Text crosses this boundary as UTF-8.
//
// Several processes may work on one table at once. The handle re-reads the
// record count from the header before every scan, seek and append, so rows
// that another process appended are seen and never overwritten; only while
// nobody else can append (the table open for exclusive use, or this handle
// holding its append or file lock) does it keep the count it read or wrote
// last, and it reads afresh once the lock is given back. Writes take the
// byte-range locks other FoxPro-compatible engines use.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/cdx.h"
#include "xbase/record.h"

namespace xbase {

class MemoFile;
class Database;
struct IndexRepair;
namespace detail {
class OsFile;
}

enum class OpenMode {
  Shared,     // read and write; others may open it shared too
  Exclusive,  // refused while anyone else has it open
  ReadOnly,   // shared, no writes
};

// One column of a new table or of add_column. `name` may be long (up to 128
// characters) when the table belongs to a container; free tables keep the
// first 10 characters.
struct FieldSpec {
  std::string name;
  FieldType type = FieldType::Char;
  int length = 0;  // 0: the type's fixed length (I 4, B/Y/T/D 8, L 1, M/G/W 4)
  int decimals = 0;
  bool nullable = false;
  bool binary = false;   // C/M without code-page translation
  bool autoinc = false;  // I only
  uint32_t autoinc_next = 1;
  uint8_t autoinc_step = 1;
};

struct CreateOptions {
  uint16_t codepage = 1252;
  uint16_t memo_block_size = 64;
  // Container (.dbc) the new table joins; empty for a free table.
  std::filesystem::path database;
  // Header version; 0 picks 0x30, or 0x31 with auto-increment fields, or
  // 0x32 with varchar/varbinary/blob fields.
  uint8_t version = 0;
  // A database container itself (.dbc with .dct memo): sets the header's
  // container flag. Used by Database::create.
  bool container = false;
  // An open container to join (instead of `database`), e.g. one just made.
  Database* container_handle = nullptr;
};

// Named values for append and replace; names short or long, any case.
using FieldValues = std::vector<std::pair<std::string, Value>>;

class Table;

// One row as read: its bytes and the means to decode them.
class Record {
 public:
  uint32_t recno() const { return m_recno; }
  bool deleted() const { return record_deleted(m_raw.data()); }
  const uint8_t* raw() const { return m_raw.data(); }
  // The field's value: text as UTF-8 with trailing blanks kept (Char) and
  // memo fields resolved to their text. Error for an unknown field.
  Value get(std::string_view field) const;
  Value get(size_t field_index) const;
  // The value as text, the way a CSV export shows it: trimmed on the right.
  std::string text(std::string_view field) const;
  std::string text(size_t field_index) const;  // by position: old tables may repeat a name

 private:
  friend class Table;
  const Table* m_table = nullptr;
  uint32_t m_recno = 0;
  std::vector<uint8_t> m_raw;
};

class Table final : public RecordSource {
 public:
  static std::unique_ptr<Table> open(const std::filesystem::path& path, OpenMode mode = OpenMode::Shared);
  // Makes a new table (free, or added to options.database) and opens it
  // exclusively. Error when the file exists.
  static std::unique_ptr<Table> create(const std::filesystem::path& path, const std::vector<FieldSpec>& fields,
                                       const CreateOptions& options = {});
  ~Table() override;

  const std::filesystem::path& path() const { return m_path; }
  OpenMode mode() const { return m_mode; }
  const Schema& schema() const { return m_schema; }
  uint8_t version() const { return m_version; }
  uint32_t header_length() const { return m_header_length; }
  uint16_t codepage() const { return m_schema.codepage; }
  uint8_t codepage_mark() const { return m_codepage_mark; }  // header byte 29 as stored
  // The container named by the back-link, as stored ("" for a free table),
  // and resolved to a file (empty when not found).
  const std::string& backlink() const { return m_backlink; }
  const std::filesystem::path& database_path() const { return m_database; }
  // Why the long field names could not be read from the container ("" when
  // they were, or the table is free); the short names are used then.
  const std::string& long_names_problem() const { return m_names_problem; }
  // What a writable open mended (rows a dead writer left uncounted, a count
  // past the rows on disk, index entries they lacked, a partial row cut
  // off, a zeroed memo header), for the caller's log;
  // empty when the table was sound.
  const std::vector<std::string>& repairs() const { return m_repairs; }
  // Fields a user sees (no _NullFlags).
  std::vector<const Field*> user_fields() const;
  const Field& field(std::string_view name) const;  // Error when missing
  MemoFile* memo_file() const { return m_memo.get(); }

  // Rows, from the header as it stands on disk now.
  uint32_t record_count() override;
  Record read(uint32_t recno) const;
  Value get(uint32_t recno, std::string_view field) const { return read(recno).get(field); }
  bool deleted(uint32_t recno) const;
  // Calls fn for every row in record order (deleted ones only when asked);
  // fn returns false to stop. Reads in large chunks.
  void scan(const std::function<bool(const Record&)>& fn, bool include_deleted = false);
  std::vector<uint32_t> record_numbers(bool include_deleted = false);

  // Writes. Shared handles lock what they change (record lock, or the
  // append lock for new rows) unless the caller already holds it.
  uint32_t append(const FieldValues& values = {});
  uint32_t append_raw(const uint8_t* record);  // record_length bytes, memo pointers as they are
  // Appends many rows under one lock span (see AppendBatch); returns the
  // record number of the last one (0 when rows is empty). When a row is
  // refused, the rows before it stay appended and the Error propagates.
  uint32_t append_batch(const std::vector<FieldValues>& rows);
  class AppendBatch;
  void replace(uint32_t recno, const FieldValues& values);
  void mark_deleted(uint32_t recno);
  void recall(uint32_t recno);
  // Makes every change made through this handle durable: rows of an open
  // batch are written, then the table, its memo file and its index are
  // flushed to stable storage (fsync), and the folder too when files were
  // created, renamed or erased in it since the last sync (the first sync of
  // a handle always includes it). When it returns, a power cut loses none
  // of these changes. Error naming the file that could not be synced.
  void sync();

  // Exclusive only: removes deleted rows (and unused memo blocks), then
  // rebuilds the index. New files, then an atomic rename.
  void pack();
  // Exclusive only: adds a column, keeping every row; new file + rename.
  // A table of a container may take a long name: the container gets the
  // new Field row (Error when the container cannot take it).
  void add_column(const FieldSpec& spec);
  // Exclusive only: drops every tag and erases the structural index.
  void drop_index();

  // Locks. wait 0 = one attempt.
  void set_lock_wait(std::chrono::milliseconds wait) { m_lock_wait = wait; }
  bool lock_record(uint32_t recno, std::chrono::milliseconds wait = {});
  void unlock_record(uint32_t recno);
  bool lock_file(std::chrono::milliseconds wait = {});
  void unlock_file();
  bool lock_append(std::chrono::milliseconds wait = {});
  void unlock_append();
  void unlock_all();
  bool record_locked(uint32_t recno) const { return m_record_locks.count(recno) != 0; }
  bool file_locked() const { return m_file_locked; }

  // Structural index (nullptr when the table has none).
  CompoundIndex* index() const { return m_index.get(); }
  // Why the handle has no index although the table has one: a read-only
  // handle's index that cannot be read, or a structural index that is
  // missing (then writes go on without it).
  const std::string& index_problem() const { return m_index_problem; }
  std::vector<TagInfo> tags() const;
  // Key values are given as UTF-8 (like every value here) and converted.
  std::optional<uint32_t> seek(std::string_view tag, const Value& key, bool soft = false);
  std::vector<uint32_t> seek_all(std::string_view tag, const Value& key);
  std::vector<uint32_t> ordered(std::string_view tag);  // record numbers in tag order
  // Adds a tag, creating the .cdx when the table has none.
  void add_tag(const TagSpec& spec);
  void remove_tag(std::string_view name);
  void reindex();

  // RecordSource for the index.
  void read_record(uint32_t recno, uint8_t* buf) override;
  void read_records(uint32_t first, uint32_t n, size_t record_length, uint8_t* buf) override;
  std::string read_memo(const Field& f, MemoRef ref) override;

  // Converts a public (UTF-8) value to the raw form stored for `f`;
  // memo text is not written here (see append / replace).
  Value to_raw(const Field& f, const Value& v) const;
  Value to_public(const Field& f, const Value& raw) const;

  [[noreturn]] void fail(const std::string& what) const;

 private:
  // Opens the table exclusively without needing its index (xbase/index_repair.h).
  friend IndexRepair repair_index(const std::filesystem::path&, const std::optional<std::vector<TagSpec>>&);

  Table() = default;
  void load_header();
  void load_backlink_names();
  void open_companions(bool writable);
  void repair_tail();
  void count_whole_rows();
  void rebuild_zeroed_memo_header(const std::filesystem::path& memo);
  void check_memo_file();
  void check_memo_reach(uint32_t first, uint32_t last);
  uint32_t read_header_count() const;
  void write_header_count(uint32_t count);
  void check_recno(uint32_t recno) const;
  uint64_t record_offset(uint32_t recno) const;
  uint64_t record_lock_offset(uint32_t recno) const;
  void require_writable() const;
  void require_exclusive(const char* what) const;
  void fill_values(uint8_t* rec, const uint8_t* old, const FieldValues& values);
  uint32_t write_appended(std::vector<uint8_t>& rec, const std::vector<size_t>& autoinc);
  void write_record(uint32_t recno, const uint8_t* before, const uint8_t* after);
  void index_locked(const std::function<void()>& fn);
  // Runs a read of the index under the shared pages lock, so that it never
  // meets another writer's change half-written.
  void index_read(const std::function<void()>& fn) const;
  // Appends, one row or a batch: locks taken once, rows written in chunks.
  struct Bulk {
    uint32_t count = 0;            // rows the header counts
    uint64_t next = 1;             // record number of the next row
    std::vector<uint8_t> pending;  // rows not written yet
    bool took_append = false;
    uint64_t index_lock_start = 0;  // index lock bytes held for the batch (0 = none)
    uint64_t index_lock_length = 0;
  };
  // Nobody else can append (or change the count): exclusive use, or our
  // append or file lock held.
  bool sole_appender() const { return m_mode == OpenMode::Exclusive || m_file_locked || m_append_locked; }
  // The handle's locks changed: what it knew of the count and the length
  // is read afresh, and kept from now on only while it is the sole appender.
  void own_view_changed();
  // Exclusive use: nobody else opens the index either, so it is used
  // without its locks and without checking for another writer's change.
  bool index_to_ourselves() const { return m_mode == OpenMode::Exclusive; }
  // `one_row`: a single append, whose index lock span is short enough to
  // hold the index's pages lock throughout (one lock call, not three).
  void begin_bulk(bool one_row = false);
  uint32_t bulk_row(std::vector<uint8_t>& rec, const std::vector<size_t>& autoinc);
  void bulk_commit();
  std::string withdraw_uncounted(uint32_t count, uint32_t rows);
  std::string withdraw_counted(uint32_t first, uint32_t last);
  void end_bulk();
  void end_bulk_quietly() noexcept;
  void refuse_in_batch(const char* what) const;
  void rebuild(const std::vector<Field>& new_fields,
               const std::function<void(const uint8_t* old, uint8_t* fresh, const Schema& ns)>& convert);
  void rebuild_with_column(const std::vector<Field>& fields, const Schema& old);
  void reopen();

  std::filesystem::path m_path;
  OpenMode m_mode = OpenMode::Shared;
  std::unique_ptr<detail::OsFile> m_file;
  std::unique_ptr<MemoFile> m_memo;
  std::unique_ptr<CompoundIndex> m_index;
  Schema m_schema;
  uint8_t m_version = 0x30;
  uint8_t m_codepage_mark = 0x03;
  uint8_t m_table_flags = 0;
  uint32_t m_header_length = 0;
  std::string m_backlink;
  std::string m_index_problem;
  std::string m_names_problem;
  std::filesystem::path m_database;
  std::set<uint32_t> m_record_locks;
  bool m_file_locked = false;
  bool m_append_locked = false;
  std::chrono::milliseconds m_lock_wait{5000};
  std::unique_ptr<Bulk> m_bulk;
  mutable std::optional<uint32_t> m_known_count;  // the header's count, while sole_appender()
  std::vector<std::string> m_repairs;
  mutable int m_index_held = 0;  // inside index_locked: the exclusive lock is ours
  bool m_folder_synced = false;  // no entry of the table's files changed since the folder's last sync
};

// Appends under one lock span: the append lock (on a shared handle, unless
// held already) and the index lock are taken once, index pages stay in
// memory from row to row, and rows reach the file in chunks. Each chunk
// goes out in the order of a single append: rows, then the header count,
// then the index; so a crash leaves at worst rows the index lacks (the check
// reports them, a reindex mends it), never index entries without rows.
// Rows can be read once their chunk is out: at commit(), at finish(), and
// every 1 MB of rows. When writing a chunk fails, its rows are not appended
// and the Error says so. Other writers wait for the locks until finish();
// structure changes (pack, add_column, tags, reindex) are refused meanwhile.
class Table::AppendBatch {
 public:
  // Error when the locks cannot be had within the table's lock wait.
  explicit AppendBatch(Table& table);
  // Finishes; a failure cannot be reported here, so call finish().
  ~AppendBatch();
  AppendBatch(const AppendBatch&) = delete;
  AppendBatch& operator=(const AppendBatch&) = delete;

  uint32_t append(const FieldValues& values = {});
  uint32_t append_raw(const uint8_t* record);
  void commit();  // writes the rows so far; the batch stays open
  void finish();  // writes them and releases the locks

 private:
  Table* m_table;
};

// Header versions.
inline constexpr uint8_t kVersionDbase3 = 0x03;
inline constexpr uint8_t kVersionDbase3Memo = 0x83;
inline constexpr uint8_t kVersionFox2Memo = 0xF5;
inline constexpr uint8_t kVersionVfp = 0x30;
inline constexpr uint8_t kVersionVfpAutoinc = 0x31;
inline constexpr uint8_t kVersionVfpVarchar = 0x32;

// Table flags byte (28).
inline constexpr uint8_t kTableHasCdx = 0x01;
inline constexpr uint8_t kTableHasMemo = 0x02;
inline constexpr uint8_t kTableIsDbc = 0x04;

// Lock offsets.
inline constexpr uint64_t kLockBase = 0x7FFFFFFE;  // append/header lock; record n at base - n
inline constexpr uint64_t kFileLockStart = 0x40000000;
inline constexpr uint64_t kFileLockLength = 0x3FFFFFFF;
inline constexpr uint64_t kOpenLock = 0x7FFFFFFF;  // shared/exclusive open

}  // namespace xbase
