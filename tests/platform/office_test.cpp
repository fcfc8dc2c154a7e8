// freexl and libmdb open files and fail cleanly on bad ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fixture_office/mdb_writer.h"
#include "fixture_office/xls_writer.h"
#include "platform/system/stop_request.h"
#include "platform/office/mdb.h"
#include "platform/office/odbc_mdb.h"
#include "platform/office/reader_bounds.h"
#include "platform/office/xls.h"
#include "test_support/temp_dir.h"
#include "test_support/sanitizer.h"

namespace fs = std::filesystem;
using namespace platform::office;
using test_support::TempDir;
using test_support::write_file;
using namespace std::chrono_literals;

// Only three of the four files are written, so "missing.xls" covers a path that does not exist.
// Every name gets a fresh Sheet, so an empty row list after the error cannot be hidden by rows
// from an earlier read.
TEST(Xls, MissingAndDamagedSpreadsheetsGiveErrors) {
  TempDir dir;
  write_file(dir / "junk.xls", std::string(4096, '\x11'));
  // A compound-file signature with nothing sensible behind it.
  write_file(dir / "cfb.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  write_file(dir / "empty.xls", "");
  for (const char* name : {"missing.xls", "junk.xls", "cfb.xls", "empty.xls"}) {
    Sheet sheet;
    EXPECT_NE(read_first_sheet(dir / name, sheet), "") << name;
    EXPECT_TRUE(sheet.rows.empty()) << name;
  }
}

// as_text goes by kind alone: when kind turns to Integer, number still holds 3, yet the text is
// "-42". A whole Number prints without a decimal part, and a default Cell gives empty text.
TEST(Xls, CellsAsText) {
  Cell c;
  EXPECT_EQ(c.as_text(), "");
  c.kind = Cell::Kind::Number;
  c.number = 12.5;
  EXPECT_EQ(c.as_text(), "12.5");
  c.number = 3;
  EXPECT_EQ(c.as_text(), "3");
  c.kind = Cell::Kind::Integer;
  c.integer = -42;
  EXPECT_EQ(c.as_text(), "-42");
}

TEST(Mdb, MissingAndDamagedDatabasesGiveErrors) {
  TempDir dir;
  write_file(dir / "junk.mdb", std::string(8192, '\x22'));
  std::string fake(8192, '\0');
  // The text is 15 characters long, so it fills offsets 4 to 18 and the string stays 8192 bytes.
  fake.replace(4, 15, "Standard Jet DB");
  write_file(dir / "fake.mdb", fake);
  // The length is given because the literal starts with a zero byte and would otherwise end there;
  // 4 bytes plus 15 characters make 19.
  write_file(dir / "short.mdb", std::string("\0\1\0\0Standard Jet DB", 19));
  for (const char* name : {"missing.mdb", "junk.mdb", "short.mdb", "fake.mdb"}) {
    MdbFile db;
    EXPECT_NE(db.open(dir / name), "") << name;
    EXPECT_FALSE(db.is_open()) << name;
    EXPECT_TRUE(db.tables().empty());
    // A read on a database that failed to open must give an error text too, not touch a handle
    // that was never set up.
    MdbTable t;
    EXPECT_NE(db.read_table("DATA1", t), "");
  }
}

// ---- reads in a child process ----

namespace {

namespace fo = fixture_office;

using test_support::kAddressSanitizer;

// Twenty-one rows with one marked deleted, so readers must return 20. Tests that count rows or
// name a cell by index depend on this layout.
fo::MdbTableSpec drawer_table() {
  fo::MdbTableSpec spec;
  spec.columns = {{"DRAWERID", fo::MdbType::Text}, {"KEY_ID", fo::MdbType::Long}, {"AMOUNT", fo::MdbType::Money},
                  {"OPENED", fo::MdbType::Date}, {"NOTE", fo::MdbType::Memo}};
  // The day is i % 9 + 1, which stays a single digit behind the fixed "0": row 8 gets 2024-03-09
  // and row 9 starts again at 2024-03-01.
  for (int i = 0; i < 20; ++i)
    spec.rows.push_back({"Drawer " + std::to_string(i), std::to_string(i), "12.50",
                         "2024-03-0" + std::to_string(i % 9 + 1), "memo text " + std::to_string(i)});
  spec.rows.push_back({"Zuñiga", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // A zero-based index into rows: "Drawer 3" goes, and every later row moves up one place when
  // read.
  spec.deleted = {3};
  return spec;
}

// What a crash of the reader's child reads as (the sanitizer reports a
// crash and exits with 1 instead).
const std::string kCrashed =
    kAddressSanitizer ? "the reader ended without an answer (exit code 1)" : "the reader crashed (signal 11";

// Restores the process-wide bounds when a test is done.
struct BoundsScope {
  // Initialised before the constructor body runs, so it holds the bounds from before the change.
  // The destructor puts them back even when a failed ASSERT leaves the test early.
  ReaderBounds saved = reader_bounds();
  explicit BoundsScope(ReaderBounds b) { set_reader_bounds(std::move(b)); }
  ~BoundsScope() { set_reader_bounds(saved); }
};

// One byte of the catalogue's table definition that sends libmdb through a
// null pointer while it reads the catalogue (found by corrupting this
// fixture at random).
std::string catalogue_crash(const fs::path& dir) {
  fo::write_mdb(dir / "crash.mdb", drawer_table());
  std::string bytes = test_support::read_file(dir / "crash.mdb");
  // Offset 55 of page 2 with 4096-byte pages, which is byte 8247. The damaged bytes are returned
  // so that a caller can check later that reading left the file as it was.
  bytes[2 * 4096 + 55] = '\xFF';
  write_file(dir / "crash.mdb", bytes);
  return bytes;
}

// A one-cell spreadsheet with four bytes changed (found by fuzzing) that
// sends freexl through a bad pointer while it opens the workbook.
void freexl_crash(const fs::path& file) {
  fo::write_xls(file, {{std::string("A")}});
  std::string bytes = test_support::read_file(file);
  // Writing past the end of a string is undefined, so the size is checked before byte 1662 is set.
  // ASSERT_GT needs a function that returns void, so callers that want the bytes read the file
  // back.
  ASSERT_GT(bytes.size(), 1662u);
  bytes[300] = bytes[301] = bytes[302] = '\0';
  bytes[1662] = '\x33';
  write_file(file, bytes);
}

}  // namespace

TEST(OfficeChild, RowsCellsAndDeletesComeThroughTheChildIntact) {
  TempDir dir;
  fo::write_mdb(dir / "d.mdb", drawer_table());
  MdbFile db;
  ASSERT_EQ(db.open(dir / "d.mdb"), "");
  EXPECT_TRUE(db.is_open());
  EXPECT_EQ(db.tables(), std::vector<std::string>{"DATA1"});
  MdbTable t;
  // Asked for in lower case while the catalogue says "DATA1": table names match without regard to
  // case.
  ASSERT_EQ(db.read_table("data1", t), "");
  EXPECT_EQ(t.columns, (std::vector<std::string>{"DRAWERID", "KEY_ID", "AMOUNT", "OPENED", "NOTE"}));
  ASSERT_EQ(t.rows.size(), 20u);  // the deleted row stays out
  ASSERT_EQ(t.refs.size(), t.rows.size());
  EXPECT_EQ(t.rows[0][0], "Drawer 0");
  EXPECT_EQ(t.rows[3][0], "Drawer 4");
  // Live row 3 is "Drawer 4", written with day 4 % 9 + 1 = 5. The date went in as 2024-03-05 and
  // comes out month first.
  EXPECT_EQ(t.rows[3][3], "03/05/2024");
  EXPECT_EQ(t.rows[3][4], "memo text 4");
  EXPECT_EQ(t.rows.back()[0], "Zuñiga");
  EXPECT_EQ(t.rows.back()[1], "");
  EXPECT_NE(t.definition_page, 0u);
  // The index counts rows of the table as it was read, deleted ones left out. The second read
  // shows that the change reached the file: 19 rows, starting at "Drawer 1".
  ASSERT_EQ(db.delete_row(t, 0), "");
  MdbTable after;
  ASSERT_EQ(db.read_table("DATA1", after), "");
  ASSERT_EQ(after.rows.size(), 19u);
  EXPECT_EQ(after.rows[0][0], "Drawer 1");
  EXPECT_NE(db.read_table("NOPE", after), "");
  db.close();
  EXPECT_NE(db.read_table("DATA1", after), "");

  fo::write_xls(dir / "s.xls", {{std::string("Näme"), 12.5, true, fo::XlsDate{2024, 3, 4}, fo::XlsEmpty{}},
                                {std::string(3000, 'x'), -7.0, false, fo::XlsDate{1999, 12, 31}, std::string("e")}});
  Sheet sheet;
  ASSERT_EQ(read_first_sheet(dir / "s.xls", sheet), "");
  ASSERT_EQ(sheet.rows.size(), 2u);
  ASSERT_EQ(sheet.rows[0].size(), 5u);
  EXPECT_EQ(sheet.rows[0][0].text, "Näme");
  EXPECT_EQ(sheet.rows[0][1].as_text(), "12.5");
  EXPECT_EQ(sheet.rows[0][2].kind, Cell::Kind::Boolean);
  EXPECT_EQ(sheet.rows[0][3].kind, Cell::Kind::Date);
  // Spreadsheet dates come out year first, unlike the database dates above.
  EXPECT_EQ(sheet.rows[0][3].text, "2024-03-04");
  EXPECT_EQ(sheet.rows[0][4].kind, Cell::Kind::Empty);
  EXPECT_EQ(sheet.rows[1][0].text.size(), 3000u);
  EXPECT_EQ(sheet.rows[1][1].as_text(), "-7");
  std::vector<std::string> names;
  ASSERT_EQ(sheet_names(dir / "s.xls", names), "");
  // One set of rows was written, yet the workbook lists two sheets; read_first_sheet returned the
  // one that holds the rows.
  EXPECT_EQ(names.size(), 2u);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so before the tests
// here that start threads.
TEST(OfficeChildDeathTest, ADamagedCatalogueCrashesTheLibraryInProcess) {
  // The fault the child is there for: read in this process, the file kills it.
  TempDir dir;
  catalogue_crash(dir.path());
  ReaderBounds here;
  here.in_process = true;
  BoundsScope scope(here);
  // The block runs in a process of its own, which has the in_process bounds too, so only that
  // process dies. The empty pattern accepts whatever is printed. The crash may come in open or in
  // read_table, hence both calls.
  EXPECT_DEATH(
      {
        MdbFile db;
        MdbTable t;
        if (db.open(dir / "crash.mdb").empty()) db.read_table("DATA1", t);
      },
      "");
}

TEST(OfficeChildDeathTest, ADamagedWorkbookCrashesTheLibraryInProcess) {
  TempDir dir;
  freexl_crash(dir / "crash.xls");
  ReaderBounds here;
  here.in_process = true;
  BoundsScope scope(here);
  EXPECT_DEATH(
      {
        Sheet sheet;
        read_first_sheet(dir / "crash.xls", sheet);
      },
      "");
}

// The counterpart of the workbook death test: with the read left in the child, the same file gives
// an error text and this process lives on. Both entry points are tried, since sheet_names has to
// open the workbook as well.
TEST(OfficeChild, ADamagedWorkbookIsAnErrorAndTheFileStays) {
  TempDir dir;
  freexl_crash(dir / "crash.xls");
  const std::string bytes = test_support::read_file(dir / "crash.xls");
  Sheet sheet;
  std::string err = read_first_sheet(dir / "crash.xls", sheet);
  EXPECT_NE(err.find("could not be read: " + kCrashed), std::string::npos) << err;
  EXPECT_TRUE(sheet.rows.empty());
  std::vector<std::string> names;
  err = sheet_names(dir / "crash.xls", names);
  EXPECT_NE(err.find("could not be read: " + kCrashed), std::string::npos) << err;
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(test_support::read_file(dir / "crash.xls"), bytes);
}

TEST(Xls, ASheetsClaimedSizeDoesNotSizeItsRows) {
  // The first worksheet's dimensions record (BIFF8: first row, last row + 1,
  // first column, last column + 1) rewritten to claim more than it holds.
  TempDir dir;
  fo::write_xls(dir / "base.xls", {{std::string("A"), 2.0}, {fo::XlsEmpty{}, std::string("b")}});
  const std::string base = test_support::read_file(dir / "base.xls");
  // The record's type and its length of 14 bytes, low byte first. The length argument keeps the
  // leading zero byte in the search text. The data starts at dims + 4, which puts the end row at
  // dims + 8 and the end column at dims + 14.
  const size_t dims = base.find(std::string("\x00\x02\x0e\x00", 4));
  ASSERT_NE(dims, std::string::npos);
  auto claiming = [&](uint32_t rows, uint16_t cols) {
    std::string b = base;
    // Low byte first: 70000 is 0x11170 and is stored as 70 11 01 00. Likewise 300 columns become
    // 2C 01 below.
    for (int i = 0; i < 4; ++i) b[dims + 8 + size_t(i)] = static_cast<char>(rows >> (8 * i));
    b[dims + 14] = static_cast<char>(cols & 0xFF);
    b[dims + 15] = static_cast<char>(cols >> 8);
    return b;
  };
  struct Case {
    const char* name;
    uint32_t rows;
    uint16_t cols;
    std::string error;  // "" when the two rows read
  };
  // The second case claims 65536 by 256 cells and must still read as two rows of two, because rows
  // grow with the cells found. The last two go past one limit each and must be refused with the
  // claimed numbers in the text.
  const Case cases[] = {
      {"as written", 2, 2, ""},
      {"the most a sheet holds", 65536, 256, ""},
      {"more rows than a sheet holds", 70000, 2, "is damaged: its sheet claims 70000 rows and 2 columns"},
      {"too many columns", 2, 300, "is damaged: its sheet claims 2 rows and 300 columns"},
  };
  for (const Case& c : cases) {
    write_file(dir / "s.xls", claiming(c.rows, c.cols));
    Sheet sheet;
    const std::string err = read_first_sheet(dir / "s.xls", sheet);
    if (!c.error.empty()) {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
      continue;
    }
    ASSERT_EQ(err, "") << c.name;
    ASSERT_EQ(sheet.rows.size(), 2u) << c.name;
    ASSERT_EQ(sheet.rows[0].size(), 2u) << c.name;
    ASSERT_EQ(sheet.rows[1].size(), 2u) << c.name;
    EXPECT_EQ(sheet.rows[0][0].text, "A") << c.name;
    EXPECT_EQ(sheet.rows[0][1].as_text(), "2") << c.name;
    // The first cell of the second row was written empty. It keeps its place as an Empty cell, so
    // "b" stays in column 1.
    EXPECT_EQ(sheet.rows[1][0].kind, Cell::Kind::Empty) << c.name;
    EXPECT_EQ(sheet.rows[1][1].text, "b") << c.name;
  }
}

TEST(OfficeChild, ADamagedCatalogueIsAnErrorAndTheFileStays) {
  TempDir dir;
  const std::string bytes = catalogue_crash(dir.path());
  MdbFile db;
  MdbTable t;
  std::string err = db.open(dir / "crash.mdb");
  // The damage may show in either step, so the table is read only if open gave no error, and err
  // keeps the first failure.
  if (err.empty()) err = db.read_table("DATA1", t);
  EXPECT_NE(err.find("could not be read: " + kCrashed), std::string::npos) << err;
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(test_support::read_file(dir / "crash.mdb"), bytes);
  // The same file through mdbtools' ODBC driver (libmdb again).
  if (odbc_driver_installed("MDBTools")) {
    OdbcConnection odbc;
    err = odbc.connect(*access_connection_text(dir / "crash.mdb", "MDBTools"));
    if (err.empty()) err = odbc.select_all("DATA1", t);
    EXPECT_NE(err.find("the ODBC driver could not be used: " + kCrashed), std::string::npos) << err;
  }
  // And the next file reads as ever.
  fo::write_mdb(dir / "d.mdb", drawer_table());
  // A new MdbFile after the crash must find all 20 live rows, so nothing of the failed read may
  // linger in this process.
  MdbFile good;
  ASSERT_EQ(good.open(dir / "d.mdb"), "");
  EXPECT_EQ(good.read_table("DATA1", t), "");
  EXPECT_EQ(t.rows.size(), 20u);
}

TEST(OfficeChild, AReaderThatHangsOrSwellsIsCutOffAndAStopEndsItAtOnce) {
  TempDir dir;
  fo::write_mdb(dir / "d.mdb", drawer_table());
  fo::write_xls(dir / "s.xls", {{std::string("a")}});
  auto hang = [] {
    // The volatile counter makes each turn an observable access, so the compiler may not drop the
    // endless loop.
    volatile unsigned long n = 0;
    for (;;) n = n + 1;
  };
  auto swell = [] {
    std::vector<std::string> keep;
    // Each string is 64 MiB and is kept, so four of them alone make up the 256 MiB set as
    // memory_limit below.
    for (;;) keep.emplace_back(size_t{64} << 20, 'm');
  };
  std::atomic<bool> stop{false};
  struct Case {
    const char* name;
    std::function<void()> before_read;
    std::chrono::milliseconds timeout;
    bool stop_after_300ms;
    std::string why;
    bool by_signal = false;  // the process's own stop request, as SIGTERM sets it
  };
  // Only the first case has a short timeout. The others get 60 s, far beyond the time allowed for
  // a result below, so a pass there means that the memory limit or the stop ended the read.
  const std::vector<Case> cases = {
      {"hangs", hang, 400ms, false, "the reader did not finish in time"},
      {"swells", swell, 60s, false, "the reader ran out of memory"},
      {"stopped", hang, 60s, true, "the reader stopped"},
      {"stopped by the stop request", hang, 60s, true, "the reader stopped", true},
  };
  for (const Case& c : cases) {
    ReaderBounds b;
    b.timeout = c.timeout;
    b.memory_limit = size_t{256} << 20;
    b.before_read = c.before_read;
    // Left unset for the stop request case, so that only request_stop can end that read and not
    // the local flag.
    if (!c.by_signal) b.should_stop = [&] { return stop.load(); };
    BoundsScope scope(b);
    for (int which = 0; which < 2; ++which) {
      // Reset for each round: a flag left true by the database round would stop the spreadsheet
      // round before its 300 ms are up.
      stop = false;
      std::thread asker;
      if (c.stop_after_300ms)
        asker = std::thread([&] {
          std::this_thread::sleep_for(300ms);
          stop = true;
          if (c.by_signal) platform::request_stop();
        });
      const auto start = std::chrono::steady_clock::now();
      std::string err;
      if (which == 0) {
        MdbFile db;
        err = db.open(dir / "d.mdb");
        EXPECT_FALSE(db.is_open()) << c.name;
      } else {
        Sheet sheet;
        err = read_first_sheet(dir / "s.xls", sheet);
        EXPECT_TRUE(sheet.rows.empty()) << c.name;
      }
      const auto took = std::chrono::steady_clock::now() - start;
      // Joined before the request is cleared; otherwise the thread could set it again afterwards
      // and stop a later read. A std::thread destroyed while still joinable would also end the
      // process.
      if (asker.joinable()) asker.join();
      platform::clear_stop_request();
      // The stop comes after 300 ms, which leaves one second for the read to notice it and return.
      EXPECT_LT(took, c.stop_after_300ms ? 1300ms : 20s) << c.name;
      // The sanitizer's allocator aborts instead of throwing.
      const bool aborts = kAddressSanitizer && c.name == std::string("swells");
      // For an aborted child only the common start of the message is compared, as its ending tells
      // how the child ended and not that memory ran out.
      EXPECT_NE(err.find(aborts ? "could not be read: the reader " : c.why), std::string::npos) << c.name << ": " << err;
    }
  }
}

TEST(OfficeChild, ATableWhosePageMapIsLostIsAnErrorEvenInProcess) {
  // The table definition's pointer to its page map names a row that is not
  // there: the library gives the table without a map, which our own walk of
  // its pages must not follow.
  TempDir dir;
  fo::write_mdb(dir / "d.mdb", drawer_table());
  std::string bytes = test_support::read_file(dir / "d.mdb");
  // The same offset as in catalogue_crash but in page 4, byte 16439, which belongs to DATA1's own
  // definition. The catalogue stays whole, so open succeeds and the error comes from read_table.
  bytes[4 * 4096 + 55] = '\xFF';
  write_file(dir / "d.mdb", bytes);
  ReaderBounds here;
  here.in_process = true;
  BoundsScope scope(here);
  MdbFile db;
  ASSERT_EQ(db.open(dir / "d.mdb"), "");
  MdbTable t;
  EXPECT_EQ(db.read_table("DATA1", t), "the page map of table \"DATA1\" is damaged");
  EXPECT_TRUE(t.rows.empty());
}
