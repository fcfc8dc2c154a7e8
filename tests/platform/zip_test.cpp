/*
 * Checks the archive wrapper on real files in scratch folders, from writing and lookup to
 * extraction and failure. Calls return an error text, so an empty string means success. Changes
 * made through an open archive reach the disk only with commit, after which the same object is
 * opened again to see the result. The free functions add or extract in one call. Where the wrapper
 * itself would alter the input, an archive is built with libzip directly.
 */
#include "platform/zip/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using platform::zip::Archive;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Keeps the archive's own order, so a position in this list is the index that find returns.
std::vector<std::string> names(const Archive& a) {
  std::vector<std::string> out;
  for (const auto& e : a.entries()) out.push_back(e.name);
  return out;
}

}  // namespace

TEST(Zip, WritesBareNamesAndFindsEntriesWithoutRegardToCase) {
  TempDir dir;
  fs::create_directories(dir / "src/deep");
  write_file(dir / "src/deep/42.kvr", "raw copy");
  write_file(dir / "src/42.kvv", "view pages");
  fs::path kvz = dir / "42.kvz";
  // The files come from two folders, yet the entries carry only the last part of each path. List
  // order sets the indexes: 42.kvr is 0 and 42.kvv is 1.
  ASSERT_EQ(platform::zip::add_files(kvz, {dir / "src/deep/42.kvr", dir / "src/42.kvv"}), "");

  Archive a;
  ASSERT_EQ(a.open(kvz, false), "");
  EXPECT_EQ(names(a), (std::vector<std::string>{"42.kvr", "42.kvv"}));
  EXPECT_EQ(a.find("42.KVR"), 0);
  EXPECT_EQ(a.find("42.Kvv"), 1);
  EXPECT_EQ(a.find("43.kvr"), -1);

  fs::create_directory(dir / "out");
  fs::path cwd = fs::current_path();
  ASSERT_EQ(a.extract("42.KVR", dir / "out"), "");
  // Extraction must not move the working directory, which the whole process shares.
  EXPECT_EQ(fs::current_path(), cwd);
  // The file keeps the entry's own spelling and nothing else is left behind.
  EXPECT_EQ(read_file(dir / "out/42.kvr"), "raw copy");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  EXPECT_NE(a.extract("missing.kvr", dir / "out"), "");
}

TEST(Zip, EntryOfSameNameInAnotherCaseIsReplaced) {
  TempDir dir;
  fs::path z = dir / "a.zip";
  Archive a;
  // The second argument allows the archive to be created. With false, a missing file is an error.
  ASSERT_EQ(a.open(z, true), "");
  ASSERT_EQ(a.add_bytes("one.TXT", "upper"), "");
  ASSERT_EQ(a.commit(), "");
  // A second writer's entry that differs only in case replaces the first.
  ASSERT_EQ(a.open(z, false), "");
  ASSERT_EQ(a.add_bytes("one.txt", "lower"), "");
  ASSERT_EQ(a.commit(), "");
  ASSERT_EQ(a.open(z, false), "");
  // One entry is left, in the spelling of the later writer, and not two that differ only in case.
  EXPECT_EQ(names(a), (std::vector<std::string>{"one.txt"}));
  std::string bytes;
  ASSERT_EQ(a.read("ONE.TXT", bytes), "");
  EXPECT_EQ(bytes, "lower");
}

TEST(Zip, AddingToExistingArchiveReplacesSameNameAndKeepsOthers) {
  TempDir dir;
  fs::path z = dir / "7.kvz";
  write_file(dir / "7.kvr", "first");
  write_file(dir / "7.kvv", "view");
  ASSERT_EQ(platform::zip::add_files(z, {dir / "7.kvr", dir / "7.kvv"}), "");
  // Longer than the first content, so a size kept from the old entry would show as a cut-off text.
  write_file(dir / "7.kvr", "second, longer than the first");
  // Only one file is passed, so the other entry has to be carried over from the existing archive.
  ASSERT_EQ(platform::zip::add_files(z, {dir / "7.kvr"}), "");

  fs::create_directory(dir / "out");
  ASSERT_EQ(platform::zip::extract_files(z, {"7.KVR", "7.KVV"}, dir / "out"), "");
  EXPECT_EQ(read_file(dir / "out/7.kvr"), "second, longer than the first");
  EXPECT_EQ(read_file(dir / "out/7.kvv"), "view");
}

