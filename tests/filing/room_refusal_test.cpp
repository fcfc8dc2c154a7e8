// A file room that cannot take documents: a full disk and a read-only data
// folder, and a full work folder, made real in a child process's own mount
// namespace (a small tmpfs over the folder, or a read-only bind of it). The cause is named once
// a cycle with the system's reason, before any id is taken, and the
// documents stay. And a sweep directory that vanished is named once a run.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "filing_harness.h"
#include "records/archive_format.h"

namespace filing_test {
namespace {

TEST(RoomRefusal, FullOrReadOnlyDataFolderIsNamedOnceACycleWithItsReasonAndNoIdIsTaken) {
  struct Case {
    const char* name;
    bool read_only;
    bool work_folder;  // the workstation's work folder rather than the room's data folder
    const char* reason;
  } cases[] = {{"disk full", false, false, "No space left on device"},
               {"read-only", true, false, "Read-only file system"},
               {"work folder full", false, true, "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilingHarness h;
    fs::path in = h.add_sweep_dir("in", {});
    const std::vector<std::string> names = {"ACME+INV+a.pdf", "ACME+INV+b.pdf", "ACME+INV+c.pdf"};
    // Bytes that do not compress: the archive truly needs the room.
    std::mt19937 random(7);
    for (const std::string& n : names) {
      std::string body(300000, '\0');
      for (char& ch : body) ch = static_cast<char>(random());
      write_file(in / n, whole_pdf(body));
    }
    const fs::path data = c.work_folder ? h.props.work_dir : records::data_folder(h.builder.dir());
    const std::string counter_before = read_file(h.builder.table_path("scontrol"));
    const fs::path report = h.scratch.path() / "events.txt";

    pid_t pid = ::fork();
    if (pid == 0) {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ::_exit(77);
      if (c.read_only) {
        if (::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          ::_exit(77);
      } else if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k") != 0) {
        ::_exit(77);
      }
      h.open_room();
      std::ofstream out(report);
      for (int cycle = 0; cycle < 2; ++cycle) {
        h.events.clear();
        h.sweep();
        for (const Event& e : h.events)
          if (e.code == "E") out << cycle << "\t" << e.text << "\n";
      }
      out.close();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream lines(report);
    int per_cycle[2] = {0, 0}, with_reason = 0;
    std::string all;
    for (std::string line; std::getline(lines, line);) {
      all += line + "\n";
      ++per_cycle[line[0] == '1'];
      with_reason += line.find(c.reason) != std::string::npos;
    }
    EXPECT_EQ(per_cycle[0], 1) << all;
    EXPECT_EQ(per_cycle[1], 1) << all;
    EXPECT_EQ(with_reason, 2) << all;
    for (const std::string& n : names) EXPECT_TRUE(fs::exists(in / n)) << n;
    EXPECT_TRUE(h.rows("imagedata").empty());
    EXPECT_EQ(read_file(h.builder.table_path("scontrol")), counter_before) << "an id was taken";
  }
}

TEST(RoomRefusal, VanishedSweepDirectoryIsNamedOnceARun) {
  FilingHarness h;
  fs::path gone = h.add_sweep_dir("gone", {});
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "ACME+INV+a.pdf", whole_pdf("a"));
  fs::remove_all(gone);
  for (int cycle = 0; cycle < 3; ++cycle) h.sweep();
  int named = 0;
  for (const Event& e : h.events)
    named += e.code == "E" && e.text.find("gone/\" is missing or cannot be reached") != std::string::npos;
  EXPECT_EQ(named, 1);
  EXPECT_EQ(h.rows("imagedata").size(), 1u);
}

}  // namespace
}  // namespace filing_test

