// freexl and libmdb open files and fail cleanly on bad ones.
#include <gtest/gtest.h>

#include "platform/office/mdb.h"
#include "platform/office/xls.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::office;
using test_support::TempDir;
using test_support::write_file;

TEST(Xls, MissingAndDamagedSpreadsheetsGiveErrors) {
  TempDir dir;
  // The filler bytes form no known file header, so this case must fail on content and not on a
  // missing or short file.
  write_file(dir / "junk.xls", std::string(4096, '\x11'));
  // A compound-file signature with nothing sensible behind it.
  write_file(dir / "cfb.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  write_file(dir / "empty.xls", "");
  for (const char* name : {"missing.xls", "junk.xls", "cfb.xls", "empty.xls"}) {
    Sheet sheet;
    // An empty return text means success, so each of the four inputs must give some text.
    EXPECT_NE(read_first_sheet(dir / name, sheet), "") << name;
    EXPECT_TRUE(sheet.rows.empty()) << name;
  }
}

TEST(Xls, CellsAsText) {
  // One cell serves all steps: its kind picks the field that becomes text. A fresh cell has no
  // value and gives empty text.
  Cell c;
  EXPECT_EQ(c.as_text(), "");
  c.kind = Cell::Kind::Number;
  c.number = 12.5;
  EXPECT_EQ(c.as_text(), "12.5");
  // A whole number held as a double prints without decimals: 3, not 3.0.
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
  fake.replace(4, 15, "Standard Jet DB");
  write_file(dir / "fake.mdb", fake);
  // The length 19 is 4 leading bytes plus 15 letters. Without it the string would end at its first
  // zero byte and be empty.
  write_file(dir / "short.mdb", std::string("\0\1\0\0Standard Jet DB", 19));
  for (const char* name : {"missing.mdb", "junk.mdb", "short.mdb", "fake.mdb"}) {
    MdbFile db;
    EXPECT_NE(db.open(dir / name), "") << name;
    EXPECT_FALSE(db.is_open()) << name;
    // A failed open leaves an object that can still be asked: no tables, and reading one returns
    // an error.
    EXPECT_TRUE(db.tables().empty());
    MdbTable t;
    EXPECT_NE(db.read_table("DATA1", t), "");
  }
}
