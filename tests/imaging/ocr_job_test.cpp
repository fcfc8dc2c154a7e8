// The job-form OCR engine's structures and results buffer, and how a job's
// failures are handled (engines that fail or hang on purpose).
#include <gtest/gtest.h>

#include <functional>

#include "imaging/native_struct.h"
#include "imaging/ocr_job.h"
#include "station.h"

namespace fs = std::filesystem;
using namespace imaging;
using namespace std::chrono_literals;

namespace {

// Runs OcrJob against an engine whose answers each test sets, so that decoding, the bytes of the
// request and the handling of failures are checked without real recognition. processimage starts a
// job, polls its status until it is finished, failed or out of time, then fetches the results
// buffer and decodes it into OCRResult. The helpers build such buffers byte by byte. Fake clocks
// let the wait for a hung job pass at once and give the error file fixed times. The packed
// structure behind the request is tested by itself as well.
std::string le32(int32_t v) {
  std::string s(4, '\0');
  // Lowest byte first. The cast to unsigned keeps the shift well defined for negative values: -2
  // becomes FE FF FF FF.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// A results buffer with the given item codes and declared count.
std::string results(const std::vector<int>& codes, int32_t count) {
  // The header is five 4-byte fields, 20 bytes in all, with the item count at offset 12.
  std::string b = le32(0) + le32(0) + le32(0) + le32(count) + le32(0);
  for (int c : codes) {
    std::string item(16, '\0');
    // An item is 16 bytes with its character code in bytes 2 and 3, low byte first, so code 13 is
    // stored as 0D 00.
    item[2] = static_cast<char>(c & 0xFF);
    item[3] = static_cast<char>((c >> 8) & 0xFF);
    b += item;
  }
  return b;
}

// A job engine whose answers a test sets.
class ScriptedJobEngine final : public OcrJobEngine {
 public:
  // The defaults describe a one-page job that starts and finishes at the first poll, so a test
  // sets only the answer it is about.
  int32_t init_answer = 0;
  int32_t start_answer = 0;
  int32_t pages = 1;
  // Given the number of the poll, counted from 0. An answer of 0 means still busy, 1 finished and
  // -1 failed.
  std::function<int32_t(int call)> status = [](int) { return 1; };
  std::string result;
  int shutdowns = 0;
  int status_calls = 0;
  std::string request;

  int32_t initialise(int32_t* job) override {
    *job = 7;
    return init_answer;
  }
  std::string input_block;  // what the request's input-file field pointed to
  int32_t start_job(int32_t, std::string_view r) override {
    request = std::string(r);
    // A shorter request has no whole block number at offset 8, and substr throws when its start
    // lies past the end.
    if (r.size() >= 12)
      input_block = MemoryBlocks::read(static_cast<uint32_t>(OcrJob::cvtlong(r.substr(8, 4), 4))).value_or("");
    return start_answer;
  }
  int32_t page_count(int32_t, const std::string&, int32_t, int32_t* count) override {
    *count = pages;
    return 0;
  }
  int32_t job_status(int32_t, int32_t* s, float*, int32_t*) override {
    *s = status(status_calls++);
    return 0;
  }
  int32_t job_results(int32_t, int32_t* size, char* buffer) override {
    // Called twice for one result: a null buffer asks for the size, then the second call copies no
    // more than the size passed in.
    if (!buffer) {
      *size = static_cast<int32_t>(result.size());
    } else {
      std::copy(result.begin(), result.begin() + std::min<size_t>(result.size(), *size), buffer);
    }
    return 0;
  }
  void shut_down(int32_t) override { ++shutdowns; }
};

}  // namespace

TEST(OcrJobDecode, ResultsBufferCases) {
  struct Case {
    const char* what;
    std::string buffer;
    std::string text;
  };
  // The declared count is only an upper limit: 5 declared with two items present gives AB. The cut
  // buffer keeps 20 + 16 + 10 bytes, so its second item lacks 6 bytes and is dropped. Codes above
  // 127 are read as Windows-1252 and written as UTF-8, which turns 0x80 into the three bytes of
  // the euro sign.
  const Case cases[] = {
      {"line end becomes CR LF", results({72, 105, 13, 33}, 4), "Hi\r\n!"},
      {"no items", results({}, 0), ""},
      {"negative count", results({65}, -3), ""},
      {"count past the buffer reads whole items only", results({65, 66}, 5), "AB"},
      {"cut item is left out", results({65, 66}, 2).substr(0, 20 + 16 + 10), "A"},
      {"buffer shorter than its header", std::string(10, '\x01'), ""},
      {"single-byte codes above 127", results({0xE9, 0x80}, 2), "\xC3\xA9\xE2\x82\xAC"},
  };
  ScriptedJobEngine engine;
  platform::FakeClock clock;
  OcrJob job(engine, clock, "/nonexistent/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Old text is put in first to show that decode replaces the result even when the buffer yields
    // nothing.
    job.OCRResult = "old";
    job.decode(c.buffer);
    EXPECT_EQ(job.OCRResult, c.text);
  }
}

TEST(OcrJobDecode, CvtlongReadsLittleEndianSigned) {
  EXPECT_EQ(OcrJob::cvtlong(le32(0x01020304), 4), 0x01020304);
  EXPECT_EQ(OcrJob::cvtlong(le32(-1), 4), -1);
  // The low bytes come first, 02 01 FF 7F, so reading two of them gives 0x0102. In the next line
  // the bytes missing from a short input count as zero.
  EXPECT_EQ(OcrJob::cvtlong(le32(0x7FFF0102), 2), 0x0102);
  EXPECT_EQ(OcrJob::cvtlong("\x05", 4), 5);
}

TEST(OcrJobStruct, JobRequestLayout) {
  ScriptedJobEngine engine;
  platform::FakeClock clock;
  imaging_test::ScratchDir dir;
  fs::path page = dir.path() / "page.tif";
  imaging_test::write_file(page, "x");
  OcrJob job(engine, clock, dir.path());
  job.ImageFile = page.string() + std::string(1, '\0');
  job.pageno = 0;
  job.delayseconds = 0;
  // Compared with the count after the run, so blocks held elsewhere do not matter.
  const size_t blocks_before = MemoryBlocks::live_blocks();
  ASSERT_TRUE(job.processimage());
  const std::string& r = engine.request;
  ASSERT_EQ(r.size(), kOcrJobRequestSize);
  EXPECT_EQ(OcrJob::cvtlong(r.substr(0, 4), 4), 0);
  EXPECT_EQ(OcrJob::cvtlong(r.substr(4, 4), 4), 0);
  EXPECT_EQ(OcrJob::cvtlong(r.substr(12, 4), 4), 0);
  EXPECT_EQ(OcrJob::cvtlong(r.substr(16, 4), 4), 2);  // the options' structure id
  // The options start at offset 16 with their 4-byte id, so the rest of the request is the options
  // size less 4, all zero.
  EXPECT_EQ(r.substr(20), std::string(kOcrJobOptionsSize - 4, '\0'));
  // The text field's block held the path and its NUL, and went with the request.
  EXPECT_EQ(engine.input_block, page.string() + std::string(1, '\0'));
  EXPECT_NE(OcrJob::cvtlong(r.substr(8, 4), 4), 0);
  EXPECT_FALSE(MemoryBlocks::read(static_cast<uint32_t>(OcrJob::cvtlong(r.substr(8, 4), 4))));
  EXPECT_EQ(MemoryBlocks::live_blocks(), blocks_before);
}

TEST(OcrJobStruct, FieldsArePackedAndWrittenInPlace) {
  Struct s;
  s.AddField("a", Struct::Type::Byte, 300);
  s.AddField("B", Struct::Type::Word, 0x1234);
  s.AddField("c", Struct::Type::Long, -2);
  s.AddField("name", "abc");
  // 1 + 2 + 4 + 4 bytes with no padding; the text field holds only a block number. Offsets and the
  // index given to fld count from 1, so the third field is at offset 4 and fld(2) is the Word.
  // Names match in either case.
  EXPECT_EQ(s.structure().size(), 11u);
  EXPECT_EQ(s.arrfields()[2].offset, 4u);
  // A Byte field keeps the low eight bits, so 300 is stored as 44.
  EXPECT_EQ(*s.fld("A"), 300 % 256);
  EXPECT_EQ(*s.fld(2), 0x1234);
  EXPECT_EQ(*s.fld("C"), -2);
  const auto first = static_cast<uint32_t>(*s.fld("name"));
  EXPECT_EQ(*MemoryBlocks::read(first), "abc");
  ASSERT_TRUE(s.fld("NAME", std::string_view("de")));
  // Setting a new text frees the old block and stores a new number, so a number read earlier must
  // not be kept.
  EXPECT_FALSE(MemoryBlocks::read(first));
  EXPECT_EQ(*MemoryBlocks::read(static_cast<uint32_t>(*s.fld("name"))), "de");
  ASSERT_TRUE(s.fld("b", 7));
  EXPECT_EQ(s.structure().substr(1, 2), std::string("\x07\x00", 2));
  ASSERT_TRUE(s.fld(size_t{3}, 0x0A0B0C0D));
  EXPECT_EQ(s.structure().substr(3, 4), "\x0D\x0C\x0B\x0A");
  EXPECT_FALSE(s.fld(size_t{9}, 1));
  EXPECT_FALSE(s.fld("missing"));
}

TEST(OcrJobFailures, EachFailureIsNotedAsItShouldBe) {
  struct Case {
    const char* what;
    std::function<void(ScriptedJobEngine&, OcrJob&, const fs::path& page)> setup;
    bool result;
    std::string error;
    bool logged;
    int shutdowns;
  };
  // Input refused before the engine is touched needs no shutdown and is not logged. Once
  // initialise has been called there is one shutdown whatever follows, even if initialise itself
  // failed. Engine errors go to the error file; a page past the end does not.
  const Case cases[] = {
      {"no file name", [](auto&, OcrJob& j, auto&) { j.ImageFile = std::string(1, '\0'); }, false,
       "No image file was passed", false, 0},
      {"file missing",
       [](auto&, OcrJob& j, const fs::path& p) { j.ImageFile = (p.parent_path() / "gone.tif").string(); }, false,
       "Could not find file: ", false, 0},
      {"initialise fails", [](ScriptedJobEngine& e, auto&, auto&) { e.init_answer = 3; }, false,
       "Initialise failed", true, 1},
      {"start fails", [](ScriptedJobEngine& e, auto&, auto&) { e.start_answer = 1; }, false,
       "Error on ocr_job_start", true, 1},
      {"page past the end", [](auto&, OcrJob& j, auto&) { j.pageno = 1; }, false, "", false, 1},
      {"status -1 after busy", [](ScriptedJobEngine& e, auto&, auto&) { e.status = [](int n) { return n < 3 ? 0 : -1; }; },
       false, "ocr_job_status returned a -1", true, 1},
      {"job that never finishes", [](ScriptedJobEngine& e, auto&, auto&) { e.status = [](int) { return 0; }; }, false,
       "ocr_job_status returned a -1", true, 1},
      {"no items", [](ScriptedJobEngine& e, auto&, auto&) { e.result = results({}, 0); }, true, "", false, 1},
      {"text", [](ScriptedJobEngine& e, auto&, auto&) { e.result = results({79, 75}, 2); }, true, "", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    imaging_test::ScratchDir dir;
    fs::path page = dir.path() / "page.tif";
    imaging_test::write_file(page, "x");
    ScriptedJobEngine engine;
    platform::FakeClock clock(platform::LocalDateTime{2026, 3, 4, 5, 6, 7});
    OcrJob job(engine, clock, dir.path());
    job.ImageFile = page.string() + std::string(1, '\0');
    job.delayseconds = 0.3;
    // Runs after the defaults are set, so a case can replace the file name or page number.
    c.setup(engine, job, page);
    EXPECT_EQ(job.processimage(), c.result);
    // Compared as a prefix because the missing-file message goes on after the expected words.
    EXPECT_EQ(job.ErrorMsg.substr(0, c.error.size()), c.error);
    EXPECT_EQ(fs::exists(dir.path() / "OCRErr.txt"), c.logged);
    EXPECT_EQ(engine.shutdowns, c.shutdowns);
    if (std::string(c.what) == "text") {
      EXPECT_EQ(job.OCRResult, "OK");
    }
    if (std::string(c.what) == "job that never finishes") {
      // Given up at the deadline, on the clock that does not jump.
      EXPECT_GE(clock.slept(), job.status_deadline);
      // The slack of two seconds covers the 0.3 second start delay and a last poll that runs past
      // the deadline.
      EXPECT_LT(clock.slept(), job.status_deadline + 2s);
    }
  }
}

TEST(OcrJobFailures, ErrorFileStartsWithItsTitleAndAppends) {
  imaging_test::ScratchDir dir;
  ScriptedJobEngine engine;
  engine.init_answer = 1;
  platform::FakeClock clock(platform::LocalDateTime{2026, 3, 4, 5, 6, 7});
  fs::path page = dir.path() / "page.tif";
  imaging_test::write_file(page, "x");
  OcrJob job(engine, clock, dir.path());
  job.ImageFile = page.string();
  job.processimage();
  // Moves 05:06:07 to 05:07:08, so the two entries can be told apart.
  clock.advance(61s);
  job.processimage();
  // The title is written once, directly before the first date with no line break. Each entry is
  // the date, month first, and time, then the message, then a line holding one space.
  EXPECT_EQ(imaging_test::read_file(dir.path() / "OCRErr.txt"),
            "OCR Errors03/04/202605:06:07\r\nInitialise failed\r\n \r\n"
            "03/04/202605:07:08\r\nInitialise failed\r\n \r\n");
}
