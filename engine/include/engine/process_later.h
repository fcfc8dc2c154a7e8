#pragma once
// The deferred-work queue: the file room's free table `process_later`, rows
// of work that was not done while a document was filed (OCR waiting for the
// OCR window, templates, RazevOdor templates, batches, searchable PDFs), and
// the three passes of the cycle that work them.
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

#include "engine/room_context.h"
#include "xbase/table.h"

namespace engine {

inline constexpr std::string_view kProcessLaterTable = "process_later";

// One queue row. `kind`: "O" OCR, "T" template, "S" RazevOdor template,
// "B" batch, "P" searchable PDF.
struct LaterRow {
  std::string docid;       // display id, "DOC597"
  std::string kind;        // o_t_later
  std::string ocr_desc;    // "O": the OCR choice; "T": "CREATE"/"MISFILE"; "S": the choice; "P": "NOW"
  int page_x = 0;          // "O": first page (1-based)
  int page_y = 0;          // "O": last page
  std::string templ_desc;  // "T", "S": the template's name
  bool over_write = false; // "O": replace the stored text

  // A row waits for a window when its choice holds "LATER".
  bool waits() const;
};

// The table's fields.
std::vector<xbase::FieldSpec> process_later_fields();

// `init_tables`: makes `fileroom`'s process_later.dbf when it is missing.
// Does nothing when `fileroom` is not an existing directory.
void init_tables(const std::string& fileroom);

// Adds a row to the room's `process_later`, opening it (shared) under its
// own name when it is not open, and making it when the room has none.
// "" or the error text; `recno`, when given, gets the new row's number.
std::string add_process_later(RoomContext& ctx, const LaterRow& row, uint32_t* recno = nullptr);

// Reads row `recno` of an open `process_later`.
LaterRow read_later_row(xbase::Table& table, uint32_t recno);

// The work of each kind of row, called with the document's `imagedata` row
// `recno` locked by the pass; each answers "" or an error text. Rows of a
// kind whose operation is not plugged in stay queued without taking a place
// in the pass; rows of an unknown kind are removed without action. Every
// "P" row runs `make_srch_pdf` (which acts only with engine 2); writers give
// "P" rows the choice "NOW".
struct LaterWork {
  using DocumentWork =
      std::function<std::string(RoomContext& ctx, uint32_t imagedata_recno, int64_t id, const LaterRow& row)>;
  DocumentWork ocr_later;         // "O"
  DocumentWork process_template;  // "T", "S": row's templ_desc and ocr_desc, trimmed and upper case
  DocumentWork batch_proc;        // "B" rows and the drawer "BATCH" (row is empty for the drawer)
  DocumentWork make_srch_pdf;     // "P"
  // Whether `make_srch_pdf` can run here (engine 2 chosen); none: it can.
  // "P" rows it cannot run are removed with one "E" event per pass.
  std::function<bool()> srch_pdf_ready;
  // `open_close` "OPEN" for the room, when `imagedata` is not open.
  std::function<void(RoomContext& ctx)> open_tables;
};

// `process_later`: runs the pass "NOW", "OCR" or "BATCH" (any case) in the
// room of `ctx`; problems are written as "E" events. Returns "".
std::string process_later(RoomContext& ctx, LaterWork& work, std::string_view pass);

}  // namespace engine
