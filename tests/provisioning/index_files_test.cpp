/*
 * Writes small Access index files, runs the auto-index sweep over them and checks what reached the
 * room's tables, the event texts and the disk, and which rows stayed in the index file. IndexSweep
 * supplies a definition with its folder and runs one cycle per call; WithDocument adds a document
 * for a row to name. Cycles called on one fixture share its context, so what the first remembers
 * reaches the second. The SaveMietext tests leave the sweep out and call save_mietext directly on
 * a document that MieRoom has added.
 */
#include "provisioning/index_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "fixture_office/mdb_writer.h"
#include "platform/office/mdb.h"
#include "platform/office/odbc_mdb.h"
#include "sweep_harness.h"
#include "test_support/command.h"
#include "test_support/holder_process.h"

namespace {

using records::value_int;
using records::value_text;
using fixture_office::MdbCell;
using fixture_office::MdbRow;
using fixture_office::MdbTableSpec;
using fixture_office::MdbType;
using provisioning_test::SweepHarness;
using provisioning_test::write_text;
using Row = SweepHarness::Row;
namespace fs = std::filesystem;

// Trimmed so that a comparison does not depend on padding in the stored field.
std::string text_of(const Row& r, const std::string& field) { return records::trim(value_text(r.at(field))); }

std::string run(const std::string& cmd) { return test_support::command_output(cmd); }

// DATA1 with the columns the sweep reads.
MdbTableSpec data1(std::vector<MdbRow> rows) {
  // The order here fixes the cell numbers used below: key_id is 0, fldr_name 3, outfile 8 and
  // ddf_desc 16. A column put in the middle shifts the later ones, and row(), document_row() and
  // the tests that set cells by number must follow.
  MdbTableSpec t;
  t.columns = {{"key_id", MdbType::Long},      {"drawerid", MdbType::Text},  {"d2_data", MdbType::Text},
               {"fldr_name", MdbType::Text},   {"fldr_key1", MdbType::Text}, {"fldr_key2", MdbType::Text},
               {"f4_data", MdbType::Text},     {"ftype_desc", MdbType::Text}, {"outfile", MdbType::Text},
               {"title", MdbType::Text},       {"mie_data", MdbType::Memo},  {"amount", MdbType::Money},
               {"purge_date", MdbType::Date},  {"dateposted", MdbType::Date}, {"user1", MdbType::Text},
               {"workflow", MdbType::Text},    {"ddf_desc", MdbType::Text}};
  t.rows = std::move(rows);
  return t;
}

// key, drawer, d2, folder, key1, key2, f4, ftype, outfile, title, mie, amount, purge, posted, user1, workflow, ddf
MdbRow row(std::string key, std::string drawer, std::string folder = "", std::string outfile = "") {
  // One cell per column of data1(), 17 in all. Cells not set here are null. An empty folder or
  // outfile leaves its cell null, while an empty drawer is stored as an empty text.
  MdbRow r(17);
  r[0] = key;
  r[1] = drawer;
  if (!folder.empty()) r[3] = folder;
  if (!outfile.empty()) r[8] = outfile;
  return r;
}

TEST(MdbFile, RowsTheEngineDeletedStayDeletedAndADeleteKeepsTheCount) {
  test_support::TempDir d;
  const fs::path file = d.path() / "index.mdb";
  MdbTableSpec spec;
  spec.columns = {{"key_id", MdbType::Long}, {"drawerid", MdbType::Text}, {"amount", MdbType::Money},
                  {"dateposted", MdbType::Date}, {"mie_data", MdbType::Memo}};
  spec.rows = {{"1", "SMITH", "12.50", "2024-03-07", "a memo"},
               {"2", "GONE", std::nullopt, std::nullopt, std::nullopt},
               {"3", "JONES", "0", std::nullopt, std::nullopt}};
  // Positions in spec.rows counted from 0, not keys: 1 marks the row with key 2, GONE.
  spec.deleted = {1};
  fixture_office::write_mdb(file, spec);
  // A second opinion on what was written: the tools' own export (which,
  // reading the deleted mark the wrong way, also shows the deleted row).
  EXPECT_EQ(run("mdb-export '" + file.string() + "' DATA1"),
            "key_id,drawerid,amount,dateposted,mie_data\n1,\"SMITH\",12.5000,\"03/07/24 00:00:00\",\"a memo\"\n"
            "2,\"GONE\",,,\n3,\"JONES\",0.0000,,\n");
  // The export above walks three rows but the count says 2, so the deleted row is already left out
  // of it.
  EXPECT_EQ(run("mdb-count '" + file.string() + "' DATA1"), "2\n");

  platform::office::MdbFile mdb;
  ASSERT_EQ(mdb.open(file), "");
  platform::office::MdbTable t;
  // The table is named DATA1; asking for it in lower case must find it too.
  ASSERT_EQ(mdb.read_table("data1", t), "");
  ASSERT_EQ(t.rows.size(), 2u);
  // Values come back as text in fixed forms: money with four decimals, so 12.50 reads 12.5000, and
  // a date as month/day/year without a time.
  EXPECT_EQ(t.rows[0], (std::vector<std::string>{"1", "SMITH", "12.5000", "03/07/2024", "a memo"}));
  EXPECT_EQ(t.rows[1][1], "JONES");
  // Position 0 is SMITH, so JONES alone must remain. The table is read again into a fresh object
  // to prove the change is in the file, and the outside tool must see the count go from 2 to 1.
  ASSERT_EQ(mdb.delete_row(t, 0), "");
  platform::office::MdbTable after;
  ASSERT_EQ(mdb.read_table("DATA1", after), "");
  ASSERT_EQ(after.rows.size(), 1u);
  EXPECT_EQ(after.rows[0][1], "JONES");
  EXPECT_EQ(run("mdb-count '" + file.string() + "' DATA1"), "1\n");
}

struct IndexSweep : SweepHarness {
  fs::path dir;
  filing::FilingServices filing;
  // Under this name the tests expect worked rows to be deleted and a file name with a semicolon to
  // be accepted. The ODBC test puts another driver here, for which neither holds.
  std::string odbc_driver = "Microsoft Access Driver (*.mdb)";
  explicit IndexSweep(bool overwrite = false) {
    dir = add_definition(records::qan_auto_index_layout(), "index",
                         {{"over_write", xbase::Value{overwrite}}, {"ocr_desc", xbase::Value{std::string("NO")}},
                          {"templ_desc", xbase::Value{std::string("NONE")}}});
  }
  // Runs one cycle and returns its answer, where an empty text means success. A file or row that
  // fails does not show in the answer: the tests expect an empty one even then and look for the
  // trouble in the "E" events.
  std::string sweep() {
    provisioning::IndexFileSetup setup;
    setup.own_tables = &ws.own_tables();
    setup.filing = &filing;
    setup.odbc_driver = odbc_driver;
    std::string answer = provisioning::get_auto_index(ctx, setup);
    // Closes the room's tables before a test reads them back or starts another cycle.
    ctx.room.close_all();
    return answer;
  }
  // Keys still in the file, in the order read. An open or read that fails gives an empty list as
  // well, the same answer as a file with no rows.
  std::vector<std::string> keys_left(const std::string& name = "index.mdb") const {
    platform::office::MdbFile mdb;
    platform::office::MdbTable t;
    std::vector<std::string> out;
    if (mdb.open(dir / name).empty() && mdb.read_table("DATA1", t).empty())
      for (const auto& r : t.rows) out.push_back(r[0]);
    return out;
  }
  // Finds a folder by its drawer. The accounts table keeps the drawer's id in folderid and the
  // folder's own id in accountid. A missing folder fails the test and gives an empty row, so a
  // call whose result is dropped is still a check.
  Row account(const std::string& drawer, const std::string& folder) const {
    for (const Row& r : rows("accounts"))
      if (text_of(r, "folderid") == drawer && text_of(r, "accountid") == folder) return r;
    ADD_FAILURE() << drawer << " " << folder;
    return {};
  }
};

TEST(IndexFileSweep, RowsMakeDrawersAndFoldersAndLeaveTheFile) {
  IndexSweep h;
  int letters = h.builder.add_folder_type("Letters");
  // Given in lower case, while the drawer and folder are looked up below as ACME and MAIN: the
  // sweep stores ids in upper case.
  MdbRow named = row("7", "acme", "main");
  named[2] = "Contact";
  named[6] = "555-1";
  named[7] = "letters";
  MdbRow zero = row("0", "ZERO", "KEPT");
  MdbRow nameless = row("9", "");
  fixture_office::write_mdb(h.dir / "index.mdb", data1({named, zero, nameless}));
  write_text(h.dir / "list.csv", "NOT READ\r\n");

  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(fs::exists(h.dir / "index.mdb"));
  EXPECT_TRUE(fs::exists(h.dir / "list.csv"));  // only the index file is read
  Row acme = h.rows_where("folders", "folderid", "ACME").at(0);
  EXPECT_EQ(text_of(acme, "contactname"), "Contact");
  Row main = h.account("ACME", "MAIN");
  EXPECT_EQ(text_of(main, "phone1"), "555-1");
  // The type "letters" finds "Letters" in any case and gives its number, while fld_type keeps the
  // spelling of the row.
  EXPECT_EQ(value_int(main["flt_id"]), letters);
  EXPECT_EQ(text_of(main, "fld_type"), "letters");
  EXPECT_FALSE(h.rows_where("wands", "folderid", "ACME").empty());
  // No row has an outfile, so drawers and folders are made but no document is filed, and no "W"
  // event is written for one.
  EXPECT_TRUE(h.rows("imagedata").empty());
  EXPECT_TRUE(h.event_texts("W").empty());
  // Worked rows leave the file; a key of 0 and a row without a drawer stay.
  EXPECT_EQ(h.keys_left(), (std::vector<std::string>{"0", "9"}));
  auto log = h.mainlog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Added documents from MDB file \"INDEX.MDB\""), log.end());
  // The next cycle works the key-0 row again.
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(h.keys_left(), (std::vector<std::string>{"0", "9"}));
}

