// Page OCR through the pool of engine instances: the work file is what the
// reading one page after the other writes, and a page that fails or is
// given up in one instance leaves the others working.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "deferred_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "platform/ocr/tesseract_engine.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
namespace img = platform::image;
using namespace std::chrono_literals;

// A three-page view: two 1-bit pages and a grey one (read grey).
void write_three_pages(const fs::path& file) {
  std::vector<img::Bitmap> pages;
  pages.push_back(fixtures::pages::render_page(
      fixtures::pages::text_page({"Invoice 4711 for Smith", "Paid in full on 3 May"}, 14), 1));
  pages.push_back(fixtures::pages::render_page(
      fixtures::pages::text_page({"Second page: delivery note", "Parcel 88 to Dover"}, 14), 8));
  pages.push_back(fixtures::pages::render_page(fixtures::pages::text_page({"Third page closes the file"}, 14), 1));
  img::PageFormat format;
  format.compression = img::Compression::Lzw;
  ASSERT_EQ(fixtures::pages::write_tiff(file, pages, format), "");
}

// The prog folder with one engine's OCR folder over the system's data.
void install(const fs::path& prog_dir, std::string_view folder) {
  fs::create_directories(prog_dir / folder);
  fs::create_symlink(platform::ocr::system_tessdata_dir() / "eng.traineddata", prog_dir / folder / "eng.traineddata");
}

TEST(PagePool, SerialAndPoolOfThreeWriteTheSameFileWithEitherEngine) {
  ASSERT_FALSE(platform::ocr::system_tessdata_dir().empty());
  for (std::string_view folder : {imaging::kEngine1Folder, imaging::kEngine2Folder}) {
    SCOPED_TRACE(std::string(folder));
    RoomHarness h;
    write_three_pages(h.props.temp_file);
    install(h.props.prog_dir, folder);
    // Engine 1 polls its jobs on a clock that really passes.
    imaging::OcrEngines engines(platform::system_clock(), h.props.prog_dir, fs::path());
    ASSERT_EQ(engines.set_ocr_engine(nullptr), folder == imaging::kEngine1Folder ? 1 : 2);

    EXPECT_EQ(imaging::ocr_pages(h.ctx, imaging::page_ocr(engines), {0, 2}), 3);
    const std::string serial = read_file(imaging::ocr_text_file(h.ctx));

    engines.set_pool_size(3);
    auto pool = engines.pool();
    ASSERT_EQ(pool->size(), 3);
    EXPECT_EQ(imaging::ocr_pages(h.ctx, *pool, {0, 2}), 3);
    EXPECT_EQ(read_file(imaging::ocr_text_file(h.ctx)), serial);
    EXPECT_NE(serial.find("Dover"), std::string::npos) << serial;
    EXPECT_TRUE(serial.ends_with("*** BOTTOM OF PAGE 3 ***\r")) << serial;
    // No page file of any lane is left behind.
    for (const auto& e : fs::directory_iterator(h.props.work_dir))
      EXPECT_FALSE(e.path().filename().string().starts_with("ocr_page")) << e.path();
    EXPECT_TRUE(h.event_texts().empty());
  }
}

