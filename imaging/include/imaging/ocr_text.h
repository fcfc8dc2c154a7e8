#pragma once
// A document's OCR text, gathered page by page into the file room's work
// file and stored with the document: in `imagedata.ocrtext` while that memo
// file has room, else in the overflow tables `imagedatb`, `imagedatc`, ...
// with a pointer text ("IMAGEDATB.id=42") left in `imagedata.ocrtext`.
// Korvane reads the stored text and follows the pointer, so both forms are
// fixed.
//
// Callers gather a document's text so: `empty_ocr_text`, `ocr_tiff_new` for
// each page of the range in order until the first false (or `ocr_pages`,
// which does both), then `save_ocrtext` with the work file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/room_context.h"

namespace imaging {

class OcrEngines;
class OcrPool;

// The file room's OCR text work file.
inline constexpr std::string_view kOcrTextFile = "QAN_TEMP_OCRTEXT.TXT";
// The one 1-bit page handed to the OCR engine, in the work directory.
inline constexpr std::string_view kOcrPageFile = "ocr_page.tif";
// A memo file must stay below this size.
inline constexpr uint64_t kMemoLimit = 1'750'000'000;
inline constexpr std::string_view kSaveLockedText = "Could not save OCR text because document was locked.";

// One-page OCR: the text of page 0 of a TIFF ("" when unreadable).
using PageOcr = std::function<std::string(const std::filesystem::path& page_file)>;
// The engines' `get_ocrtext` as a PageOcr (the engines must outlive it).
PageOcr page_ocr(OcrEngines& engines);

// The room's `QAN_TEMP_OCRTEXT.TXT` (an existing file in any case first).
std::filesystem::path ocr_text_file(const records::RoomContext& ctx);
// Makes the work file empty; false when it cannot be written.
bool empty_ocr_text(const records::RoomContext& ctx);
// "*** BOTTOM OF PAGE n ***" for the 1-based page n.
std::string page_marker(int page);

// `ocr_tiff_new`: reads 0-based page `nPage` of `ctx.props.temp_file` and
// appends its text, a CR when the text is not empty, then the page-marker
// line and a CR to the work file. The page goes to the engine through the
// page file (`make_ocr_page`); `temp_file` itself is never changed. False when the
// page cannot be extracted, loaded or saved (nothing is appended then);
// true otherwise, also when the page gave no text. `nLPage` (the range's
// last page) is for the notice only.
bool ocr_tiff_new(records::RoomContext& ctx, const PageOcr& get_ocrtext, int nPage, int nLPage);

// Page `nPage` of `view` as the one page an engine reads, written to
// `page_file`: copied as stored when it has 1 bit, else written as the grey
// or colour page it is (LZW), never brought to one bit. False (and no file)
// when the page cannot be extracted, loaded or saved.
bool make_ocr_page(const std::filesystem::path& view, int nPage, const std::filesystem::path& page_file);

// The 0-based pages a choice reads of a view of `page_count` pages, by the
// page-range rule; nothing when the choice is exactly "NO" or the range is
// empty. `page_x`/`page_y` are the 1-based first and last page.
struct PageRange {
  int first = 0;
  int last = 0;
};
std::optional<PageRange> ocr_page_range(std::string_view choice, int page_x, int page_y, int page_count);

// Empties the work file and reads `range` of `temp_file` page by page,
// stopping at the first page that fails. Returns the number of pages read.
int ocr_pages(records::RoomContext& ctx, const PageOcr& get_ocrtext, PageRange range);
// The same through a pool of engine instances: pages are made and read side
// by side and written in page order, so the work file is byte for byte what
// the reading one page after the other writes. A page given up at its time
// limit keeps its marker line and gets an "E" event naming it.
// With `layer_dir`, and a pool whose engines write text layers, the same
// recognition of each page also writes its text-only PDF page there
// (`text_layer_file`), for the document's searchable PDF.
int ocr_pages(records::RoomContext& ctx, OcrPool& pool, PageRange range,
              const std::filesystem::path& layer_dir = {});
// The text layer of 0-based page `page` in a folder of them.
std::filesystem::path text_layer_file(const std::filesystem::path& layer_dir, int page);

// `save_ocrtext`: stores the whole text of `tcFilename` (a missing file
// reads as empty) as the OCR text of the `imagedata` row `recno` of
// `ctx.room` (open under "imagedata"): replacing the stored text when
// `tcOverwrite`, else appended to it. A row lock the caller already holds on
// that row is used and kept; other locks are taken once without waiting and
// given back at once. "" or kSaveLockedText (the remaining steps still run).
std::string save_ocrtext(records::RoomContext& ctx, uint32_t recno, const std::filesystem::path& tcFilename,
                         bool tcOverwrite);

// Whether `text` is a pointer text: with leading blanks removed, an overflow
// table's name ("IMAGEDAT" and a letter b..z, any case), ".id=" and decimal
// digits, nothing else but trailing blanks. Gives the table's letter (lower
// case) and the id.
struct OcrPointer {
  char letter = 'b';
  int64_t id = 0;
};
std::optional<OcrPointer> parse_ocr_pointer(std::string_view text);
// "IMAGEDATB.id=42".
std::string ocr_pointer_text(char letter, int64_t id);

// The stored OCR text of the `imagedata` row `recno`, the pointer followed.
std::string stored_ocrtext(records::RoomContext& ctx, uint32_t recno);

}  // namespace imaging
