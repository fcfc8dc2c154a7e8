#pragma once
// Field layout and value codec shared by the table, memo and index code.
//
// Values that come out of `decode` are *raw*: character data stays in the
// table's code page, exactly as stored (trailing blanks kept). The key and FOR
// expression evaluator works on raw values so that keys match what other
// FoxPro-compatible engines compute. `Table` converts text to and from UTF-8
// at its public boundary.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace xbase {

// Every failure of the engine: names the file and what is wrong.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table another handle or process holds exclusively (or, for a repair,
// has open at all): nothing was read; try again when it is let go.
class InUse : public Error {
 public:
  using Error::Error;
};

enum class FieldType : char {
  Char = 'C',
  Numeric = 'N',
  Float = 'F',
  Integer = 'I',    // 4-byte little-endian, optionally auto-increment
  Double = 'B',     // 8-byte IEEE little-endian
  Currency = 'Y',   // 8-byte little-endian integer, value x 10000
  Date = 'D',       // "YYYYMMDD", blanks when empty
  DateTime = 'T',   // 4-byte Julian day + 4-byte milliseconds since midnight (read to the second)
  Logical = 'L',    // 'T'/'F'/'?'/' '
  Memo = 'M',       // 4-byte little-endian block number into the .fpt
  General = 'G',
  Varchar = 'V',
  Varbinary = 'Q',
  Blob = 'W',
  NullFlags = '0',  // the _NullFlags system field
};

// Field flags byte of the FoxPro field descriptor.
inline constexpr uint8_t kFieldSystem = 0x01;
inline constexpr uint8_t kFieldNullable = 0x02;
inline constexpr uint8_t kFieldBinary = 0x04;
inline constexpr uint8_t kFieldAutoInc = 0x0C;

struct Date {
  int year = 0, month = 0, day = 0;  // all 0 = empty date
  bool empty() const { return year == 0; }
  // Julian day number (FoxPro's epoch); 0 for an empty date.
  int32_t julian() const;
  static Date from_julian(int32_t jdn);
  friend bool operator==(const Date&, const Date&) = default;
};

struct DateTime {
  Date date;
  int32_t millis = 0;  // since midnight
  bool empty() const { return date.empty(); }
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The datetime of a Julian day and milliseconds since midnight, read to
// the nearest second as FoxPro shows it (23:59:59.5 or later is the next
// day's midnight); empty when the day is not a date.
DateTime datetime_to_second(int32_t julian, int32_t millis);

struct Currency {
  int64_t scaled = 0;  // value x 10000
  friend bool operator==(const Currency&, const Currency&) = default;
};

// A memo, general or blob field as stored in the record: its block number
// (0 = empty). `Table` resolves it to the memo text.
struct MemoRef {
  uint32_t block = 0;
  friend bool operator==(const MemoRef&, const MemoRef&) = default;
};

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};

// Char/Varchar/Varbinary -> std::string; Numeric/Float/Double -> double;
// Integer -> int64_t; Logical -> bool; Date, DateTime, Currency, MemoRef;
// a NULL (nullable field with its null bit set) -> Null.
using Value = std::variant<Null, std::string, double, int64_t, bool, Date, DateTime, Currency, MemoRef>;

struct Field {
  std::string name;       // as stored in the DBF descriptor (at most 10 characters), upper case
  std::string long_name;  // from the database container; empty for free tables
  FieldType type = FieldType::Char;
  uint32_t offset = 0;    // byte offset in the record; byte 0 is the deletion flag
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint8_t flags = 0;      // kField* bits
  int null_bit = -1;      // bit in _NullFlags that marks NULL, -1 when not nullable
  int varlen_bit = -1;    // V/Q: bit in _NullFlags that marks "shorter than length"
  uint32_t autoinc_next = 0;
  uint8_t autoinc_step = 0;

  bool nullable() const { return (flags & kFieldNullable) != 0; }
  bool autoinc() const { return (flags & kFieldAutoInc) == kFieldAutoInc; }
  bool is_memo() const {
    return type == FieldType::Memo || type == FieldType::General || type == FieldType::Blob;
  }
};

struct Schema {
  std::vector<Field> fields;   // in record order, _NullFlags included
  uint32_t record_length = 0;  // deletion flag included
  uint16_t codepage = 1252;    // Windows code page of the text (from the header mark)

  // Index of a field by its short or long name, compared without regard to
  // case; -1 when the table has no such field.
  int index_of(std::string_view name) const;
  // The _NullFlags field, or nullptr.
  const Field* null_flags() const;
};

// Lays a schema out in field order: each field's offset (the first after the
// deletion flag), record_length, and the _NullFlags bits: for each V/Q field
// a "shorter than length" bit, then, for a nullable field, its null bit, in
// the order the fields stand (FoxPro's numbering). Leaves field lengths
// alone; `null_flag_bytes` tells how long the _NullFlags field must be.
void lay_out(Schema& schema);
int null_flag_bytes(const Schema& schema);
// Appends a _NullFlags field long enough for the fields before it, then
// lays the schema out.
void append_null_flags(Schema& schema);

// Reads one field of a raw record (record_length bytes, deletion flag first).
// Never reads outside the record; malformed stored text (a Numeric that is not
// a number) decodes as 0 / empty rather than failing.
Value decode(const Schema& schema, const Field& field, const uint8_t* record);

// Writes one field. Strings are raw (code-page) bytes, padded with blanks or
// cut to the field's length; numbers are formatted to length/decimals and an
// overflow throws Error. Null on a nullable field sets its null bit; on a
// field that is not nullable it writes the field's blank value.
void encode(const Schema& schema, const Field& field, uint8_t* record, const Value& value);

// A new record: deletion flag blank, every field blank (blanks, zero binary
// values, null bits clear).
void blank_record(const Schema& schema, uint8_t* record);

// Whether the record's deletion flag is set.
inline bool record_deleted(const uint8_t* record) { return record[0] == '*'; }

}  // namespace xbase
