// One whole road: a PDF dropped into a sweep directory whose OCR choice is
// "ALL PAGES" is filed, converted by the real converter, read by the real
// OCR engine, and its words end up in imagedata.ocrtext with page markers.

#include <gtest/gtest.h>

#include "../filing_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_text.h"
#include "imaging/view_conversion.h"

namespace {

namespace fs = std::filesystem;

TEST(EndToEnd, DroppedPdfEndsWithItsWordsInImagedata) {
  filing_test::FilingHarness h;
  imaging::DocPrint doc_print(h.ui);
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  h.services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
  h.services.get_ocrtext = imaging::page_ocr(engines);

  const fs::path in = h.add_sweep_dir("in", {{"ocr_desc", xbase::Value{std::string("ALL PAGES")}},
                                             {"page_x", xbase::Value{int64_t{1}}},
                                             {"page_y", xbase::Value{int64_t{999}}},
                                             {"over_write", xbase::Value{true}}});
  auto one = fixtures::pages::render_page(fixtures::pages::text_page({"QUARTERLY STATEMENT"}, 16), 1);
  auto two = fixtures::pages::render_page(fixtures::pages::text_page({"BALANCE FORWARD"}, 16), 1);
  ASSERT_EQ(fixtures::pages::write_pdf(in / "ACME+STATEMENTS+report.pdf", {one, two}), "");
  h.sweep();

  auto t = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::ReadOnly);
  std::string text;
  t->scan([&](const xbase::Record& r) {
    if (r.text("title").find("report") != std::string::npos) text = std::get<std::string>(r.get("ocrtext"));
    return true;
  });
  EXPECT_NE(text.find("QUARTERLY"), std::string::npos) << text;
  EXPECT_NE(text.find("BALANCE"), std::string::npos) << text;
  EXPECT_NE(text.find("*** BOTTOM OF PAGE 1 ***\r"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("*** BOTTOM OF PAGE 2 ***\r")) << text;
  EXPECT_LT(text.find("QUARTERLY"), text.find("*** BOTTOM OF PAGE 1 ***"));
  EXPECT_FALSE(fs::exists(in / "ACME+STATEMENTS+report.pdf"));
}

}  // namespace
