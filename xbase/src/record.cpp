/*
 * Converts between the raw bytes of one table record and typed values, and works out where a field
 * and its flag bits sit in that record. lay_out fixes the offsets and bit numbers first; decode,
 * encode and blank_record rely on them and on the record length in the same Schema. Null state and
 * variable text length live outside the field's own bytes, as bits in a NullFlags field reached
 * through bit_set and set_bit. Table::append blanks a record, encodes values into it and then
 * writes it, while Record::get goes the other way through decode. The date functions convert
 * between calendar dates and Julian day numbers, which DateTime fields store.
 */
#include "xbase/record.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace xbase {

namespace {

// Built from shifts, so the result does not depend on the host's byte order: 78 56 34 12 gives
// 0x12345678. The casts before the shifts keep a high top byte from overflowing a signed int.
uint32_t get_u32le(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint64_t get_u64le(const uint8_t* p) { return uint64_t(get_u32le(p)) | uint64_t(get_u32le(p + 4)) << 32; }
void put_u64le(uint8_t* p, uint64_t v) {
  put_u32le(p, uint32_t(v));
  put_u32le(p + 4, uint32_t(v >> 32));
}

// Folds ASCII letters only; bytes from 0x80 up must match exactly, whatever the code page.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Drops blanks and zero bytes at both ends but keeps those inside. The view points into the
// caller's buffer, so it must not outlive it; an all-blank field gives an empty view.
std::string_view trim_view(const uint8_t* p, size_t n) {
  size_t b = 0, e = n;
  while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
  return {reinterpret_cast<const char*>(p + b), e - b};
}

// Bit 10 is bit 2 of the second flag byte. A negative bit number, a schema without a flags field
// or a bit past that field's length reads as not set, so damaged schemas never cause a read
// outside the flags.
bool bit_set(const Schema& schema, const uint8_t* record, int bit) {
  if (bit < 0) return false;
  const Field* nf = schema.null_flags();
  if (!nf || uint32_t(bit / 8) >= nf->length) return false;
  return (record[nf->offset + bit / 8] >> (bit % 8)) & 1;
}

// Does nothing in the cases where bit_set answers false for want of a bit, so callers need not
// test for a flags field.
void set_bit(const Schema& schema, uint8_t* record, int bit, bool on) {
  if (bit < 0) return;
  const Field* nf = schema.null_flags();
  if (!nf || uint32_t(bit / 8) >= nf->length) return;
  uint8_t& b = record[nf->offset + bit / 8];
  if (on)
    b = uint8_t(b | (1u << (bit % 8)));
  else
    b = uint8_t(b & ~(1u << (bit % 8)));
}

// Takes the longest numeric start and ignores what follows, so "12abc" is 12. Text that does not
// start with a number, is empty or is out of a double's range gives 0, not an error. The plus sign
// goes first because from_chars does not accept one.
double parse_number(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc()) return 0;
  return v;
}

// Gives -1 at the first byte that is not a digit; valid_date then refuses it, since its parts must
// be at least 1.
int digits(const uint8_t* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// The month is tested before it indexes the day table. February is listed with 29 days and the
// leap rule is applied afterwards: 29 February 2000 passes, 1900 does not.
bool valid_date(int y, int m, int d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  if (m == 2 && d == 29) return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return true;
}

// The numbers are positions in the Value variant, the same order Record::text switches on; a
// change to the variant must be followed in both.
const char* type_name(const Value& v) {
  switch (v.index()) {
    case 0: return "null";
    case 1: return "text";
    case 2: return "number";
    case 3: return "integer";
    case 4: return "logical";
    case 5: return "date";
    case 6: return "datetime";
    case 7: return "currency";
    default: return "memo reference";
  }
}

// Never returns, which lets encode leave its locals unset on the branch that calls this.
[[noreturn]] void mismatch(const Field& f, const Value& v) {
  throw Error("field " + f.name + " (type " + std::string(1, char(f.type)) + ") cannot hold a " +
              type_name(v) + " value");
}

// Currency counts ten-thousandths, so 12345 becomes 1.2345. Text goes through parse_number and so
// never fails, while null, dates and memo references return false and leave out untouched.
bool as_double(const Value& v, double& out) {
  if (auto d = std::get_if<double>(&v)) {
    out = *d;
    return true;
  }
  if (auto i = std::get_if<int64_t>(&v)) {
    out = double(*i);
    return true;
  }
  if (auto c = std::get_if<Currency>(&v)) {
    out = double(c->scaled) / 10000.0;
    return true;
  }
  if (auto s = std::get_if<std::string>(&v)) {
    auto t = trim_view(reinterpret_cast<const uint8_t*>(s->data()), s->size());
    out = parse_number(t);
    return true;
  }
  if (auto b = std::get_if<bool>(&v)) {
    out = *b ? 1 : 0;
    return true;
  }
  return false;
}

// Gives the field its empty form without touching its null bit; encode sets that bit itself when
// it stores a null.
void blank_field(const Schema& schema, const Field& f, uint8_t* record) {
  uint8_t* p = record + f.offset;
  switch (f.type) {
    case FieldType::Char:
    case FieldType::Numeric:
    case FieldType::Float:
    case FieldType::Date:
    case FieldType::Logical:
      std::memset(p, ' ', f.length);
      break;
    case FieldType::Memo:
    case FieldType::General:
    case FieldType::Blob:
      // FoxPro 2 style pointers are ten blanks, Visual FoxPro ones four zeros.
      std::memset(p, f.length == 4 ? 0 : ' ', f.length);
      break;
    case FieldType::Varchar:
    case FieldType::Varbinary:
      std::memset(p, 0, f.length);
      // With the bit set, the last byte is the length, and that byte was just zeroed: the field
      // reads back as empty text. With the bit clear it would read as a full field of zero bytes.
      if (f.varlen_bit >= 0) set_bit(schema, record, f.varlen_bit, true);
      break;
    default:
      std::memset(p, 0, f.length);
      break;
  }
}

}  // namespace

// Counts the year from March, so that the leap day falls at its end; January and February belong
// to the year before. For 1 January 2000, a is 1, y is 6799 and m is 10, which gives 2451545.
int32_t Date::julian() const {
  if (empty()) return 0;
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// The inverse of julian(): 2451545 gives b 67, d 99, e 306 and m 10, hence 1 January 2000. An
// impossible date such as 30 February comes back from the round trip as another day, which is how
// parse_date_text detects it.
Date Date::from_julian(int32_t jdn) {
  // Beyond year 9999 is not a date a table can hold.
  if (jdn <= 0 || jdn > 5373484) return {};
  int64_t a = int64_t(jdn) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  Date r;
  r.day = int(e - (153 * m + 2) / 5 + 1);
  r.month = int(m + 3 - 12 * (m / 10));
  r.year = int(100 * b + d - 4800 + m / 10);
  if (r.year < 1) return {};
  return r;
}

DateTime datetime_to_second(int32_t julian, int32_t millis) {
  // FoxPro keeps whole seconds; its files store some as n.999 seconds.
  int64_t ms = (int64_t(millis) + 500) / 1000 * 1000;
  // Rounding can reach midnight: 86399999 ms becomes 86400000, which is stored as 0 ms of the next
  // day.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++julian;
  }
  DateTime dt;
  dt.date = Date::from_julian(julian);
  if (dt.date.empty()) return DateTime{};
  dt.millis = int32_t(ms);
  return dt;
}

// The first field that matches by either name wins, in field order. Returns -1 when none does.
int Schema::index_of(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (ascii_iequal(fields[i].name, name)) return int(i);
    if (!fields[i].long_name.empty() && ascii_iequal(fields[i].long_name, name)) return int(i);
  }
  return -1;
}

