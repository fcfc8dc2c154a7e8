// Web returns: a replacement file takes the place of a stored document's raw
// copy and view; badly named files and unknown ids are set aside.

#include <gtest/gtest.h>

#include "deferred_harness.h"
#include "records/archive_format.h"
#include "filing/web_returns.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
namespace img = platform::image;

// Every page carries the same text. The file is only a stop on the way to the bytes and is removed
// once read. Equal arguments must give equal bytes: BadNamesAndUnknownIdsAreSetAside compares a
// stored copy with one made afresh.
std::string tiff_bytes(const fs::path& scratch, const std::string& text, int pages) {
  std::vector<img::Bitmap> bitmaps;
  for (int k = 0; k < pages; ++k)
    bitmaps.push_back(fixtures::pages::render_page(fixtures::pages::text_page({text}, 14), 1));
  img::PageFormat format;
  format.compression = img::Compression::CcittG4;
  const fs::path f = scratch / "made.tif";
  EXPECT_EQ(fixtures::pages::write_tiff(f, bitmaps, format), "");
  std::string bytes = read_file(f);
  fs::remove(f);
  return bytes;
}

// drop() puts a file in web and runs process_web on it; entry() and the row's text then show what
// became of the document. Image conversion is the real one, while text reading is replaced by a
// counter, so pages_read tells how often a reading was asked for.
class WebReturns : public ::testing::Test {
 protected:
  WebReturns() : doc_print(h.ui) {
    services.get_ocrtext = [this](const fs::path&) { return "page " + std::to_string(++pages_read); };
    services.convert_image = [this](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
    web = h.room_dir() / "QANWEB";
    fs::create_directories(web);
    records::init_tables(h.room_dir().string());
    h.props.check_times = {true, false, true};  // the OCR window is closed
  }
  int stored_document(const std::string& docname = "scan.tif") {
    fixture_room::DocumentSpec d;
    d.title = "Stored";
    d.docname = docname;
    d.raw = tiff_bytes(h.scratch.path(), "old", 1);
    d.view = d.raw;
    d.ocrtext = "old text";
    return h.builder.add_document(d);
  }
  // The answer is empty both for a file taken in and for one left for a later cycle, so a test has
  // to look in web or in the archive to tell them apart.
  std::string drop(const std::string& name, const std::string& bytes, const std::string& choice = "ALL PAGES") {
    write_file(web / name, bytes);
    return filing::process_web(h.ctx, services, h.room_dir().string(), web.string() + "/", name,
                               filing::WebDirectory{choice, 1, 999});
  }
  std::string entry(int id, const std::string& name) {
    const fs::path out = h.scratch.path() / "out";
    fs::create_directories(out);
    // Tests open out/e themselves after this call; clearing it first keeps a failed extraction
    // from leaving the last entry's bytes there.
    fs::remove(out / "e");
    if (!records::extract_entry(records::archive_path(h.room_dir(), id), name, out, "e").empty()) return "<none>";
    return read_file(out / "e");
  }

  RoomHarness h;
  imaging::DocPrint doc_print;
  imaging::OcrLaterServices services;
  fs::path web;
  int pages_read = 0;
};

TEST_F(WebReturns, ReplacementTakesThePlaceOfRawCopyAndView) {
  const int id = stored_document();
  const std::string name = fixture_room::FileRoomBuilder::display_id(id) + ".kvw";
  const std::string replacement = tiff_bytes(h.scratch.path(), "new pages", 2);
  EXPECT_EQ(drop(name, replacement), "");

  EXPECT_FALSE(fs::exists(web / name));
  EXPECT_EQ(entry(id, records::raw_entry_name(id)), replacement);
  // entry() has just left the raw copy in out/e, so this counts its pages; after the next entry()
  // call the same path holds the view. Changing the order of these lines changes what is counted.
  EXPECT_EQ(img::tiff_page_count(h.scratch.path() / "out" / "e"), 2);
  EXPECT_NE(entry(id, records::view_entry_name(id)), "<none>");
  EXPECT_EQ(img::tiff_page_count(h.scratch.path() / "out" / "e"), 2);
  // Two pages mean two readings in page order, each closed by its own marker line; the stored "old
  // text" is replaced, not added to.
  EXPECT_EQ(h.ocrtext_field(id), "page 1\r*** BOTTOM OF PAGE 1 ***\rpage 2\r*** BOTTOM OF PAGE 2 ***\r");
  const std::string message = "Imported " + name + " into " + std::to_string(id) + ".kvz via WEB";
  EXPECT_EQ(h.event_texts("W"), std::vector<std::string>{"Sweep dir=\"" + web.string() + "/\", " + message});
  EXPECT_EQ(h.mainlog, std::vector<std::string>{"QAN4 " + message});
  // The row keeps its title; the work files are gone.
  EXPECT_EQ(std::get<std::string>(h.imagedata().get(h.recno_of(id), "title")).substr(0, 6), "Stored");
  for (const auto& e : fs::directory_iterator(h.props.work_dir)) ADD_FAILURE() << e.path();
}

// DOC12 and REPORT fail on the name itself, and a real display id fails with the .PDF ending.
// DOC99999 passes as a name and fails only at the look-up, which gives another answer and another
// folder.
TEST_F(WebReturns, BadNamesAndUnknownIdsAreSetAside) {
  const int id = stored_document();
  struct Case {
    std::string name, answer, folder;
  } cases[] = {
      {"DOC12.KVW", "PROCESS_WEB - Bad file name ", "BAD FILENAME"},
      {"REPORT.KVW", "PROCESS_WEB - Bad file name ", "BAD FILENAME"},
      {fixture_room::FileRoomBuilder::display_id(id) + ".PDF", "PROCESS_WEB - Bad file name ", "BAD FILENAME"},
      {"DOC99999.KVW", "PROCESS_WEB unable to locate document in IMAGEDATA ", "DELETED"},
      // Longer than any display id the row can hold.
      {"DOC5555555555555555555555.KVW", "PROCESS_WEB unable to locate document in IMAGEDATA ", "DELETED"},
  };
  fs::create_directories(web / "DELETED");
  // A file of the same name already lies in DELETED; the loop expects the new bytes there, so the
  // older file has to give way.
  write_file(web / "DELETED" / "DOC99999.KVW", "older");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drop(c.name, "bytes of " + c.name), c.answer);
    EXPECT_FALSE(fs::exists(web / c.name));
    EXPECT_EQ(read_file(web / c.folder / c.name), "bytes of " + c.name);
  }
  EXPECT_EQ(entry(id, records::raw_entry_name(id)), tiff_bytes(h.scratch.path(), "old", 1));
  EXPECT_TRUE(h.event_texts("W").empty());
}

