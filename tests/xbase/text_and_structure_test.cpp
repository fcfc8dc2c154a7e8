// Text import/export, pack, add column, containers written by us, and
// tables made by an independent writer.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "test_support.h"
#include "test_support/command.h"
#include "xbase/check.h"
#include "xbase/codepage.h"
#include "xbase/database.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"
#include "xbase/text_io.h"

using namespace xbase;
using namespace xbase_test;

namespace {
// std::get throws when the value is a Null or holds another type, so a cell of the wrong kind ends
// the test instead of comparing as empty text.
std::string str(const Value& v) { return std::get<std::string>(v); }
}  // namespace

TEST(Text, AppendDelimitedByPosition) {
  TempDir dir;
  auto t = Table::create(dir / "t.dbf", {{"DRAWER", FieldType::Char, 20}, {"NOTE", FieldType::Memo},
                                         {"NUM", FieldType::Numeric, 6, 1}, {"DAY", FieldType::Date},
                                         {"FLAG", FieldType::Logical}});
  // The lines cover a quoted cell with the separator inside, a Windows-1252 byte (\xE9), padded
  // cells, one cell too many, a blank line, cells left out and doubled quotes. Line ends are mixed
  // too, CR LF and bare LF.
  std::ofstream(dir / "in.txt", std::ios::binary)
      << "\"Smith, John\",12.5,20240131,T\r\n"
      << "Caf\xE9 Ltd , 3 ,01/02/2023,F,extra\r\n"
      << "\r\n"
      << "\"only name\"\n"
      << "\"quote \"\"inside\"\"\",,,\n";
  // Five lines give four rows, as the blank one adds none. Cells go to columns by position but
  // step over the memo: 12.5 is the second cell, yet it lands in NUM, the third column, because
  // NOTE takes no cell.
  EXPECT_EQ(append_delimited(*t, dir / "in.txt", ','), 4u);
  // The quoted cell keeps its tab as data. The empty third cell of the first line holds DAY's
  // place, so that T still reaches FLAG.
  std::ofstream(dir / "tab.txt", std::ios::binary) << "a\t1\t\tT\n\"b\tc\"\t2\n";
  EXPECT_EQ(append_delimited(*t, dir / "tab.txt", '\t'), 2u);
  ASSERT_EQ(t->record_count(), 6u);
  auto r = t->read(1);
  EXPECT_EQ(r.text("DRAWER"), "Smith, John");
  EXPECT_EQ(std::get<double>(r.get("NUM")), 12.5);
  EXPECT_EQ(std::get<Date>(r.get("DAY")), (Date{2024, 1, 31}));
  EXPECT_TRUE(std::get<bool>(r.get("FLAG")));
  EXPECT_EQ(t->read(2).text("DRAWER"), "Café Ltd");
  // 01/02/2023 is read month first, as 2 January. The surplus cell "extra" on that line has no
  // column and does not stop the row from being added.
  EXPECT_EQ(std::get<Date>(t->get(2, "DAY")), (Date{2023, 1, 2}));
  EXPECT_EQ(t->read(3).text("DRAWER"), "only name");
  // A cell the line lacks leaves the number blank, which reads as empty text and not as "0".
  EXPECT_EQ(t->read(3).text("NUM"), "");
  EXPECT_EQ(t->read(4).text("DRAWER"), "quote \"inside\"");
  EXPECT_EQ(t->read(5).text("DRAWER"), "a");
  EXPECT_EQ(t->read(6).text("DRAWER"), "b\tc");
  EXPECT_EQ(std::get<double>(t->get(6, "NUM")), 2.0);
}

TEST(Text, AppendLinesAndExportCsv) {
  TempDir dir;
  auto t = Table::create(dir / "t.dbf", {{"LINE", FieldType::Char, 200}});
  // Here a line is one value: commas and quotes stay as they are. The last line has 250 letters
  // for a column 200 wide, so its tail of 50 is cut and the row is still added.
  std::ofstream(dir / "in.txt", std::ios::binary) << "first, with comma\r\n\"quoted\"\r\n" << std::string(250, 'w') << "\n";
  EXPECT_EQ(append_lines(*t, dir / "in.txt"), 3u);
  EXPECT_EQ(t->read(1).text("LINE"), "first, with comma");
  EXPECT_EQ(t->read(2).text("LINE"), "\"quoted\"");
  EXPECT_EQ(t->read(3).text("LINE"), std::string(200, 'w'));

  auto log = Table::create(dir / "log.dbf", {{"FILEROOM", FieldType::Char, 20}, {"DOCS_FOUND", FieldType::Integer},
                                             {"TIMESTAMP", FieldType::DateTime}, {"OK", FieldType::Logical},
                                             {"MEMO", FieldType::Memo}});
  // The time of a DateTime is in milliseconds since midnight: 13 * 3600000 is 13:00, which the
  // export prints as 01:00:00 PM.
  log->append({{"FILEROOM", std::string("Say \"hi\"")}, {"DOCS_FOUND", int64_t(3)},
               {"TIMESTAMP", DateTime{Date{2011, 12, 29}, 13 * 3600000}}, {"OK", true}, {"MEMO", std::string("x")}});
  log->append({{"FILEROOM", std::string("gone")}});
  // The deleted row must not reach the export; the expected text below holds the header and one
  // data line.
  log->mark_deleted(2);
  export_csv(*log, dir / "out.csv");
  // The header has lower-case names and no memo column. Text cells are quoted with inner quotes
  // doubled, while numbers, datetimes and logicals stand bare.
  EXPECT_EQ(read_file(dir / "out.csv"),
            "fileroom,docs_found,timestamp,ok\r\n"
            "\"Say \"\"hi\"\"\",3,12/29/2011 01:00:00 PM,T\r\n");
  // The peer CSV reader sees the same cells.
  EXPECT_EQ(run_python("import csv\nprint(list(csv.reader(open('out.csv', newline=''))))", dir.path()),
            "[['fileroom', 'docs_found', 'timestamp', 'ok'], ['Say \"hi\"', '3', '12/29/2011 01:00:00 PM', 'T']]\n");
}

