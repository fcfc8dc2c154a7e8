#include "records/document_archive.h"

#include <gtest/gtest.h>

#include "records/archive_format.h"
#include "platform/zip/archive.h"
#include "room_harness.h"

namespace fs = std::filesystem;

namespace {

using records_test::read_file;
using records_test::RoomHarness;
using records_test::write_file;

// Gives an empty list when the archive cannot be opened, which fails every comparison made here.
// The names are sorted so that the order of entries inside the archive does not matter.
std::vector<std::string> entry_names(const fs::path& archive) {
  platform::zip::Archive a;
  std::vector<std::string> out;
  if (!a.open(archive, false).empty()) return out;
  for (const auto& e : a.entries()) out.push_back(e.name);
  a.discard();
  std::sort(out.begin(), out.end());
  return out;
}

// Opens both tables up front because create_kvz refuses to file without them.
struct Filing : RoomHarness {
  fs::path sweep = scratch.path() / "sweep";
  Filing() {
    fs::create_directories(sweep);
    ctx.room.open("imagedata");
    ctx.room.open("scontrol");
  }
  // The trailing slash is needed: the directory is joined to the file name as plain text, as the
  // "not available to zip" event shows.
  std::string sweep_dir() const { return sweep.string() + "/"; }
  bool work_dir_empty() const { return fs::is_empty(props.work_dir); }
};

TEST(DocumentArchive, WritesRawCopyAndViewAndReadsThemBack) {
  Filing f;
  write_file(f.sweep / "Invoice.PDF", "%PDF-1.4 invoice");
  write_file(f.props.temp_file, "II*-view pages");
  ASSERT_TRUE(records::create_kvz(f.ctx, f.sweep_dir(), "Invoice.PDF", f.props.temp_file));
  const int64_t id = f.props.next_scontrol_id;
  EXPECT_EQ(id, 1);
  EXPECT_EQ(entry_names(f.builder.archive_path(1)), (std::vector<std::string>{"1.kvr", "1.kvv"}));
  EXPECT_TRUE(fs::exists(f.sweep / "Invoice.PDF"));  // the caller moves the source on
  EXPECT_TRUE(fs::exists(f.props.temp_file));
  fs::remove(f.props.temp_file);
  EXPECT_TRUE(f.work_dir_empty());
  EXPECT_TRUE(f.events.empty());
  // The notice shows while the archive is made and is cleared afterwards.
  ASSERT_GE(f.ui.shown().size(), 2u);
  EXPECT_EQ(std::get<platform::Notice>(f.ui.shown().front()).text, "Creating KVZ file...");
  EXPECT_TRUE(std::holds_alternative<platform::ScriptedUi::ClearedNotice>(f.ui.shown().back()));

  f.props.load_file = f.props.work_dir / "qan_temp.PDF";
  EXPECT_TRUE(records::unzip_kvr(f.ctx, id));
  EXPECT_EQ(read_file(f.props.load_file), "%PDF-1.4 invoice");
  EXPECT_TRUE(records::unzip_kvv(f.ctx, id));
  EXPECT_EQ(read_file(f.props.temp_file), "II*-view pages");
}

TEST(DocumentArchive, OtherViewFilesAddNoView) {
  Filing f;
  write_file(f.sweep / "a.doc", "doc");
  write_file(f.props.work_dir / "other.tif", "II*-other");
  ASSERT_TRUE(records::create_kvz(f.ctx, f.sweep_dir(), "a.doc", f.props.work_dir / "other.tif"));
  EXPECT_EQ(entry_names(f.builder.archive_path(1)), (std::vector<std::string>{"1.kvr"}));
  write_file(f.props.temp_file, "stale");
  EXPECT_FALSE(records::unzip_kvv(f.ctx, 1));
  EXPECT_FALSE(fs::exists(f.props.temp_file));
  f.props.load_file = f.props.work_dir / "qan_temp.DOC";
  EXPECT_TRUE(records::unzip_kvr(f.ctx, 1));
  EXPECT_TRUE(f.events.empty());
}

TEST(DocumentArchive, FailuresWriteTheirEvents) {
  {
    Filing f;
    write_file(f.sweep / "empty.pdf", "");
    EXPECT_FALSE(records::create_kvz(f.ctx, f.sweep_dir(), "empty.pdf", f.props.temp_file));
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].code, "E");
    EXPECT_EQ(f.events[0].text, (f.props.work_dir / "1.kvr").string() + " not stabilized.");
    EXPECT_FALSE(fs::exists(f.builder.archive_path(1)));
    EXPECT_EQ(f.props.next_scontrol_id, 1);  // reserved and used up
    f.ctx.room.close_all();
    EXPECT_EQ(f.builder.counter("next_id"), 2);
    EXPECT_TRUE(f.work_dir_empty());
  }
  {
    Filing f;
    EXPECT_FALSE(records::create_kvz(f.ctx, f.sweep_dir(), "gone.pdf", f.props.temp_file));
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].text, f.sweep_dir() + "gone.pdf not available to zip");
  }
  {
    Filing f;
    write_file(f.sweep / "a.pdf", "x");
    f.ctx.room.close("imagedata");
    f.ctx.room.close("scontrol");
    EXPECT_FALSE(records::create_kvz(f.ctx, f.sweep_dir(), "a.pdf", f.props.temp_file));
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].text, "Sweep dir=\"" + f.sweep_dir() +
                                    "\", Table \"imagedata.dbf\" and Table \"scontrol.dbf\" not open in CREATE_KVZ(), "
                                    "(Doc: \"a.pdf\") ");
    EXPECT_EQ(f.props.next_scontrol_id, 0);
  }
  {
    Filing f;
    f.props.load_file = f.props.work_dir / "x.pdf";
    EXPECT_FALSE(records::unzip_kvr(f.ctx, 77));
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].text, " During UNZIP_KVR(), file \"77.KVZ\" not found. ");
  }
}

