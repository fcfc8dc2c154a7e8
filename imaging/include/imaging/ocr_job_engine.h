#pragma once
// The job-form OCR engine ("engine 1"): a page of a TIFF is read as a job
// that the caller initialises, describes in a packed structure, starts,
// polls and fetches the results of, then shuts down. Jobs run on a thread of
// their own over the shared Tesseract core, so a page that never finishes
// leaves the caller free to give up on it.
//
// Results buffer: bytes 0-3 its size, 4-7 the job number, 8-11 the page,
// 12-15 the number of items (signed, little-endian), 16-19 zero; then 16
// bytes per item, the character code (Windows-1252, 13 for a line end) as a
// 16-bit little-endian number at byte 2 of the item.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "imaging/ocr_core.h"

namespace imaging {

// Sizes of the job structures.
inline constexpr size_t kOcrJobOptionsSize = 537;
inline constexpr size_t kOcrJobRequestSize = 553;

// The operations of a job-form engine; numbers are 32-bit, 0 is success.
class OcrJobEngine {
 public:
  virtual ~OcrJobEngine() = default;
  virtual int32_t initialise(int32_t* job) = 0;
  virtual int32_t start_job(int32_t job, std::string_view request) = 0;
  virtual int32_t page_count(int32_t job, const std::string& file, int32_t job_type, int32_t* count) = 0;
  // Status 0 busy, -1 failed, anything else done.
  virtual int32_t job_status(int32_t job, int32_t* status, float* progress, int32_t* orientation) = 0;
  // With no buffer, `size` is set to the results' size; with one, up to
  // `size` bytes are copied and `size` is set to the bytes copied.
  virtual int32_t job_results(int32_t job, int32_t* size, char* buffer) = 0;
  virtual void shut_down(int32_t job) = 0;

  // Entry-point names, for the messages that name them.
  virtual std::string start_entry() const { return "ocr_job_start"; }
  virtual std::string status_entry() const { return "ocr_job_status"; }
};

// Item list of a text: '\n' becomes code 13, other characters their
// Windows-1252 codes ('?' where there is none).
std::string make_results_buffer(int32_t job, int32_t page, const std::string& utf8_text);

class TesseractJobEngine final : public OcrJobEngine {
 public:
  explicit TesseractJobEngine(std::shared_ptr<OcrCore> core);
  ~TesseractJobEngine() override;

  int32_t initialise(int32_t* job) override;
  int32_t start_job(int32_t job, std::string_view request) override;
  int32_t page_count(int32_t job, const std::string& file, int32_t job_type, int32_t* count) override;
  int32_t job_status(int32_t job, int32_t* status, float* progress, int32_t* orientation) override;
  int32_t job_results(int32_t job, int32_t* size, char* buffer) override;
  void shut_down(int32_t job) override;

  // The instance jobs read with now (a new one after a page that was given
  // up had not stopped yet).
  std::shared_ptr<OcrCore> core();

 private:
  struct Job;
  std::shared_ptr<Job> find(int32_t job);

  std::shared_ptr<OcrCore> m_core;
  std::mutex m_mutex;
  std::map<int32_t, std::shared_ptr<Job>> m_jobs;
  int32_t m_next = 1;
  bool m_stopped_running = false;  // a job was shut down while its page was being read
};

}  // namespace imaging