// The pointer leads into schema.fields and is no longer valid once that vector grows.
const Field* Schema::null_flags() const {
  for (const auto& f : fields)
    if (f.type == FieldType::NullFlags) return &f;
  return nullptr;
}

// Offsets start at 1 because byte 0 of a record is its deletion flag. Bits are numbered in field
// order, a field's length bit before its null bit: a nullable Char followed by a nullable Varchar
// gets null bit 0, then length bit 1 and null bit 2. The order is part of the file format, since
// the bits are not recorded in the field descriptors.
void lay_out(Schema& schema) {
  uint32_t offset = 1;
  int bit = 0;
  for (auto& f : schema.fields) {
    f.offset = offset;
    offset += f.length;
    f.null_bit = -1;
    f.varlen_bit = -1;
    if (f.type == FieldType::NullFlags) continue;
    if (f.type == FieldType::Varchar || f.type == FieldType::Varbinary) f.varlen_bit = bit++;
    if (f.nullable()) f.null_bit = bit++;
  }
  schema.record_length = offset;
}

// Must count the same bits that lay_out hands out. Nine bits need two bytes.
int null_flag_bytes(const Schema& schema) {
  int bits = 0;
  for (const auto& f : schema.fields) {
    if (f.type == FieldType::NullFlags) continue;
    if (f.type == FieldType::Varchar || f.type == FieldType::Varbinary) ++bits;
    if (f.nullable()) ++bits;
  }
  return (bits + 7) / 8;
}

