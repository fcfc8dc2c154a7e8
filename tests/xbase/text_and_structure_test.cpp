// Text import/export, pack, add column, containers written by us, and
// tables made by an independent writer.

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "xbase/check.h"
#include "xbase/database.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"
#include "xbase/text_io.h"

using namespace xbase;
using namespace xbase_test;

namespace {
std::string str(const Value& v) { return std::get<std::string>(v); }
}  // namespace

TEST(Text, AppendDelimitedByPosition) {
  TempDir dir;
  auto t = Table::create(dir / "t.dbf", {{"DRAWER", FieldType::Char, 20}, {"NOTE", FieldType::Memo},
                                         {"NUM", FieldType::Numeric, 6, 1}, {"DAY", FieldType::Date},
                                         {"FLAG", FieldType::Logical}});
  std::ofstream(dir / "in.txt", std::ios::binary)
      << "\"Smith, John\",12.5,20240131,T\r\n"
      << "Caf\xE9 Ltd , 3 ,01/02/2023,F,extra\r\n"
      << "\r\n"
      << "\"only name\"\n"
      << "\"quote \"\"inside\"\"\",,,\n";
  EXPECT_EQ(append_delimited(*t, dir / "in.txt", ','), 4u);
  std::ofstream(dir / "tab.txt", std::ios::binary) << "a\t1\t\tT\n\"b\tc\"\t2\n";
  EXPECT_EQ(append_delimited(*t, dir / "tab.txt", '\t'), 2u);
  ASSERT_EQ(t->record_count(), 6u);
  auto r = t->read(1);
  EXPECT_EQ(r.text("DRAWER"), "Smith, John");
  EXPECT_EQ(std::get<double>(r.get("NUM")), 12.5);
  EXPECT_EQ(std::get<Date>(r.get("DAY")), (Date{2024, 1, 31}));
  EXPECT_TRUE(std::get<bool>(r.get("FLAG")));
  EXPECT_EQ(t->read(2).text("DRAWER"), "Café Ltd");
  EXPECT_EQ(std::get<Date>(t->get(2, "DAY")), (Date{2023, 1, 2}));
  EXPECT_EQ(t->read(3).text("DRAWER"), "only name");
  EXPECT_EQ(t->read(3).text("NUM"), "");
  EXPECT_EQ(t->read(4).text("DRAWER"), "quote \"inside\"");
  EXPECT_EQ(t->read(5).text("DRAWER"), "a");
  EXPECT_EQ(t->read(6).text("DRAWER"), "b\tc");
  EXPECT_EQ(std::get<double>(t->get(6, "NUM")), 2.0);
}

