/*
 * Offers Tesseract through a job interface: a started job reads its page on a detached thread
 * while the caller polls its status and then collects a packed result buffer. The job table and
 * the thread share ownership of a job's state, so a job can be shut down and forgotten while its
 * thread is still finishing. One mutex guards the table and the current core, and each job has its
 * own for its results. A started job's status goes from 0 to 1 when the text is ready or to -1 on
 * failure.
 */
#include "imaging/ocr_job_engine.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "imaging/native_struct.h"
#include "platform/image/tiff.h"
#include "xbase/codepage.h"

namespace imaging {

namespace {

void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
int32_t get32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

std::string make_results_buffer(int32_t job, int32_t page, const std::string& utf8_text) {
  const std::string codes = xbase::from_utf8(utf8_text, 1252);
  // A header of 20 bytes is followed by 16 for each character. "AB" gives 52 bytes, with the count
  // 2 at offset 12 and the codes at 22 and 38.
  std::string b(20 + 16 * codes.size(), '\0');
  put32(b, 0, static_cast<uint32_t>(b.size()));
  put32(b, 4, static_cast<uint32_t>(job));
  put32(b, 8, static_cast<uint32_t>(page));
  put32(b, 12, static_cast<uint32_t>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(codes[i]);
    // Line ends travel as 13, which OcrJob::decode() turns back into CR LF.
    if (c == '\n') c = 13;
    b[20 + 16 * i + 2] = static_cast<char>(c);
  }
  return b;
}

struct TesseractJobEngine::Job {
  std::atomic<int32_t> status{0};
  std::atomic<bool> started{false};
  std::atomic<bool> cancel{false};  // raised when the job is shut down early
  std::mutex mutex;
  std::string results;
};

TesseractJobEngine::TesseractJobEngine(std::shared_ptr<OcrCore> core) : m_core(std::move(core)) {}
TesseractJobEngine::~TesseractJobEngine() = default;

std::shared_ptr<TesseractJobEngine::Job> TesseractJobEngine::find(int32_t job) {
  std::lock_guard lock(m_mutex);
  auto it = m_jobs.find(job);
  return it == m_jobs.end() ? nullptr : it->second;
}

// Hands out a counted reference, so a core stays alive for whoever is reading with it even if
// initialise() has put another in its place.
std::shared_ptr<OcrCore> TesseractJobEngine::core() {
  std::lock_guard lock(m_mutex);
  return m_core;
}

int32_t TesseractJobEngine::initialise(int32_t* job) {
  if (!job || !m_core) return 1;
  {
    // A given-up page is told to stop, but the engine checks that only
    // between words: while it is still finishing the page's layout, the next
    // job reads with an instance of its own rather than wait behind it. The
    // old instance goes when its last page ends.
    std::lock_guard lock(m_mutex);
    if (m_stopped_running && m_core->busy()) m_core = std::make_shared<OcrCore>(m_core->data_dir());
    m_stopped_running = false;
  }
  // Starting the core may load its data, so it happens without m_mutex; otherwise polling other
  // jobs would stall meanwhile.
  if (!core()->start().empty()) return 2;
  std::lock_guard lock(m_mutex);
  *job = m_next++;
  m_jobs[*job] = std::make_shared<Job>();
  return 0;
}

int32_t TesseractJobEngine::start_job(int32_t job, std::string_view request) {
  auto j = find(job);
  if (!j || j->started) return 1;
  // get32() does not check bounds, so the size has to be tested before any field is read.
  if (request.size() < kOcrJobRequestSize) return 2;
  if (get32(request, 0) != 0 || get32(request, 4) != 0 || get32(request, 16) != 2) return 3;
  auto block = MemoryBlocks::read(static_cast<uint32_t>(get32(request, 8)));
  if (!block) return 4;
  // The name is copied now because the block belongs to the caller's request and disappears with
  // it, perhaps before the thread gets to run.
  std::string file = block->substr(0, block->find('\0'));
  const int32_t page = get32(request, 12);
  j->started = true;
  std::shared_ptr<OcrCore> core = this->core();
  // The thread captures the job and core by shared pointer and nothing of this object, so it may
  // outlive the engine.
  std::thread([j, core, file, page, job] {
    std::string err;
    platform::image::Bitmap bitmap = platform::image::read_tiff_page(file, page, &err);
    if (bitmap.empty()) {
      j->status = -1;
      return;
    }
    auto read = core->read(bitmap, {}, &j->cancel);
    // A page without text and without an error is a blank page and counts as done, not as failed.
    if (read.given_up || (read.text.empty() && !read.error.empty())) {
      j->status = -1;
      return;
    }
    {
      std::lock_guard lock(j->mutex);
      j->results = make_results_buffer(job, page, read.text);
    }
    // Set only after the results are stored, so a caller that sees 1 will find them complete.
    j->status = 1;
  }).detach();
  return 0;
}

int32_t TesseractJobEngine::page_count(int32_t, const std::string& file, int32_t job_type, int32_t* count) {
  if (!count || job_type != 0) return 1;
  const int n = platform::image::tiff_page_count(file.substr(0, file.find('\0')));
  *count = n < 0 ? 0 : n;
  return n < 0 ? 2 : 0;
}

int32_t TesseractJobEngine::job_status(int32_t job, int32_t* status, float* progress, int32_t* orientation) {
  auto j = find(job);
  if (!j || !status) return 1;
  *status = j->started ? j->status.load() : -1;
  if (progress) *progress = *status == 0 ? 0.f : 100.f;
  if (orientation) *orientation = 0;
  return 0;
}

int32_t TesseractJobEngine::job_results(int32_t job, int32_t* size, char* buffer) {
  auto j = find(job);
  if (!j || !size || j->status.load() == 0) return 1;
  std::lock_guard lock(j->mutex);
  if (!buffer) {
    *size = static_cast<int32_t>(j->results.size());
    return 0;
  }
  // On entry size is the room in the buffer, on return the number of bytes copied. With room for
  // 20 and results of 52, only the 20-byte header is copied.
  const size_t n = std::min(j->results.size(), static_cast<size_t>(std::max(*size, 0)));
  std::copy_n(j->results.data(), n, buffer);
  *size = static_cast<int32_t>(n);
  return 0;
}

void TesseractJobEngine::shut_down(int32_t job) {
  // A job still running is told to stop, so that its engine instance is
  // free for the next page at once; it keeps its own state until its
  // thread ends.
  std::lock_guard lock(m_mutex);
  if (auto it = m_jobs.find(job); it != m_jobs.end()) {
    // Remembered for the next initialise(), which switches to a new core if the old one is still
    // busy with this page.
    if (it->second->started && it->second->status.load() == 0) m_stopped_running = true;
    it->second->cancel = true;
    m_jobs.erase(it);
  }
}

}  // namespace imaging
