/*
 * Creates tables in a temporary directory, reopens them and compares what comes back, in two tests
 * also with what dbfread or Perl's XBase module reads from the same files. Where a test is about
 * what reached the disk, it reads through a second handle, so nothing held in the writer's memory
 * can answer for the file. Other tests open ready-made FoxPro tables under vectors() read-only.
 * For dBASE IV, Dbase4Table builds the .dbf and .dbt byte by byte, Perl confirms that fixture, and
 * only then does Table read it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "test_support.h"
#include "test_support/command.h"
#include "xbase/check.h"
#include "xbase/codepage.h"
#include "xbase/database.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;

namespace {

// Lengths are left out where the type fixes them. MAYBE is the only nullable field, which its last
// argument sets.
std::vector<FieldSpec> sample_fields() {
  return {
      {"NAME", FieldType::Char, 20},
      {"AMOUNT", FieldType::Numeric, 10, 2},
      {"QTY", FieldType::Integer},
      {"PRICE", FieldType::Currency},
      {"RATIO", FieldType::Double},
      {"DAY", FieldType::Date},
      {"STAMP", FieldType::DateTime},
      {"OK", FieldType::Logical},
      {"NOTES", FieldType::Memo},
      {"MAYBE", FieldType::Integer, 0, 0, true},
  };
}

// Throws std::bad_variant_access for a Null or another type, so a wrong kind of value fails the
// test instead of comparing as text.
std::string str(const Value& v) { return std::get<std::string>(v); }

}  // namespace

TEST(Table, CreateAppendReadBack) {
  TempDir dir;
  auto path = dir / "people.dbf";
  {
    auto t = Table::create(path, sample_fields());
    EXPECT_EQ(t->version(), 0x30);
    EXPECT_EQ(t->codepage(), 1252);
    ASSERT_NE(t->memo_file(), nullptr);
    EXPECT_EQ(t->memo_file()->block_size(), 64u);
    // Field names are given in lower case here and in capitals below; both must find the same
    // fields.
    t->append({{"name", std::string("Zoë Müller")}, {"amount", 12.5}, {"qty", int64_t(3)},
               {"price", Currency{19990}}, {"ratio", 0.25}, {"day", Date{2011, 12, 29}},
               {"stamp", DateTime{Date{2011, 12, 29}, 3723000}}, {"ok", true},
               {"notes", std::string("first line\r\nsecond – line")}, {"maybe", Null{}}});
    t->append({{"NAME", std::string("Second")}, {"NOTES", std::string(5000, 'x')}, {"MAYBE", int64_t(9)}});
    // Leaves out every field but NAME, so this row also covers blank values; it is the one marked
    // deleted.
    t->append({{"NAME", std::string("Third")}});
    t->mark_deleted(3);
  }
  auto t = Table::open(path, OpenMode::ReadOnly);
  ASSERT_EQ(t->record_count(), 3u);
  auto r = t->read(1);
  EXPECT_EQ(r.text("NAME"), "Zoë Müller");
  // The field holds 20 bytes in code page 1252; ë and ü take two bytes each in UTF-8, which makes
  // 22. text() above drops the trailing blanks, get() keeps them.
  EXPECT_EQ(str(r.get("NAME")).size(), 20u + 2u);  // blanks kept, UTF-8 longer than 1252
  EXPECT_EQ(std::get<double>(r.get("AMOUNT")), 12.5);
  EXPECT_EQ(r.text("AMOUNT"), "12.50");
  EXPECT_EQ(std::get<int64_t>(r.get("QTY")), 3);
  EXPECT_EQ(std::get<Currency>(r.get("PRICE")).scaled, 19990);
  EXPECT_EQ(r.text("DAY"), "12/29/2011");
  // 3723000 ms is 3600 + 120 + 3 seconds, hence 01:02:03.
  EXPECT_EQ(r.text("STAMP"), "12/29/2011 01:02:03 AM");
  EXPECT_TRUE(std::get<bool>(r.get("OK")));
  EXPECT_EQ(str(r.get("NOTES")), "first line\r\nsecond – line");
  EXPECT_TRUE(std::holds_alternative<Null>(r.get("MAYBE")));
  EXPECT_EQ(str(t->get(2, "NOTES")), std::string(5000, 'x'));
  EXPECT_EQ(std::get<int64_t>(t->get(2, "MAYBE")), 9);
  EXPECT_TRUE(t->deleted(3));
  // Deleted rows are left out unless true is passed.
  EXPECT_EQ(t->record_numbers(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(t->record_numbers(true), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_THROW(t->read(4), Error);
  EXPECT_THROW(t->append({}), Error);  // read-only

  // An independent reader agrees: values, memo, deleted mark (it reads
  // blank numbers and logicals as None and knows nothing of null flags).
  std::string out = run_python(R"(
import dbfread
t = dbfread.DBF('people.dbf', encoding='cp1252')
for r in t:
    print(repr(r['NAME']), r['AMOUNT'], r['QTY'], r['DAY'], r['OK'], repr(r['NOTES'][:12]), r['MAYBE'])
print(len(list(t.deleted)))
)", dir.path());
  // The deleted third row is absent from the loop and makes up the final 1. Row 1's null MAYBE
  // shows as 0, the number stored beneath its null flag.
  EXPECT_EQ(out,
            "'Zoë Müller' 12.5 3 2011-12-29 True 'first line\\r\\n' 0\n"
            "'Second' None 0 None None 'xxxxxxxxxxxx' 9\n"
            "1\n");
}

TEST(Table, ReplaceRecallAndMemoReplacement) {
  TempDir dir;
  auto path = dir / "t.dbf";
  auto t = Table::create(path, sample_fields());
  t->append({{"NAME", std::string("a")}, {"NOTES", std::string("short")}});
  // 300 characters need several of the memo file's 64-byte blocks where "short" needed one, so the
  // new text cannot simply take the old one's place.
  t->replace(1, {{"NOTES", std::string(300, 'y')}, {"AMOUNT", 7.0}});
  EXPECT_EQ(str(t->get(1, "NOTES")), std::string(300, 'y'));
  t->replace(1, {{"NOTES", std::string()}});
  EXPECT_EQ(str(t->get(1, "NOTES")), "");
  t->mark_deleted(1);
  EXPECT_TRUE(t->deleted(1));
  t->recall(1);
  EXPECT_FALSE(t->deleted(1));
  // AMOUNT was set together with the long memo and must survive the later memo change, the
  // deletion and the recall.
  EXPECT_EQ(std::get<double>(t->get(1, "AMOUNT")), 7.0);
  EXPECT_THROW(t->replace(1, {{"NOPE", int64_t(1)}}), Error);
  // 1e12 has 13 digits before the decimals, too many for a width of 10.
  EXPECT_THROW(t->replace(1, {{"AMOUNT", 1e12}}), Error);
  // Repeated to look at the message, which must name the table's path. The block passes if nothing
  // is thrown, so the EXPECT_THROW above is what proves the throw.
  try {
    t->replace(1, {{"AMOUNT", 1e12}});
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
  }
}

TEST(Table, VersionsByFieldTypes) {
  TempDir dir;
  struct Case {
    std::vector<FieldSpec> fields;
    uint8_t version;
  };
  // A plain table is 0x30, an auto-increment field makes it 0x31, and a Varchar or Blob field
  // makes it 0x32.
  const Case cases[] = {
      {{{"A", FieldType::Char, 5}}, 0x30},
      {{{"ID", FieldType::Integer, 0, 0, false, false, true}}, 0x31},
      {{{"V", FieldType::Varchar, 10}}, 0x32},
      {{{"B", FieldType::Blob}}, 0x32},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto t = Table::create(dir / ("v" + std::to_string(n++) + ".dbf"), c.fields);
    EXPECT_EQ(t->version(), c.version);
  }
}

TEST(Table, AutoIncrementAndVarchar) {
  TempDir dir;
  auto path = dir / "auto.dbf";
  {
    // The last two numbers are the first ID and the step, so the rows get 100, 105 and 110.
    auto t = Table::create(path, {{"ID", FieldType::Integer, 0, 0, false, false, true, 100, 5},
                                  {"V", FieldType::Varchar, 10, 0, true},
                                  {"Q", FieldType::Varbinary, 6}});
    // Two bytes in a six-byte Varbinary must come back as two bytes, without padding.
    t->append({{"V", std::string("abc")}, {"Q", std::string("\x01\x02", 2)}});
    t->append({{"V", Null{}}});
    // Fills the field to its full ten characters, the case that leaves no spare byte in it for a
    // length.
    t->append({{"V", std::string("0123456789")}});
  }
  auto t = Table::open(path, OpenMode::Shared);
  EXPECT_EQ(std::get<int64_t>(t->get(1, "ID")), 100);
  EXPECT_EQ(std::get<int64_t>(t->get(2, "ID")), 105);
  EXPECT_EQ(std::get<int64_t>(t->get(3, "ID")), 110);
  EXPECT_EQ(str(t->get(1, "V")), "abc");
  EXPECT_EQ(str(t->get(1, "Q")), std::string("\x01\x02", 2));
  EXPECT_TRUE(std::holds_alternative<Null>(t->get(2, "V")));
  EXPECT_EQ(str(t->get(3, "V")), "0123456789");
  // Goes through a newly opened handle: 115 shows that the next number is kept in the file, not
  // just in the handle that created it.
  t->append({});
  EXPECT_EQ(std::get<int64_t>(t->get(4, "ID")), 115);
}

TEST(Table, ReadsFoxProVectors) {
  QAN_NEED_VECTORS();
  struct Case {
    const char* file;
    uint8_t version;
    uint32_t rows;
  };
  const Case cases[] = {{"dbase_03.dbf", 0x03, 14}, {"dbase_30.dbf", 0x30, 34}, {"dbase_31.dbf", 0x31, 77},
                        {"dbase_32.dbf", 0x32, 1},  {"dbase_f5.dbf", 0xF5, 975}};
  for (const auto& c : cases) {
    auto t = Table::open(vectors() / c.file, OpenMode::ReadOnly);
    EXPECT_EQ(t->version(), c.version) << c.file;
    EXPECT_EQ(t->record_count(), c.rows) << c.file;
    // Every field of every row decodes, memos included.
    size_t n = 0;
    // Returning true asks for the next row; n then shows that the scan reached as many rows as the
    // table reports.
    t->scan([&](const Record& r) {
      for (size_t i = 0; i < t->schema().fields.size(); ++i) r.get(i);
      ++n;
      return true;
    }, true);
    EXPECT_EQ(n, c.rows) << c.file;
  }
}

// The genuine tables store 24 of their times as n.999 seconds; FoxPro
// shows each as the next whole second.
TEST(Table, FoxProVectorsDateTimesReadAsWholeSeconds) {
  QAN_NEED_VECTORS();
  size_t times = 0;
  for (const char* file : {"dbase_30.dbf", "foxprodb/calls.dbf"}) {
    auto t = Table::open(vectors() / file, OpenMode::ReadOnly);
    t->scan([&](const Record& r) {
      for (size_t i = 0; i < t->schema().fields.size(); ++i) {
        if (t->schema().fields[i].type != FieldType::DateTime) continue;
        const auto dt = std::get<DateTime>(r.get(i));
        EXPECT_EQ(dt.millis % 1000, 0) << file << " record " << r.recno();
        // Adds 1 for a time that is not empty. The check after the loops needs this count, as the
        // modulo test would also pass with nothing but empty times.
        times += !dt.empty();
      }
      return true;
    }, true);
  }
  EXPECT_GT(times, 24u);
  auto t = Table::open(vectors() / "dbase_30.dbf", OpenMode::ReadOnly);
  EXPECT_EQ(t->read(1).text("UPDATED"), "04/20/2006 05:13:05 PM");  // stored as 17:13:04.999
}

TEST(Table, FoxProContainerLongNames) {
  QAN_NEED_VECTORS();
  auto t = Table::open(vectors() / "foxprodb" / "contacts.dbf", OpenMode::ReadOnly);
  // Lowered because the stored link and the container's file name may differ in case.
  EXPECT_EQ(lower(t->backlink(), 1252), "foxpro-db-test.dbc");
  ASSERT_FALSE(t->database_path().empty());
  // The .dbf has room for ten characters of a name, so company_name is cut to COMPANY_NA there.
  // field() accepts either form: the short name leads to the long one here, and the next line goes
  // the other way.
  EXPECT_EQ(t->field("COMPANY_NA").long_name, "company_name");
  EXPECT_EQ(t->field("contacts_interests").name, "CONTACTS_I");
  auto db = Database::open(vectors() / "foxprodb" / "FOXPRO-DB-TEST.DBC");
  auto tables = db->tables();
  EXPECT_EQ(tables, (std::vector<std::string>{"types", "setup", "contacts", "calls"}));
  EXPECT_EQ(db->field_names("calls").size(), 6u);
  EXPECT_TRUE(db->table_path("CALLS").has_value());
}

// sync() is the durability point the filing road relies on: it must write out
// what an open batch holds (rows, memo, index pages), not only fsync what
// already reached the files.
TEST(Table, SyncWritesAnOpenBatchAndEveryCompanion) {
  TempDir dir;
  auto path = dir / "synced.dbf";
  auto t = Table::create(path, {{"NAME", FieldType::Char, 20}, {"NOTES", FieldType::Memo}});
  t->add_tag({"name", "name", ""});
  t->sync();
  t.reset();
  // Opened as Shared because the peer below must open the table while this handle is still in use;
  // an exclusive handle would keep it out.
  t = Table::open(path, OpenMode::Shared);
  Table::AppendBatch batch(*t);
  batch.append({{"NAME", std::string("first")}, {"NOTES", std::string("kept text")}});
  batch.append({{"NAME", std::string("second")}});
  // The batch is still open at this point, so the two rows, the memo and the index entry that the
  // peer finds can only have been written by this call.
  t->sync();
  {
    auto peer = Table::open(path, OpenMode::ReadOnly);
    ASSERT_EQ(peer->record_count(), 2u);
    EXPECT_EQ(peer->read(1).text("NOTES"), "kept text");
    EXPECT_EQ(peer->seek("name", std::string("second")), 2u);
  }
  batch.finish();
  // This table has neither memo nor index, so sync() must manage without companion files; further
  // down it must also accept a read-only handle.
  auto plain = Table::create(dir / "plain.dbf", {{"N", FieldType::Integer}});
  plain->append({{"N", int64_t(1)}});
  plain->sync();
  plain.reset();
  auto ro = Table::open(dir / "plain.dbf", OpenMode::ReadOnly);
  ro->sync();
  EXPECT_EQ(ro->record_count(), 1u);
}

namespace {

// A dBASE IV table (version 0x8B) with its .dbt, laid out by hand: each memo
// block starts FF FF 08 00 and a little-endian length counting those 8
// bytes; what follows the length in the last block is not the memo's.
struct Dbase4Table {
  fs::path dbf;
  std::vector<std::string> notes;
  // The initializer moves memos into notes, so the body must read notes; memos no longer holds the
  // texts.
  Dbase4Table(const fs::path& dir, uint16_t block_size, std::vector<std::string> memos) : notes(std::move(memos)) {
    dbf = dir / "db4.dbf";
    auto le16 = [](std::string& s, size_t at, uint32_t v) {
      s[at] = char(v & 0xFF);
      s[at + 1] = char(v >> 8 & 0xFF);
    };
    auto le32 = [&](std::string& s, size_t at, uint32_t v) {
      le16(s, at, v & 0xFFFF);
      le16(s, at + 2, v >> 16);
    };
    std::string dbt(512, '\0');
    std::vector<uint32_t> blocks;
    // The first block past the 512-byte header, rounded up: block 1 for both 512 and 1024.
    uint32_t next = (512 + block_size - 1) / block_size;
    for (const auto& m : notes) {
      blocks.push_back(next);
      // The explicit 4 matters: the literal holds a zero byte, at which a plain string conversion
      // would stop.
      std::string block = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0') + m + "\x1F\x1A\x1A";
      // "first note" has 10 characters, so its stored length is 18; the three bytes after the text
      // are not counted.
      le32(block, 4, uint32_t(m.size() + 8));
      // Rounds up to whole blocks. The 1503-character note takes 8 + 1503 + 3 = 1514 bytes: three
      // blocks of 512 or two of 1024.
      block.resize((block.size() + block_size - 1) / block_size * block_size, '\x1A');
      // Puts the block at next * block_size. This matters for size 1024, where the 512-byte header
      // must first grow to a full block.
      dbt.resize(size_t(next) * block_size, '\0');
      dbt += block;
      next += uint32_t(block.size() / block_size);
    }
    // The next free block is known only after the loop. With size 512 the notes start at blocks 1,
    // 2, 5 and 6, which leaves 7 here.
    le32(dbt, 0, next);
    le16(dbt, 20, block_size);
    // A 32-byte header, two 32-byte field descriptors and the end mark at offset 96, 97 bytes in
    // total.
    std::string h(32 + 2 * 32 + 1, '\0');
    h[0] = '\x8B';
    h[1] = 124, h[2] = 5, h[3] = 1;
    le32(h, 4, uint32_t(notes.size()));
    le16(h, 8, uint32_t(h.size()));
    le16(h, 10, 1 + 10 + 10);
    auto field = [&](size_t at, const char* name, char type) {
      // Copies no terminator; the zeros already in h end the name.
      std::memcpy(&h[at], name, std::strlen(name));
      h[at + 11] = type;
      h[at + 16] = 10;
    };
    field(32, "NAME", 'C');
    field(64, "NOTES", 'M');
    h[96] = '\x0D';
    std::string rows;
    for (size_t i = 0; i < notes.size(); ++i) {
      char buf[32];
      // One blank for a row that is not deleted, the name padded to 10 and the block number
      // right-aligned in 10: 21 characters, the record length set in the header.
      std::snprintf(buf, sizeof buf, " %-10s%10u", ("row" + std::to_string(i + 1)).c_str(), blocks[i]);
      rows += buf;
    }
    // Both streams are temporaries, closed at the end of their statement, so the files are
    // complete when the constructor returns.
    std::ofstream(dbf, std::ios::binary) << h << rows << '\x1A';
    std::ofstream(dir / "db4.dbt", std::ios::binary) << dbt;
  }
};

// The memos as Perl's XBase module reads them, one per line.
std::string perl_memos(const fs::path& dbf) {
  // The script stands in single quotes for the shell, so Perl's own strings use double quotes.
  // Error output is merged in, so a missing module shows up in the failed comparison.
  const std::string cmd = "perl -MXBase -e 'my $t = XBase->new(shift) or die XBase->errstr; "
                          "for my $i (0 .. $t->last_record) { my (undef, $m) = $t->get_record($i, \"NOTES\"); "
                          "print \"$m\\n\" }' '" + dbf.string() + "' 2>&1";
  return test_support::command_output(cmd);
}

}  // namespace

// dBASE IV memos are read as that format stores them: no block header, no
// bytes after the length, and a memo over several blocks is no overlap.
TEST(Table, DbaseIvMemosReadAsTheirFormatStoresThem) {
  for (uint16_t block_size : {512, 1024}) {
    SCOPED_TRACE(block_size);
    TempDir dir;
    // A short note, one over several blocks, an empty one, and a last one that is found only if
    // the blocks before it were counted correctly.
    const Dbase4Table db4(dir.path(), block_size, {"first note", std::string(1500, 'x') + "end", "", "last"});
    std::string expected;
    for (const auto& n : db4.notes) expected += n + "\n";
    // An ASSERT, since comparing Table with a badly built fixture would prove nothing.
    ASSERT_EQ(perl_memos(db4.dbf), expected);  // the fixture is what an independent reader reads
    auto t = Table::open(db4.dbf, OpenMode::ReadOnly);
    EXPECT_EQ(t->version(), 0x8B);
    for (size_t i = 0; i < db4.notes.size(); ++i) EXPECT_EQ(t->read(uint32_t(i + 1)).text("NOTES"), db4.notes[i]) << i;
    EXPECT_EQ(check_table_report(*t).problems, std::vector<std::string>{});
  }
}
