// Choosing the OCR engine of the run, and one-page OCR with both engines on
// the real Tesseract.
#include <gtest/gtest.h>

#include "fixtures/pages/pages.h"
#include "engine/start_up.h"
#include "imaging/compression.h"
#include "imaging/native_struct.h"
#include "imaging/ocr_engines.h"
#include "ocr_shared.h"
#include "platform/image/tiff.h"
#include "platform/ocr/tesseract_engine.h"
#include "station.h"
#include "tiff_faults.h"

namespace fs = std::filesystem;
namespace img = platform::image;
using namespace imaging;

namespace {

// Looked up once and kept for the whole run. An empty path means no data was found, which the
// first test treats as a failure.
const fs::path& system_data() {
  static const fs::path dir = platform::ocr::system_tessdata_dir();
  return dir;
}

// A program folder's OCR folder holding the engine's data.
void install(const fs::path& prog_dir, std::string_view folder) {
  // Linking to the system's data avoids copying it. create_symlink throws if the link already
  // exists, so call this once per folder of a scratch directory.
  fs::create_directories(prog_dir / folder);
  fs::create_symlink(system_data() / "eng.traineddata", prog_dir / folder / "eng.traineddata");
}

// Writes one page per inner list of lines. Pages are rendered at 1 bit because group 4 compression
// holds only black and white. The path is returned so that the call can initialise a variable.
fs::path text_tiff(const fs::path& file, const std::vector<std::vector<std::string>>& pages) {
  std::vector<img::Bitmap> bitmaps;
  for (const auto& lines : pages) bitmaps.push_back(fixtures::pages::render_page(fixtures::pages::text_page(lines, 14), 1));
  img::PageFormat g4;
  g4.compression = img::Compression::CcittG4;
  fixtures::pages::write_tiff(file, bitmaps, g4);
  return file;
}

}  // namespace

