// Searchable PDFs made from stored views by the real engine and stored as
// the documents' raw copies; the text layer is read back with pdftotext.

#include <gtest/gtest.h>

#include "deferred_harness.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "imaging/searchable_pdf.h"
#include "platform/process/process.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;

// Each test files a document with add_document, runs make_srch_pdf on its id, then judges the
// outcome from what is stored: raw_copy fetches the archived bytes, docname the name in the row,
// and pdf_text and pdf_pages hand the bytes to outside tools.
class SearchablePdf : public ::testing::Test {
 protected:
  // A stored document filed as `docname` whose view holds one page per text
  // (an empty text: a page that is not an image at all, written as bytes).
  int add_document(const std::string& docname, const std::vector<std::string>& pages) {
    std::vector<platform::image::Bitmap> bitmaps;
    for (const std::string& text : pages)
      bitmaps.push_back(fixtures::pages::render_page(fixtures::pages::text_page({text}, 16), 1));
    // The counter gives each call its own file, view1.tif then view2.tif, so a second document in
    // one test does not overwrite the first one's view.
    const fs::path view = h.scratch.path() / ("view" + std::to_string(++views) + ".tif");
    EXPECT_EQ(fixtures::pages::write_tiff(view, bitmaps, {platform::image::Compression::CcittG4}), "");
    fixture_room::DocumentSpec d;
    d.title = docname;
    d.docname = docname;
    d.raw = "the filed bytes";
    d.view_file = view;
    return h.builder.add_document(d);
  }
  std::string docname(int id) { return records::field_text(h.imagedata().read(h.recno_of(id)), "docname"); }
  // The raw copy now in the archive.
  std::string raw_copy(int id) {
    // unzip_kvr is given no target path; the copy is read back from load_file, which must
    // therefore be set before the call and stays changed after it.
    h.props.load_file = h.scratch.path() / ("raw" + std::to_string(id));
    EXPECT_TRUE(records::unzip_kvr(h.ctx, id));
    return read_file(h.props.load_file);
  }
  std::string pdf_text(const std::string& pdf_bytes) {
    const fs::path pdf = h.scratch.path() / "out.pdf";
    write_file(pdf, pdf_bytes);
    auto r = platform::process::run({"pdftotext", "-layout", pdf.string(), "-"});
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
  }
  int pdf_pages(const std::string& pdf_bytes) {
    const fs::path pdf = h.scratch.path() / "count.pdf";
    write_file(pdf, pdf_bytes);
    auto r = platform::process::run({"pdfinfo", pdf.string()});
    const size_t at = r.out.find("Pages:");
    // "Pages:" is six characters, so at + 6 starts just behind the colon; stoi skips the padding
    // and stops after the digits, so "Pages:   3" gives 3. Without such a line the result is -1,
    // which equals no expected count.
    return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 6));
  }

  // The tables as the queue's pass holds them.
  void SetUp() override {
    h.imagedata();
    h.room().open("scontrol");
  }

  RoomHarness h;
  int views = 0;
};

TEST_F(SearchablePdf, ViewBecomesASearchableRawCopyAndTheNameFollows) {
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  // The call answers with the number of the engine chosen. The test stops on anything but 2, since
  // engine 1 makes no PDF and the later checks would mean nothing.
  ASSERT_EQ(engines.set_ocr_engine(nullptr), 2);
  engines.set_pool_size(1);
  const int tif = add_document("invoice.tif", {"QUARTERLY INVOICE", "BALANCE FORWARD", "THANK YOU"});
  EXPECT_EQ(imaging::make_srch_pdf(h.ctx, engines, tif), "");

  const std::string raw = raw_copy(tif);
  ASSERT_TRUE(raw.starts_with("%PDF"));
  EXPECT_EQ(pdf_pages(raw), 3);
  const std::string text = pdf_text(raw);
  // One word from each of the three pages, so a page without a text layer is noticed.
  for (const char* word : {"QUARTERLY", "BALANCE", "THANK"}) EXPECT_NE(text.find(word), std::string::npos) << text;
  EXPECT_EQ(docname(tif), "invoice.pdf");
  // The view stays in the archive.
  EXPECT_TRUE(records::unzip_kvv(h.ctx, tif));
  EXPECT_TRUE(h.event_texts().empty());
}

