// Damaged and hostile files give an Error naming the file, never a crash.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "test_support.h"
#include "xbase/check.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;

namespace {

// Overwrites bytes in place: opening for both input and output keeps the rest of the file, where
// output alone would empty it. A write that runs past the end makes the file longer.
void patch(const fs::path& p, uint64_t off, const std::string& bytes) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(off));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Each record is 15 bytes: the deletion flag, ten for NAME and a four-byte memo pointer. Tests
// below count on two rows and on NOTE starting 11 bytes into the record.
fs::path good_table(const fs::path& dir) {
  auto p = dir / "t.dbf";
  auto t = Table::create(p, {{"NAME", FieldType::Char, 10}, {"NOTE", FieldType::Memo}});
  t->append({{"NAME", std::string("a")}, {"NOTE", std::string("hello")}});
  t->append({{"NAME", std::string("b")}, {"NOTE", std::string("world")}});
  return p;
}

}  // namespace

TEST(Damage, BadHeadersAreReported) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* message;
  };
  // Offsets follow the dbf header: version at 0, row count at 4, header length at 8, record length
  // at 10, then 32-byte field descriptors from 32, with the type at 11 and the length at 16 within
  // each. Two fields put the terminator at 32 + 64 = 96. Strings holding zero bytes are built with
  // an explicit length, since a plain literal would stop at the first one.
  const Case cases[] = {
      {"unknown version", [](const fs::path& p) { patch(p, 0, "\x77"); }, "unknown header version"},
      {"count past end", [](const fs::path& p) { patch(p, 4, std::string("\x10\x00\x00\x00", 4)); }, "holds only"},
      {"header length past end", [](const fs::path& p) { patch(p, 8, "\xff\xff"); }, "header length"},
      {"record length zero", [](const fs::path& p) { patch(p, 10, std::string("\0\0", 2)); }, "record length"},
      {"fields wider than record", [](const fs::path& p) { patch(p, 32 + 16, "\xfe"); }, "the fields need"},
      {"unknown field type", [](const fs::path& p) { patch(p, 32 + 11, "X"); }, "unknown type"},
      {"no terminator", [](const fs::path& p) { patch(p, 32 + 64, "N"); }, ""},
      {"truncated header", [](const fs::path& p) { fs::resize_file(p, 20); }, "too short"},
      {"truncated rows", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 10); }, "holds only"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto p = good_table(dir.path());
    c.damage(p);
    try {
      Table::open(p, OpenMode::ReadOnly);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const Error& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(p.string()), std::string::npos) << c.what << ": " << msg;
      // An empty message matches at position 0, so the case without a terminator asks only for an
      // Error that names the table.
      EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    }
  }
}

TEST(Damage, BadMemoPointersAreReported) {
  TempDir dir;
  auto p = good_table(dir.path());
  auto memo = dir / "t.fpt";
  {
    auto t = Table::open(p, OpenMode::ReadOnly);
    // Pointer past the memo file.
    patch(p, t->header_length() + 1 + 10, std::string("\xff\xff\x00\x00", 4));
    // The pointer of row 1 is little-endian and now reads as block 65535; at 64 bytes a block that
    // is 4,194,240 bytes in, far beyond this small memo file.
    try {
      t->get(1, "NOTE");
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(memo.string()), std::string::npos) << e.what();
    }
    // Block length past the end of the file.
    uint32_t block = std::get<MemoRef>(decode(t->schema(), t->field("NOTE"), t->read(2).raw())).block;
    // A memo block starts with a four-byte type and a big-endian length, so offset 4 is the
    // length; it now claims 0x7F000000 bytes, over 2 billion.
    patch(memo, uint64_t(block) * 64 + 4, std::string("\x7f\x00\x00\x00", 4));
    EXPECT_THROW(t->get(2, "NOTE"), Error);
  }
  fs::remove(memo);
  // The open fails without the memo file even for reading, so no row is handed out with its text
  // missing.
  EXPECT_THROW(Table::open(p, OpenMode::ReadOnly), Error);
}