// A garbled index file stays where it is, named once a run however many
// cycles meet it.
TEST(IndexFileSweep, AGarbledFileIsNamedOnceARunAndStays) {
  IndexSweep h;
  // 8192 equal bytes: a file with the right extension but no database structure to read.
  write_text(h.dir / "garbled.mdb", std::string(8192, '\x5A'));
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(h.sweep(), "");
  const auto errors = h.event_texts("E");
  // An assert rather than an expect, since errors[0] is read next. One error after two cycles
  // shows that the context remembers the file between them.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Unable to process MDB file."), std::string::npos);
  EXPECT_NE(errors[0].find("GARBLED.MDB"), std::string::npos);
  EXPECT_TRUE(fs::exists(h.dir / "garbled.mdb"));
}

TEST(IndexFileSweep, FoldersFoundByKeysOrNumbered) {
  IndexSweep h(true);
  h.builder.add_drawer("KEYED");
  for (const char* id : {"1", "2"}) {
    fixture_room::FolderSpec f{"KEYED", id};
    f.fields[0] = "ACCT";  // accountname
    h.builder.add_folder(f);
  }
  MdbRow by_key = row("1", "KEYED");
  // Cell 4, fldr_key1, is compared with the account name in any case, so "acct" fits both folders
  // made above, and the phone in cell 6 shows which one was taken.
  by_key[4] = "acct";
  by_key[6] = "NEW PHONE";
  fixture_office::write_mdb(h.dir / "index.mdb", data1({by_key, row("2", "KEYED")}));
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(text_of(h.account("KEYED", "2"), "phone1"), "NEW PHONE");  // the later of the two
  EXPECT_EQ(text_of(h.account("KEYED", "1"), "phone1"), "");
  // Folders 1 and 2 are there already, so the second row gets 3.
  h.account("KEYED", "3");  // no name, no keys: the next free number
  EXPECT_TRUE(h.keys_left().empty());
}

