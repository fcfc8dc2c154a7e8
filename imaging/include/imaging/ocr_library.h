#pragma once
// The library-form OCR engine ("engine 2"): pages are loaded as bitmaps,
// recognised, and their text fetched; also writes searchable PDFs page by
// page. Runs over the shared Tesseract core; its one OCR engine is number 1.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "imaging/ocr_core.h"
#include "platform/image/bitmap.h"

namespace imaging {

class OcrLibrary {
 public:
  explicit OcrLibrary(std::shared_ptr<OcrCore> core);

  // 1 when OCR can be used (the engine's data is there and it starts).
  int ocr_available();
  // 1 when engine `n` is installed; only engine 1 exists.
  int engine_available(int n);
  // 1 when engine `n` is now the one used.
  int select_engine(int n);

  // Pages of an image file (0 when it cannot be read).
  int page_count(const std::filesystem::path& file);
  // A bitmap handle for page `page` (0-based); 0 on failure.
  int32_t load_page(const std::filesystem::path& file, int page);
  void free_bitmap(int32_t bitmap);
  // Recognises a bitmap; its text is then `recognised_text`. A page that
  // takes longer than the page limit is given up (no text, `given_up`).
  // With `text_layer`, the same recognition also writes the page's
  // text-only PDF page there (`layer_error` tells when it could not).
  void recognise(int32_t bitmap, const std::filesystem::path& text_layer = {});
  const std::string& layer_error() const { return m_layer_error; }
  bool given_up() const { return m_given_up; }
  void set_page_limit(std::chrono::milliseconds limit) { m_limit = limit; }
  const std::string& recognised_text() const { return m_text; }
  void clear_text() { m_text.clear(); }
  // The bitmap of a handle (null when none).
  const platform::image::Bitmap* bitmap(int32_t handle) const;

  // Searchable PDF: every added bitmap is a page with its text laid
  // invisibly over it; the file comes into place when end_pdf succeeds.
  std::string begin_pdf(const std::filesystem::path& pdf_file, const std::string& title = {});
  std::string add_pdf_page(int32_t bitmap);
  std::string end_pdf();

  const std::shared_ptr<OcrCore>& core() const { return m_core; }
  size_t live_bitmaps() const { return m_bitmaps.size(); }

 private:
  std::shared_ptr<OcrCore> m_core;
  std::map<int32_t, platform::image::Bitmap> m_bitmaps;
  int32_t m_next = 1;
  int m_selected = 0;
  std::string m_text;
  std::string m_layer_error;
  std::chrono::milliseconds m_limit{std::chrono::seconds(120)};
  bool m_given_up = false;
};

}  // namespace imaging
