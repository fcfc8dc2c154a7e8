#pragma once
// The deferred-work queue's table: the file room's free table
// `process_later`, one row for each piece of work that was not done while a
// document was filed (OCR waiting for the OCR window, templates, RazevOdor
// templates, batches, searchable PDFs). The passes that work it are the
// filing layer's (filing/process_later.h).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/room_context.h"
#include "xbase/table.h"

namespace records {

inline constexpr std::string_view kProcessLaterTable = "process_later";

// One queue row. `kind`: "O" OCR, "T" template, "S" RazevOdor template,
// "B" batch, "P" searchable PDF.
struct LaterRow {
  std::string docid;       // display id, "DOC597"
  std::string kind;        // o_t_later
  std::string ocr_desc;    // "O", "P": the OCR choice; "T": "CREATE"/"MISFILE"; "S": the choice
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

// The work of one row, called with the document's `imagedata` row
// `imagedata_recno` locked by the pass; "" or an error text.
using LaterDocumentWork =
    std::function<std::string(RoomContext& ctx, uint32_t imagedata_recno, int64_t id, const LaterRow& row)>;

}  // namespace records
