#pragma once
// Web returns: replacement files that users of the web browser add-on leave
// in a web-return directory, each named after the display id of the
// document it replaces ("DOC597.KVW"). The file becomes the document's new
// raw copy, a new view is made, and the document is read by OCR again as the
// directory's OCR choice says. The document row itself stays as it is.

#include <string>

#include "records/room_context.h"
#include "imaging/ocr_later.h"

namespace filing {

// Subfolders of the web-return directory for files set aside.
inline constexpr std::string_view kBadFilenameFolder = "BAD FILENAME";
inline constexpr std::string_view kDeletedFolder = "DELETED";

// The sweep directory's OCR settings (its `newdirlist_tmp` row).
struct WebDirectory {
  std::string ocr_desc;
  int page_x = 0;
  int page_y = 0;
};

// `process_web`: the file `file_name` of `directory` for the file room
// `fileroom` (the room of `ctx`). "" when done or left for a later cycle (a
// document in use, an archive that could not be written), else the error
// text for the sweep's "E" event. Badly named files go to "BAD FILENAME",
// returns naming no stored document to "DELETED" (replacing a file of the
// same name there).
std::string process_web(records::RoomContext& ctx, const imaging::OcrLaterServices& services, const std::string& fileroom,
                        const std::string& directory, const std::string& file_name, const WebDirectory& dir_row);

}  // namespace filing