TEST(Text, AppendLinesAndExportCsv) {
  TempDir dir;
  auto t = Table::create(dir / "t.dbf", {{"LINE", FieldType::Char, 200}});
  std::ofstream(dir / "in.txt", std::ios::binary) << "first, with comma\r\n\"quoted\"\r\n" << std::string(250, 'w') << "\n";
  EXPECT_EQ(append_lines(*t, dir / "in.txt"), 3u);
  EXPECT_EQ(t->read(1).text("LINE"), "first, with comma");
  EXPECT_EQ(t->read(2).text("LINE"), "\"quoted\"");
  EXPECT_EQ(t->read(3).text("LINE"), std::string(200, 'w'));

  auto log = Table::create(dir / "log.dbf", {{"FILEROOM", FieldType::Char, 20}, {"DOCS_FOUND", FieldType::Integer},
                                             {"TIMESTAMP", FieldType::DateTime}, {"OK", FieldType::Logical},
                                             {"MEMO", FieldType::Memo}});
  log->append({{"FILEROOM", std::string("Say \"hi\"")}, {"DOCS_FOUND", int64_t(3)},
               {"TIMESTAMP", DateTime{Date{2011, 12, 29}, 13 * 3600000}}, {"OK", true}, {"MEMO", std::string("x")}});
  log->append({{"FILEROOM", std::string("gone")}});
  log->mark_deleted(2);
  export_csv(*log, dir / "out.csv");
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
    const auto memo_before = fs::file_size(dir / "t.fpt");
    t->pack();
    EXPECT_LT(fs::file_size(dir / "t.fpt"), memo_before);
    ASSERT_EQ(t->record_count(), 4u);
    EXPECT_EQ(t->read(1).text("NAME"), "row2");
    EXPECT_EQ(str(t->get(1, "NOTE")), std::string(500, 'z'));
    EXPECT_EQ(str(t->get(3, "NOTE")), "memo 5");

    t->add_column({"AMOUNT", FieldType::Numeric, 8, 2});
    t->add_column({"MAYBE", FieldType::Integer, 0, 0, true});
    EXPECT_EQ(t->record_count(), 4u);
    EXPECT_EQ(t->read(4).text("NAME"), "row6");
    EXPECT_EQ(str(t->get(4, "NOTE")), "memo 6");
    t->replace(4, {{"AMOUNT", 9.99}, {"MAYBE", Null{}}});
    EXPECT_EQ(std::get<double>(t->get(4, "AMOUNT")), 9.99);
    EXPECT_TRUE(std::holds_alternative<Null>(t->get(4, "MAYBE")));
    EXPECT_THROW(t->add_column({"NAME", FieldType::Char, 5}), Error);
  }
  EXPECT_TRUE(check_table(path).empty());
  // No temporary files left behind.
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // Structure changes need exclusive use.
  auto shared = Table::open(path, OpenMode::Shared);
  EXPECT_THROW(shared->pack(), Error);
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
    t->append({{"contactname", std::string("Ann")}, {"templatename", std::string("T1")}, {"ID", int64_t(4)}});
  }
  db.reset();
  auto t = Table::open(dir / "room" / "imagedata.dbf", OpenMode::Shared);
  EXPECT_EQ(t->backlink(), "MAINSCAN.DBC");
  EXPECT_EQ(t->field("contactname").name, "CONTACTNAM");
  EXPECT_EQ(t->field("WKFSTEPSTART").long_name, "wkfstepstart");
  EXPECT_EQ(t->read(1).text("templatename"), "T1");
  t->append({{"datecreated", Date{2020, 5, 6}}, {"wkfstepstart", DateTime{Date{2020, 5, 6}, 1000}}});
  EXPECT_EQ(std::get<Date>(t->get(2, "datecreated")), (Date{2020, 5, 6}));
  EXPECT_TRUE(fs::exists(dir / "room" / "mainscan.dcx"));
  EXPECT_TRUE(check_table(dir / "room" / "mainscan.dbc").empty());
  auto reopened = Database::open(dir / "room" / "mainscan.dbc");
  ASSERT_NE(reopened->table().index(), nullptr);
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
  EXPECT_EQ(out, "['CONTACTNAM', 'DATECREATE', 'WKFSTEPSTA', 'TEMPLATENA', 'ID']\n['Ann', '']\n");
}

TEST(Peer, TableMadeByPythonDbfReadsHere) {
  TempDir dir;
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
  ASSERT_EQ(t->record_count(), 3u);
  EXPECT_EQ(t->read(1).text("NAME"), "Ünïcode");
  EXPECT_EQ(str(t->get(1, "NOTES")), "a memo\r\nline two");
  EXPECT_EQ(std::get<double>(t->get(1, "QTY")), 5);
  EXPECT_EQ(std::get<Date>(t->get(1, "BORN")), (Date{1999, 12, 31}));
  EXPECT_TRUE(std::get<bool>(t->get(1, "FLAG")));
  EXPECT_EQ(str(t->get(3, "NOTES")), std::string(700, 'x'));
  EXPECT_TRUE(t->deleted(3));
  EXPECT_FALSE(t->deleted(1));
  EXPECT_TRUE(std::holds_alternative<Null>(t->get(2, "QTY")));
  EXPECT_TRUE(std::holds_alternative<Null>(t->get(2, "FLAG")));
  EXPECT_TRUE(check_table(dir / "peer.dbf").empty());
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
  EXPECT_EQ(t->version(), 0x83);
  std::string want;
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
    auto ref = std::get<MemoRef>(decode(t->schema(), t->field("NOTE"), t->read(1).raw()));
    auto raw = t->read(2);
    std::vector<uint8_t> rec(raw.raw(), raw.raw() + t->schema().record_length);
    encode(t->schema(), t->field("NOTE"), rec.data(), MemoRef{ref.block + 1});
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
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
    f.seekp(4);
    f.write("\x01", 1);
  }
  EXPECT_FALSE(check_table(p2).empty());
  // Opening it for writing repairs it from the file length, as FoxPro does.
  Table::open(p2, OpenMode::Shared);
  EXPECT_TRUE(check_table(p2).empty());
  EXPECT_EQ(Table::open(p2, OpenMode::ReadOnly)->record_count(), 2u);
}