// An id longer than the drawer field: the rows of one drawer find it, and
// their folders stand under it.
TEST(IndexFileSweep, AnIdLongerThanTheFieldFindsItsDrawer) {
  IndexSweep h;
  const std::string id(80, 'L');
  // The ids are 80 and 81 characters long and differ only after the 60 that the field holds. Both
  // are cut to the same 60, so the second row must find the drawer made by the first; a search by
  // the full id would miss it and add another.
  fixture_office::write_mdb(h.dir / "index.mdb", data1({row("1", id, "ONE"), row("2", id + "x", "TWO")}));
  EXPECT_EQ(h.sweep(), "");
  const auto folders = h.rows("folders");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(text_of(folders[0], "folderid"), std::string(60, 'L'));
  h.account(std::string(60, 'L'), "ONE");
  h.account(std::string(60, 'L'), "TWO");
  EXPECT_EQ(h.rows("accounts").size(), 2u);
  EXPECT_TRUE(h.keys_left().empty());
}

struct WithDocument : IndexSweep {
  fs::path doc;
  int wkf = 0, ddf = 0;
  WithDocument() {
    wkf = builder.add_workflow("Review", {{1, "ann"}});
    ddf = builder.add_document_type("Invoice");
    fs::create_directories(scratch.path() / "docs");
    doc = scratch.path() / "docs" / "scan one.txt";
    write_text(doc, "the document");
  }
  // A row with a value for each field the filing test checks. The outfile cell holds the
  // document's full path.
  MdbRow document_row(const std::string& key) const {
    MdbRow r = row(key, "CLIENT", "BILLS", doc.string());
    r[9] = "March bill";
    r[10] = "from the index";
    r[11] = "12.50";
    r[12] = "2030-01-31";
    r[13] = "2024-03-07";
    r[14] = "U1";
    r[15] = "review";   // found in any case
    r[16] = "INVOICE";  // differs in case: not found
    return r;
  }
};

