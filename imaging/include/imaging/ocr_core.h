#pragma once
// One Tesseract instance that an OCR engine's front end reads pages with
// (the pool of engines holds one per lane). Starting it costs about 0.3 s,
// so it starts once, on first use, and stays for the run. One page is read
// at a time; a page may be given a time limit and stopped from another
// thread, and the instance is free for the next page as soon as it stops.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/image/bitmap.h"
#include "platform/ocr/tesseract_engine.h"

namespace imaging {

class OcrCore {
 public:
  // `data_dir` holds eng.traineddata.
  explicit OcrCore(std::filesystem::path data_dir);

  const std::filesystem::path& data_dir() const { return m_data_dir; }
  // Starts the engine when it has not started yet; "" when it runs.
  std::string start();
  bool started() const;
  // Whether a page is being read now.
  bool busy();

  // Text of a page, lines ended by '\n'. "" with `error` set on failure.
  std::string recognise(const platform::image::Bitmap& page, std::string* error = nullptr,
                        std::chrono::milliseconds wait = std::chrono::seconds(120));
  // The same with a time limit for the reading itself (none when zero) and
  // a flag that stops it; `wait` bounds the wait for the instance.
  platform::ocr::TesseractEngine::Reading read(const platform::image::Bitmap& page,
                                               std::chrono::milliseconds limit = {},
                                               const std::atomic<bool>* cancel = nullptr,
                                               std::chrono::milliseconds wait = std::chrono::seconds(120),
                                               const std::filesystem::path& text_layer = {});

  // Searchable output, page by page (one document at a time).
  std::string begin_pdf(const std::filesystem::path& pdf_file, const std::string& title = {});
  std::string add_pdf_page(const platform::image::Bitmap& page);
  std::string end_pdf();

  // Whether a folder holds the engine's data.
  static bool holds_data(const std::filesystem::path& dir);

 private:
  std::filesystem::path m_data_dir;
  std::timed_mutex m_mutex;  // held while a page is read
  platform::ocr::TesseractEngine m_engine;
  std::once_flag m_once;
  std::atomic<bool> m_started{false};
  std::string m_start_error;  // written once, before m_started
};

}  // namespace imaging
