/*
 * Encodes values into a raw record buffer and decodes them again, with no table file involved. The
 * record tests start from sample_schema, whose ten ordinary fields each have a different type and
 * are followed by a hidden null-flags field, and they work on a byte vector of s.record_length.
 * Wherever encode is used, blank_record has prepared the buffer first. Bytes that encode would not
 * produce are written straight at a field's offset. The last two tests need no schema: they check
 * Julian day numbers and code page conversions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "xbase/codepage.h"
#include "xbase/record.h"

using namespace xbase;

namespace {

// Leaves the offset and the flag bits alone; they come from lay_out, so a field made here must go
// through it before encode or decode.
Field make(const char* name, FieldType t, uint8_t len, uint8_t dec = 0, uint8_t flags = 0) {
  Field f;
  f.name = name;
  f.type = t;
  f.length = len;
  f.decimals = dec;
  f.flags = flags;
  return f;
}

Schema sample_schema() {
  Schema s;
  s.fields = {make("NAME", FieldType::Char, 10),
              make("AMOUNT", FieldType::Numeric, 8, 2),
              make("COUNT", FieldType::Integer, 4, 0, kFieldNullable),
              make("NOTE", FieldType::Varchar, 6, 0, kFieldNullable),
              make("WHEN", FieldType::DateTime, 8),
              make("DAY", FieldType::Date, 8),
              make("OK", FieldType::Logical, 1),
              make("PRICE", FieldType::Currency, 8),
              make("RATIO", FieldType::Double, 8),
              make("MEMO", FieldType::Memo, 4)};
  // Must stay the last field, since back() below is what gets the final length; the 1 is only a
  // starting value.
  Field nf = make("_NullFlags", FieldType::NullFlags, 1, 0, kFieldSystem | kFieldBinary);
  s.fields.push_back(nf);
  lay_out(s);
  s.fields.back().length = uint8_t(null_flag_bytes(s));
  // The second pass brings the record length in line with the flag field's final size.
  lay_out(s);
  return s;
}

}  // namespace

TEST(Record, NullFlagBitsFollowFoxProOrder) {
  Schema s = sample_schema();
  // COUNT is the first nullable field: bit 0; NOTE takes its length bit
  // first (1) and then its null bit (2).
  EXPECT_EQ(s.fields[2].null_bit, 0);
  EXPECT_EQ(s.fields[3].varlen_bit, 1);
  EXPECT_EQ(s.fields[3].null_bit, 2);
  // Bits 0 to 2 fit in one byte. In the sum below, the leading 1u is the deleted mark and the last
  // 1 is this flag byte, 67 bytes in all.
  EXPECT_EQ(null_flag_bytes(s), 1);
  EXPECT_EQ(s.record_length, 1u + 10 + 8 + 4 + 6 + 8 + 8 + 1 + 8 + 8 + 4 + 1);
}

TEST(Record, RoundTripsEveryType) {
  Schema s = sample_schema();
  std::vector<uint8_t> rec(s.record_length);
  blank_record(s, rec.data());
  EXPECT_FALSE(record_deleted(rec.data()));
  // A blank nullable varchar is an empty string, not Null; std::get would throw on a Null here.
  EXPECT_EQ(std::get<std::string>(decode(s, s.fields[3], rec.data())), "");

  // Same order as the schema's first ten fields, because the loops pair them by index; the flag
  // field gets no value of its own.
  const std::vector<Value> values = {std::string("Smith"), 1234.5, int64_t(-7), std::string("ab"),
                                     DateTime{Date{2011, 12, 29}, 45296000}, Date{2024, 2, 29},
                                     true, Currency{123456}, 0.125, MemoRef{42}};
  for (size_t i = 0; i < values.size(); ++i) encode(s, s.fields[i], rec.data(), values[i]);
  EXPECT_EQ(std::get<std::string>(decode(s, s.fields[0], rec.data())), "Smith     ");
  // Numerics are stored as right-aligned text: 1234.5 with two decimals takes seven characters, so
  // one blank fills the width of 8.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()) + s.fields[1].offset, 8), " 1234.50");
  // Starts at 1 because NAME comes back padded to ten characters and would not equal "Smith".
  for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(decode(s, s.fields[i], rec.data()), values[i]) << i;

  // A value as long as the varchar field clears the length bit.
  encode(s, s.fields[3], rec.data(), std::string("abcdef"));
  EXPECT_EQ(std::get<std::string>(decode(s, s.fields[3], rec.data())), "abcdef");

  // COUNT and NOTE share one flag byte, so setting bit 0 must leave NOTE's bits 1 and 2 as they
  // were; writing 5 afterwards must clear bit 0 again.
  encode(s, s.fields[2], rec.data(), Null{});
  EXPECT_TRUE(std::holds_alternative<Null>(decode(s, s.fields[2], rec.data())));
  EXPECT_EQ(std::get<std::string>(decode(s, s.fields[3], rec.data())), "abcdef");
  encode(s, s.fields[2], rec.data(), int64_t(5));
  EXPECT_EQ(std::get<int64_t>(decode(s, s.fields[2], rec.data())), 5);
}

TEST(Record, OverflowAndMismatchThrow) {
  Schema s = sample_schema();
  std::vector<uint8_t> rec(s.record_length);
  blank_record(s, rec.data());
  // Nine digits cannot fit a width of 8, even before the two decimals are added.
  EXPECT_THROW(encode(s, s.fields[1], rec.data(), 123456789.0), Error);
  EXPECT_THROW(encode(s, s.fields[2], rec.data(), int64_t(1) << 40), Error);
  EXPECT_THROW(encode(s, s.fields[5], rec.data(), true), Error);
  // The type matches here, but 2023 is no leap year, so the day does not exist.
  EXPECT_THROW(encode(s, s.fields[5], rec.data(), Date{2023, 2, 29}), Error);
}

TEST(Record, MalformedStoredTextDecodesAsEmpty) {
  Schema s = sample_schema();
  std::vector<uint8_t> rec(s.record_length, 'x');
  EXPECT_EQ(std::get<double>(decode(s, s.fields[1], rec.data())), 0.0);
  EXPECT_TRUE(std::get<Date>(decode(s, s.fields[5], rec.data())).empty());
}

TEST(Record, BinaryFieldsAreEmptyOnlyByTheirRule) {
  Schema s = sample_schema();
  const Field& when = s.fields[size_t(s.index_of("WHEN"))];
  const Field& memo = s.fields[size_t(s.index_of("MEMO"))];
  std::vector<uint8_t> r(s.record_length);
  blank_record(s, r.data());
  EXPECT_EQ(std::get<DateTime>(decode(s, when, r.data())), DateTime{});
  std::memset(r.data() + when.offset, ' ', 8);  // older writers leave blanks
  EXPECT_EQ(std::get<DateTime>(decode(s, when, r.data())), DateTime{});
  // The low byte of this day number is 0x20, the same as a blank. A rule that looked at the first
  // byte alone would take this real date for an empty one.
  encode(s, when, r.data(), DateTime{Date{2000, 7, 18}, 0});  // Julian day 2451744 = 0x00259620
  EXPECT_EQ(r[when.offset], 0x20);
  EXPECT_EQ(std::get<DateTime>(decode(s, when, r.data())), (DateTime{Date{2000, 7, 18}, 0}));
  std::memset(r.data() + memo.offset, ' ', 4);
  EXPECT_EQ(std::get<MemoRef>(decode(s, memo, r.data())), MemoRef{0});
  // Block 0x120 also starts with a 0x20 byte when stored low byte first, yet must not count as
  // blank.
  encode(s, memo, r.data(), MemoRef{0x120});
  EXPECT_EQ(std::get<MemoRef>(decode(s, memo, r.data())), MemoRef{0x120});
}

// FoxPro stores some times as n.999 seconds and shows them as the next
// second; a stored time reads to the nearest second, the last half second
// of a day as the next day's midnight.
TEST(Record, DateTimesReadToTheNearestSecond) {
  Schema s = sample_schema();
  const Field& when = s.fields[size_t(s.index_of("WHEN"))];
  struct Case {
    int32_t day, stored_ms;
    DateTime reads;
  };
  const int32_t d = Date{2006, 4, 22}.julian();
  // Rounding adds half a second and drops the rest: 61985499 gives 61985000, while 61985500 gives
  // 61986000. 86399500 reaches 86400000, a full day, so the date moves on; from 28 February 2024
  // that leads to the 29th.
  const Case cases[] = {
      {d, 61984999, {Date{2006, 4, 22}, 61985000}},  // 17:13:04.999, as the genuine tables hold it
      {d, 61985000, {Date{2006, 4, 22}, 61985000}},
      {d, 61985499, {Date{2006, 4, 22}, 61985000}},
      {d, 61985500, {Date{2006, 4, 22}, 61986000}},
      {d, 999, {Date{2006, 4, 22}, 1000}},
      {d, 499, {Date{2006, 4, 22}, 0}},
      {d, 86399499, {Date{2006, 4, 22}, 86399000}},
      {d, 86399500, {Date{2006, 4, 23}, 0}},
      {Date{2024, 2, 28}.julian(), 86399999, {Date{2024, 2, 29}, 0}},
      {Date{9999, 12, 31}.julian(), 86399999, {}},  // no day after the last one a table can hold
  };
  std::vector<uint8_t> r(s.record_length);
  for (const auto& c : cases) {
    blank_record(s, r.data());
    // Day number in the first four bytes, milliseconds in the next four, low byte first; written
    // by hand so that encode cannot round the time beforehand.
    for (int i = 0; i < 4; ++i) {
      r[when.offset + i] = uint8_t(uint32_t(c.day) >> (8 * i));
      r[when.offset + 4 + i] = uint8_t(uint32_t(c.stored_ms) >> (8 * i));
    }
    EXPECT_EQ(std::get<DateTime>(decode(s, when, r.data())), c.reads) << c.day << " " << c.stored_ms;
  }
}

TEST(Record, JulianDays) {
  EXPECT_EQ((Date{2000, 1, 1}.julian()), 2451545);
  EXPECT_EQ((Date{1582, 10, 15}.julian()), 2299161);
  // Zero stands for the empty date in both directions.
  EXPECT_EQ(Date{}.julian(), 0);
  for (int32_t j : {1721426, 2299161, 2415021, 2451545, 2460000, 5373484})
    EXPECT_EQ(Date::from_julian(j).julian(), j);
  EXPECT_TRUE(Date::from_julian(0).empty());
}

TEST(Codepage, MarksAndConversions) {
  EXPECT_EQ(codepage_from_mark(0x03), 1252);
  EXPECT_EQ(codepage_from_mark(0x01), 437);
  EXPECT_EQ(codepage_from_mark(0x02), 850);
  EXPECT_EQ(codepage_from_mark(0xC8), 1250);
  EXPECT_EQ(codepage_from_mark(0xC9), 1251);
  // Marks 0x00 and 0xEE fall back to 1252.
  EXPECT_EQ(codepage_from_mark(0x00), 1252);
  EXPECT_EQ(codepage_from_mark(0xEE), 1252);
  EXPECT_EQ(mark_from_codepage(1252), 0x03);
  EXPECT_EQ(mark_from_codepage(1251), 0xC9);

  struct Case {
    uint16_t cp;
    std::string utf8, raw;
  };
  const Case cases[] = {{1252, "Café €", "Caf\xE9 \x80"},
                        {437, "Ç é", "\x80 \x82"},
                        {850, "ø", "\x9B"},
                        {1250, "Łódź", "\xA3\xF3\x64\x9F"},
                        {1251, "Жук", "\xC6\xF3\xEA"}};
  for (const auto& c : cases) {
    EXPECT_EQ(from_utf8(c.utf8, c.cp), c.raw) << c.cp;
    EXPECT_EQ(to_utf8(c.raw, c.cp), c.utf8) << c.cp;
  }
  // One question mark for each character, not for each of its three UTF-8 bytes.
  EXPECT_EQ(from_utf8("日本", 1252), "??");
  EXPECT_EQ(from_utf8("\xC3", 1252), "?");  // cut-off sequence
  EXPECT_EQ(upper("caf\xE9", 1252), "CAF\xC9");
  EXPECT_EQ(lower("\xC6", 1251), "\xE6");
  EXPECT_EQ(upper("\xDF", 1252), "\xDF");  // sharp s has no one-letter capital
}