TEST(Memo, BeyondTwoGigabytes) {
  TempDir dir;
  auto p = dir / "big.dbf";
  {
    auto t = Table::create(p, {{"NOTE", FieldType::Memo}});
    t->append({{"NOTE", std::string("near the start")}});
  }
  // Move the memo file's next free block past 2 GB; the gap stays sparse.
  auto memo = dir / "big.fpt";
  // The shift is done in 64 bits because 3 << 30 does not fit a 32-bit int: 3,221,225,472 / 64 =
  // 50,331,648, or 0x03000000.
  const uint32_t block = uint32_t((uint64_t(3) << 30) / 64);  // 3 GB
  // The memo header holds its next free block in the first four bytes, high byte first; here 03 00
  // 00 00.
  std::string be = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
  patch(memo, 0, be);
  fs::resize_file(memo, uint64_t(block) * 64);
  auto t = Table::open(p, OpenMode::Shared);
  t->append({{"NOTE", std::string("far away")}});
  auto ref = std::get<MemoRef>(decode(t->schema(), t->field("NOTE"), t->read(2).raw()));
  // The row's pointer has to equal the block set above, or the far text was written somewhere
  // else; reading row 1 afterwards shows that the near one was not touched.
  EXPECT_EQ(ref.block, block);
  EXPECT_EQ(std::get<std::string>(t->get(2, "NOTE")), "far away");
  EXPECT_EQ(std::get<std::string>(t->get(1, "NOTE")), "near the start");
  EXPECT_GT(fs::file_size(memo), uint64_t(3) << 30);
}

// What a writer that died (or a damaged byte) leaves, mended by a writable
// open: no row of full length is ever dropped, tags get only the entries they
// lack, and the check passes after every repair.
TEST(Repair, EveryPathKeepsWholeRowsAndPassesTheCheck) {
  // One sound set of files is built once and copied for each case, so no damage carries over to
  // the next.
  TempDir pristine;
  const auto p = pristine / "t.dbf";
  {
    auto t = Table::create(p, {{"NAME", FieldType::Char, 12}, {"ID", FieldType::Integer}, {"NOTE", FieldType::Memo}});
    t->add_tag({"ID", "ID", "", false, false, true});
    t->add_tag({"NAME", "UPPER(NAME)"});
    t->append({{"NAME", std::string("row1")}, {"ID", int64_t(1)}, {"NOTE", std::string("text 1")}});
    t->append({{"NAME", std::string("row2")}, {"ID", int64_t(2)}, {"NOTE", std::string("text 2")}});
  }
  // Taken while the table holds two rows and is closed: an index that knows nothing of rows 3 to
  // 8.
  fs::copy_file(pristine / "t.cdx", pristine / "two.cdx");
  uint32_t header = 0, reclen = 0;
  {
    auto t = Table::open(p, OpenMode::Exclusive);
    for (int i = 3; i <= 8; ++i)
      t->append({{"NAME", "row" + std::to_string(i)}, {"ID", int64_t(i)}, {"NOTE", "text " + std::to_string(i)}});
    header = t->header_length();
    reclen = t->schema().record_length;
  }
  // The row count as stored, low byte first: 2, although eight rows are in the file.
  const std::string two("\x02\x00\x00\x00", 4);
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> damage;
    const char* repair;  // what repairs() names ("" when nothing needs mending)
  };
  // Row r starts at header + (r - 1) * reclen, so header + 8 * reclen is the end-of-file mark
  // after row 8, which the partial rows overwrite. The literal "\x20" "abc" is in two parts
  // because a hex escape would otherwise take in the letters a to c as digits.
  const Case cases[] = {
      {"count too low, rows and index written", [&](const fs::path& d) { patch(d / "t.dbf", 4, two); }, "adopted"},
      {"count too low, one odd flag", [&](const fs::path& d) {
         patch(d / "t.dbf", 4, two);
         patch(d / "t.dbf", header + 4 * reclen, "X");  // row 5
       }, "odd deletion flag"},
      {"count too low, index without the rows", [&](const fs::path& d) {
         patch(d / "t.dbf", 4, two);
         fs::copy_file(d / "two.cdx", d / "t.cdx", fs::copy_options::overwrite_existing);
       }, "adopted"},
      {"partial row after the last", [&](const fs::path& d) {
         patch(d / "t.dbf", header + 8 * reclen, "\x20" "abc");
       }, "partial row"},
      {"count too low and a partial row", [&](const fs::path& d) {
         patch(d / "t.dbf", 4, two);
         patch(d / "t.dbf", header + 8 * reclen, "\x20" "ab");
       }, "partial row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* f : {"t.dbf", "t.fpt", "t.cdx", "two.cdx"}) fs::copy_file(pristine / f, dir / f);
    c.damage(dir.path());
    auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
    std::string repairs;
    for (const auto& r : t->repairs()) repairs += r + "\n";
    EXPECT_NE(repairs.find(c.repair), std::string::npos) << repairs;
    ASSERT_EQ(t->record_count(), 8u);
    for (uint32_t r = 1; r <= 8; ++r) {
      EXPECT_EQ(t->read(r).text("NOTE"), "text " + std::to_string(r));
      // Exactly one hit per key: an adopted row whose index entry was already there must not get a
      // second one.
      EXPECT_EQ(t->seek_all("ID", int64_t(r)), std::vector<uint32_t>{r});
    }
    EXPECT_EQ(check_table(*t), std::vector<std::string>{});
    t->append({{"NAME", std::string("row9")}, {"ID", int64_t(9)}, {"NOTE", std::string("text 9")}});
    EXPECT_EQ(check_table(*t), std::vector<std::string>{});
    // Nine records and one end-of-file byte; a leftover of the damage would show up as extra
    // length.
    EXPECT_EQ(fs::file_size(dir / "t.dbf"), uint64_t(header) + 9 * reclen + 1);
  }
}