TEST(Structure, PackAndAddColumnKeepRows) {
  TempDir dir;
  auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"NAME", FieldType::Char, 10}, {"NOTE", FieldType::Memo}});
    for (int i = 1; i <= 6; ++i) t->append({{"NAME", "row" + std::to_string(i)}, {"NOTE", "memo " + std::to_string(i)}});
    t->replace(2, {{"NOTE", std::string(500, 'z')}});  // leaves an unused block behind
    t->mark_deleted(1);
    t->mark_deleted(4);
    // Measured after the replace and the deletions, so the smaller size below can come from the
    // pack alone.
    const auto memo_before = fs::file_size(dir / "t.fpt");
    t->pack();
    EXPECT_LT(fs::file_size(dir / "t.fpt"), memo_before);
    // Rows 2, 3, 5 and 6 are left and are numbered anew from 1: old row 5 is now row 3, and old
    // row 6 is row 4. Their memos must follow them although the memo file was rewritten smaller.
    ASSERT_EQ(t->record_count(), 4u);
    EXPECT_EQ(t->read(1).text("NAME"), "row2");
    EXPECT_EQ(str(t->get(1, "NOTE")), std::string(500, 'z'));
    EXPECT_EQ(str(t->get(3, "NOTE")), "memo 5");

    t->add_column({"AMOUNT", FieldType::Numeric, 8, 2});
    // The last initializer makes the column nullable, which the Null stored in it further down
    // needs.
    t->add_column({"MAYBE", FieldType::Integer, 0, 0, true});
    EXPECT_EQ(t->record_count(), 4u);
    EXPECT_EQ(t->read(4).text("NAME"), "row6");
    EXPECT_EQ(str(t->get(4, "NOTE")), "memo 6");
    t->replace(4, {{"AMOUNT", 9.99}, {"MAYBE", Null{}}});
    EXPECT_EQ(std::get<double>(t->get(4, "AMOUNT")), 9.99);
    EXPECT_TRUE(std::holds_alternative<Null>(t->get(4, "MAYBE")));
    // A name the table holds already is refused, even with another width.
    EXPECT_THROW(t->add_column({"NAME", FieldType::Char, 5}), Error);
  }
  // The block above has ended and closed the table, so the check by path reads what reached the
  // disk.
  EXPECT_TRUE(check_table(path).empty());
  // No temporary files left behind.
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // Structure changes need exclusive use.
  auto shared = Table::open(path, OpenMode::Shared);
  EXPECT_THROW(shared->pack(), Error);
}

// Adding a column must not touch what the rows hold: long numbers, blank
// numbers and logicals, datetimes, nulls and short varchars keep their bytes.
TEST(Structure, AddColumnKeepsEveryStoredByte) {
  TempDir dir;
  auto t = Table::create(dir / "wide.dbf", {{"BIG", FieldType::Numeric, 20},
                                            {"BLANKN", FieldType::Numeric, 5},
                                            {"OK", FieldType::Logical},
                                            {"STAMP", FieldType::DateTime},
                                            {"NICK", FieldType::Varchar, 10, 0, true},
                                            {"NOTE", FieldType::Memo}});
  // One buffer serves the first two rows. What put() writes stays in it, so the second row equals
  // the first except that NICK becomes null.
  std::vector<uint8_t> raw(t->schema().record_length);
  blank_record(t->schema(), raw.data());
  auto put = [&](const char* name, const Value& v) { encode(t->schema(), t->field(name), raw.data(), v); };
  // Twenty digits are more than a double can hold exactly and more than an int64_t can reach, so
  // they are copied in as bytes. A column change that decoded and encoded the number again would
  // alter its last digits.
  std::memcpy(raw.data() + t->field("BIG").offset, "12345678901234567890", 20);
  // The remainder is 20576288 ms, or 05:42:56.288. The odd 288 ms would be lost by a conversion
  // that works in whole seconds.
  put("STAMP", DateTime{Date{2000, 7, 18}, 0x20202020 % 86400000});
  put("NICK", std::string("ab"));
  t->append_raw(raw.data());
  put("NICK", Null{});
  t->append_raw(raw.data());
  // This row sets the memo and nothing else, which gives blank forms of the number, the logical
  // and the datetime to compare.
  t->append({{"NOTE", std::string("kept")}});
  std::vector<std::vector<std::string>> before;
  // Takes a snapshot of one row for comparison before and after the change. Offsets are looked up
  // on each call, since a new column may change the record layout. The null state and the text of
  // NICK are taken as well, because the field's own bytes do not tell whether a value is null.
  auto field_bytes = [&](Table& tb, uint32_t r) {
    std::vector<std::string> out;
    auto rec = tb.read(r);
    for (const char* n : {"BIG", "BLANKN", "OK", "STAMP", "NICK"}) {
      const Field& f = tb.field(n);
      out.emplace_back(reinterpret_cast<const char*>(rec.raw() + f.offset), f.length);
      out.push_back(std::holds_alternative<Null>(rec.get(n)) ? "null" : "value");
    }
    out.push_back(rec.text("NICK"));
    return out;
  };
  for (uint32_t r = 1; r <= 3; ++r) before.push_back(field_bytes(*t, r));
  // The first new column is nullable, as NICK is, so the null state already stored must survive
  // when the table gains another nullable field. Neither new column is part of the snapshot.
  t->add_column({"EXTRA", FieldType::Integer, 0, 0, true});
  t->add_column({"MORE", FieldType::Char, 3});
  // Records count from 1 and the vector from 0, hence r - 1.
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(field_bytes(*t, r), before[r - 1]) << "row " << r;
  EXPECT_EQ(t->read(3).text("NOTE"), "kept");
  EXPECT_TRUE(std::holds_alternative<Null>(t->get(2, "NICK")));
  EXPECT_EQ(t->read(1).text("NICK"), "ab");
  EXPECT_TRUE(check_table(*t).empty());
}

