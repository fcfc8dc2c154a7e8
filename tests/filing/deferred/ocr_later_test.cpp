// Deferred OCR of stored documents: the view from the archive, or made now
// from the raw copy when the archive has none.

#include <gtest/gtest.h>

#include <deque>

#include "deferred_harness.h"
#include "records/archive_format.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_later.h"
#include "imaging/resolution.h"
#include "imaging/view_conversion.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
namespace img = platform::image;

// Writes a TIFF whose pages read "Page 1", "Page 2" and so on, and returns its path, so a call can
// stand directly as a document's raw or view file. A failed write is reported as a test failure,
// but the path is still returned.
fs::path text_tiff(const fs::path& file, int pages) {
  std::vector<img::Bitmap> bitmaps;
  for (int k = 0; k < pages; ++k)
    bitmaps.push_back(fixtures::pages::render_page(
        fixtures::pages::text_page({"Page " + std::to_string(k + 1)}, 14), 1));
  img::PageFormat format;
  format.compression = img::Compression::CcittG4;
  EXPECT_EQ(fixtures::pages::write_tiff(file, bitmaps, format), "");
  return file;
}

// Conversion and the resolution check run the real imaging functions; only the OCR is faked, so
// the stored text depends on the calls made and not on recognition. `h` is declared before
// `doc_print`, which is built from `h.ui`.
class OcrLater : public ::testing::Test {
 protected:
  OcrLater() : doc_print(h.ui) {
    // Numbers the calls, not the pages: when reading starts at page 2, that page still gets "text
    // 1".
    services.get_ocrtext = [this](const fs::path&) {
      ++pages_read;
      return "text " + std::to_string(pages_read);
    };
    services.convert_image = [this](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
    services.check_resolution = [](records::RoomContext& ctx) { return imaging::check_resolution(ctx); };
    h.imagedata();
  }
  // The document must already have its row in imagedata, because its record number is looked up
  // here. The default range 1 to 999 covers every page these tests make.
  std::string run(int id, const std::string& choice, int x = 1, int y = 999) {
    records::LaterRow row{fixture_room::FileRoomBuilder::display_id(id), "O", choice, x, y, "", true};
    return imaging::ocr_later(h.ctx, services, h.recno_of(id), id, row);
  }
  // An empty result from the extraction means the entry was there; the error text itself is
  // dropped.
  bool archive_has_view(int id) {
    const fs::path out = h.scratch.path() / "check";
    fs::create_directories(out);
    return records::extract_entry(records::archive_path(h.room_dir(), id), records::view_entry_name(id), out, "v.tif")
        .empty();
  }

  RoomHarness h;
  imaging::DocPrint doc_print;
  imaging::OcrLaterServices services;
  int pages_read = 0;
};

// Pages 2 to 3 of four give two OCR calls. The markers carry the document's own page numbers, and
// "old" is replaced, not appended to.
TEST_F(OcrLater, ReadsTheChosenPagesOfTheStoredView) {
  fixture_room::DocumentSpec d;
  d.title = "Four pages";
  d.raw = "raw";
  d.view_file = text_tiff(h.scratch.path() / "view.tif", 4);
  d.ocrtext = "old";
  const int id = h.builder.add_document(d);
  EXPECT_EQ(run(id, "LATER PAGES X THRU Y", 2, 3), "");
  EXPECT_EQ(h.ocrtext_field(id), "text 1\r*** BOTTOM OF PAGE 2 ***\rtext 2\r*** BOTTOM OF PAGE 3 ***\r");
  EXPECT_EQ(h.props.next_scontrol_id, 0);
}

// The range 1 to 0 would be empty, yet both pages are read: "LATER ALL PAGES" does not depend on
// it. The work file left in `load_file` must be gone afterwards.
TEST_F(OcrLater, ArchiveWithoutViewIsRebuiltFromItsRawCopy) {
  fixture_room::DocumentSpec d;
  d.title = "Scan";
  d.docname = "nofile";
  d.raw_file = text_tiff(h.scratch.path() / "raw.tif", 2);
  const int id = h.builder.add_document(d);
  ASSERT_FALSE(archive_has_view(id));
  EXPECT_EQ(run(id, "LATER ALL PAGES", 1, 0), "");
  EXPECT_TRUE(archive_has_view(id));
  EXPECT_EQ(pages_read, 2);
  EXPECT_NE(h.ocrtext_field(id).find("*** BOTTOM OF PAGE 2 ***\r"), std::string::npos);
  EXPECT_EQ(h.props.load_file.filename(), "qan_temp.TIF");
  EXPECT_FALSE(fs::exists(h.props.load_file));
}

// The choice counts despite its blanks and lower case. It stops only the reading: the view is
// still added and the old text stays.
TEST_F(OcrLater, ChoiceNoStillRebuildsButReadsNothing) {
  fixture_room::DocumentSpec d;
  d.title = "Scan";
  d.docname = "scan.tif";
  d.raw_file = text_tiff(h.scratch.path() / "raw.tif", 1);
  d.ocrtext = "kept";
  const int id = h.builder.add_document(d);
  EXPECT_EQ(run(id, " no "), "");
  EXPECT_TRUE(archive_has_view(id));
  EXPECT_EQ(pages_read, 0);
  EXPECT_EQ(h.ocrtext_field(id), "kept");
}

TEST_F(OcrLater, FailuresLeaveTheArchiveAsItWas) {
  fixture_room::DocumentSpec d;
  d.title = "Letter";
  d.docname = "letter.doc";
  d.raw = "not really a document";
  const int bad = h.builder.add_document(d);
  const std::string before = read_file(records::archive_path(h.room_dir(), bad));
  // Replaces the real converter, so no view can come from the raw copy.
  services.convert_image = [](records::RoomContext&) { return false; };
  EXPECT_EQ(run(bad, "ALL PAGES"), "KVV file not found in OCR_LATER");
  EXPECT_EQ(read_file(records::archive_path(h.room_dir(), bad)), before);

  // The same document without an archive ends with the same message. The page count below covers
  // both runs.
  d.archive = false;
  const int none = h.builder.add_document(d);
  EXPECT_EQ(run(none, "ALL PAGES"), "KVV file not found in OCR_LATER");
  EXPECT_EQ(pages_read, 0);
}

// The description comes from the room's open ddfmaster, so even an existing type is "NOT FOUND"
// once that table is closed. Type 0 is answered differently from an unknown number such as 4711.
TEST_F(OcrLater, DocumentTypeDescriptions) {
  const int type = h.builder.add_document_type("Invoice");
  h.room().open("ddfmaster");
  EXPECT_EQ(imaging::get_doc_type(h.ctx, type), "Invoice");
  EXPECT_NE(imaging::get_doc_type(h.ctx, 0), "NOT FOUND");
  EXPECT_EQ(imaging::get_doc_type(h.ctx, 4711), "NOT FOUND");
  h.room().close("ddfmaster");
  EXPECT_EQ(imaging::get_doc_type(h.ctx, type), "NOT FOUND");
}

}  // namespace
}  // namespace deferred_test
