/*
 * Takes one page through an OCR job engine: initialise, send a packed request, poll the status,
 * fetch the result buffer and decode it to UTF-8. The caller sets the file, page and time limits
 * first, calls processimage(), and then reads the text, the error message and gave_up. Engine
 * failures go through errorshutdown(), which logs them and by default ends the job; a missing file
 * is noted only in ErrorMsg, since no job exists yet.
 */
#include "imaging/ocr_job.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "imaging/native_struct.h"
#include "platform/fs/names.h"
#include "xbase/codepage.h"

namespace imaging {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

OcrJob::OcrJob(OcrJobEngine& engine, platform::Clock& clock, fs::path prog_dir)
    : m_engine(engine), m_clock(clock), m_prog_dir(std::move(prog_dir)) {}

// Reads low byte first and stops at the shortest of the asked length, the text and four bytes, so
// short input is safe to pass: the bytes 2C 01 give 300.
int32_t OcrJob::cvtlong(std::string_view tcLong, size_t tLength) {
  uint32_t v = 0;
  for (size_t i = 0; i < std::min<size_t>({tLength, tcLong.size(), 4}); ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(tcLong[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

void OcrJob::decode(std::string_view tResult) {
  OCRResult.clear();
  if (tResult.size() < 16) return;
  const int32_t count = cvtlong(tResult.substr(12, 4), 4);
  if (count <= 0) return;
  std::string codes;
  for (int64_t i = 0; i < count; ++i) {
    // Character records start at byte 20 and take 16 bytes each, with the code in their bytes 2
    // and 3. For i = 1 the record starts at 36 and its code is at 38 and 39. If the buffer ends
    // before the count is reached, the whole records before that point are kept.
    const size_t at = 20 + 16 * static_cast<size_t>(i);
    if (at + 16 > tResult.size()) break;
    const int code = static_cast<unsigned char>(tResult[at + 2]) | static_cast<unsigned char>(tResult[at + 3]) << 8;
    // A lone 13 marks a line end and is widened to CR LF. Codes above 255 do not fit a single-byte
    // code page and become a question mark.
    if (code == 13) codes += "\r\n";
    else codes += static_cast<char>(code > 255 ? '?' : code);
  }
  OCRResult = xbase::to_utf8(codes, 1252);
}

bool OcrJob::errorshutdown(const std::string& tMsg, bool tNoShutdown) {
  ErrorMsg = tMsg;
  // Jobs of several engine instances may fail at once: one entry at a time.
  static std::mutex log_mutex;
  std::lock_guard log_lock(log_mutex);
  const fs::path log = platform::fs::name_in(m_prog_dir, kOcrErrorFile);
  std::error_code ec;
  // This has to be asked before the stream is opened, because opening creates the file and the
  // heading would never be written.
  const bool fresh = !fs::exists(log, ec);
  const platform::LocalDateTime now = m_clock.now_local();
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", now.month, now.day, now.year);
  std::ofstream out(log, std::ios::binary | std::ios::app);
  if (fresh) out << "OCR Errors";
  out << date << now.time_text() << "\r\n" << tMsg << "\r\n" << " " << "\r\n";
  if (!tNoShutdown) m_engine.shut_down(JobNo);
  return false;
}

bool OcrJob::processimage() {
  ErrorMsg.clear();
  OCRResult.clear();
  gave_up = false;
  const std::string file = ImageFile.substr(0, ImageFile.find('\0'));
  if (file.empty()) {
    ErrorMsg = "No image file was passed";
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    ErrorMsg = "Could not find file: " + file;
    return false;
  }
  int32_t job = 0;
  int32_t answer = 1;
  try {
    answer = m_engine.initialise(&job);
  } catch (...) {
    // An exception from the engine counts as a failed initialise, so it reaches the log instead of
    // the caller.
    answer = 1;
  }
  JobNo = job;
  if (answer != 0) return errorshutdown("Initialise failed");

  // The order of the AddField calls is the layout the engine reads by offset: file handle at byte
  // 8, page at 12, options from 16. The options take 537 bytes, which makes the request 553 in
  // all; adding, dropping or moving a field shifts everything behind it.
  auto options = std::make_shared<Struct>();
  options->AddField("structure id", Struct::Type::Long, 2);
  for (const char* name : {"invert whole page", "deskew off"}) options->AddField(name, Struct::Type::Word, 0);
  options->AddField("orientation", Struct::Type::Byte, 0);
  for (const char* name : {"noise remove off", "line remove off", "deshare off", "invert off", "sectioning on",
                           "merge break off", "line reject off", "character reject off", "lexicon off"})
    options->AddField(name, Struct::Type::Word, 0);
  for (int i = 1; i <= 255; ++i) options->AddField("disable flag " + std::to_string(i), Struct::Type::Word, 0);
  Struct request;
  request.AddField("structure id", Struct::Type::Long, 0);
  request.AddField("job type", Struct::Type::Long, 0);
  request.AddField("input file", file + std::string(1, '\0'));
  request.AddField("page number", Struct::Type::Long, pageno);
  request.AddField("processing options", options);

  if (m_engine.start_job(JobNo, request.structure()) != 0) return errorshutdown("Error on " + m_engine.start_entry());

  int32_t pages = 0;
  m_engine.page_count(JobNo, file, 0, &pages);
  // Pages count from 0, so a file of 3 pages ends at 2. A failed count leaves pages at 0 and lands
  // here too. The job is ended without a log entry or message.
  if (pageno > pages - 1) {
    m_engine.shut_down(JobNo);
    return false;
  }
  if (delayseconds > 0) m_clock.sleep_for(std::chrono::milliseconds(static_cast<long long>(delayseconds * 1000)));

  // The clock starts after the delay, so waiting does not eat into the page's time.
  const auto deadline = m_clock.now_monotonic() + status_deadline;
  int32_t status = 0;
  for (;;) {
    float progress = 0;
    int32_t orientation = 0;
    status = 0;
    if (m_engine.job_status(JobNo, &status, &progress, &orientation) != 0) status = -1;
    if (status != 0) break;
    // The deadline is looked at only while the job still runs, so a page that finished just in
    // time is kept. Running out of time then takes the same error path as a failure, with gave_up
    // to tell them apart.
    if (m_clock.now_monotonic() >= deadline) {
      status = -1;
      gave_up = true;
      break;
    }
    m_clock.sleep_for(2ms);
  }
  if (status == -1) return errorshutdown(m_engine.status_entry() + " returned a -1");

  int32_t size = 0;
  std::string buffer;
  // The first call passes no buffer and only asks for the size; the second fills it and may
  // correct the size. If either fails, the page still counts as processed, with empty text.
  if (m_engine.job_results(JobNo, &size, nullptr) == 0 && size > 0) {
    buffer.assign(static_cast<size_t>(size), '\0');
    if (m_engine.job_results(JobNo, &size, buffer.data()) == 0) buffer.resize(static_cast<size_t>(std::max(size, 0)));
    else buffer.clear();
  }
  if (!buffer.empty()) decode(buffer);
  m_engine.shut_down(JobNo);
  return true;
}

}  // namespace imaging
