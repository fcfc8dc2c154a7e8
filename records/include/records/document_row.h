#pragma once
// The `imagedata` row of a newly filed document, and the workflow activity
// that a sweep directory's workflow starts for it.

#include <cstdint>
#include <string>
#include <string_view>

#include "records/room_context.h"
#include "xbase/record.h"
#include "xbase/table.h"

namespace records {

// The fields of the sweep directory's `newdirlist` row that the row step reads.
struct SweepDirRow {
  std::string crt_mis;   // "C": create a missing drawer and folder; else misfile
  std::string drt_desc;  // drawer type description for a created drawer
  std::string flt_desc;  // folder type description for a created folder
  int64_t ddf_id = 0;    // document type id
  int64_t wkf_id = 0;    // workflow id, 0 when none
};
SweepDirRow sweep_dir_row(const xbase::Record& newdirlist_row);

// The description of document type `ddf_id` in `ddfmaster`; "NOT FOUND" when
// no type has that id.
std::string document_type_description(FileRoom& room, int64_t ddf_id);

// Registers a swept document that its archive already holds: settles the
// drawer and folder from `props.drawer_from_name` / `folder_from_name`
// (creating them for a "C" directory, else misfiling to "UNKNOWN"/"UNKNOWN",
// which is made sure of), inserts the `imagedata` row under
// `props.next_scontrol_id` (reserved first when 0) with its display id and
// document type, writes the main-log line, clears `next_scontrol_id` and
// starts the directory's workflow. `acctdate` is the swept file's date.
// Returns the display id of the new row; "" when no id could be had or the
// row could not be inserted (nothing is then logged).
std::string add_document_to_tables(RoomContext& ctx, const std::string& fileroom, const std::string& sweep_dir,
                                   const SweepDirRow& dir_row, const xbase::Date& acctdate);

// Starts workflow `wkf_id` for the document `display_id`: an `activity` row
// for the workflow's step 1 and its `actuser` row. Nothing when the display
// id is empty, the workflow id is 0, the workflow has no step 1 or no
// "ACTIVITY" id can be had.
void add_act(RoomContext& ctx, std::string_view display_id, int64_t wkf_id);

}  // namespace records