// Engine 2 wins whenever its data is found, in its own folder or in the system's; an empty
// engine-2 folder counts for nothing. Engine 1 is the fallback, and 0 means that neither is
// usable.
TEST(SetOcrEngine, ChoiceByWhatIsInstalled) {
  ASSERT_FALSE(system_data().empty());
  struct Case {
    const char* what;
    bool engine1, engine2_folder, engine2_data, system;
    int choice;
  };
  const Case cases[] = {
      {"nothing", false, false, false, false, 0},
      {"engine 1 only", true, false, false, false, 1},
      {"engine-2 folder without its data", true, true, false, false, 1},
      {"engine-2 folder without data, no engine 1", false, true, false, false, 0},
      {"both", true, true, true, false, 2},
      {"engine 2 only", false, true, true, false, 2},
      {"the system's data", false, false, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    imaging_test::ScratchDir dir;
    if (c.engine1) install(dir.path(), kEngine1Folder);
    if (c.engine2_data) install(dir.path(), kEngine2Folder);
    else if (c.engine2_folder) fs::create_directories(dir.path() / kEngine2Folder);
    platform::FakeClock clock;
    platform::ScriptedUi ui;
    // An empty path stands for a system without OCR data, which keeps the data really installed on
    // this machine from deciding the case.
    OcrEngines engines(clock, dir.path(), c.system ? system_data() : fs::path());
    EXPECT_EQ(engines.set_ocr_engine(&ui), c.choice);
    EXPECT_EQ(engines.ocr_engine(), c.choice);
    // The job object depends on engine 1's data or the system's, not on the choice: with only
    // engine 2's folder filled the choice is 2 and the pointer is null.
    EXPECT_EQ(engines.tranocr() != nullptr, c.engine1 || c.system);
    // No engine brings one message box and no notice; a found engine brings one notice and no box.
    if (c.choice == 0) {
      ASSERT_EQ(ui.boxes().size(), 1u);
      const platform::Message box = ui.boxes()[0];
      EXPECT_EQ(box.title, "OCR Engine missing");
      EXPECT_EQ(box.icon, platform::Icon::Error);
      EXPECT_EQ(box.buttons, platform::Buttons::Ok);
      EXPECT_EQ(box.timeout, std::chrono::milliseconds(15000));
      EXPECT_EQ(box.text,
                "*** WARNING ***\r\rQAN is unable to detect a valid OCR engine.\r\r"
                "QAN provides OCR services for Batch, Template, OCR, and RazevOdor. Without a valid OCR engine, "
                "these features will not function correctly and may yield unpredictable or undesirable results.\r\r"
                "Please contact your vendor for information on how to obtain a valid OCR engine.\r\r"
                "Note - QAN can still be used to sweep files and import data, however any OCR "
                "service requests will not return any OCR text.");
      EXPECT_TRUE(ui.notices().empty());
      EXPECT_EQ(engines.get_ocrtext(dir.path() / "any.tif"), "");
    } else {
      EXPECT_TRUE(ui.boxes().empty());
      ASSERT_EQ(ui.notices().size(), 1u);
      EXPECT_EQ(ui.notices()[0].text, "Setting OCR Engine to " + std::to_string(c.choice));
      EXPECT_EQ(ui.notices()[0].timeout, std::chrono::milliseconds(2000));
    }
  }
}

TEST(GetOcrText, BothEnginesReadPageOneOnly) {
  imaging_test::ScratchDir dir;
  const fs::path two = text_tiff(dir.path() / "two.tif", {{"Leader page maple", "DRAWER=*SMITH*"}, {"Second page cedar"}});
  // Engine 1: the job form, on a real clock (its jobs run on a thread).
  install(dir.path(), kEngine1Folder);
  OcrEngines one(platform::system_clock(), dir.path(), fs::path());
  ASSERT_EQ(one.set_ocr_engine(nullptr), 1);
  std::string text1 = one.get_ocrtext(two);
  // OCR may place blanks differently from the printed page, so the phrase is searched for with the
  // blanks squeezed out.
  EXPECT_NE(imaging_test::squeeze(text1).find("Leaderpagemaple"), std::string::npos) << text1;
  EXPECT_NE(text1.find("\r\n"), std::string::npos);
  // The word cedar stands only on page two, so finding it would mean that reading went past the
  // first page.
  EXPECT_EQ(text1.find("cedar"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "OCRErr.txt"));

  // shared_ocr is used by several tests. The checks below make sure that a read leaves neither
  // recognised text nor a loaded bitmap behind in it.
  std::string text2 = imaging_test::shared_ocr().get_ocrtext(two);
  EXPECT_EQ(imaging_test::shared_ocr().ocr_engine(), 2);
  EXPECT_NE(imaging_test::squeeze(text2).find("Leaderpagemaple"), std::string::npos) << text2;
  EXPECT_NE(imaging_test::squeeze(text2).find("DRAWER=*SMITH*"), std::string::npos) << text2;
  EXPECT_EQ(text2.find("cedar"), std::string::npos);
  EXPECT_EQ(imaging_test::shared_ocr().library()->recognised_text(), "");
  EXPECT_EQ(imaging_test::shared_ocr().library()->live_bitmaps(), 0u);

  EXPECT_EQ(imaging_test::shared_ocr().get_ocrtext(dir.path() / "missing.tif"), "");
  imaging_test::write_file(dir.path() / "junk.tif", "not an image");
  EXPECT_EQ(imaging_test::shared_ocr().get_ocrtext(dir.path() / "junk.tif"), "");
}

// Separates two failures that both return false: a page past the end, which is silent, and an
// unreadable page, which sets ErrorMsg and writes OCRErr.txt.
TEST(GetOcrText, EngineOneJobOnAPagePastTheEndLeavesNoErrorEntry) {
  imaging_test::ScratchDir dir;
  install(dir.path(), kEngine1Folder);
  const fs::path one_page = text_tiff(dir.path() / "one.tif", {{"Only page"}});
  OcrEngines engines(platform::system_clock(), dir.path(), fs::path());
  ASSERT_EQ(engines.set_ocr_engine(nullptr), 1);
  OcrJob& job = *engines.tranocr();
  job.ImageFile = one_page.string() + std::string(1, '\0');
  // Pages count from 0, so 1 is already past the end of a one-page file.
  job.pageno = 1;
  job.delayseconds = 0;
  EXPECT_FALSE(job.processimage());
  EXPECT_EQ(job.ErrorMsg, "");
  EXPECT_FALSE(fs::exists(dir.path() / "OCRErr.txt"));
  // A file the job cannot read fails the job, noted in the error file.
  imaging_test::append_undecodable_page(dir.path() / "bad.tif");
  job.ImageFile = (dir.path() / "bad.tif").string();
  // Back to page 0, since a page past the end would again fail without leaving an error.
  job.pageno = 0;
  EXPECT_FALSE(job.processimage());
  EXPECT_EQ(job.ErrorMsg, "ocr_job_status returned a -1");
  // Only the heading is compared, which is exactly ten characters long.
  EXPECT_EQ(imaging_test::read_file(dir.path() / "OCRErr.txt").substr(0, 10), "OCR Errors");
}

TEST(GetOcrText, ColourPageHalftonedForOcrStillReads) {
  // A colour page on tinted paper made 1-bit the way OCR pages are made
  // (halftone, group 4, reversed bit order): a threshold keeps the strokes
  // whole where error diffusion would break them into dots.
  imaging_test::ScratchDir dir;
  fixtures::pages::PageSpec spec = fixtures::pages::text_page({"Tinted paper reads clearly", "Account 5521"}, 14);
  // Light paper and dark ink lie far enough apart in brightness for one threshold to separate
  // them.
  spec.paper = 0xC8B48C;
  for (auto& line : spec.lines) line.colour = 0x203070;
  const img::Bitmap bw = halftone(fixtures::pages::render_page(spec, 24));
  // Group 4 needs a 1-bit page, so there is no point in saving if the halftone kept its depth.
  ASSERT_EQ(bw.bits_per_pixel(), 1);
  const fs::path page = dir.path() / "onepage.tif";
  ASSERT_EQ(save_page(page, 0, bw, TCOMP_CCITTG4, REV_BIT_ORDER), "");
  const std::string text = imaging_test::shared_ocr().get_ocrtext(page);
  EXPECT_NE(imaging_test::squeeze(text).find("Tintedpaperreadsclearly"), std::string::npos) << text;
  // Searched without squeezing: the blank between word and number must survive as well.
  EXPECT_NE(text.find("Account 5521"), std::string::npos) << text;
}

// The choice made once is stored in both the workstation and the properties, where later code can
// read it without asking again.
TEST(SetOcrEngine, InitKeepsTheChoiceForTheRun) {
  imaging_test::ScratchDir dir;
  install(dir.path(), kEngine1Folder);
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws(dir.path(), clock, ui);
  records::MainProps props;
  OcrEngines engines(clock, dir.path(), fs::path());
  EXPECT_EQ(engine::set_ocr_engine(engines, ws, props), 1);
  EXPECT_EQ(ws.ocr_engine, 1);
  EXPECT_EQ(props.ocr_engine, 1);
  EXPECT_EQ(ui.notices().size(), 1u);
}

namespace {

// A job engine that notes what it was asked and answers with a fixed text.
class NotingJobEngine final : public OcrJobEngine {
 public:
  int initialised = 0;
  // Starts at -1 so that a job never started cannot be mistaken for one asked to read page 0.
  int32_t page = -1;
  std::string input;
  int32_t initialise(int32_t* job) override {
    ++initialised;
    *job = 1;
    return 0;
  }
  // The request arrives as packed bytes: four at offset 8 name a memory block holding the file
  // name, and four at offset 12 give the page. A block that cannot be read leaves input empty,
  // which the test would notice.
  int32_t start_job(int32_t, std::string_view r) override {
    page = OcrJob::cvtlong(r.substr(12, 4), 4);
    input = MemoryBlocks::read(static_cast<uint32_t>(OcrJob::cvtlong(r.substr(8, 4), 4))).value_or("");
    return 0;
  }
  // Claims two pages, so a pageno of 1 left by an earlier job would be in range and show up in
  // page.
  int32_t page_count(int32_t, const std::string&, int32_t, int32_t* count) override {
    *count = 2;
    return 0;
  }
  int32_t job_status(int32_t, int32_t* status, float*, int32_t*) override {
    *status = 1;
    return 0;
  }
  // Called in two steps: with a null buffer it reports the size needed, then it copies at most
  // that many bytes. The text is rebuilt identically each time, so the two answers agree.
  int32_t job_results(int32_t job, int32_t* size, char* buffer) override {
    const std::string b = make_results_buffer(job, 0, "KEY = *7*\nnext");
    if (!buffer) *size = static_cast<int32_t>(b.size());
    else std::copy_n(b.data(), std::min<size_t>(b.size(), static_cast<size_t>(*size)), buffer);
    return 0;
  }
  void shut_down(int32_t) override {}
};

}  // namespace

TEST(GetOcrText, EngineOneReadsPageZeroAfterItsShortPause) {
  imaging_test::ScratchDir dir;
  install(dir.path(), kEngine1Folder);
  platform::FakeClock clock;
  OcrEngines engines(clock, dir.path(), fs::path());
  ASSERT_EQ(engines.set_ocr_engine(nullptr), 1);
  auto noting = std::make_unique<NotingJobEngine>();
  // The reference is taken before ownership moves to engines. Moving the pointer leaves the object
  // in place, so it stays valid while engines keeps that job engine.
  NotingJobEngine& engine = *noting;
  engines.use_job_engine(std::move(noting));
  // Whatever an earlier job left set.
  engines.tranocr()->pageno = 1;
  engines.tranocr()->delayseconds = 5;
  engines.tranocr()->OCRResult = "stale";

  // A missing file must neither start the engine nor hand back the stale result.
  EXPECT_EQ(engines.get_ocrtext(dir.path() / "missing.tif"), "");
  EXPECT_EQ(engine.initialised, 0);

  const fs::path page = dir.path() / "page.tif";
  imaging_test::write_file(page, "any");
  // The engine's raw answer "KEY = *7*\nnext" changes twice on the way: the blanks around the
  // equals sign go, and the line feed becomes a carriage return and line feed.
  EXPECT_EQ(engines.get_ocrtext(page), "KEY=*7*\r\nnext");
  EXPECT_EQ(engine.page, 0);
  // The file name is handed over with a terminating zero byte, which counts towards its length
  // here.
  EXPECT_EQ(engine.input, page.string() + std::string(1, '\0'));
  // The fake clock adds up the sleeps. 300 ms in total shows that the 5 left in delayseconds was
  // replaced.
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(300));
}