TEST(IndexFileSweep, DocumentIsFiledWithItsIndexData) {
  WithDocument h;
  fixture_office::write_mdb(h.dir / "index.mdb", data1({h.document_row("5")}));
  EXPECT_EQ(h.sweep(), "");

  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  Row d = docs[0];
  EXPECT_EQ(text_of(d, "folderid"), "CLIENT");
  EXPECT_EQ(text_of(d, "account"), "BILLS");
  EXPECT_EQ(text_of(d, "title"), "March bill");
  EXPECT_EQ(text_of(d, "docname"), "scan one.txt");
  EXPECT_DOUBLE_EQ(std::get<double>(d["amount"]), 12.5);
  EXPECT_EQ(std::get<xbase::Date>(d["purgedate"]), (xbase::Date{2030, 1, 31}));
  EXPECT_EQ(std::get<xbase::Date>(d["acctdate"]), (xbase::Date{2024, 3, 7}));
  EXPECT_EQ(text_of(d, "user1"), "U1");
  EXPECT_EQ(value_int(d["wkfid"]), h.wkf);
  // The type was added as "Invoice" and the row says "INVOICE", so no type is found: the number is
  // 0 and the name falls back to DEFAULT.
  EXPECT_EQ(value_int(d["ddf_id"]), 0);
  EXPECT_EQ(text_of(d, "doc_type"), "DEFAULT");
  // The text is joined on with a space in front even when it comes first, which makes 15
  // characters. What follows them is not compared.
  EXPECT_EQ(value_text(d["comments"]).substr(0, 15), " from the index");
  EXPECT_TRUE(fs::exists(h.builder.archive_path(static_cast<int>(value_int(d["id"])))));
  // The document is moved, not copied: its archive exists under the new id and the source is gone.
  EXPECT_FALSE(fs::exists(h.doc));
  EXPECT_TRUE(h.keys_left().empty());
  // The display name is made during filing, so it is taken from the stored row. The same message
  // goes to the event with the sweep folder in front and to the main log with "QAN4 " in front.
  const std::string message = "Added \"March bill\" to Drawer \"CLIENT\", Folder \"BILLS\" DOCID=\"" +
                              text_of(d, "dispname") + "\"";
  EXPECT_EQ(h.event_texts("W"), (std::vector<std::string>{"Sweep dir=\"" + h.dir.string() + "/\", " + message}));
  auto log = h.mainlog();
  EXPECT_NE(std::find(log.begin(), log.end(), "QAN4 " + message), log.end());
}

