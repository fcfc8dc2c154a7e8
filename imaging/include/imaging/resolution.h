#pragma once
// Pages brought to 300 by 300 dpi, the resolution OCR reads best.

#include <filesystem>
#include <string_view>

#include "records/room_context.h"

namespace imaging {

// While this file stands in the program directory, views are left as they are.
inline constexpr std::string_view kNoResolutionCheckFile = "do_not_check_resolution.txt";

// `check_resolution`: rewrites every page of `ctx.props.temp_file` at 300 dpi
// (through `ctx.props.ocr_file`), each with the compression its bit depth
// calls for, in normal bit order. Returns the page count of the view before
// the rewrite, -1 when it is missing or unreadable. When a page cannot be
// loaded or saved the view is kept as it was (a shorter view would shift the
// page markers of everything stored after it) and an "E" event says so.
// `ocr_file` never remains.
int check_resolution(records::RoomContext& ctx);

// `zone_resolution`: rewrites the one-page zone TIFF at 300 dpi keeping its
// own compression, in reversed bit order. The file does not exist afterwards
// when its image did not load.
void zone_resolution(records::RoomContext& ctx, const std::filesystem::path& tcZonename);

}  // namespace imaging
