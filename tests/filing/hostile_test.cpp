// Entries of a sweep directory that are no plain files, and side files that
// are links: nothing is read or written through them, each is named once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "filing_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "platform/zip/archive.h"

namespace filing_test {
namespace {

using xbase::Value;

// Counts the recorded events whose code matches exactly and whose text contains the given part.
// The match is a plain substring search, so callers include the quotes or the slash next to a file
// name to pin down one message.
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
  write_file(outside / "secret.pdf", whole_pdf("not for the file room"));
  write_file(outside / "profile.txt", "export PATH=/usr/bin\n");
  fs::create_symlink(outside / "secret.pdf", in / "ACME+INV+linked.pdf");
  ASSERT_EQ(::mkfifo((in / "ACME+INV+pipe.pdf").c_str(), 0600), 0);
  // A plain document whose side file is a link to a file elsewhere.
  write_file(in / "ACME+INV+scan.pdf", whole_pdf("scan"));
  fs::create_symlink(outside / "profile.txt", in / "ACME+INV+scan.txt");

  h.sweep();
  h.sweep();

  // The links and the FIFO stay; their targets are neither filed nor changed.
  EXPECT_TRUE(fs::is_symlink(in / "ACME+INV+linked.pdf"));
  EXPECT_TRUE(fs::is_fifo(in / "ACME+INV+pipe.pdf"));
  EXPECT_TRUE(fs::is_symlink(in / "ACME+INV+scan.txt"));
  EXPECT_EQ(read_file(outside / "profile.txt"), "export PATH=/usr/bin\n");
  EXPECT_EQ(read_file(outside / "secret.pdf"), whole_pdf("not for the file room"));
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(FilingHarness::text(docs[0], "title"), "scan.pdf");
  EXPECT_EQ(FilingHarness::text(docs[0], "ocrtext").find("PATH"), std::string::npos);
  // One event per entry in the run, though two cycles passed it over.
  EXPECT_EQ(events_naming(h, "E", "\"ACME+INV+linked.pdf\" is a symbolic link"), 1);
  EXPECT_EQ(events_naming(h, "E", "\"ACME+INV+pipe.pdf\" is a FIFO"), 1);
  EXPECT_EQ(events_naming(h, "E", "Side file of \"ACME+INV+scan.pdf\" left alone"), 1);
}

TEST(HostileEntries, RoomWhoseSweepDirectoriesAnotherWorkstationHoldsIsNamedOnceARun) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "ACME+INV+a.pdf", whole_pdf("a"));
  auto other = xbase::Table::open(h.builder.dir() / "newdirlist.dbf", xbase::OpenMode::Exclusive);
  h.sweep();
  h.sweep();
  EXPECT_TRUE(fs::exists(in / "ACME+INV+a.pdf"));
  EXPECT_EQ(events_naming(h, "E", "held by another workstation"), 1);
  other.reset();
  h.sweep();
  EXPECT_FALSE(fs::exists(in / "ACME+INV+a.pdf")) << "filed once the other lets go";
}

// A little-endian TIFF header of one 8-bit page claiming `w` x `h` pixels of
// `samples` samples each, with `data` as its one strip.
std::string lying_tiff(uint32_t w, uint32_t h, const std::string& data, uint16_t samples = 1) {
  std::string out("II*\0", 4);
  auto u16 = [&](uint16_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  u32(8);
  const uint16_t entries = 9;
  const uint32_t data_at = 8 + 2 + entries * 12 + 4;
  u16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag), u16(type), u32(1);
    if (type == 3) u16(static_cast<uint16_t>(value)), u16(0);
    else u32(value);
  };
  entry(256, 4, w);
  entry(257, 4, h);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, data_at);
  entry(277, 3, samples);
  entry(278, 4, h);
  entry(279, 4, static_cast<uint32_t>(data.size()));
  u32(0);
  return out + data;
}

TEST(HostileEntries, TiffsThatCannotServeAsViewsAreFiledWithoutOne) {
  FilingHarness h;
  imaging::DocPrint doc_print(h.ui);
  h.services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
  fs::path in = h.add_sweep_dir("in", {});
  auto page = fixtures::pages::render_page(fixtures::pages::text_page({"INVOICE 42"}), 8);
  ASSERT_EQ(fixtures::pages::write_tiff(in / "whole.tif", {page}, {}), "");
  std::string whole = read_file(in / "whole.tif");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated.tif", whole.substr(0, whole.size() / 3)},
      {"random.tif", std::string(4096, '\x5A')},
      {"huge.tif", lying_tiff(100000, 100000, std::string(64, '\0'))},
      {"big8bit.tif", lying_tiff(20000, 20000, std::string(64, '\0'))},
      // A few hundred bytes claiming 65,535 samples a pixel: before, every
      // cycle ran out of memory on it and left it to be tried again.
      {"samples.tif", lying_tiff(1, 1, std::string(128, '\x55'), 65535)},
      {"wide-samples.tif", lying_tiff(40000, 1, std::string(128, '\x55'), 65535)},
  };
  fs::remove(in / "whole.tif");
  for (const Case& c : cases) write_file(in / ("ACME+INV+" + std::string(c.name)), c.bytes);
  // A cut file waits while it may still be being written; one untouched for
  // an hour is filed as it is.
  fs::last_write_time(in / "ACME+INV+truncated.tif", fs::file_time_type::clock::now() - std::chrono::hours(2));

  h.sweep();

  auto docs = h.rows("imagedata");
  EXPECT_EQ(docs.size(), std::size(cases));  // each filed once, none left behind
  EXPECT_TRUE(fs::is_empty(in));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilingHarness::Row* row = nullptr;
    for (const auto& r : docs)
      if (FilingHarness::text(r, "title") == c.name) row = &r;
    ASSERT_NE(row, nullptr);
    const int64_t id = FilingHarness::number(*row, "id");
    // The raw copy alone: no view that no viewer could open.
    EXPECT_EQ(archive_entries(h.builder.archive_path(static_cast<int>(id))),
              std::vector<std::string>{std::to_string(id) + ".kvr"});
    EXPECT_EQ(events_naming(h, "E", "/ACME+INV+" + std::string(c.name) + "\" not converted"), 1);
    EXPECT_EQ(events_naming(h, "E", "\"ACME+INV+" + std::string(c.name) + "\" is no usable TIFF view"), 1);
  }
  EXPECT_TRUE(h.has_event("E", "100000x100000 pixels"));
}

}  // namespace
}  // namespace filing_test