TEST(Structure, ContainerWithLongNamesAndBackLink) {
  TempDir dir;
  fs::create_directories(dir / "room");
  auto db = Database::create(dir / "room" / "mainscan.dbc");
  {
    auto t = db->create_table(dir / "room" / "imagedata.dbf",
                              {{"contactname", FieldType::Char, 40}, {"datecreated", FieldType::Date},
                               {"wkfstepstart", FieldType::DateTime}, {"templatename", FieldType::Char, 30},
                               {"id", FieldType::Integer}});
    // "ID" finds the field declared as "id": names are matched without regard to case.
    t->append({{"contactname", std::string("Ann")}, {"templatename", std::string("T1")}, {"ID", int64_t(4)}});
  }
  // The container is released first, so the open below has to find it through the link stored in
  // the table and read the long names from disk.
  db.reset();
  auto t = Table::open(dir / "room" / "imagedata.dbf", OpenMode::Shared);
  // The link is the container's bare file name in upper case, without the folder the two files
  // share.
  EXPECT_EQ(t->backlink(), "MAINSCAN.DBC");
  // The table itself stores ten letters of a name: "contactname" has eleven and becomes
  // CONTACTNAM. The lookup takes the long name as well.
  EXPECT_EQ(t->field("contactname").name, "CONTACTNAM");
  EXPECT_EQ(t->field("WKFSTEPSTART").long_name, "wkfstepstart");
  EXPECT_EQ(t->read(1).text("templatename"), "T1");
  t->append({{"datecreated", Date{2020, 5, 6}}, {"wkfstepstart", DateTime{Date{2020, 5, 6}, 1000}}});
  EXPECT_EQ(std::get<Date>(t->get(2, "datecreated")), (Date{2020, 5, 6}));
  EXPECT_TRUE(fs::exists(dir / "room" / "mainscan.dcx"));
  EXPECT_TRUE(check_table(dir / "room" / "mainscan.dbc").empty());
  auto reopened = Database::open(dir / "room" / "mainscan.dbc");
  ASSERT_NE(reopened->table().index(), nullptr);
  // The container is a table with an index of its own, made along with it. Creating a table in it
  // has to keep both tags up to date, or the check of the container above would report it.
  EXPECT_EQ(reopened->table().tags().size(), 2u);
  EXPECT_EQ(reopened->tables(), std::vector<std::string>{"imagedata"});
  EXPECT_EQ(reopened->field_names("IMAGEDATA"),
            (std::vector<std::string>{"contactname", "datecreated", "wkfstepstart", "templatename", "id"}));
  // An independent reader opens the container and the table.
  std::string out = run_python(R"(
import dbfread
t = dbfread.DBF('room/imagedata.dbf')
print(t.field_names)
print([r['CONTACTNAM'] for r in t])
)", dir.path());
  // A reader that goes by the table alone sees the ten-letter names. The second row was appended
  // without a contact name and reads as empty text.
  EXPECT_EQ(out, "['CONTACTNAM', 'DATECREATE', 'WKFSTEPSTA', 'TEMPLATENA', 'ID']\n['Ann', '']\n");
}

