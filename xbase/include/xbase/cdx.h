#pragma once
// Compound (.cdx) index: the interface the table code calls. The index code
// owns the implementation; this header was put down first by the table side
// so both could build against it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/record.h"

namespace xbase {

class RecordSource {  // raw records for index builds and checks
 public:
  virtual ~RecordSource() = default;
  virtual uint32_t record_count() = 0;
  virtual void read_record(uint32_t recno, uint8_t* buf) = 0;  // recno 1-based, buf = record_length bytes
  virtual std::string read_memo(const Field& f, MemoRef ref) = 0; // raw memo bytes (for expressions over memo fields)
};
struct TagSpec { std::string name, key, for_expr; bool descending = false, unique = false, candidate = false; };
struct TagInfo { std::string name, key, for_expr; bool descending = false, unique = false, candidate = false;
                 char key_type = 'C'; int key_length = 0; bool maintainable = true; std::string problem; };
class CompoundIndex {
 public:
  static std::unique_ptr<CompoundIndex> open(const std::filesystem::path& cdx, const Schema& schema, bool writable);
  static std::unique_ptr<CompoundIndex> create(const std::filesystem::path& cdx, const Schema& schema);
  std::vector<TagInfo> tags() const;
  void check_maintainable() const;   // throws Error naming the first tag that cannot be maintained
  // Maintenance, called by Table while it holds the table's locks AND the cdx lock (1 byte at 0x7FFFFFFE of the .cdx):
  void insert(uint32_t recno, const uint8_t* record);
  void update(uint32_t recno, const uint8_t* before, const uint8_t* after);  // any change, deletion flag included
  void add_tag(const TagSpec& spec, RecordSource& rows);
  void remove_tag(std::string_view name);
  void reindex(RecordSource& rows);   // rebuild every tag (after pack)
  // Look-ups (keys are raw values; char keys in the table's code page):
  std::optional<uint32_t> seek(std::string_view tag, const Value& key, bool soft = false);
  std::vector<uint32_t> seek_all(std::string_view tag, const Value& key);
  std::vector<uint32_t> scan(std::string_view tag);   // record numbers in tag order (FOR filter applied)
  std::string check(RecordSource& rows);   // "" when every tag agrees with the rows, else what is wrong
  int native_handle() const;              // the .cdx file descriptor, for locking
  const std::filesystem::path& path() const;
};
}
