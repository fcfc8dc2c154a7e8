/*
 * Exercises file-system helpers against real temporary folders: finding names whatever their case,
 * telling which volume a path is on and whether it can be reached, listing folders, and changing
 * files without losing data. The volume cases use a made-up mount table, so their roots do not
 * depend on this machine's mounts. The file operations report failure as a text, empty on success,
 * and the tests then look at what is left on disk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <platform/fs/file_ops.h>
#include <platform/fs/listing.h>
#include <platform/fs/names.h>
#include <platform/fs/volume.h>

#include "test_support/temp_dir.h"

namespace fs = platform::fs;
namespace stdfs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// Needs a case-sensitive file system, since two files differ only in case. An exact match is taken
// first, then the first match in byte order: "MainScan.Dbc" fits both, and capitals sort before
// small letters.
TEST(FixedNames, FoundWithoutRegardToCaseExactFirst) {
  TempDir d;
  d.write("MAINSCAN.DBC", "upper");
  d.write("mainscan.dbc", "lower");
  d.write("Folders.dbf", "");
  stdfs::create_directory(d / "DATA");

  struct Case {
    const char* asked;
    const char* found;  // nullptr: none
  } cases[] = {
      {"mainscan.dbc", "mainscan.dbc"},  // exact wins over the other spelling
      {"MAINSCAN.DBC", "MAINSCAN.DBC"},
      {"MainScan.Dbc", "MAINSCAN.DBC"},  // first in byte order among the rest
      {"FOLDERS.DBF", "Folders.dbf"},
      {"data", "DATA"},
      {"accounts.dbf", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto found = fs::find_name(d.path(), c.asked);
    if (!c.found) {
      EXPECT_FALSE(found) << c.asked;
    } else {
      ASSERT_TRUE(found) << c.asked;
      EXPECT_EQ(found->filename().string(), c.found) << c.asked;
    }
  }
  // A name the system creates keeps the spelling it is given.
  EXPECT_EQ(fs::name_in(d.path(), "control.dbf").filename(), "control.dbf");
  stdfs::create_directory(d / "DATA" / "Sub");
  // Parts that exist take their spelling on disk, so "data/SUB" becomes "DATA/Sub". The last part
  // does not exist and stays as given.
  EXPECT_EQ(fs::resolve_case(d.path(), "data/SUB/17.KVZ"), d.path() / "DATA" / "Sub" / "17.KVZ");
}

// Repeated separators at the end shrink to one, and the root, which is itself a separator, does
// not get a second.
TEST(FixedNames, DirectoryTextHasOneTrailingSeparator) {
  EXPECT_EQ(fs::dir_text(std::string_view("/srv/room")), "/srv/room/");
  EXPECT_EQ(fs::dir_text(std::string_view("/srv/room//")), "/srv/room/");
  EXPECT_EQ(fs::dir_text(std::string_view("/")), "/");
  EXPECT_EQ(fs::dir_text(stdfs::path("rel/dir/")), "rel/dir/");
}

namespace {

// A machine with a local root, a network share with a blank in its name, a
// share fstab lists but nobody mounted, and a mounted share that has gone.
const char* kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /mnt/scan\\040share rw,relatime shared:7 - cifs //srv/scan rw\n"
    "31 22 0:41 / /nonexistent-qan-gone rw - nfs4 srv:/gone rw\n";
// Mount tables write a blank in a path as the octal escape \040, so parsing has to undo it before
// paths compare. "/mnt/rooms" stands only in this table and not among the mounts, which makes it
// NotMounted.
const char* kFstab =
    "# comment\n"
    "/dev/sda1 / ext4 defaults 0 1\n"
    "//srv/scan /mnt/scan\\040share cifs noauto 0 0\n"
    "//srv/rooms /mnt/rooms cifs noauto 0 0\n"
    "/dev/sda2 none swap sw 0 0\n";

}  // namespace

TEST(Volumes, RootAndStateOfAPath) {
  auto table = fs::MountTable::parse(kMountinfo, kFstab);
  struct Case {
    const char* path;
    const char* root;
    fs::VolumeState state;
  } cases[] = {
      {"/home/op/scans", "/", fs::VolumeState::Reachable},
      {"/mnt/scan share/room1/", "/mnt/scan share", fs::VolumeState::NotReachable},  // no such dir here
      {"/mnt/scan sharex", "/", fs::VolumeState::Reachable},  // a name that merely begins alike
      {"/mnt/rooms/ACME/", "/mnt/rooms", fs::VolumeState::NotMounted},
      {"/mnt/rooms", "/mnt/rooms", fs::VolumeState::NotMounted},
      {"/mnt/rooms/../other", "/", fs::VolumeState::Reachable},
      {"/nonexistent-qan-gone/room", "/nonexistent-qan-gone", fs::VolumeState::NotReachable},
  };
  // The root is the longest mount point that matches whole path parts, so "/mnt/scan sharex" falls
  // back to "/". The ".." is resolved first: "/mnt/rooms/../other" means "/mnt/other" and leaves
  // the share.
  for (const auto& c : cases) {
    EXPECT_EQ(fs::volume_root(c.path, table), stdfs::path(c.root)) << c.path;
    EXPECT_EQ(fs::volume_state(c.path, table), c.state) << c.path;
  }
}

TEST(Volumes, LiveTableHoldsTheTemporaryFolder) {
  TempDir d;
  auto root = fs::volume_root(d.path());
  EXPECT_TRUE(fs::is_directory(root));
  // Searching backwards from position 0 can match only at the start, so this asks whether the path
  // begins with its root.
  EXPECT_EQ(d.path().string().rfind(root.string(), 0), 0u);
  EXPECT_TRUE(fs::volume_reachable(d.path()));
  EXPECT_EQ(fs::volume_root_text(d.path()).back(), '/');
}

// Files to take and other entries go into separate lists. The hidden file and the plain directory
// are in neither, which is why others holds exactly three.
TEST(Listing, RegularFilesOnlyInNameOrderWithoutRegardToCase) {
  TempDir d;
  d.write("b.pdf", "12345");
  d.write("A.tif", "1");
  d.write("c.TXT", "");
  d.write(".hidden", "x");
  stdfs::create_directory(d / "sub");
  stdfs::create_symlink(d / "b.pdf", d / "link.pdf");
  stdfs::create_symlink(d / "sub", d / "linkdir");
  // The name ends in .pdf, so only the entry's type can keep it out of the files. Opening a FIFO
  // to read would wait for a writer.
  ASSERT_EQ(::mkfifo((d / "pipe.pdf").c_str(), 0600), 0);

  // 2009-06-15 13:14:15 local time.
  platform::LocalDateTime when{2009, 6, 15, 13, 14, 15};
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      platform::to_wall(when).time_since_epoch());
  // The first entry sets the access time and the second the modification time, the one the listing
  // reports. Going through to_wall makes the expected 13:14:15 hold in the machine's own time
  // zone.
  struct timespec ts[2] = {{secs.count(), 0}, {secs.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (d / "b.pdf").c_str(), ts, 0), 0);

  auto listing = fs::list_files(d.path());
  ASSERT_TRUE(listing.ok()) << listing.error;
  std::vector<std::string> names;
  for (const auto& f : listing.files) names.push_back(f.name);
  // Links are never followed: the one to a file is no file to take.
  EXPECT_EQ(names, (std::vector<std::string>{"A.tif", "b.pdf", "c.TXT"}));
  ASSERT_EQ(listing.others.size(), 3u);
  EXPECT_EQ(listing.others[0].name, "link.pdf");
  EXPECT_EQ(listing.others[0].kind, "symbolic link");
  EXPECT_EQ(listing.others[1].name, "linkdir");
  EXPECT_EQ(listing.others[2].name, "pipe.pdf");
  EXPECT_EQ(listing.others[2].kind, "FIFO");
  EXPECT_EQ(listing.files[1].size, 5u);
  EXPECT_EQ(listing.files[1].modified_local.time_text(), "13:14:15");
  EXPECT_EQ(listing.files[1].modified_local.day, 15);

  auto missing = fs::list_files(d / "nope");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("nope"), std::string::npos);
}

namespace {

std::vector<std::string> entries(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FileOps, NoReplaceRenameAndCopyNeverLoseAFile) {
  TempDir d;
  auto a = d.write("_a.pdf", "incoming");
  auto b = d.write("a.pdf", "already here");

  // The target exists, so the rename must fail and leave both files with their own contents.
  EXPECT_FALSE(fs::rename_no_replace(a, b).empty());
  EXPECT_EQ(read_file(a), "incoming");
  EXPECT_EQ(read_file(b), "already here");

  EXPECT_FALSE(fs::copy_file(a, b, false).empty());
  EXPECT_EQ(read_file(b), "already here");

  // The last argument allows overwriting: the same copy was refused with false just above.
  EXPECT_EQ(fs::copy_file(a, b, true), "");
  EXPECT_EQ(read_file(b), "incoming");

  EXPECT_EQ(fs::rename_no_replace(a, d / "fresh.pdf"), "");
  EXPECT_EQ(read_file(d / "fresh.pdf"), "incoming");
  EXPECT_FALSE(stdfs::exists(a));
  EXPECT_FALSE(fs::rename_no_replace(a, d / "other.pdf").empty());  // source gone

  EXPECT_FALSE(fs::copy_file(d / "missing", d / "x", true).empty());
  // The failed copy was allowed to overwrite, yet it must not leave an "x" behind either.
  EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"a.pdf", "fresh.pdf"}));  // no temporaries left
}

TEST(FileOps, AtomicWriteReplacesWholeAndKeepsPermissions) {
  TempDir d;
  auto p = d / "qan_is_running.txt";
  EXPECT_EQ(fs::atomic_write(p, "first"), "");
  EXPECT_EQ(read_file(p), "first");
  ::chmod(p.c_str(), 0640);
  EXPECT_EQ(fs::atomic_write(p, std::string(100000, 'x')), "");
  EXPECT_EQ(read_file(p).size(), 100000u);
  struct stat st{};
  ::stat(p.c_str(), &st);
  // The second write must keep the 0640 set in between, not fall back to the mode a newly created
  // file would get.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"qan_is_running.txt"}));

  // A missing parent folder is an error; it is not created on the way.
  EXPECT_FALSE(fs::atomic_write(d / "no-such-dir" / "f.txt", "x").empty());
}

TEST(FileOps, EraseAndEmptyDirectory) {
  TempDir d;
  auto f = d.write("temp_image.tif", "x");
  EXPECT_TRUE(fs::erase_file(f));
  EXPECT_TRUE(fs::erase_file(f));  // nothing left is what was asked
  stdfs::create_directory(d / "work");
  stdfs::create_directory(d / "work" / "nested");
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // folder is emptied.
  std::ofstream(d / "work" / "nested" / "a") << "1";
  std::ofstream(d / "work" / "b") << "2";
  EXPECT_EQ(fs::empty_directory(d / "work"), "");
  // is_empty throws for a path that does not exist, so this also shows that "work" itself was kept
  // while its nested folder went.
  EXPECT_TRUE(stdfs::is_empty(d / "work"));
  stdfs::create_directory(d / "dir");
  EXPECT_FALSE(fs::erase_file(d / "dir"));  // a directory is no file to erase
}
