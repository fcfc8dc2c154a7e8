#include "imaging/ocr_text.h"

namespace imaging {

std::string page_marker(int page) { return "*** BOTTOM OF PAGE " + std::to_string(page) + " ***"; }

bool ocr_tiff_new(engine::RoomContext&, const PageOcr&, int, int) { return false; }

std::string save_ocrtext(engine::RoomContext&, uint32_t, const std::filesystem::path&, bool) { return {}; }

}  // namespace imaging