TEST(PagePool, AFailedOrGivenUpPageKeepsItsMarkerAndTheOthersAreRead) {
  RoomHarness h;
  // Five blank 1-bit pages told apart by their width.
  std::vector<img::Bitmap> pages;
  for (int k = 0; k < 5; ++k) pages.push_back(img::Bitmap(1000 + 100 * k, 200, 1));
  img::PageFormat g4;
  g4.compression = img::Compression::CcittG4;
  ASSERT_EQ(fixtures::pages::write_tiff(h.props.temp_file, pages, g4), "");
  h.props.next_scontrol_id = 42;

  // Page 2 fails in its instance (no text), page 3 is given up at its
  // limit; early pages take longest, so results arrive out of order. Each
  // lane checks that one thread at a time uses it.
  std::atomic<int> in_use[3] = {0, 0, 0};
  std::mutex seen_mutex;
  std::set<std::thread::id> threads;
  std::vector<imaging::PageReader> lanes;
  for (int lane = 0; lane < 3; ++lane) {
    lanes.push_back([&, lane](const fs::path& page) {
      EXPECT_EQ(in_use[lane]++, 0);
      const int k = (img::read_tiff_page(page, 0).width() - 1000) / 100;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * (5 - k)));
      {
        std::lock_guard lock(seen_mutex);
        threads.insert(std::this_thread::get_id());
      }
      imaging::PageRead r;
      if (k == 2) r.given_up = true;
      else if (k != 1) r.text = "text of page " + std::to_string(k + 1);
      in_use[lane]--;
      return r;
    });
  }
  imaging::OcrPool pool(lanes, 7s);
  // The range runs past the view's end: reading stops at the first page
  // that cannot be made, keeping what came before.
  EXPECT_EQ(imaging::ocr_pages(h.ctx, pool, {0, 6}), 5);
  EXPECT_EQ(read_file(imaging::ocr_text_file(h.ctx)),
            "text of page 1\r*** BOTTOM OF PAGE 1 ***\r"
            "*** BOTTOM OF PAGE 2 ***\r"
            "*** BOTTOM OF PAGE 3 ***\r"
            "text of page 4\r*** BOTTOM OF PAGE 4 ***\r"
            "text of page 5\r*** BOTTOM OF PAGE 5 ***\r");
  EXPECT_EQ(h.event_texts(),
            std::vector<std::string>{"OCR of page 3 of document 42 was given up after 7 seconds; "
                                     "the page is stored without text."});
  EXPECT_GT(threads.size(), 1u);
  EXPECT_EQ(h.ui.notices().front().text, "OCR Page 1 of 7");
}

// A page that takes longer than its limit is given up with an "E" event,
// and the same engine instance reads the next page at once (before, engine
// 1's given-up job went on holding the instance, so the next page waited
// behind it and came back empty; engine 2 had no limit at all).
TEST(PagePool, APageOverItsLimitIsGivenUpAndTheInstanceReadsTheNextAtOnce) {
  std::vector<std::string> dense;
  // About twice as many words as a dense office page: several seconds of
  // reading even on a fast machine, against a limit of two.
  for (int i = 0; i < 110; ++i)
    dense.push_back("Row " + std::to_string(i) + " of the ledger: 4711 Smith paid 12.50, 4712 Jones owes 7.25, " +
                    "parcel " + std::to_string(900 + i) + " to Dover, 17 boxes, 3 crates");
  std::vector<img::Bitmap> pages;
  pages.push_back(fixtures::pages::render_page(fixtures::pages::text_page(dense, 6, 40, 40), 1));
  // The next page is a strip with two words: read in a fraction of the
  // limit even when the machine is busy with other work.
  fixtures::pages::PageSpec next = fixtures::pages::text_page({"Next page"}, 20);
  next.width = 900;
  next.height = 450;
  pages.push_back(fixtures::pages::render_page(next, 1));
  img::PageFormat g4;
  g4.compression = img::Compression::CcittG4;
  for (std::string_view folder : {imaging::kEngine1Folder, imaging::kEngine2Folder}) {
    SCOPED_TRACE(std::string(folder));
    RoomHarness h;
    ASSERT_EQ(fixtures::pages::write_tiff(h.props.temp_file, pages, g4), "");
    install(h.props.prog_dir, folder);
    imaging::OcrEngines engines(platform::system_clock(), h.props.prog_dir, fs::path());
    ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
    engines.set_page_limit(2s);
    engines.set_pool_size(1);
    EXPECT_EQ(imaging::ocr_pages(h.ctx, *engines.pool(), {0, 1}), 2);
    const std::string text = read_file(imaging::ocr_text_file(h.ctx));
    EXPECT_TRUE(text.starts_with("*** BOTTOM OF PAGE 1 ***\rNext page\r*** BOTTOM OF PAGE 2 ***\r")) << text;
    EXPECT_EQ(h.event_texts(), std::vector<std::string>{"OCR of page 1 was given up after 2 seconds; "
                                                        "the page is stored without text."});
  }
}

}  // namespace
}  // namespace deferred_test
