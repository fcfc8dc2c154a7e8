#pragma once
// Reading several one-page zone files by OCR at once.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imaging {
class OcrPool;
}

namespace recognition {

// Reads one-page 1-bit TIFF files and answers their texts in the same order.
// The zones of a page are handed over together so that a pool of engines can
// read them side by side.
using ZoneReader = std::function<std::vector<std::string>(const std::vector<std::filesystem::path>& zone_files)>;

// A reader over a one-page OCR (one file after the other).
ZoneReader serial_zone_reader(std::function<std::string(const std::filesystem::path&)> get_ocrtext);
// A reader over the pool of engine instances: the zones read side by side,
// the files left where they are. The pool is asked for at each page; none
// reads every zone as empty.
ZoneReader pool_zone_reader(std::function<std::shared_ptr<imaging::OcrPool>()> pool);

}  // namespace recognition
