#pragma once
// Tesseract-backed OCR: page text and searchable PDF output.
//
// Starting the engine costs about 0.3 s, so one instance is made and kept
// for the run; never start one per page. An instance is used by one thread
// at a time (make one per thread where pages are read in parallel). Each
// reading runs on its caller's thread alone: the engine starts no OpenMP
// threads of its own unless OMP_THREAD_LIMIT was set when the program
// started.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/image/bitmap.h"

namespace platform::ocr {

// The system's tessdata folder (TESSDATA_PREFIX when set, else the first of
// the usual install folders that holds eng.traineddata); empty when none.
std::filesystem::path system_tessdata_dir();

class TesseractEngine {
 public:
  TesseractEngine();
  ~TesseractEngine();
  TesseractEngine(const TesseractEngine&) = delete;
  TesseractEngine& operator=(const TesseractEngine&) = delete;

  // Starts the engine with the trained data in `data_dir` (the program's OCR
  // folder, or empty for the system's). "" on success.
  std::string init(const std::filesystem::path& data_dir = {}, const std::string& language = "eng");
  bool ready() const;

  // Text of the page, lines ended by '\n'. A page without resolution is read
  // as 300 dpi. Empty text when nothing was recognised or on failure.
  std::string recognise(const platform::image::Bitmap& page, std::string* error = nullptr);

  // The same reading with a time limit (none when zero) and a flag another
  // thread may raise to stop it. A reading stopped either way is given up:
  // no text, `given_up` set, and the engine is free for the next page as
  // soon as the word in hand is done.
  struct Reading {
    std::string text;
    std::string error;
    bool given_up = false;
    std::string layer_error;
  };
  //
  // With `text_layer`, the same recognition also writes that file: a
  // one-page, text-only PDF of the page (its words, invisible, in place,
  // on a page of the image's size at its resolution), for laying over the
  // page of a PDF that has no text. A layer that cannot be written is named
  // in `layer_error`; the text is given all the same.
  Reading read(const platform::image::Bitmap& page, std::chrono::milliseconds limit = {},
               const std::atomic<bool>* cancel = nullptr, const std::filesystem::path& text_layer = {});

  // A searchable PDF written page by page: each page's image with its
  // recognised text laid invisibly over it. The file comes into place when
  // end_pdf succeeds (written under a temporary name until then).
  std::string begin_pdf(const std::filesystem::path& pdf_file, const std::string& title = {});
  std::string add_pdf_page(const platform::image::Bitmap& page);
  std::string end_pdf();
  bool pdf_open() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::ocr
