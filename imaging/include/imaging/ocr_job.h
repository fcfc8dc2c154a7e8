#pragma once
// `ocr_job`: one job of the job-form OCR engine on one page of a TIFF,
// with its failures noted in `OCRErr.txt` in the program directory.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "imaging/ocr_job_engine.h"
#include "platform/system/clock.h"

namespace imaging {

inline constexpr std::string_view kOcrErrorFile = "OCRErr.txt";

class OcrJob {
 public:
  OcrJob(OcrJobEngine& engine, platform::Clock& clock, std::filesystem::path prog_dir);

  double delayseconds = 1;
  std::string ImageFile;  // the TIFF's path, as given (a closing NUL is allowed)
  int pageno = 0;
  int32_t JobNo = 0;
  std::string OCRResult;  // CR LF line breaks
  std::string ErrorMsg;

  // How long a started job may stay busy. A job still busy then counts as
  // failed (status -1), so one stuck page cannot stop an unattended run.
  // Measured on the clock handed in: real jobs need a real clock (a fake
  // one races through the deadline while the page is still being read).
  std::chrono::milliseconds status_deadline{std::chrono::seconds(120)};
  // Whether the last job was given up at that deadline.
  bool gave_up = false;

  // `processimage`: true when the job ran to its end (also with no text).
  bool processimage();
  // `decode`: OCRResult from a results buffer.
  void decode(std::string_view tResult);
  // `errorshutdown`: notes a failure (ErrorMsg, OCRErr.txt), shuts the job
  // down unless told not to; always false.
  bool errorshutdown(const std::string& tMsg, bool tNoShutdown = false);
  // `cvtlong`: the first `tLength` (at most 4) bytes, little-endian, as a
  // signed 32-bit number.
  static int32_t cvtlong(std::string_view tcLong, size_t tLength);

 private:
  OcrJobEngine& m_engine;
  platform::Clock& m_clock;
  std::filesystem::path m_prog_dir;
};

}  // namespace imaging