TEST(IndexFileSweep, ManualIndexSideFileJoinsTheRowsText) {
  WithDocument h;
  {
    // The inner block closes this exclusive handle before the sweep needs the table. Record 1 is
    // the definition that the fixture added.
    auto t = xbase::Table::open(h.room_dir() / "qan_auto_index.dbf", xbase::OpenMode::Exclusive);
    t->replace(1, {{"mie_ext", xbase::Value{std::string("MIE")}}});
  }
  // The file is empty: its presence alone sends the text to save_MIE1 instead of the comments.
  write_text(h.room_dir() / "SAVE_NEW_MANUAL_INDEX_ENTRY.TXT", "");
  // The side file carries the row's key, which the index file's producer knows.
  write_text(h.dir / "5.mie", "from the side file");
  fixture_office::write_mdb(h.dir / "index.mdb", data1({h.document_row("5")}));
  EXPECT_EQ(h.sweep(), "");
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  auto mie = test_support::table_rows(h.room_dir() / "save_MIE1.dbf");
  ASSERT_EQ(mie.size(), 1u);
  EXPECT_EQ(value_int(mie[0]["mie_id"]), value_int(docs[0]["id"]));
  // The row's own text comes first, then the side file's, with one space between.
  EXPECT_EQ(value_text(mie[0]["mie_text"]), "from the index from the side file");
  EXPECT_TRUE(fs::exists(h.dir / "5.mie"));  // read, not erased
}

TEST(IndexFileSweep, OcrSideFileIsNamedByTheRowsKey) {
  WithDocument h;
  {
    auto t = xbase::Table::open(h.room_dir() / "qan_auto_index.dbf", xbase::OpenMode::Exclusive);
    t->replace(1, {{"ocr_ext", xbase::Value{std::string("txt")}}});
  }
  // This side file is looked for beside the document, unlike the .mie file, which lies beside the
  // index file. Key 5 with the extension "txt" must find 5.TXT, so case does not matter here
  // either.
  write_text(h.doc.parent_path() / "5.TXT", "side words");
  // A decoy named after the document, to show that the key decides. It needs a file system that
  // tells case apart, since elsewhere this write would replace "scan one.txt" itself.
  write_text(h.doc.parent_path() / "scan one.TXT", "not this one");
  fixture_office::write_mdb(h.dir / "index.mdb", data1({h.document_row("5")}));
  EXPECT_EQ(h.sweep(), "");
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_NE(value_text(docs[0]["ocrtext"]).find("side words"), std::string::npos);
  // Once taken in, the OCR side file is erased, while the decoy stays.
  EXPECT_FALSE(fs::exists(h.doc.parent_path() / "5.TXT"));
  EXPECT_TRUE(fs::exists(h.doc.parent_path() / "scan one.TXT"));
}

