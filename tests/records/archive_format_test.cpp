#include "records/archive_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/zip/archive.h"
#include "records_support.h"
#include "test_support/command.h"

namespace fs = std::filesystem;

namespace {

using records_test::read_file;
using records_test::ScratchDir;
using records_test::write_file;

// Entry names and contents as a peer zip reader sees them.
std::string python_listing(const fs::path& archive) {
  std::string cmd =
      "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "print(z.testzip()); [print(i.filename, len(z.read(i))) for i in sorted(z.infolist(), key=lambda i: i.filename)]\" '" +
      archive.string() + "'";
  return test_support::command_output(cmd);
}

TEST(ArchiveFormat, NewArchiveHoldsItsOwnEntriesOnly) {
  ScratchDir room;
  fs::create_directories(room.path() / "data");
  fs::path work = room.path() / "work";
  fs::create_directories(work);
  write_file(work / "raw.pdf", "%PDF-raw");
  write_file(work / "view.tif", "II*-view");

  // A stale archive of the same id, left behind by an interrupted filing.
  {
    platform::zip::Archive old;
    ASSERT_EQ(old.open(room.path() / "data" / "42.kvz", true), "");
    ASSERT_EQ(old.add_bytes("42.KVV", "someone else's view"), "");
    ASSERT_EQ(old.add_bytes("notes.txt", "x"), "");
    ASSERT_EQ(old.commit(), "");
  }
  ASSERT_EQ(records::write_archive(room.path(), 42, work / "raw.pdf", {}), "");
  EXPECT_EQ(python_listing(room.path() / "data" / "42.kvz"), "None\n42.kvr 8\n");

  ASSERT_EQ(records::write_archive(room.path(), 42, work / "raw.pdf", work / "view.tif"), "");
  EXPECT_EQ(python_listing(room.path() / "data" / "42.kvz"), "None\n42.kvr 8\n42.kvv 8\n");
  // Nothing is left behind in the data folder but the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(room.path() / "data"), fs::directory_iterator{}), 1);
}

TEST(ArchiveFormat, FailedWriteKeepsTheGoodArchive) {
  ScratchDir room;
  fs::create_directories(room.path() / "data");
  write_file(room.path() / "raw.doc", "good");
  ASSERT_EQ(records::write_archive(room.path(), 7, room.path() / "raw.doc", {}), "");
  std::string before = read_file(room.path() / "data" / "7.kvz");

  EXPECT_NE(records::write_archive(room.path(), 7, room.path() / "missing.doc", {}), "");
  EXPECT_EQ(read_file(room.path() / "data" / "7.kvz"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(room.path() / "data"), fs::directory_iterator{}), 1);
}

TEST(ArchiveFormat, ReadersFindNamesWithoutRegardToCase) {
  ScratchDir room;
  fs::create_directories(room.path() / "DATA");
  {
    platform::zip::Archive a;
    ASSERT_EQ(a.open(room.path() / "DATA" / "9.KVZ", true), "");
    ASSERT_EQ(a.add_bytes("9.KVR", "raw bytes"), "");
    ASSERT_EQ(a.commit(), "");
  }
  EXPECT_TRUE(records::archive_exists(room.path(), 9));
  fs::path archive = records::archive_path(room.path(), 9);
  EXPECT_EQ(archive.filename(), "9.KVZ");
  fs::path out = room.path() / "out";
  fs::create_directories(out);
  ASSERT_EQ(records::extract_entry(archive, "9.KVR", out, "9.kvr"), "");
  EXPECT_EQ(read_file(out / "9.kvr"), "raw bytes");
  EXPECT_NE(records::extract_entry(archive, "9.KVV", out, "9.kvv"), "");
  EXPECT_FALSE(fs::exists(out / "9.kvv"));

  // A new archive in a room whose data folder is spelled otherwise goes there.
  write_file(out / "9.kvr", "new raw");
  ASSERT_EQ(records::write_archive(room.path(), 10, out / "9.kvr", {}), "");
  EXPECT_TRUE(fs::exists(room.path() / "DATA" / "10.kvz"));
  EXPECT_FALSE(fs::exists(room.path() / "data"));
}

}  // namespace