// Whole records past the count that are plainly no rows (zero bytes, an
// end-of-file mark with zeros or more marks after it) are cut, not adopted;
// a real row there is adopted even with a damaged flag byte; an adoption the
// index refuses leaves both files as they were, at this open and the next.
TEST(Repair, RecordsPastTheCountThatHoldNoRowAreCutAndAFailedAdoptionChangesNothing) {
  TempDir pristine;
  const auto p = pristine / "t.dbf";
  uint32_t header = 0, reclen = 0;
  std::string row1;
  {
    auto t = Table::create(p, {{"NAME", FieldType::Char, 12}, {"ID", FieldType::Integer}});
    t->add_tag({"ID", "ID", "", false, false, true});
    for (int i = 1; i <= 3; ++i) t->append({{"NAME", "row" + std::to_string(i)}, {"ID", int64_t(i)}});
    header = t->header_length();
    reclen = t->schema().record_length;
  }
  // The raw bytes of a sound row, flag included, serve as the pattern for the tails: 1 + 12 + 4 =
  // 17 bytes.
  row1 = read_file(p).substr(header, reclen);
  // Only the low byte of ID is changed, which is enough for the small numbers used, as the other
  // three are zero in row 1; NAME stays "row1".
  auto row = [&](char flag, int id) {
    std::string r = row1;
    r[0] = flag;
    r[1 + 12] = char(id);  // ID, little-endian
    return r;
  };
  const std::string zeros(reclen, '\0');
  std::string eof_zeros = zeros;
  eof_zeros[0] = '\x1A';
  const std::string marks(reclen, '\x1A');
  struct Case {
    const char* what;
    std::string tail;  // bytes in place of the end-of-file mark after row 3
    uint32_t rows;     // after a writable open; 0: the open is refused
    const char* repair;
  };
  // Trailing records without data are cut, but one between two rows is kept: with a row, zeros and
  // a row in the tail the count goes from 3 to 6, so the last row keeps its place. The final case
  // reuses ID 1, which the ID tag refuses.
  const Case cases[] = {
      {"zero records", zeros + zeros, 3, "2 records after record 3 held no row"},
      {"end-of-file mark, then zeros", eof_zeros + zeros, 3, "2 records after record 3 held no row"},
      {"end-of-file marks", marks + "\x1A", 3, "1 records after record 3 held no row"},
      {"a row with a zero flag byte, then zeros", row('\0', 4) + zeros + "\x1A", 4, "odd deletion flag (0x00)"},
      {"a row with an end-of-file flag byte", row('\x1A', 4) + "\x1A", 4, "odd deletion flag (0x1A)"},
      {"a row, then a record of zeros, then a row", row(' ', 4) + zeros + row(' ', 6) + "\x1A", 6, "3 whole rows after them were adopted"},
      {"a row repeating a candidate key", row(' ', 4) + row(' ', 1) + "\x1A", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* f : {"t.dbf", "t.cdx"}) fs::copy_file(pristine / f, dir / f);
    // Cutting at the end of row 3 drops the end-of-file mark, so the tail starts exactly where a
    // fourth record would.
    fs::resize_file(dir / "t.dbf", header + 3 * reclen);
    std::ofstream(dir / "t.dbf", std::ios::binary | std::ios::app) << c.tail;
    const std::string dbf_before = read_file(dir / "t.dbf"), cdx_before = read_file(dir / "t.cdx");
    if (c.rows == 0) {
      // The second try meets the files the first one left, so a change made just before the
      // refusal would be seen.
      for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(Table::open(dir / "t.dbf", OpenMode::Shared), Error);
        EXPECT_TRUE(read_file(dir / "t.dbf") == dbf_before);
        EXPECT_TRUE(read_file(dir / "t.cdx") == cdx_before);
      }
      continue;
    }
    auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
    std::string repairs;
    for (const auto& r : t->repairs()) repairs += r + "\n";
    EXPECT_NE(repairs.find(c.repair), std::string::npos) << repairs;
    EXPECT_EQ(t->record_count(), c.rows);
    EXPECT_EQ(fs::file_size(dir / "t.dbf"), uint64_t(header) + c.rows * reclen + 1);
    EXPECT_EQ(t->read(c.rows).text("NAME").substr(0, 3), "row");
    EXPECT_EQ(check_table(*t), std::vector<std::string>{});
    t->append({{"NAME", std::string("next")}, {"ID", int64_t(99)}});
    EXPECT_EQ(t->seek("ID", int64_t(99)), std::optional<uint32_t>(c.rows + 1));
  }
}