TEST_F(WebReturns, DocumentInUseIsLeftForALaterCycle) {
  const int id = stored_document();
  const std::string name = fixture_room::FileRoomBuilder::display_id(id) + ".KVW";
  const std::string before = read_file(records::archive_path(h.room_dir(), id));
  // The source document filing had in hand before, left in its sweep
  // directory for the next cycle.
  const fs::path waiting = h.scratch.path() / "in" / "waiting.pdf";
  fs::create_directories(waiting.parent_path());
  write_file(waiting, "a document to file");
  // load_file still names that document when process_web starts; the last check shows that its
  // file is neither removed nor overwritten.
  h.props.load_file = waiting;
  // A second handle on the table plays another user. It lives to the end of the test, so the
  // record lock is held all through drop().
  auto user = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::Shared);
  ASSERT_TRUE(user->lock_record(h.recno_of(id)));
  EXPECT_EQ(drop(name, tiff_bytes(h.scratch.path(), "new", 1)), "");
  EXPECT_TRUE(fs::exists(web / name));
  EXPECT_EQ(read_file(records::archive_path(h.room_dir(), id)), before);
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(read_file(waiting), "a document to file");
}

// The choice is given in small letters and queued in capitals. With the window closed the view is
// still stored at once, but no page is read and the old text stays in the row.
TEST_F(WebReturns, LaterOcrOutsideTheWindowIsQueuedAndNofileIsATiff) {
  const int id = stored_document("nofile");
  const std::string name = fixture_room::FileRoomBuilder::display_id(id) + ".KVW";
  EXPECT_EQ(drop(name, tiff_bytes(h.scratch.path(), "new", 1), "later all pages"), "");
  EXPECT_NE(entry(id, records::view_entry_name(id)), "<none>");
  EXPECT_EQ(pages_read, 0);
  EXPECT_EQ(h.ocrtext_field(id), "old text");
  auto q = xbase::Table::open(h.room_dir() / "process_later.dbf", xbase::OpenMode::ReadOnly);
  ASSERT_EQ(q->record_count(), 1u);
  const records::LaterRow row = records::read_later_row(*q, 1);
  EXPECT_EQ(row.docid, fixture_room::FileRoomBuilder::display_id(id));
  EXPECT_EQ(row.kind, "O");
  EXPECT_EQ(row.ocr_desc, "LATER ALL PAGES");
  EXPECT_TRUE(row.over_write);
}

TEST_F(WebReturns, LaterOcrInsideTheWindowReadsNow) {
  // Differs from the constructor's setting in the middle flag alone, which opens the OCR window.
  h.props.check_times = {true, true, true};
  const int id = stored_document();
  const std::string name = fixture_room::FileRoomBuilder::display_id(id) + ".KVW";
  EXPECT_EQ(drop(name, tiff_bytes(h.scratch.path(), "new", 2), "LATER FIRST PAGE ONLY"), "");
  // The replacement has two pages, but FIRST PAGE ONLY allows one reading. It happens at once
  // despite the LATER in the choice, and the queue stays empty.
  EXPECT_EQ(pages_read, 1);
  EXPECT_EQ(h.ocrtext_field(id), "page 1\r*** BOTTOM OF PAGE 1 ***\r");
  auto q = xbase::Table::open(h.room_dir() / "process_later.dbf", xbase::OpenMode::ReadOnly);
  EXPECT_EQ(q->record_count(), 0u);
}

TEST_F(WebReturns, FileWithoutViewStillReplacesTheRawCopy) {
  const int id = stored_document();
  const std::string name = fixture_room::FileRoomBuilder::display_id(id) + ".KVW";
  // Stands for a failed conversion. The raw copy is replaced even so, the old view goes instead of
  // staying beside a raw copy it no longer matches, and no page is read.
  services.convert_image = [](records::RoomContext&) { return false; };
  EXPECT_EQ(drop(name, "unreadable"), "");
  EXPECT_EQ(entry(id, records::raw_entry_name(id)), "unreadable");
  EXPECT_EQ(entry(id, records::view_entry_name(id)), "<none>");
  EXPECT_EQ(pages_read, 0);
}

}  // namespace
}  // namespace deferred_test