// The container is often still held (exclusively, as made) while its tables
// are made and used: tables must still see their long names, and tags on
// them must keep working.
TEST(Structure, TablesOfAContainerHeldOpenKeepTheirLongNames) {
  TempDir dir;
  auto db = Database::create(dir / "mainscan.dbc");
  {
    auto t = db->create_table(dir / "templ.dbf",
                              {{"templatename", FieldType::Char, 30}, {"id", FieldType::Integer}});
    // The key expression uses the long name. If a later open could not learn that name, the key
    // could not be computed and the append below would fail.
    t->add_tag({"TNAME", "UPPER(templatename)", ""});
    t->append({{"templatename", std::string("alpha")}, {"id", int64_t(1)}});
  }
  // Joined by the container's path while the handle is held here.
  CreateOptions by_path;
  by_path.database = dir / "mainscan.dbc";
  // The reset closes the new table at once; what stays open is the container handle held by this
  // test.
  Table::create(dir / "other.dbf", {{"accountnumber", FieldType::Char, 12}}, by_path).reset();
  {
    auto t = Table::open(dir / "templ.dbf", OpenMode::Shared);
    EXPECT_EQ(t->field("TEMPLATENA").long_name, "templatename");
    EXPECT_EQ(t->long_names_problem(), "");
    t->append({{"templatename", std::string("beta")}, {"id", int64_t(2)}});
    // seek returns a record number. The row appended through the reopened table is found as record
    // 2, so the append added its key to the index.
    EXPECT_EQ(t->seek("TNAME", std::string("BETA")), 2u);
    EXPECT_EQ(Table::open(dir / "other.dbf")->field("accountnumber").name, "ACCOUNTNUM");
  }
  // The older handle also lists "other", which was added by path and not through this handle.
  EXPECT_EQ(db->tables(), (std::vector<std::string>{"templ", "other"}));
  db.reset();
  EXPECT_EQ(check_table(dir / "templ.dbf"), std::vector<std::string>{});
  EXPECT_EQ(Database::open(dir / "mainscan.dbc")->field_names("other"), std::vector<std::string>{"accountnumber"});
}

// A table the container cannot take is an error, and leaves no file behind.
TEST(Structure, JoiningAContainerFailsAsAWhole) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  // Both the container and the table are temporaries that close with this statement, so nothing is
  // held when the container is reopened read-only.
  Database::create(dir / "db.dbc")->create_table(dir / "taken.dbf", {{"n", FieldType::Char, 4}}).reset();
  auto read_only = Database::open(dir / "db.dbc", OpenMode::ReadOnly);
  // The failing call is wrapped in a function so that it runs inside EXPECT_THROW. The path tells
  // which file must not exist afterwards.
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path file;
  } cases[] = {
      {"read-only container handle",
       [&] { read_only->create_table(dir / "fresh.dbf", {{"notes", FieldType::Memo}}); }, dir / "fresh.dbf"},
      {"name the container holds already",
       [&] {
         CreateOptions o;
         o.database = dir / "db.dbc";
         // The clash is over the table's name in the container, not over a file: the subfolder has
         // no taken.dbf. In the main folder the file would exist from the start, and the test for
         // leftovers could not tell anything.
         Table::create(dir / "sub" / "taken.dbf", {{"notes", FieldType::Memo}}, o);
       },
       dir / "sub" / "taken.dbf"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.make(), Error) << c.what;
    EXPECT_FALSE(fs::exists(c.file)) << c.what;
    // Both tables have a memo field, so a half-made table could leave a memo file behind as well.
    EXPECT_FALSE(fs::exists(fs::path(c.file).replace_extension(".fpt"))) << c.what;
  }
  read_only.reset();
  // The list is unchanged, so the failed attempts left no entry in the container either.
  EXPECT_EQ(Database::open(dir / "db.dbc")->tables(), std::vector<std::string>{"taken"});
}

// New columns of a container's table get their Field rows, long names
// included, whether the container is held here or not.
TEST(Structure, AddColumnRegistersLongNamesInTheContainer) {
  TempDir dir;
  auto db = Database::create(dir / "db.dbc");
  // The table closes at the end of this statement, which the exclusive open below needs. The
  // container stays held by db.
  db->create_table(dir / "acct.dbf", {{"accountnumber", FieldType::Char, 12}})
      ->append({{"accountnumber", std::string("A1")}});
  {
    auto t = Table::open(dir / "acct.dbf", OpenMode::Exclusive);
    t->add_column({"secondaryaccount", FieldType::Char, 10});  // container held exclusively above
  }
  // From here on the container is not held, so the next columns are registered by the other route.
  db.reset();
  {
    auto t = Table::open(dir / "acct.dbf", OpenMode::Exclusive);
    t->add_column({"secondaryaccounttwo", FieldType::Char, 8});  // same ten first letters
    t->add_column({"flag", FieldType::Logical});
    // The tag names the column by its long name, which differs from the stored short one. The
    // replace that follows must move the row's key from blank to "B2".
    t->add_tag({"SECOND", "UPPER(secondaryaccounttwo)", ""});
    t->replace(1, {{"secondaryaccounttwo", std::string("b2")}});
  }
  auto t = Table::open(dir / "acct.dbf", OpenMode::Shared);
  EXPECT_EQ(t->field("secondaryaccount").name, "SECONDARYA");
  // Both long names shorten to SECONDARYA. The first column keeps that name, and the later one
  // gets a digit in place of the last letter so that short names stay unique.
  EXPECT_EQ(t->field("secondaryaccounttwo").name, "SECONDARY1");
  EXPECT_EQ(t->read(1).text("accountnumber"), "A1");
  EXPECT_EQ(t->seek("SECOND", std::string("B2")), 1u);
  // The container lists the fields in the order of the table's columns, although they were added
  // over separate opens.
  EXPECT_EQ(Database::open(dir / "db.dbc")->field_names("acct"),
            (std::vector<std::string>{"accountnumber", "secondaryaccount", "secondaryaccounttwo", "flag"}));
  EXPECT_EQ(check_table(dir / "acct.dbf"), std::vector<std::string>{});
  EXPECT_EQ(check_table(dir / "db.dbc"), std::vector<std::string>{});
  // The shared handle has to go before the table can be opened for exclusive use.
  t.reset();
  // A container whose Field rows are out of step with the table refuses,
  // and the table stays as it was.
  Database::open(dir / "db.dbc", OpenMode::Exclusive)->add_field("acct", 4, "stray");
  auto x = Table::open(dir / "acct.dbf", OpenMode::Exclusive);
  // The container now holds five Field rows for a table of four columns, so a new column could not
  // be matched to its row by position.
  EXPECT_THROW(x->add_column({"another", FieldType::Char, 3}), Error);
  EXPECT_EQ(x->user_fields().size(), 4u);
}

