#pragma once
// Compound (.cdx) index: a file of tags, each a B+tree of sortable keys
// (see docs/xbase-cdx.md). The caller holds the table's locks and the index
// lock (1 byte at 0x7FFFFFFE of the .cdx) around every maintenance call.
// Nothing read from the file outlives a call (or a batch of calls under one
// lock, see begin_batch): other processes write the same file in between.
//
// Look-ups take raw key values (character keys in the table's code page):
// - seek(exact): the first entry, in tag order, whose key equals the given
//   key after padding it with blanks (character keys) to the key length;
// - seek(soft): the first entry, in tag order, that does not come before
//   the given key (ascending: key >= given; descending: key <= given),
//   the given character key padded with blanks; nothing when every key comes
//   before it.
// Entries with equal keys follow record-number order (reversed in a
// descending tag).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr.h"
#include "xbase/record.h"

namespace xbase {

class RecordSource : public MemoSource {  // raw records for index builds and checks
 public:
  virtual ~RecordSource() = default;
  virtual uint32_t record_count() = 0;
  virtual void read_record(uint32_t recno, uint8_t* buf) = 0;  // recno 1-based, buf = record_length bytes
  // Rows first .. first + n - 1 into buf (n * record_length bytes): one read
  // where the source can; by default one row at a time.
  virtual void read_records(uint32_t first, uint32_t n, size_t record_length, uint8_t* buf) {
    for (uint32_t i = 0; i < n; ++i) read_record(first + i, buf + size_t(i) * record_length);
  }
  // raw memo bytes (for expressions over memo fields), from MemoSource:
  // virtual std::string read_memo(const Field& f, MemoRef ref) = 0;
};

struct TagSpec {
  std::string name, key, for_expr;
  bool descending = false, unique = false, candidate = false;
};

struct TagInfo {
  std::string name, key, for_expr;
  bool descending = false, unique = false, candidate = false;
  char key_type = 'C';
  int key_length = 0;     // a null-flag byte included
  bool nullable = false;  // keys carry a null-flag byte (a tag over a nullable field)
  bool maintainable = true;  // false: writes to the table must be refused
  std::string problem;       // why not
};

class CompoundIndex {
 public:
  ~CompoundIndex();
  CompoundIndex(const CompoundIndex&) = delete;
  CompoundIndex& operator=(const CompoundIndex&) = delete;

  // Throws Error naming the file when it is missing, not a compound index,
  // or its header is damaged.
  static std::unique_ptr<CompoundIndex> open(const std::filesystem::path& cdx, const Schema& schema, bool writable);
  // Creates (or empties) the file: a compound index without tags.
  static std::unique_ptr<CompoundIndex> create(const std::filesystem::path& cdx, const Schema& schema);
  // Erases the structural index file (the table's header flag is the
  // caller's). Missing is fine.
  static void erase_file(const std::filesystem::path& cdx);

  // Tags in the order they were created.
  std::vector<TagInfo> tags() const;
  void check_maintainable() const;  // throws Error naming the first tag that cannot be maintained

  // Maintenance. insert/update throw Error before changing anything when a
  // tag cannot be maintained or a candidate tag would get a second entry
  // for one key.
  void insert(uint32_t recno, const uint8_t* record);
  // Adds only the entries the tags lack (a repair after a writer died with
  // some of a row's entries written).
  void insert_missing(uint32_t recno, const uint8_t* record);
  void update(uint32_t recno, const uint8_t* before, const uint8_t* after);  // any change, deletion flag included
  // Creates the tag (replacing one of the same name) from the rows.
  void add_tag(const TagSpec& spec, RecordSource& rows);
  void remove_tag(std::string_view name);
  void reindex(RecordSource& rows);  // rebuild every tag (after pack)

  // A batch of calls under one index lock: while the caller holds the lock
  // from begin_batch to end_batch, nobody else changes the file, so pages
  // read or written stay in memory from one call to the next. What changed
  // reaches the file at flush_batch() and end_batch() (and before add_tag,
  // remove_tag and reindex, which write directly); discard_batch() forgets
  // it unwritten, for rows that never reached the table. Outside a batch
  // every call reads what it needs afresh and writes before it returns.
  void begin_batch();
  void flush_batch();
  void end_batch();
  void discard_batch();
  bool in_batch() const;

  // The caller has the file to itself (its table open for exclusive use):
  // nobody else reads or writes it, so pages and tags are kept without
  // checking the file header again, and no lock is taken.
  void set_sole_user(bool sole);
  // The caller holds the pages lock already (with the index lock, for a
  // short change): pages go out without taking it again.
  void set_pages_lock_held(bool held);

  // Rows for memo fields named in key expressions, and for keeping unique
  // tags exact: when the record that carries a key in a unique tag changes
  // its key, the next record with that key takes its place (found through
  // these rows). Optional; the source must outlive its use.
  void set_rows(RecordSource* rows);

  // Look-ups (see the top of this file).
  std::optional<uint32_t> seek(std::string_view tag, const Value& key, bool soft = false);
  std::vector<uint32_t> seek_all(std::string_view tag, const Value& key);
  std::vector<uint32_t> scan(std::string_view tag);  // record numbers in tag order (FOR filter applied)
  // Raw (key bytes, record number) pairs in stored (ascending) order.
  std::vector<std::pair<std::string, uint32_t>> entries(std::string_view tag);
  // Whether every tag that can be kept up to date holds this row's entry (a
  // unique tag: its key). A cheap test of the last row after a writer died.
  bool holds(uint32_t recno, const uint8_t* record);
  std::string check(RecordSource& rows);  // "" when every tag agrees with the rows, else what is wrong
  int native_handle() const;              // the .cdx file descriptor, for locking
  // Flushes what was written to stable storage (fsync); pages a batch holds
  // unwritten are not written here (flush_batch first).
  void sync();
  const std::filesystem::path& path() const;

  struct Impl;

 private:
  explicit CompoundIndex(std::unique_ptr<Impl> impl);
  void insert_entries(uint32_t recno, const uint8_t* record, bool only_missing);
  std::unique_ptr<Impl> m;
};

}  // namespace xbase
