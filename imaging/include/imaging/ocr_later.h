#pragma once
// Deferred OCR: a queued "O" row reads a stored document's pages by OCR in
// the OCR window. The view comes out of the document archive; an archive
// without a view (filed when none could be made) gets one made from its raw
// copy now, and is rewritten with both.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "records/later_queue.h"
#include "records/room_context.h"
#include "imaging/ocr_text.h"

namespace imaging {

class DocPrint;
class OcrEngines;
class OcrPool;

// The imaging services deferred OCR uses; tests put a scripted engine in.
struct OcrLaterServices {
  PageOcr get_ocrtext;
  // The run's pool of engine instances; when set, pages are read through it.
  std::shared_ptr<OcrPool> ocr_pool;
  // `convert_image`: the view of `load_file` into `temp_file`.
  std::function<bool(records::RoomContext&)> convert_image;
  // `check_resolution` of `temp_file`; none leaves the view as it is.
  std::function<int(records::RoomContext&)> check_resolution;
};
// The real services (the engines and the converter must outlive them).
OcrLaterServices ocr_later_services(OcrEngines& engines, DocPrint& doc_print);

// `ocr_later`: document `tnID` (its `imagedata` row `recno`, locked by the
// caller) with the queue row's choice, pages and over-write flag. "" on
// success and when no OCR is asked for, the answer of `save_ocrtext`, or
// "KVV file not found in OCR_LATER" / "KVZ file not found in OCR_LATER".
std::string ocr_later(records::RoomContext& ctx, const OcrLaterServices& services, uint32_t recno, int64_t tnID,
                      const records::LaterRow& row);

// The queue's "O" work over these services.
records::LaterDocumentWork ocr_later_work(OcrLaterServices services);

// `get_doc_type`: `ddf_doc` of the document type `tnID` (0 the default
// type) from the room's open `ddfmaster`; "NOT FOUND" when it is not open or
// has no such row.
std::string get_doc_type(records::RoomContext& ctx, int64_t tnID);

}  // namespace imaging