// A container that cannot be read leaves the short names; a tag on a long
// name then refuses writes and says why.
TEST(Structure, UnreadableContainerIsNamedWhenWritesAreRefused) {
  TempDir dir;
  Database::create(dir / "db.dbc")
      ->create_table(dir / "templ.dbf", {{"templatename", FieldType::Char, 30}})
      ->add_tag({"TNAME", "UPPER(templatename)", ""});
  { std::ofstream(dir / "db.dbc", std::ios::binary | std::ios::trunc) << "damaged"; }
  // The open succeeds despite the damage. The reason is kept for long_names_problem(), which names
  // the container's file.
  auto t = Table::open(dir / "templ.dbf", OpenMode::Shared);
  EXPECT_NE(t->long_names_problem().find("db.dbc"), std::string::npos);
  try {
    // The short name is the one the table still knows. The field can be set, but the key of TNAME
    // needs "templatename", so a row written now would be missing from the index.
    t->append({{"TEMPLATENA", std::string("x")}});
    ADD_FAILURE() << "append on an unmaintainable tag";
  } catch (const Error& e) {
    // The exception is caught by hand rather than by EXPECT_THROW, because its text matters here:
    // it has to give the cause.
    EXPECT_NE(std::string(e.what()).find("long field names could not be read"), std::string::npos) << e.what();
  }
  // The write was refused before the row was counted, so table and index still agree.
  EXPECT_EQ(t->record_count(), 0u);
}

