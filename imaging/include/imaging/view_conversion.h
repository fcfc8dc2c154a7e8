#pragma once
// The view of a document: the multi-page TIFF that the file room shows and
// that OCR, batch splitting, zone templates and RazevOdor read.

#include <filesystem>
#include <string>

#include "records/room_context.h"
#include "imaging/doc_print.h"
#include "platform/image/bitmap.h"

namespace imaging {

// How long the converter's view is waited for after it reports success.
inline constexpr std::chrono::seconds kViewWait{30};

// Whether an extension (any case) is one of the image list, whose images are
// loaded and saved page by page.
bool in_image_list(const std::string& extension);

// `make_image`: image `nImage` (0-based) of an image file by its format (the
// extension, any case). Files of most formats hold one image; one whose
// content holds more (a fax that is a multi-page TIFF) gives each by its
// number. An empty bitmap when the format has no loader or the load fails,
// and why in `error` when given.
platform::image::Bitmap make_image(const std::filesystem::path& fileName, int nImage, const std::string& cImageFormat,
                                   std::string* error = nullptr);

// `convert_image`: makes the view of `ctx.props.load_file` in
// `ctx.props.temp_file`. True when the view exists afterwards. Work copies
// ("qan_convert_temp.<ext>", "qan_convert_temp.pdf") stay in the work
// directory. A document that gets no view because its image loader refused
// it or the converter gave up on it (a page too large for a view) gets an
// "E" event naming the cause.
bool convert_image(records::RoomContext& ctx, DocPrint& doc_print);

}  // namespace imaging
