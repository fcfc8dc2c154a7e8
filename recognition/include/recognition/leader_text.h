#pragma once
// Leader-page index text: a separator sheet in front of a scanned document
// names the document's index values as key=*value* (DRAWER=*SMITH*,
// FOLDER=*TAXES*, TITLE=*W2 2006*, a field's label followed by =*...*).
// Batch splitting reads them for each part it files; zone templates and
// rule-based filing read the same notation.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/room_context.h"
#include "xbase/record.h"

namespace recognition {

// The indicator that marks a leader page when the settings name none.
inline constexpr std::string_view kDefaultBatchIndicator = "XXXYYZZ";

// Every blank directly before or after an "=" removed (OCR reads
// "DRAWER = *SMITH*" for "DRAWER=*SMITH*").
std::string close_up_equals(std::string text);

// The value of `key` (written with its "=*", e.g. "drawer=*"): the text
// between the key's first occurrence, found without regard to case (also at
// the end of a longer word), and the next "*", trimmed. "" when the key is
// absent or has no closing "*".
std::string leader_value(std::string_view text, std::string_view key);

// Whether a page's text holds the batch indicator (without regard to case;
// an empty indicator means kDefaultBatchIndicator).
bool is_leader_page(std::string_view text, std::string_view indicator);

// The index fields a leader page may fill, lower case: the columns of the
// image grid in the program directory's `dyna_grids4` (rows whose gridname
// begins with "image"), less every name found within
// "DOCNAME  DISPNAME  DOC_TYPE", plus `comments`, always offered. Without
// the table, `comments` alone.
std::vector<std::string> offered_fields(const std::filesystem::path& prog_dir);

// The keys of the index fields for document type `ddf_id`: each field's
// label in the room's `ddftmplt` (`dt_fld_nam` of the row whose `dt_id` is
// the type and whose `dt_udfld` names the field), lower case, else the field
// name; each followed by "=*". For the fields `title`, `custom1`, `user1` to
// `user5`, `acctdate`, `amount` and `comments`.
std::map<std::string, std::string> field_keys(records::RoomContext& ctx, int64_t ddf_id);

// What a leader page says for the part behind it, read against the batch
// document's row and the drawer and folder that earlier leader pages of the
// batch set (updated here: a drawer value makes a parent leader page, a
// folder value holds for this and the following parts).
struct LeaderIndex {
  std::string drawer, folder;            // upper case; may be empty
  int64_t ddf_id = 0;
  std::string doc_type;                  // the type's description, "Default" when it has none
  std::string title;                     // the title rule's answer
  // Fields read from the page: custom1, user1..user5, title and amount
  // only when offered (the batch row's value stays otherwise), comments
  // always.
  std::map<std::string, std::string> texts;
  std::optional<double> amount;
  xbase::Date acctdate;                  // today when the page names none
  int64_t wkfid = 0, wkfseq = 0;
  xbase::Date wkfstepstart;
  xbase::Date purgedate;
};
struct CurrentDrawer {
  std::string drawer, folder;  // `master_drawer`, `master_folder`
};
// The drawer and folder a leader page sets for its part and the parts
// after it (what read_leader_page does to `current`); also for a part that
// could not be filed, so that its parent leader page still holds.
void follow_leader_page(std::string_view leader_text, CurrentDrawer& current);
LeaderIndex read_leader_page(records::RoomContext& ctx, std::string leader_text, const xbase::Record& batch_row,
                             CurrentDrawer& current, const std::vector<std::string>& offered,
                             const xbase::Date& today);

}  // namespace recognition
