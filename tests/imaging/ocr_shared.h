#pragma once
// One OCR engine set for a whole test executable: starting Tesseract costs
// about 0.3 s, so it is started once.

#include <filesystem>

#include "imaging/ocr_engines.h"
#include "platform/system/clock.h"

namespace imaging_test {

// Engine 2 over the system's OCR data, chosen once.
inline imaging::OcrEngines& shared_ocr() {
  static imaging::OcrEngines* engines = [] {
    auto* e = new imaging::OcrEngines(platform::system_clock(), std::filesystem::temp_directory_path());
    e->set_ocr_engine(nullptr);
    return e;
  }();
  return *engines;
}

// Text without blanks and line ends, for comparing OCR text.
inline std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace imaging_test