TEST(IndexFileSweep, ADocumentHeldOpenKeepsItsRow) {
  WithDocument h;
  fixture_office::write_mdb(h.dir / "index.mdb", data1({h.document_row("5")}));
  test_support::HolderProcess holder(h.doc);
  // Checked before the sweep, because without a real hold the document would simply be filed.
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(h.rows("imagedata").empty());
  EXPECT_TRUE(fs::exists(h.doc));
  // The row left in the file is what makes the next cycle try again; once the holder lets go, the
  // same row files the document and leaves.
  EXPECT_EQ(h.keys_left(), (std::vector<std::string>{"5"}));
  holder.let_go();
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(h.rows("imagedata").size(), 1u);
  EXPECT_TRUE(h.keys_left().empty());
}

TEST(IndexFileSweep, WithoutAnArchiveNothingNamesTheDocumentAndTheRowStays) {
  WithDocument h;
  fixture_office::write_mdb(h.dir / "index.mdb", data1({h.document_row("5")}));
  // No archive can be written where the data folder should be.
  fs::remove_all(h.room_dir() / "data");
  write_text(h.room_dir() / "data", "not a folder");
  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(h.rows("imagedata").empty());
  EXPECT_TRUE(h.event_texts("W").empty());
  // With no archive written, the source is the only copy, so it must stay along with its row.
  EXPECT_TRUE(fs::exists(h.doc));
  EXPECT_EQ(h.keys_left(), (std::vector<std::string>{"5"}));
  EXPECT_FALSE(h.event_texts("E").empty());
}

TEST(IndexFileSweep, ANameWithASemicolonIsReadAsItself) {
  IndexSweep h;
  // In a connection text this name would end at the semicolon and start a second DBQ entry. Here
  // it must reach the reader as a plain file name.
  fixture_office::write_mdb(h.dir / "a;DBQ=other.mdb", data1({row("1", "SEMI", "F")}));
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(h.rows_where("folders", "folderid", "SEMI").size(), 1u);
  EXPECT_TRUE(h.keys_left("a;DBQ=other.mdb").empty());
}

TEST(IndexFileSweep, ThroughAnOdbcDriverWhereOneIsInstalled) {
  // mdbtools' driver reads but cannot delete: the rows are worked, each
  // failed delete is reported and the row stays for the next cycle.
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "mdbtools' ODBC driver leaks by itself; this road parses nothing of ours";
#endif
  IndexSweep h;
  h.odbc_driver = "MDBTools";
  ASSERT_TRUE(platform::office::odbc_driver_installed(h.odbc_driver));
  fixture_office::write_mdb(h.dir / "index.mdb", data1({row("4", "VIA ODBC", "F")}));
  fixture_office::write_mdb(h.dir / "b;DBQ=other.mdb", data1({row("1", "NEVER", "F")}));
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(h.rows_where("folders", "folderid", "VIA ODBC").size(), 1u);
  // The drawer was made, yet key 4 is still there because the driver could not delete it.
  EXPECT_EQ(h.keys_left(), (std::vector<std::string>{"4"}));
  // A name that would change the connection text is refused.
  EXPECT_TRUE(h.rows_where("folders", "folderid", "NEVER").empty());
  auto errors = h.event_texts("E");
  const std::string shown = records::proper_case(h.dir.string() + "/");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "File name cannot be given to the ODBC driver (it holds ; { or }) - \"" + shown +
                          "B;DBQ=OTHER.MDB\""),
            errors.end());
  // Paths stand in this text without quotes, so a file called "b;DBQ=other.mdb" would add a second
  // DBQ entry naming other.mdb. That is why such names are refused before a connection is tried.
  EXPECT_EQ(h.ctx.props.sqlconn_string, "DBQ=" + (h.dir / "index.mdb").string() + ";DefaultDir=" + h.dir.string() +
                                            ";Driver={MDBTools}");
  EXPECT_EQ(platform::office::access_connection_text("/in/x.mdb"),
            "DBQ=/in/x.mdb;DefaultDir=/in;Driver={Microsoft Access Driver (*.mdb)}");
}