TEST(Zip, FailedWriteLeavesTheOldArchiveAndNoTemporaryFiles) {
  TempDir dir;
  fs::path z = dir / "9.kvz";
  write_file(dir / "9.kvr", "good");
  ASSERT_EQ(platform::zip::add_files(z, {dir / "9.kvr"}), "");
  std::string before = read_file(z);

  // The source vanishes between adding and writing: the write must fail.
  write_file(dir / "gone.kvv", "soon gone");
  Archive a;
  ASSERT_EQ(a.open(z, false), "");
  // Adding succeeds because the content is read only at commit, which is where the error then
  // appears.
  ASSERT_EQ(a.add_file(dir / "gone.kvv"), "");
  fs::remove(dir / "gone.kvv");
  EXPECT_NE(a.commit(), "");
  EXPECT_EQ(read_file(z), before);

  // A folder we may not write into: libzip cannot make its temporary file.
  if (geteuid() != 0) {
    // Root ignores permission bits, so this part runs for ordinary users only. Write permission is
    // restored afterwards so that the scratch folder can be removed.
    chmod(dir.path().c_str(), 0555);
    EXPECT_NE(platform::zip::add_files(z, {dir / "9.kvr"}), "");
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(read_file(z), before);
  }
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(e.path().filename() == "9.kvz" || e.path().filename() == "9.kvr") << e.path();
}

TEST(Zip, HostileEntryNamesStayInsideTheTargetFolder) {
  TempDir dir;
  fs::path z = dir / "evil.zip";
  {
    // An archive from outside, written by another tool with raw names.
    int code = 0;
    // libzip is called directly to store the names exactly as given, with their folder parts and
    // both spellings.
    zip_t* za = zip_open(z.c_str(), ZIP_CREATE, &code);
    ASSERT_NE(za, nullptr);
    // libzip does not copy this buffer and reads it in zip_close, so it has to live until then.
    // The final 0 passed with it tells libzip not to free it.
    static const char kBytes[] = "x";
    for (const char* name : {"../../escape.txt", "sub/inner.txt", "..", "A.txt", "a.txt"}) {
      zip_source_t* src = zip_source_buffer(za, kBytes, 1, 0);
      ASSERT_GE(zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // Closing is what writes the archive to disk, so it must come before the wrapper opens the
    // file.
    ASSERT_EQ(zip_close(za), 0);
  }
  Archive a;
  ASSERT_EQ(a.open(z, false), "");
  // Both spellings present: the exact one is found first.
  EXPECT_EQ(a.find("a.txt"), 4);
  EXPECT_EQ(a.find("A.txt"), 3);
  fs::create_directory(dir / "out");
  // The name ".." leaves no file name to write, yet it does not make the whole extraction fail.
  ASSERT_EQ(a.extract_all(dir / "out"), "");
  EXPECT_TRUE(fs::exists(dir / "out/escape.txt"));
  EXPECT_TRUE(fs::exists(dir / "out/inner.txt"));
  // Joined to the target as it stands, "../../escape.txt" would climb from out to the parent of
  // the scratch folder. Both levels above the target are checked.
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
}

TEST(Zip, AWriteReplacesTheArchiveByRename) {
  // Another reader holding the old archive open keeps a whole file: the new
  // one comes into place by rename, never by rewriting the old bytes.
  TempDir dir;
  fs::path z = dir / "5.kvz";
  write_file(dir / "5.kvr", "one");
  ASSERT_EQ(platform::zip::add_files(z, {dir / "5.kvr"}), "");
  struct stat before {}, after {};
  ASSERT_EQ(stat(z.c_str(), &before), 0);
  write_file(dir / "5.kvv", "two");
  ASSERT_EQ(platform::zip::add_files(z, {dir / "5.kvv"}), "");
  ASSERT_EQ(stat(z.c_str(), &after), 0);
  // Rewriting in place would keep the inode number. A new file written while the old one still
  // exists must have another.
  EXPECT_NE(before.st_ino, after.st_ino);
}

TEST(Zip, MissingAndDamagedArchivesGiveErrors) {
  TempDir dir;
  Archive a;
  EXPECT_NE(a.open(dir / "none.kvz", false), "");
  // 300 bytes without any zip structure: the file opens, but it is no archive.
  write_file(dir / "junk.kvz", std::string(300, 'J'));
  EXPECT_NE(a.open(dir / "junk.kvz", false), "");
  EXPECT_NE(platform::zip::extract_files(dir / "none.kvz", {"1.kvr"}, dir.path()), "");
  EXPECT_NE(platform::zip::add_files(dir / "new.kvz", {dir / "no-such-file"}), "");
  // A source that does not exist must not leave a new, empty archive behind.
  EXPECT_FALSE(fs::exists(dir / "new.kvz"));
}