TEST(Peer, TableMadeByPythonDbfReadsHere) {
  TempDir dir;
  // run_python changes into the temp folder first, so the relative file name puts the table where
  // the test opens it.
  run_python(R"(
import dbf, datetime
# Nullable fields first: this writer numbers null bits by field position,
# FoxPro among the nullable fields only; here the two agree.
t = dbf.Table('peer.dbf', 'qty N(5,0) null; flag L null; name C(20); notes M; born D', dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append((5, True, 'Ünïcode', 'a memo\r\nline two', datetime.date(1999, 12, 31)))
t.append((dbf.Null, dbf.Null, 'Second', '', None))
t.append((7, False, 'Third', 'x' * 700, None))
dbf.delete(t[2])
t.close()
)", dir.path());
  auto t = Table::open(dir / "peer.dbf", OpenMode::ReadOnly);
  // The deleted row counts too: deleting marks a record and does not remove it.
  ASSERT_EQ(t->record_count(), 3u);
  EXPECT_EQ(t->read(1).text("NAME"), "Ünïcode");
  EXPECT_EQ(str(t->get(1, "NOTES")), "a memo\r\nline two");
  // A numeric field reads as a double even when it has no decimals.
  EXPECT_EQ(std::get<double>(t->get(1, "QTY")), 5);
  EXPECT_EQ(std::get<Date>(t->get(1, "BORN")), (Date{1999, 12, 31}));
  EXPECT_TRUE(std::get<bool>(t->get(1, "FLAG")));
  EXPECT_EQ(str(t->get(3, "NOTES")), std::string(700, 'x'));
  // Python counts from 0, so t[2] is record 3 here.
  EXPECT_TRUE(t->deleted(3));
  EXPECT_FALSE(t->deleted(1));
  EXPECT_TRUE(std::holds_alternative<Null>(t->get(2, "QTY")));
  EXPECT_TRUE(std::holds_alternative<Null>(t->get(2, "FLAG")));
  EXPECT_TRUE(check_table(dir / "peer.dbf").empty());
}

// Every field type python3-dbf writes in FoxPro mode, with nulls and a
// deleted row, reads here value for value as python3-dbf reads it. (That
// writer numbers null bits by field position, FoxPro among nullable fields
// only; the nullable fields stand first here, where the two agree.)
TEST(Peer, EveryFieldReadsAsPythonDbfReadsIt) {
  TempDir dir;
  // The script writes the table, opens it again and prints one line per row; that listing is the
  // expected result. In show(), bool is tested before int and datetime before date, since in
  // Python the former are subclasses of the latter and would be printed in the wrong form.
  const std::string listing = run_python(R"(
import dbf, datetime, decimal
t = dbf.Table('fair.dbf', 'c C(10) null; n N(12,3) null; i I null; y Y null; d D null; t T null; l L null; m M null; f F(10,2); b B', dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('Zo\u00eb', 1234.567, -7, decimal.Decimal('12.3456'), datetime.date(2000,7,18), datetime.datetime(2000,7,18,13,14,15), True, 'memo \u00e9', 2.5, 0.1))
t.append((dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null, 0, -1e10))
t.append(('x', -0.5, 2147483646, decimal.Decimal('-922337203685.4775'), datetime.date(1900,1,1), datetime.datetime(1999,12,31,23,59,59), False, '', -1.25, 3.0))
dbf.delete(t[1])
t.close()
t = dbf.Table('fair.dbf'); t.open()
def show(v):
    if v is None or isinstance(v, type(dbf.Null)): return 'NULL'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime): return v.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, decimal.Decimal): return '%.4f' % v
    if isinstance(v, float): return '%.6g' % v
    if isinstance(v, int): return str(v)
    return str(v).rstrip()
for r in t:
    print('|'.join(['*' if dbf.is_deleted(r) else ' '] + [show(v) for v in r]))
)", dir.path());
  auto t = Table::open(dir / "fair.dbf", OpenMode::ReadOnly);
  std::string ours;
  // The loop builds the same lines as show(): a star or a space for the deleted mark, then the
  // values, with a bar before each. The final argument of scan, true, brings in deleted rows,
  // which the listing has as well.
  t->scan([&](const Record& r) {
    ours += r.deleted() ? "*" : " ";
    for (const Field* f : t->user_fields()) {
      Value v = r.get(f->name);
      char b[64];
      std::string s;
      if (std::holds_alternative<Null>(v)) s = "NULL";
      else if (auto x = std::get_if<bool>(&v)) s = *x ? "T" : "F";
      else if (auto x = std::get_if<DateTime>(&v)) {
        // The milliseconds are split by whole division: 13:14:15 is 47655000, which gives 13
        // hours, 794 % 60 = 14 minutes and 47655 % 60 = 15 seconds.
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", x->date.year, x->date.month, x->date.day,
                      x->millis / 3600000, x->millis / 60000 % 60, x->millis / 1000 % 60);
        s = b;
      } else if (auto x = std::get_if<Date>(&v)) {
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", x->year, x->month, x->day);
        s = b;
      } else if (std::holds_alternative<Currency>(v)) s = r.text(f->name);
      else if (auto x = std::get_if<double>(&v)) {
        // The format must be the one show() uses for floats. With six significant digits both
        // sides print 1234.567 as 1234.57, so the two can be compared as text.
        std::snprintf(b, sizeof b, "%.6g", *x);
        s = b;
      } else if (auto x = std::get_if<int64_t>(&v)) s = std::to_string(*x);
      else s = r.text(f->name);
      ours += "|" + s;
    }
    ours += "\n";
    // Returning true lets the scan go on to the next record.
    return true;
  }, true);
  EXPECT_EQ(ours, listing);
}

TEST(Peer, DbaseThreeMemoTableReadsHere) {
  TempDir dir;
  run_python(R"(
import dbf
t = dbf.Table('old.dbf', 'name C(10); notes M', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('a', 'old style memo ' * 50))
t.append(('b', ''))
t.close()
)", dir.path());
  auto t = Table::open(dir / "old.dbf", OpenMode::ReadOnly);
  // 0x83 is the version byte of a dBASE III table with a memo file.
  EXPECT_EQ(t->version(), 0x83);
  std::string want;
  // Fifteen characters fifty times make 750 bytes, more than one 512-byte block of a dBASE III
  // memo file, so the reader has to go on into the next block. The trailing space must survive
  // too.
  for (int i = 0; i < 50; ++i) want += "old style memo ";
  EXPECT_EQ(str(t->get(1, "NOTES")), want);
  EXPECT_EQ(str(t->get(2, "NOTES")), "");
}

TEST(Check, TellsSoundFromDamaged) {
  TempDir dir;
  auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"NAME", FieldType::Char, 10}, {"NOTE", FieldType::Memo}});
    t->append({{"NAME", std::string("a")}, {"NOTE", std::string(100, 'a')}});
    t->append({{"NAME", std::string("b")}, {"NOTE", std::string(100, 'b')}});
  }
  EXPECT_TRUE(check_table(path).empty());
  {
    // Make row 2 point into row 1's memo blocks.
    auto t = Table::open(path, OpenMode::Exclusive);
    // decode gives the stored memo reference, where get() would give the memo's text.
    auto ref = std::get<MemoRef>(decode(t->schema(), t->field("NOTE"), t->read(1).raw()));
    auto raw = t->read(2);
    std::vector<uint8_t> rec(raw.raw(), raw.raw() + t->schema().record_length);
    encode(t->schema(), t->field("NOTE"), rec.data(), MemoRef{ref.block + 1});
    // The file is patched with a plain stream, past the table's own writing. The stream is
    // declared after the table, so it is flushed and closed first.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Records have a fixed length and follow the header, so record n starts at header_length + (n
    // - 1) * record_length. For record 2 that is one record length past the header.
    f.seekp(std::streamoff(t->header_length() + t->schema().record_length));
    f.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(rec.size()));
  }
  auto problems = check_table(path);
  ASSERT_FALSE(problems.empty());
  // A header that counts fewer rows than the file holds.
  TempDir dir2;
  auto p2 = dir2 / "u.dbf";
  {
    auto t = Table::create(p2, {{"NAME", FieldType::Char, 10}});
    t->append({{"NAME", std::string("a")}});
    t->append({{"NAME", std::string("b")}});
  }
  {
    std::fstream f(p2, std::ios::in | std::ios::out | std::ios::binary);
    // The header keeps the row count as a little-endian 32-bit number at byte 4. Changing the low
    // byte from 2 to 1 is enough, as the others are zero.
    f.seekp(4);
    f.write("\x01", 1);
  }
  EXPECT_FALSE(check_table(p2).empty());
  // Opening it for writing repairs it from the file length, as FoxPro does.
  Table::open(p2, OpenMode::Shared);
  // The handle opened above was a temporary and is closed by now, so the check sees the repaired
  // header on disk.
  EXPECT_TRUE(check_table(p2).empty());
  EXPECT_EQ(Table::open(p2, OpenMode::ReadOnly)->record_count(), 2u);
}