struct MieRoom : SweepHarness {
  uint32_t recno = 0;
  int id = 0;
  MieRoom() {
    fixture_room::DocumentSpec doc;
    doc.drawer = "D";
    doc.folder = "F";
    id = builder.add_document(doc);
    auto t = builder.open("imagedata");
    // The document was added just now, so its record is the last one. save_mietext takes this
    // record number and the document's id together.
    recno = t->record_numbers().back();
  }
  std::vector<Row> mie_rows(int n) const { return test_support::table_rows(room_dir() / ("save_MIE" + std::to_string(n) + ".dbf")); }
};

TEST(SaveMietext, WithoutTheMarkerTheTextJoinsTheComments) {
  MieRoom h;
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, "first"), "");
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, "second"), "");
  // Closes the context's tables before the comments are read back from disk.
  h.ctx.room.close_all();
  EXPECT_EQ(records::trim(value_text(h.rows("imagedata").back()["comments"])), "first second");
  EXPECT_FALSE(fs::exists(h.room_dir() / "save_MIE1.dbf"));
}

TEST(SaveMietext, WithTheMarkerTextsGoToTheWorkingNumberedTable) {
  MieRoom h;
  write_text(h.room_dir() / "SAVE_NEW_MANUAL_INDEX_ENTRY.TXT", "");
  // No numbered table exists yet, so this call creates save_MIE1. The next one finds the row with
  // the same id and extends it, giving one row with "one two" rather than two rows.
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, "one"), "");
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, "two"), "");
  auto rows = h.mie_rows(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(value_int(rows[0]["mie_id"]), h.id);
  EXPECT_EQ(value_text(rows[0]["mie_text"]), "one two");
  EXPECT_EQ(test_support::table_problems(h.room_dir() / "save_MIE1.dbf"), "");
  // Tables 1 to 10: the tenth is the working one (numbers compared as numbers).
  for (int n = 2; n <= 10; ++n) xbase::Table::create(h.room_dir() / ("save_MIE" + std::to_string(n) + ".dbf"),
                                                     {{"mie_id", xbase::FieldType::Integer, 0}, {"mie_text", xbase::FieldType::Memo, 0}});
  // As text, "save_MIE9" sorts after "save_MIE10" and would be picked wrongly. The id already has
  // a row in table 1, yet a new one is made in table 10: only the working table is searched.
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, "three"), "");
  EXPECT_EQ(h.mie_rows(10).size(), 1u);
  EXPECT_EQ(h.mie_rows(9).size(), 0u);
}

TEST(SaveMietext, TheMemoFilesSizeStartsTheNextTable) {
  MieRoom h;
  write_text(h.room_dir() / "SAVE_NEW_MANUAL_INDEX_ENTRY.TXT", "");
  const std::string big(20000, 'x');
  // The table file stays small while its memo file grows past the limit.
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, big, 10000), "");
  EXPECT_LT(fs::file_size(h.room_dir() / "save_MIE1.dbf"), 10000u);
  // The next table is there after the first call, before any text needs it: the size is looked at
  // once the text is written, so a long text stays whole in one table.
  ASSERT_TRUE(fs::exists(h.room_dir() / "save_MIE2.dbf"));
  // The same id as before, but the working table is now 2, so "next" starts a row there and the
  // row in table 1 still holds the long text alone.
  EXPECT_EQ(provisioning::save_mietext(h.ctx, h.recno, h.id, "next", 10000), "");
  EXPECT_EQ(h.mie_rows(2).size(), 1u);
  EXPECT_EQ(h.mie_rows(1).size(), 1u);
  EXPECT_EQ(value_text(h.mie_rows(1)[0]["mie_text"]), big);
}

}  // namespace
