// Entries of a sweep directory that are no plain files, and side files that
// are links: nothing is read or written through them, each is named once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "filing_harness.h"

namespace filing_test {
namespace {

using xbase::Value;

int events_naming(const FilingHarness& h, std::string_view code, std::string_view part) {
  return static_cast<int>(std::count_if(h.events.begin(), h.events.end(), [&](const Event& e) {
    return e.code == code && e.text.find(part) != std::string::npos;
  }));
}

TEST(HostileEntries, LinksFifosAndLinkedSideFilesAreLeftAloneAndNamedOnceARun) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {{"ocr_ext", Value{std::string("txt")}}});
  fs::path outside = h.scratch.path() / "outside";
  fs::create_directories(outside);
  write_file(outside / "secret.pdf", "%PDF-1.4 not for the file room");
  write_file(outside / "profile.txt", "export PATH=/usr/bin\n");
  fs::create_symlink(outside / "secret.pdf", in / "ACME+INV+linked.pdf");
  ASSERT_EQ(::mkfifo((in / "ACME+INV+pipe.pdf").c_str(), 0600), 0);
  // A plain document whose side file is a link to a file elsewhere.
  write_file(in / "ACME+INV+scan.pdf", "%PDF-1.4 scan");
  fs::create_symlink(outside / "profile.txt", in / "ACME+INV+scan.txt");

  h.sweep();
  h.sweep();

  // The links and the FIFO stay; their targets are neither filed nor changed.
  EXPECT_TRUE(fs::is_symlink(in / "ACME+INV+linked.pdf"));
  EXPECT_TRUE(fs::is_fifo(in / "ACME+INV+pipe.pdf"));
  EXPECT_TRUE(fs::is_symlink(in / "ACME+INV+scan.txt"));
  EXPECT_EQ(read_file(outside / "profile.txt"), "export PATH=/usr/bin\n");
  EXPECT_EQ(read_file(outside / "secret.pdf"), "%PDF-1.4 not for the file room");
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(FilingHarness::text(docs[0], "title"), "scan.pdf");
  EXPECT_EQ(FilingHarness::text(docs[0], "ocrtext").find("PATH"), std::string::npos);
  // One event per entry in the run, though two cycles passed it over.
  EXPECT_EQ(events_naming(h, "E", "\"ACME+INV+linked.pdf\" is a symbolic link"), 1);
  EXPECT_EQ(events_naming(h, "E", "\"ACME+INV+pipe.pdf\" is a FIFO"), 1);
  EXPECT_EQ(events_naming(h, "E", "Side file of \"ACME+INV+scan.pdf\" left alone"), 1);
}

}  // namespace
}  // namespace filing_test