// The name ends in .PDF but the stored bytes are plain words. The caller still gets an empty
// answer, bytes and name stay as they were, and a single event tells of it.
TEST_F(SearchablePdf, AFiledPdfThatIsNoPdfKeepsItsBytes) {
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_EQ(engines.set_ocr_engine(nullptr), 2);
  const int pdf = add_document("scan.PDF", {"PURCHASE ORDER"});
  EXPECT_EQ(imaging::make_srch_pdf(h.ctx, engines, pdf), "");
  EXPECT_EQ(raw_copy(pdf), "the filed bytes");
  EXPECT_EQ(docname(pdf), "scan.PDF");
  ASSERT_EQ(h.event_texts().size(), 1u);
  EXPECT_NE(h.event_texts()[0].find("kept as it came"), std::string::npos) << h.event_texts()[0];
}

TEST_F(SearchablePdf, PoolWritesThePagesSideBySideInPageOrder) {
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_EQ(engines.set_ocr_engine(nullptr), 2);
  // With four pages and a pool of three, pages may finish in another order than they were started.
  engines.set_pool_size(3);
  const int id = add_document("letters.tif", {"ALPHA PAGE", "BRAVO PAGE", "CHARLIE PAGE", "DELTA PAGE"});
  EXPECT_EQ(imaging::make_srch_pdf(h.ctx, engines, id), "");
  const std::string raw = raw_copy(id);
  EXPECT_EQ(pdf_pages(raw), 4);
  const std::string text = pdf_text(raw);
  // Each search starts where the last word was found. Were BRAVO written ahead of ALPHA, the
  // search from ALPHA's place would miss it and give npos, so finding all four proves the order.
  size_t at = 0;
  for (const char* word : {"ALPHA", "BRAVO", "CHARLIE", "DELTA"}) {
    const size_t found = text.find(word, at);
    ASSERT_NE(found, std::string::npos) << word << " in " << text;
    at = found;
  }
  // No page file is left behind.
  EXPECT_TRUE(fs::is_empty(h.props.work_dir));
}

TEST_F(SearchablePdf, OtherEnginesAndMissingViewsChangeNothing) {
  // Engine 1 only: the engine's data in the program's engine-1 folder.
  fs::create_directories(h.props.prog_dir / imaging::kEngine1Folder);
  fs::create_symlink(platform::ocr::system_tessdata_dir() / "eng.traineddata",
                     h.props.prog_dir / imaging::kEngine1Folder / "eng.traineddata");
  imaging::OcrEngines one(platform::system_clock(), h.props.prog_dir, fs::path());
  ASSERT_EQ(one.set_ocr_engine(nullptr), 1);
  const int id = add_document("invoice.tif", {"QUARTERLY INVOICE"});
  // An empty answer also comes back when nothing was done, so the raw copy and the name have to be
  // checked as well.
  EXPECT_EQ(imaging::make_srch_pdf(h.ctx, one, id), "");
  EXPECT_EQ(raw_copy(id), "the filed bytes");
  EXPECT_EQ(docname(id), "invoice.tif");

  imaging::OcrEngines two(h.clock, h.props.prog_dir);
  ASSERT_EQ(two.set_ocr_engine(nullptr), 2);
  fixture_room::DocumentSpec bare;
  bare.title = "bare.tif";
  bare.raw = "no view here";
  const int no_view = h.builder.add_document(bare);
  EXPECT_EQ(imaging::make_srch_pdf(h.ctx, two, no_view), "");
  EXPECT_EQ(raw_copy(no_view), "no view here");
  EXPECT_FALSE(fs::exists(h.props.work_dir / imaging::kSearchablePdfFile));
}

}  // namespace
}  // namespace deferred_test
