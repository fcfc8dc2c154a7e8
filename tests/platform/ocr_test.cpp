// OCR engines read pages rendered with a real font at 300 dpi.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "fixtures/pages/pages.h"
#include "platform/image/transform.h"
#include "platform/ocr/ocrad_engine.h"
#include "platform/ocr/tesseract_engine.h"
#include "platform/process/process.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using fixtures::pages::render_page;
using fixtures::pages::text_page;
using platform::image::Bitmap;
using platform::ocr::TesseractEngine;

namespace {

// One engine for the whole executable: starting one costs ~0.3 s.
TesseractEngine& engine() {
  static TesseractEngine* e = [] {
    auto* t = new TesseractEngine;
    std::string err = t->init();
    if (!err.empty()) ADD_FAILURE() << err;
    return t;
  }();
  return *e;
}

std::string squeeze(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace

TEST(Tesseract, ReadsRenderedTextAtEveryDepth) {
  ASSERT_TRUE(engine().ready());
  fixtures::pages::PageSpec spec = text_page({"The quick brown fox jumps over the lazy dog", "Invoice 4711 paid"});
  for (int bpp : {1, 8, 24}) {
    SCOPED_TRACE(bpp);
    std::string err;
    std::string text = engine().recognise(render_page(spec, bpp), &err);
    EXPECT_EQ(err, "");
    EXPECT_NE(text.find("The quick brown fox jumps over the lazy dog"), std::string::npos) << text;
    EXPECT_NE(text.find("Invoice 4711 paid"), std::string::npos) << text;
  }
}

TEST(Tesseract, ReadsLeaderPageKeys) {
  fixtures::pages::PageSpec spec = text_page({"XXXYYZZ", "DRAWER=*SMITH*", "DOCID=* DOC600*"}, 14);
  std::string text = engine().recognise(render_page(spec, 1));
  EXPECT_NE(text.find("XXXYYZZ"), std::string::npos) << text;
  EXPECT_NE(text.find("DRAWER=*SMITH*"), std::string::npos) << text;
  // OCR may or may not keep the blank after the "*": compare without blanks.
  EXPECT_NE(squeeze(text).find("DOCID=*DOC600*"), std::string::npos) << text;
}

TEST(Tesseract, ThresholdedColourPageStaysReadable) {
  // Dark blue text on tinted paper, brought to 1 bit the way pages are
  // before OCR: thresholding keeps the strokes whole.
  fixtures::pages::PageSpec spec = text_page({"Account statement March"}, 12);
  spec.paper = 0xF2E6C8;
  spec.lines[0].colour = 0x203080;
  Bitmap colour = render_page(spec, 24);
  for (auto method : {platform::image::Threshold::Otsu, platform::image::Threshold::Adaptive}) {
    Bitmap bin = platform::image::to_bilevel(colour, method);
    ASSERT_EQ(bin.bits_per_pixel(), 1);
    std::string text = engine().recognise(bin);
    EXPECT_NE(text.find("Account statement March"), std::string::npos) << text;
  }
}

TEST(Tesseract, WritesSearchablePdfPageByPage) {
  test_support::TempDir dir;
  fs::path pdf = dir / "srch_pdf.pdf";
  ASSERT_EQ(engine().begin_pdf(pdf, "test"), "");
  EXPECT_FALSE(fs::exists(pdf));  // not in place until finished
  ASSERT_EQ(engine().add_pdf_page(render_page(text_page({"First page alpha"}), 1)), "");
  ASSERT_EQ(engine().add_pdf_page(render_page(text_page({"Second page omega"}), 8)), "");
  ASSERT_EQ(engine().end_pdf(), "");
  ASSERT_TRUE(fs::exists(pdf));
  // An independent reader finds two pages and the text on each.
  auto info = platform::process::run({"pdfinfo", pdf.string()});
  ASSERT_TRUE(info.ok()) << info.err;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages:\\s+2\\b"))) << info.out;
  auto text = platform::process::run({"pdftotext", pdf.string(), "-"});
  ASSERT_TRUE(text.ok()) << text.err;
  EXPECT_NE(text.out.find("First page alpha"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Second page omega"), std::string::npos) << text.out;
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A document without pages is no PDF.
  ASSERT_EQ(engine().begin_pdf(dir / "empty.pdf"), "");
  EXPECT_NE(engine().end_pdf(), "");
  EXPECT_FALSE(fs::exists(dir / "empty.pdf"));
}

// Threads of this process now.
int task_count() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Run only as the child of the test below: reads a dense page on the main
// thread and on a thread of its own, and prints how many threads the
// process had before and after.
TEST(TesseractThreadsChild, ReportsThreads) {
  if (!std::getenv("QAN_OCR_THREADS_CHILD")) GTEST_SKIP() << "run by Tesseract.OneThreadPerEngineWithoutThreadLimit";
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back("Line " + std::to_string(i) + " of a dense page to read with care");
  const Bitmap page = render_page(text_page(lines, 10), 8);
  const int before = task_count();
  TesseractEngine e;
  ASSERT_EQ(e.init(), "");
  EXPECT_NE(e.recognise(page).find("dense page"), std::string::npos);
  std::thread other([&] {
    TesseractEngine t;
    ASSERT_EQ(t.init(), "");
    EXPECT_NE(t.recognise(page).find("dense page"), std::string::npos);
  });
  other.join();
  std::printf("threads before=%d after=%d\n", before, task_count());
}

TEST(Tesseract, OneThreadPerEngineWithoutThreadLimit) {
  // Started the way a service manager would start it: no OpenMP variables.
  platform::process::Options o;
  o.env = {{"QAN_OCR_THREADS_CHILD", "1"}};
  o.timeout = std::chrono::seconds(120);
  auto r = platform::process::run({"env", "-u", "OMP_THREAD_LIMIT", "-u", "OMP_NUM_THREADS",
                                   fs::read_symlink("/proc/self/exe").string(),
                                   "--gtest_filter=TesseractThreadsChild.ReportsThreads"},
                                  o);
  ASSERT_TRUE(r.ok()) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("threads before=(\\d+) after=(\\d+)"))) << r.out;
  // The engines' reading thread pools would stay behind, asleep.
  EXPECT_EQ(std::stoi(m[2]), std::stoi(m[1])) << r.out;
}

TEST(Tesseract, BadDataFolderFailsCleanly) {
  test_support::TempDir dir;
  TesseractEngine e;
  EXPECT_NE(e.init(dir.path()), "");
  EXPECT_FALSE(e.ready());
  std::string err;
  EXPECT_EQ(e.recognise(Bitmap(10, 10, 1), &err), "");
  EXPECT_NE(err, "");
}

TEST(Ocrad, ReadsRenderedTextRoughly) {
  platform::ocr::OcradEngine ocrad;
  fixtures::pages::PageSpec spec = text_page({"HELLO WORLD 2024"}, 16);
  for (int bpp : {1, 8}) {
    std::string err;
    std::string text = ocrad.recognise(render_page(spec, bpp), &err);
    EXPECT_EQ(err, "");
    EXPECT_NE(text.find("HELLO"), std::string::npos) << bpp << ": " << text;
    EXPECT_NE(text.find("WORLD"), std::string::npos) << bpp << ": " << text;
  }
}