// Stored values other engines read as empty, 0 or .F. are warnings of the
// check; the tool's dump shows every field of a repeated name by position
// and goes on past a memo it cannot read.
TEST(Check, WarnsOfInvalidValuesAndDumpShowsEveryField) {
  TempDir dir;
  auto path = dir / "old.dbf";
  uint32_t header = 0;
  {
    auto t = Table::create(path, {{"DAY", FieldType::Date}, {"AMOUNT", FieldType::Numeric, 6},
                                  {"OK", FieldType::Logical}, {"STAMP", FieldType::DateTime},
                                  {"NAME", FieldType::Char, 4}, {"NAMX", FieldType::Char, 4},
                                  {"NOTE", FieldType::Memo}});
    t->append({{"DAY", Date{2020, 1, 2}}, {"AMOUNT", 5.0}, {"OK", true}, {"NAME", std::string("aaa")},
               {"NAMX", std::string("bbb")}, {"NOTE", std::string("first")}});
    t->append({{"NAME", std::string("ccc")}, {"NAMX", std::string("ddd")}, {"NOTE", std::string("second")}});
    // Kept for the patches below, which run after the table is closed.
    header = t->header_length();
  }
  // The table draws no warning before the patches, not even for the blank fields of row 2, so the
  // warnings counted later come from the patched bytes.
  EXPECT_TRUE(check_table_report(path).warnings.empty());
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  auto put = [&](uint64_t off, const std::string& b) {
    f.seekp(std::streamoff(off));
    f.write(b.data(), std::streamsize(b.size()));
  };
  // Byte 0 of a record is its deletion mark, so DAY starts at 1, AMOUNT at 1 + 8 = 9, OK at 9 + 6
  // = 15 and STAMP at 15 + 1 = 16. The date here has month 13 and day 45.
  put(header + 1, "20231345");                            // day
  put(header + 9, "  12a4");                              // amount
  put(header + 15, "X");                                  // ok
  // The length is given because the value holds NUL bytes, at which a plain literal would end. The
  // first four bytes are the day, low byte first; the other four are the time.
  put(header + 16, std::string("\x05\0\0\0\0\0\0\0", 8));  // stamp: Julian day 5
  // Field descriptors are 32 bytes each and follow the 32-byte file header, so the sixth starts at
  // 32 + 5 * 32 = 192, with its name first.
  put(32 + 5 * 32, std::string("NAME\0\0", 6));            // the sixth field is NAME too
  // Closing writes out the buffered bytes before the check opens the file.
  f.close();
  auto report = check_table_report(path);
  EXPECT_TRUE(report.problems.empty());
  std::string all;
  for (const auto& w : report.warnings) all += w + "\n";
  for (const char* want : {"field DAY: the stored date '20231345'", "field AMOUNT: the stored number '  12a4'",
                           "field OK: the stored logical 'X'", "field STAMP: the stored datetime has Julian day 5"})
    EXPECT_NE(all.find(want), std::string::npos) << want << "\n" << all;
  // Four patched values give four warnings; the repeated field name adds none.
  EXPECT_EQ(report.warnings.size(), 4u) << all;
  // Row 1's memo pointer past the memo file's end.
  {
    auto t = Table::open(path, OpenMode::ReadOnly);
    std::fstream g(path, std::ios::in | std::ios::out | std::ios::binary);
    g.seekp(std::streamoff(header + t->field("NOTE").offset));
    // Read low byte first, this is block 16384, far beyond a memo file that holds two short texts.
    g.write("\x00\x40\x00\x00", 4);
  }
  // The dump runs as a child of the Python script, which passes on its standard output and ignores
  // its exit status. A dump that ends with an error therefore does not make run_python throw, and
  // the text can still be examined.
  const std::string out = run_python("import subprocess, sys\nsys.stdout.write(subprocess.run(['" +
                                         std::string(QAN_XBASE_TOOL) + "', 'dump', '" + path.string() +
                                         "'], capture_output=True, text=True).stdout)\n",
                                     dir.path());
  // A lookup by name would show the first field's value twice; the second value shows that the
  // dump goes by position.
  EXPECT_NE(out.find("NAME: aaa\n  NAME: bbb\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NAME: ccc\n  NAME: ddd\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NOTE: <unreadable: "), std::string::npos) << out;
  EXPECT_NE(out.find("NOTE: second"), std::string::npos) << out;
}