TEST(DocumentArchive, StrayArchiveOfTheNextIdIsLeftAlone) {
  Filing f;
  // An archive without a row, left behind by an interrupted filing.
  write_file(f.scratch.path() / "stray.kvr", "someone else");
  ASSERT_EQ(records::write_archive(f.room_dir(), 1, f.scratch.path() / "stray.kvr", f.scratch.path() / "stray.kvr"),
            "");
  std::string stray = read_file(f.builder.archive_path(1));
  write_file(f.sweep / "new.pdf", "new document");
  ASSERT_TRUE(records::create_kvz(f.ctx, f.sweep_dir(), "new.pdf", f.props.temp_file));
  EXPECT_EQ(f.props.next_scontrol_id, 2);
  EXPECT_EQ(read_file(f.builder.archive_path(1)), stray);
  EXPECT_EQ(entry_names(f.builder.archive_path(2)), (std::vector<std::string>{"2.kvr"}));
}

TEST(DocumentArchive, RewriteForAnExistingDocument) {
  Filing f;
  fixture_room::DocumentSpec doc;
  doc.title = "scan.tif";
  doc.raw = "old raw";
  doc.view = "old view";
  int id = f.builder.add_document(doc);
  write_file(f.props.work_dir / "out.pdf", "%PDF searchable");
  write_file(f.props.temp_file, "II*-new view");
  ASSERT_TRUE(records::ss_createkvz(f.ctx, f.props.work_dir / "out.pdf", f.props.temp_file, id));
  EXPECT_EQ(f.props.next_scontrol_id, 0);  // an existing id reserves nothing
  EXPECT_FALSE(fs::exists(f.props.work_dir / "out.pdf"));
  EXPECT_FALSE(fs::exists(f.props.temp_file));
  f.props.load_file = f.props.work_dir / "back.pdf";
  ASSERT_TRUE(records::unzip_kvr(f.ctx, id));
  EXPECT_EQ(read_file(f.props.load_file), "%PDF searchable");
  ASSERT_TRUE(records::unzip_kvv(f.ctx, id));
  EXPECT_EQ(read_file(f.props.temp_file), "II*-new view");

  // A new id when none is given.
  write_file(f.props.work_dir / "cut.pdf", "cut");
  ASSERT_TRUE(records::ss_createkvz(f.ctx, f.props.work_dir / "cut.pdf", f.props.work_dir / "none.tif"));
  EXPECT_EQ(f.props.next_scontrol_id, id + 1);
  EXPECT_EQ(entry_names(f.builder.archive_path(id + 1)), (std::vector<std::string>{std::to_string(id + 1) + ".kvr"}));
}

}  // namespace
