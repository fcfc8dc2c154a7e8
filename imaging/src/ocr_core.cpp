#include "imaging/ocr_core.h"

#include <dlfcn.h>

namespace imaging {
namespace fs = std::filesystem;

namespace {

// Tesseract's OpenMP threads cost far more than they give when pages are
// read one at a time (measured on a loaded machine: a sparse page in 1.5 s
// with them, 0.4 s on one thread). With no active parallel levels allowed,
// every parallel region of the thread that reads pages runs on that thread
// alone. The runtime comes with the OCR library; it is looked up, not
// linked, and nothing happens without it.
void serial_openmp() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  thread_local bool done = false;
  if (set_levels && !done) set_levels(0);
  done = true;
}

}  // namespace

OcrCore::OcrCore(fs::path data_dir) : m_data_dir(std::move(data_dir)) {}

bool OcrCore::holds_data(const fs::path& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_regular_file(dir / "eng.traineddata", ec);
}

std::string OcrCore::start() {
  // Once, and never behind a page being read: a stuck page holds the
  // reading lock, not this.
  std::call_once(m_once, [this] {
    m_start_error =
        holds_data(m_data_dir) ? m_engine.init(m_data_dir) : "no OCR data in \"" + m_data_dir.string() + "\"";
    m_started = m_start_error.empty();
  });
  return m_start_error;
}

bool OcrCore::started() const { return m_started; }

bool OcrCore::busy() {
  if (!m_mutex.try_lock()) return true;
  m_mutex.unlock();
  return false;
}

std::string OcrCore::recognise(const platform::image::Bitmap& page, std::string* error, std::chrono::milliseconds wait) {
  auto r = read(page, {}, nullptr, wait);
  if (error && !r.error.empty()) *error = r.error;
  return r.text;
}

platform::ocr::TesseractEngine::Reading OcrCore::read(const platform::image::Bitmap& page,
                                                      std::chrono::milliseconds limit,
                                                      const std::atomic<bool>* cancel,
                                                      std::chrono::milliseconds wait,
                                                      const std::filesystem::path& text_layer) {
  platform::ocr::TesseractEngine::Reading r;
  if (std::string err = start(); !err.empty()) {
    r.error = err;
    return r;
  }
  std::unique_lock lock(m_mutex, wait);
  if (!lock.owns_lock()) {
    r.error = "the OCR engine is busy";
    return r;
  }
  if (cancel && cancel->load()) {
    r.given_up = true;
    r.error = "the page was given up at its time limit";
    return r;
  }
  serial_openmp();
  return m_engine.read(page, limit, cancel, text_layer);
}

std::string OcrCore::begin_pdf(const fs::path& pdf_file, const std::string& title) {
  if (std::string err = start(); !err.empty()) return err;
  std::unique_lock lock(m_mutex, std::chrono::seconds(120));
  if (!lock.owns_lock()) return "the OCR engine is busy";
  return m_engine.begin_pdf(pdf_file, title);
}

std::string OcrCore::add_pdf_page(const platform::image::Bitmap& page) {
  std::unique_lock lock(m_mutex, std::chrono::seconds(120));
  if (!lock.owns_lock()) return "the OCR engine is busy";
  serial_openmp();
  return m_engine.add_pdf_page(page);
}

std::string OcrCore::end_pdf() {
  std::unique_lock lock(m_mutex, std::chrono::seconds(120));
  if (!lock.owns_lock()) return "the OCR engine is busy";
  return m_engine.end_pdf();
}

}  // namespace imaging