namespace {

// A one-row table whose header carries `mark` and whose NAME holds `raw`.
fs::path table_with_mark(const fs::path& dir, uint8_t mark, const std::string& raw) {
  // The table is made with a placeholder value and then patched, so the bytes reach the file
  // without any conversion. `raw` must fit the 20 bytes of NAME; what it does not cover stays
  // blank.
  const auto p = dir / "marked.dbf";
  uint32_t at = 0;
  {
    auto t = Table::create(p, {{"NAME", FieldType::Char, 20}});
    t->append({{"NAME", std::string("x")}});
    at = t->header_length() + t->field("NAME").offset;
  }
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  // Byte 29 of the header holds the code-page mark.
  f.seekp(29);
  f.put(char(mark));
  f.seekp(at);
  f.write(raw.data(), std::streamsize(raw.size()));
  return p;
}

std::string tool_output(const std::string& args) {
  // The arguments go to the shell as they are, so a caller has to quote paths. Error output is
  // joined to the result.
  return test_support::command_output(std::string(QAN_XBASE_TOOL) + " " + args + " 2>&1");
}

}  // namespace

// The code pages a FoxPro table can name besides the Windows and MS-DOS
// ones: Kamenický, Mazovia and the Macintosh ones, each read by its own
// letters (the Macintosh ones checked against Python's codecs).
TEST(Codepage, FoxProMarksOfCzechPolishAndMacintoshTablesAreRead) {
  struct Case {
    uint8_t mark;
    uint16_t codepage;
    std::string raw, utf8;
    const char* python_codec;  // nullptr: none to compare with
  };
  const Case cases[] = {
      {0x68, 895, "\x80\x87\x9B\xA8\xA9\x96\xAD", "ČčŠšřů§", nullptr},
      {0x69, 620, "\x86\x8F\x92\x9C\xA4\xA7\xA0", "ąĄłŁńżŹ", nullptr},
      {0x04, 10000, "\x8E\x87\x9A", "éáö", "mac_roman"},
      {0x96, 10007, "\x80\xE0\x9F", "АаЯ", "mac_cyrillic"},
      {0x97, 10029, "\x81\x88\x8F", "ĀąŹ", "mac_latin2"},
      {0x98, 10006, "\xA1\xE1\xA2", "ΓαΔ", "mac_greek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codepage);
    // table_with_mark uses one fixed file name, so each case gets a folder of its own.
    TempDir dir;
    const auto p = table_with_mark(dir.path(), c.mark, c.raw);
    auto t = Table::open(p, OpenMode::ReadOnly);
    EXPECT_EQ(t->codepage(), c.codepage);
    EXPECT_EQ(t->read(1).text("NAME"), c.utf8);
    // The way back must give the same bytes, so the mapping is tested in both directions.
    EXPECT_EQ(from_utf8(c.utf8, c.codepage), c.raw);
    EXPECT_EQ(check_table_report(*t).warnings, std::vector<std::string>{});
    if (c.python_codec) {
      std::string hex;
      // Spells the bytes as a Python literal, two hex digits each: 0x8E gives 8 and 14, written as
      // \x8e. The script then writes UTF-8 to the raw output buffer, so the locale's encoding
      // plays no part.
      for (unsigned char ch : c.raw) hex += "\\x" + std::string(1, "0123456789abcdef"[ch >> 4]) + "0123456789abcdef"[ch & 15];
      EXPECT_EQ(run_python("import sys\nsys.stdout.buffer.write(b'" + hex + "'.decode('" + c.python_codec +
                               "').encode('utf-8'))\n", dir.path()),
                c.utf8);
    }
  }
  // Case by each code page's letters: UPPER() of keys.
  EXPECT_EQ(upper("\x87\xA8\xA9", 895), "\x80\x9B\x9E");  // čšř -> ČŠŘ
  // Upper and lower case lie at no fixed distance here: 86 to 8F is +9, 92 to 9C is +10 and A7 to
  // A1 is -6. Case therefore has to be mapped letter by letter.
  EXPECT_EQ(upper("\x86\x92\xA7", 620), "\x8F\x9C\xA1");  // ąłż -> ĄŁŻ
  EXPECT_EQ(lower("\x80", 10007), "\xE0");                // А -> а
}

// A mark this engine does not read is named by the check and by
// `xbase info`, not passed over: its text reads as Windows-1252.
TEST(Codepage, AnUnknownMarkIsNamedByTheCheckAndTheInfo) {
  TempDir dir;
  const auto p = table_with_mark(dir.path(), 0x7B, "\x82\xA0");  // a double-byte Japanese table
  const auto report = check_table_report(p);
  // An unknown mark is a warning and not a problem, since the table's structure is sound.
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  // ASSERT stops the test here if the list is empty, as the next line reads its first element.
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("code-page mark 0x7B"), std::string::npos) << report.warnings[0];
  const std::string info = tool_output("info '" + p.string() + "'");
  EXPECT_NE(info.find("mark 0x7B is not one this engine reads"), std::string::npos) << info;
}
