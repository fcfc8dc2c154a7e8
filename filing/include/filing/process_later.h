#pragma once
// The deferred-work queue's three passes of the cycle, over the rows of the
// file room's `process_later` (records/later_queue.h).
//
// Rows are worked in table order; a worked row is marked deleted and the
// table is never packed. Each row's work runs under the record lock of the
// document's `imagedata` row, tried once without waiting: a document that a
// user holds stays queued for a later pass.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/later_queue.h"
#include "records/room_context.h"
#include "xbase/table.h"

namespace filing {

// The work of each kind of row, called with the document's `imagedata` row
// `recno` locked by the pass; each answers "" or an error text. Rows of a
// kind whose operation is not plugged in stay queued without taking a place
// in the pass; rows of an unknown kind are removed without action. A "P"
// row carries its directory's OCR choice and runs `make_srch_pdf` (which
// acts only with engine 2) only when that choice holds "ALL PAGES" (one that
// holds "LATER" in the "OCR" pass); other "P" rows are removed without
// action.
struct LaterWork {
  using DocumentWork = records::LaterDocumentWork;
  DocumentWork ocr_later;         // "O"
  DocumentWork process_template;  // "T", "S": row's templ_desc and ocr_desc, trimmed and upper case
  DocumentWork batch_proc;        // "B" rows and the drawer "BATCH" (row is empty for the drawer)
  DocumentWork make_srch_pdf;     // "P"
  // Whether `make_srch_pdf` can run here (engine 2 chosen); none: it can.
  // "P" rows it cannot run are removed with one "E" event per pass.
  std::function<bool()> srch_pdf_ready;
  // `open_close` "OPEN" for the room, when `imagedata` is not open.
  std::function<void(records::RoomContext& ctx)> open_tables;
};

// `process_later`: runs the pass "NOW", "OCR" or "BATCH" (any case) in the
// room of `ctx`; problems are written as "E" events. Returns "".
std::string process_later(records::RoomContext& ctx, LaterWork& work, std::string_view pass);

}  // namespace filing