// A marker is an equals sign followed by a star, with at most one blank between. Then that blank
// and any number before the equals sign are dropped. Two blanks after the sign, or no star, leave
// the text as it was.
TEST(GetOcrText, KeyMarkersAreFolded) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"DRAWER = *SMITH*", "DRAWER=*SMITH*"},
      {"DRAWER  =*SMITH*", "DRAWER=*SMITH*"},
      {"DRAWER =  *SMITH*", "DRAWER =  *SMITH*"},
      {"A = *1* B =*2* C= *3*", "A=*1* B=*2* C=*3*"},
      {"X   = *Y*", "X=*Y*"},
      {"no markers = here", "no markers = here"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_key_markers(c.in), c.out) << c.in;
}

TEST(OcrLibrary, WritesASearchablePdfPageByPage) {
  imaging_test::ScratchDir dir;
  const fs::path pages = text_tiff(dir.path() / "pages.tif", {{"Searchable one"}, {"Searchable two"}});
  OcrLibrary& lib = *imaging_test::shared_ocr().library();
  ASSERT_EQ(lib.begin_pdf(dir.path() / "out.pdf"), "");
  // The order is fixed: begin_pdf, then load, add and free for each page, then end_pdf before the
  // file is read back.
  for (int p = 0; p < lib.page_count(pages); ++p) {
    const int32_t b = lib.load_page(pages, p);
    // A handle of 0 means that the page could not be loaded, as the missing file at the end shows.
    ASSERT_NE(b, 0);
    EXPECT_EQ(lib.add_pdf_page(b), "");
    // The library is shared, and another test expects its count of live bitmaps to be zero, so
    // each page is released here.
    lib.free_bitmap(b);
  }
  ASSERT_EQ(lib.end_pdf(), "");
  // Checks the file's signature only; the recognised text inside the PDF is not searched.
  EXPECT_EQ(imaging_test::read_file(dir.path() / "out.pdf").substr(0, 4), "%PDF");
  EXPECT_EQ(lib.load_page(dir.path() / "missing.tif", 0), 0);
}