// What follows the counted rows, as the check reports it: padding (any
// bytes that are not a whole record holding data) is a warning; whole
// records with data past the count are uncounted rows, named as such.
TEST(Damage, BytesAfterTheRowsArePaddingUnlessTheyHoldUncountedRows) {
  TempDir pristine;
  const auto p = pristine / "t.dbf";
  uint32_t header = 0, reclen = 0;
  {
    auto t = Table::create(p, {{"NAME", FieldType::Char, 12}, {"ID", FieldType::Integer}});
    for (int i = 1; i <= 8; ++i) t->append({{"NAME", "row" + std::to_string(i)}, {"ID", int64_t(i)}});
    header = t->header_length();
    reclen = t->schema().record_length;
  }
  const std::string row8 = read_file(p).substr(header + 7 * reclen, reclen);
  struct Case {
    const char* what;
    std::string tail;     // in place of the end-of-file mark after row 8
    const char* problem;  // "" when none
    const char* warning;  // "" when none
  };
  const Case cases[] = {
      {"the end-of-file mark", "\x1A", "", ""},
      {"no end-of-file mark", "", "", ""},
      {"zero bytes after the mark", "\x1A" + std::string(5, '\0'), "", "5 bytes after the last row and its end-of-file mark"},
      {"blanks, no mark", std::string(3, ' '), "", "3 bytes after the last row (padding"},
      {"two records of zeros", std::string(2 * reclen, '\0'), "", "bytes after the last row"},
      {"a whole row past the count", row8 + "\x1A", "the header counts 8 records but the 1 whole records after them hold data", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy_file(p, dir / "t.dbf");
    fs::resize_file(dir / "t.dbf", header + 8 * reclen);
    std::ofstream(dir / "t.dbf", std::ios::binary | std::ios::app) << c.tail;
    // The check gets the path and reports the file as it lies; a writable open would mend the tail
    // first.
    const auto report = check_table_report(dir / "t.dbf");
    std::string problems, warnings;
    for (const auto& x : report.problems) problems += x + "\n";
    for (const auto& x : report.warnings) warnings += x + "\n";
    // An empty expectation is compared for equality, since find("") matches any text and would let
    // an unexpected problem through.
    if (*c.problem) EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    else EXPECT_EQ(problems, "");
    if (*c.warning) EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
    else EXPECT_EQ(warnings, "");
  }
}

// A memo file cut short, or rows that point past its end: a writable open
// refuses, naming both files, and the check reports the damage.
TEST(Repair, ShortMemoFileRefusesTheWritableOpen) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dbf, const fs::path& memo)> damage;
  };
  // 576 bytes leave the 512-byte memo header and one 64-byte block. In the other case the pointer
  // of row 2 becomes 0x4000, block 16,384, which is 1 MiB into a far shorter file.
  const Case cases[] = {
      {"memo file cut short", [](const fs::path&, const fs::path& memo) { fs::resize_file(memo, 512 + 64); }},
      {"memo pointer past the end", [](const fs::path& dbf, const fs::path&) {
         auto t = Table::open(dbf, OpenMode::ReadOnly);
         patch(dbf, t->header_length() + t->schema().record_length + t->field("NOTE").offset,
               std::string("\x00\x40\x00\x00", 4));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto p = good_table(dir.path());
    {
      auto t = Table::open(p, OpenMode::Exclusive);
      // Six texts of 200 bytes take several blocks each, so the cut at 576 bytes is sure to lose
      // some of them.
      for (int i = 0; i < 6; ++i) t->append({{"NAME", std::string("doc")}, {"NOTE", std::string(200, 'x')}});
    }
    c.damage(p, dir / "t.fpt");
    for (auto mode : {OpenMode::Shared, OpenMode::Exclusive}) {
      try {
        Table::open(p, mode);
        ADD_FAILURE() << "opened for writing";
      } catch (const Error& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find(p.string()), std::string::npos) << msg;
        EXPECT_NE(msg.find((dir / "t.fpt").string()), std::string::npos) << msg;
      }
    }
    // Reading the same files is still allowed; the two modes that can write are the ones that
    // refuse them.
    EXPECT_NO_THROW(Table::open(p, OpenMode::ReadOnly));
    EXPECT_FALSE(check_table(p).empty());
  }
}