void append_null_flags(Schema& schema) {
  Field nf;
  nf.name = "_NULLFLAGS";
  nf.type = FieldType::NullFlags;
  nf.flags = kFieldSystem | kFieldBinary;
  // A placeholder until the bits are counted. record_length still includes just this one byte
  // afterwards, so lay_out has to run again, as Table::create does.
  nf.length = 1;
  schema.fields.push_back(nf);
  lay_out(schema);
  schema.fields.back().length = uint8_t(std::max(1, null_flag_bytes(schema)));
}

// Damaged or blank content yields an empty or zero value rather than an error, so that one bad
// field does not stop a scan.
Value decode(const Schema& schema, const Field& field, const uint8_t* record) {
  // Offset 0 is the deletion flag, so a field there was never laid out.
  if (field.offset == 0 || field.offset + field.length > schema.record_length) return Null{};
  const uint8_t* p = record + field.offset;
  const uint32_t n = field.length;
  if (field.null_bit >= 0 && bit_set(schema, record, field.null_bit)) return Null{};
  switch (field.type) {
    case FieldType::Char:
    case FieldType::NullFlags:
      return std::string(reinterpret_cast<const char*>(p), n);
    case FieldType::Varchar:
    case FieldType::Varbinary: {
      uint32_t len = n;
      // Bit set: the last byte holds the length, so a 10-byte field ending in 3 gives three bytes.
      // Bit clear: the text fills the whole field. A stored length above n - 1 is cut to that.
      if (field.varlen_bit >= 0 && bit_set(schema, record, field.varlen_bit)) {
        len = n ? p[n - 1] : 0;
        if (len > n - (n ? 1 : 0)) len = n ? n - 1 : 0;
      }
      return std::string(reinterpret_cast<const char*>(p), len);
    }
    case FieldType::Numeric:
    case FieldType::Float:
      return parse_number(trim_view(p, n));
    case FieldType::Integer:
      if (n < 4) return int64_t(0);
      // The step through int32_t keeps the sign: FE FF FF FF is -2, not 4294967294.
      return int64_t(int32_t(get_u32le(p)));
    case FieldType::Double: {
      if (n < 8) return 0.0;
      uint64_t bits = get_u64le(p);
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case FieldType::Currency:
      if (n < 8) return Currency{};
      return Currency{int64_t(get_u64le(p))};
    case FieldType::Date: {
      if (n < 8) return Date{};
      int y = digits(p, 4), m = digits(p + 4, 2), d = digits(p + 6, 2);
      if (!valid_date(y, m, d)) return Date{};
      return Date{y, m, d};
    }
    case FieldType::DateTime: {
      if (n < 8) return DateTime{};
      // Empty by the format's rule only: both halves zero, or all eight
      // bytes blank as older writers leave them. A leading blank alone is
      // the low byte of a Julian day (every 256th day).
      if (get_u64le(p) == 0 || get_u64le(p) == 0x2020202020202020ull) return DateTime{};
      int32_t ms = int32_t(get_u32le(p + 4));
      // A time outside the day becomes midnight and the date is kept.
      if (ms < 0 || ms >= 86400000) ms = 0;
      return datetime_to_second(int32_t(get_u32le(p)), ms);
    }
    case FieldType::Logical: {
      if (n < 1) return false;
      uint8_t c = p[0];
      return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    case FieldType::Memo:
    case FieldType::General:
    case FieldType::Blob: {
      // Four blanks: an empty pointer as some writers fill it.
      if (n == 4) return MemoRef{get_u32le(p) == 0x20202020u ? 0u : get_u32le(p)};
      auto t = trim_view(p, n);
      uint64_t v = 0;
      for (char c : t) {
        if (c < '0' || c > '9') return MemoRef{};
        v = v * 10 + uint64_t(c - '0');
        // Tested after each digit, so v cannot overflow however long the field is.
        if (v > 0xFFFFFFFFu) return MemoRef{};
      }
      return MemoRef{uint32_t(v)};
    }
  }
  return Null{};
}

// Changes the buffer before some of its checks, so a call that throws can leave the null bit
// cleared. Callers therefore encode into a copy and drop it on error, as Table::replace does.
void encode(const Schema& schema, const Field& field, uint8_t* record, const Value& value) {
  if (field.offset == 0 || field.offset + field.length > schema.record_length)
    throw Error("field " + field.name + " lies outside the record");
  uint8_t* p = record + field.offset;
  const uint32_t n = field.length;
  if (std::holds_alternative<Null>(value)) {
    blank_field(schema, field, record);
    // A field that has no null bit is just left blank, and the null is not told apart from an
    // empty value later.
    if (field.null_bit >= 0) set_bit(schema, record, field.null_bit, true);
    return;
  }
  if (field.null_bit >= 0) set_bit(schema, record, field.null_bit, false);

  switch (field.type) {
    case FieldType::Char:
    case FieldType::NullFlags: {
      auto s = std::get_if<std::string>(&value);
      if (!s) mismatch(field, value);
      // Text longer than the field is cut without an error, counted in bytes.
      size_t k = std::min<size_t>(s->size(), n);
      std::memcpy(p, s->data(), k);
      std::memset(p + k, ' ', n - k);
      return;
    }
    case FieldType::Varchar:
    case FieldType::Varbinary: {
      auto s = std::get_if<std::string>(&value);
      if (!s) mismatch(field, value);
      // Text that fills the field leaves no room for a length byte, so the bit is cleared: in a
      // 10-byte field, 10 bytes are stored plain, while "abc" is followed by zeros and a final 3.
      if (s->size() >= n || field.varlen_bit < 0) {
        size_t k = std::min<size_t>(s->size(), n);
        std::memcpy(p, s->data(), k);
        std::memset(p + k, field.type == FieldType::Varchar ? ' ' : 0, n - k);
        if (field.varlen_bit >= 0) set_bit(schema, record, field.varlen_bit, false);
      } else {
        std::memset(p, 0, n);
        std::memcpy(p, s->data(), s->size());
        p[n - 1] = uint8_t(s->size());
        set_bit(schema, record, field.varlen_bit, true);
      }
      return;
    }
    case FieldType::Numeric:
    case FieldType::Float: {
      double d;
      if (!as_double(value, d)) mismatch(field, value);
      if (!std::isfinite(d)) throw Error("field " + field.name + " cannot hold a value that is not a number");
      int dec = field.decimals;
      // Leaves room for one digit and the point: a width of 3 with 2 decimals is written with 1.
      if (dec > 0 && uint32_t(dec) + 2 > n) dec = n > 2 ? int(n) - 2 : 0;
      char buf[400];
      double scale = std::pow(10.0, dec);
      // Rounds halves away from zero before printing, so 2.5 without decimals is stored as 3,
      // where printf alone would usually give 2.
      double rounded = std::round(d * scale) / scale;
      if (rounded == 0) rounded = 0;  // no "-0.00"
      int len = std::snprintf(buf, sizeof buf, "%.*f", dec, rounded);
      if (len < 0 || uint32_t(len) > n)
        throw Error("value " + std::string(buf, len > 0 ? size_t(len) : 0) + " does not fit field " + field.name +
                    " (" + std::to_string(n) + "," + std::to_string(field.decimals) + ")");
      // Numbers are right-aligned with leading blanks.
      std::memset(p, ' ', n);
      std::memcpy(p + (n - uint32_t(len)), buf, size_t(len));
      return;
    }
    case FieldType::Integer: {
      double d;
      int64_t v;
      if (auto i = std::get_if<int64_t>(&value))
        v = *i;
      else if (as_double(value, d))
        v = int64_t(std::llround(std::isfinite(d) ? std::clamp(d, -9.3e18, 9.3e18) : 0));
      else
        mismatch(field, value);
      // Checked on the 64-bit value before narrowing, so 2147483648 is refused and does not wrap
      // to a negative number.
      if (v < INT32_MIN || v > INT32_MAX)
        throw Error("value " + std::to_string(v) + " does not fit integer field " + field.name);
      put_u32le(p, uint32_t(int32_t(v)));
      return;
    }
    case FieldType::Double: {
      double d;
      if (!as_double(value, d)) mismatch(field, value);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      put_u64le(p, bits);
      return;
    }
    case FieldType::Currency: {
      int64_t scaled;
      double d;
      if (auto c = std::get_if<Currency>(&value))
        scaled = c->scaled;
      else if (auto i = std::get_if<int64_t>(&value))
        scaled = *i * 10000;
      else if (as_double(value, d)) {
        // Times 10000 this limit is 9.2e18, just under the largest 64-bit integer, so the rounding
        // below cannot overflow.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e14)
          throw Error("value does not fit currency field " + field.name);
        scaled = std::llround(d * 10000.0);
      } else
        mismatch(field, value);
      put_u64le(p, uint64_t(scaled));
      return;
    }
    case FieldType::Date: {
      Date dt;
      if (auto x = std::get_if<Date>(&value))
        dt = *x;
      else if (auto y = std::get_if<DateTime>(&value))
        dt = y->date;
      else
        mismatch(field, value);
      // An empty date is stored as blanks, which decode turns back into an empty date.
      if (dt.empty()) {
        std::memset(p, ' ', n);
        return;
      }
      if (!valid_date(dt.year, dt.month, dt.day)) throw Error("field " + field.name + ": not a valid date");
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", dt.year, dt.month, dt.day);
      std::memcpy(p, buf, 8);
      return;
    }
    case FieldType::DateTime: {
      DateTime dt;
      if (auto x = std::get_if<DateTime>(&value))
        dt = *x;
      else if (auto y = std::get_if<Date>(&value))
        dt.date = *y;
      else
        mismatch(field, value);
      if (dt.empty()) {
        std::memset(p, 0, n);
        return;
      }
      if (!valid_date(dt.date.year, dt.date.month, dt.date.day) || dt.millis < 0 || dt.millis >= 86400000)
        throw Error("field " + field.name + ": not a valid date and time");
      // The Julian day comes first, then the milliseconds, both little-endian. Milliseconds are
      // stored as given; rounding to seconds happens in decode.
      put_u32le(p, uint32_t(dt.date.julian()));
      put_u32le(p + 4, uint32_t(dt.millis));
      return;
    }
    case FieldType::Logical: {
      bool b;
      if (auto x = std::get_if<bool>(&value))
        b = *x;
      else if (auto i = std::get_if<int64_t>(&value))
        b = *i != 0;
      else if (auto s = std::get_if<std::string>(&value)) {
        auto t = trim_view(reinterpret_cast<const uint8_t*>(s->data()), s->size());
        // Accepts the dotted form, so ".T." is read as "T".
        if (t.size() == 3 && t[0] == '.' && t[2] == '.') t = t.substr(1, 1);
        if (t.empty() || t == "?") {
          // A blank marks a value not filled in; decode reads it as false.
          p[0] = ' ';
          return;
        }
        b = t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y';
      } else
        mismatch(field, value);
      p[0] = b ? 'T' : 'F';
      return;
    }
    case FieldType::Memo:
    case FieldType::General:
    case FieldType::Blob: {
      auto m = std::get_if<MemoRef>(&value);
      if (!m) mismatch(field, value);
      // Four-byte pointers are binary; wider ones are right-aligned decimal text, so block 27 in
      // ten bytes is eight blanks and "27", and block 0 is all blanks.
      if (n == 4) {
        put_u32le(p, m->block);
      } else if (m->block == 0) {
        std::memset(p, ' ', n);
      } else {
        char buf[16];
        int len = std::snprintf(buf, sizeof buf, "%u", m->block);
        if (uint32_t(len) > n) throw Error("memo block number does not fit field " + field.name);
        std::memset(p, ' ', n);
        std::memcpy(p + (n - uint32_t(len)), buf, size_t(len));
      }
      return;
    }
  }
}

void blank_record(const Schema& schema, uint8_t* record) {
  // Also sets the deletion flag to present and fills bytes past the last field, which exist when
  // the header's record length exceeds what the fields need.
  std::memset(record, ' ', schema.record_length);
  for (const auto& f : schema.fields) {
    if (f.offset == 0 || f.offset + f.length > schema.record_length) continue;
    // The flags are cleared in a pass of their own, before the other fields: blanking a Varchar
    // sets its length bit there, and clearing later would wipe it.
    if (f.type == FieldType::NullFlags) std::memset(record + f.offset, 0, f.length);
  }
  for (const auto& f : schema.fields) {
    if (f.offset == 0 || f.offset + f.length > schema.record_length) continue;
    if (f.type != FieldType::NullFlags) blank_field(schema, f, record);
  }
}

}  // namespace xbase
