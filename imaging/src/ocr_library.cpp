/*
 * Offers an OcrCore through numbers and handles: 1 or 0 for yes or no, and bitmaps held in a map
 * under a handle. select_engine(1) must succeed before recognise does anything, and a page goes
 * through load_page, recognise and free_bitmap in that order.
 */
#include "imaging/ocr_library.h"

#include "platform/image/loader.h"

namespace imaging {

OcrLibrary::OcrLibrary(std::shared_ptr<OcrCore> core) : m_core(std::move(core)) {}

int OcrLibrary::ocr_available() { return m_core && m_core->start().empty() ? 1 : 0; }

int OcrLibrary::engine_available(int n) { return n == 1 && ocr_available() == 1 ? 1 : 0; }

int OcrLibrary::select_engine(int n) {
  if (engine_available(n) != 1) return 0;
  m_selected = n;
  return 1;
}

int OcrLibrary::page_count(const std::filesystem::path& file) {
  // A negative count becomes 0, so callers need one test for no pages.
  const int n = platform::image::image_count(file);
  return n < 0 ? 0 : n;
}

// Returns a new handle that stays valid until free_bitmap, or 0 when the image does not load.
int32_t OcrLibrary::load_page(const std::filesystem::path& file, int page) {
  platform::image::Bitmap b = platform::image::load_image(file, page);
  if (b.empty()) return 0;
  const int32_t h = m_next++;
  m_bitmaps.emplace(h, std::move(b));
  return h;
}

void OcrLibrary::free_bitmap(int32_t bitmap) { m_bitmaps.erase(bitmap); }

const platform::image::Bitmap* OcrLibrary::bitmap(int32_t handle) const {
  auto it = m_bitmaps.find(handle);
  return it == m_bitmaps.end() ? nullptr : &it->second;
}

void OcrLibrary::recognise(int32_t bitmap, const std::filesystem::path& text_layer) {
  // Cleared before the checks, so an early return cannot leave the previous page's text or flags
  // behind.
  m_text.clear();
  m_given_up = false;
  m_layer_error.clear();
  const platform::image::Bitmap* b = this->bitmap(bitmap);
  if (!b || !m_core || m_selected != 1) return;
  auto read = m_core->read(*b, m_limit, nullptr, std::chrono::seconds(120), text_layer);
  m_given_up = read.given_up;
  m_layer_error = std::move(read.layer_error);
  m_text = std::move(read.text);
}

std::string OcrLibrary::begin_pdf(const std::filesystem::path& pdf_file, const std::string& title) {
  if (!m_core) return "no OCR engine";
  return m_core->begin_pdf(pdf_file, title);
}

std::string OcrLibrary::add_pdf_page(int32_t bitmap) {
  const platform::image::Bitmap* b = this->bitmap(bitmap);
  if (!b) return "no such bitmap";
  return m_core->add_pdf_page(*b);
}

std::string OcrLibrary::end_pdf() {
  if (!m_core) return "no OCR engine";
  return m_core->end_pdf();
}

}  // namespace imaging
