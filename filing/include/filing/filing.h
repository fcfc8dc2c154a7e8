#pragma once
// The filing road: the sweep of a file room's sweep directories
// (`import_docs`), the processing of one swept document (`process_doc`),
// new-patient files (`newpatient`) and the fallback listing (`countdocs`).
//
// Everything a document meets on the way that another subsystem owns (view
// conversion, one-page OCR, zone templates, web returns) comes in through
// FilingServices, so that the road runs the same in the cycle, in tests and
// in the benchmark.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/document_row.h"
#include "records/file_room.h"
#include "records/room_context.h"
#include "xbase/record.h"

namespace imaging {
class OcrPool;
}

namespace filing {

// The sweep directory's row of `newdirlist` that the road reads.
struct SweepDirectory {
  std::string sweep_dir;   // as stored, trimmed
  std::string ocr_ext;     // side-file extension, trimmed; "" when none
  std::string templ_desc;  // template name, trimmed; "NONE" when none
  int64_t from_name = 0;   // 0: the row's own drawer and folder
  std::string drawer, folder;
  int64_t from_web = 0;    // 1: web-return directory
  std::string ocr_desc;    // OCR choice, trimmed
  int page_x = 0, page_y = 0;
  std::string tmplt_ltr;   // template later: "NO" applies it at filing time
  bool over_write = false;
  int64_t drawer_typ = 0;  // a new patient's drawer type
  records::SweepDirRow row;         // what the document row reads
};
SweepDirectory sweep_directory(const xbase::Record& newdirlist_row);

// The swept file in hand.
struct SweptFile {
  std::string name;        // after name cleaning
  xbase::Date acctdate;    // the listing's date of the file
  std::string docname;     // the document row's file name; "" means the title
  std::string side_stem;   // the OCR side file's name before its extension;
                           // "" means the document's name without its own
};

struct FilingServices {
  // `convert_image`: the view of `props.load_file` into `props.temp_file`.
  // None: no document gets a view.
  std::function<bool(records::RoomContext&)> convert_image;
  // The document converter's name, as the "not converted" event gives it.
  std::string converter_name = "QAN CONVERTER";
  // One-page OCR of a 1-bit TIFF page; none reads every page as empty.
  std::function<std::string(const std::filesystem::path& page_file)> get_ocrtext;
  // The run's pool of OCR engine instances; when set, a document's pages
  // are read through it (side by side) instead of through `get_ocrtext`.
  std::shared_ptr<imaging::OcrPool> ocr_pool;
  // `process_template` (row locked by the caller); none queues every
  // template.
  std::function<std::string(records::RoomContext&, uint32_t imagedata_recno, int64_t id, const std::string& template_name,
                            const std::string& choice)>
      process_template;
  // `process_web` for a web-return directory; none leaves those files alone.
  std::function<std::string(records::RoomContext&, const SweepDirectory& row, const std::string& dir, const std::string& name)>
      process_web;
  // The workstation's own definition tables: the sweep shares their
  // exclusive hold on `newdirlist` when they belong to the room swept.
  records::FileRoom* own_tables = nullptr;
  // Entries of sweep directories already named in an event this run (by
  // directory and name), so that one left in place is reported once, not
  // in every cycle.
  std::set<std::string> reported;
  // True the first time `key` is asked for this run.
  bool first_report(const std::string& key) { return reported.insert(key).second; }
  // Causes already named this cycle (a room that cannot take documents):
  // one event a cause, not one a document. Emptied as each sweep begins.
  std::set<std::string> cycle_reported;
  bool first_in_cycle(const std::string& key) { return cycle_reported.insert(key).second; }
  // Sources filed whose erase has not been done: never filed again.
  std::set<std::string> unerased;
  // Called as filing one document passes each of its steps ("archived",
  // "intent written", "row written", "side file taken", "tables synced",
  // "source erased", "intent removed", "text stored", "side text stored");
  // tests stop a run there.
  std::function<void(std::string_view step)> at_step;
};

// Settles what filing left unfinished in the room of `ctx` (the workstation's
// filing records of that room): a document whose row is there loses its
// source; one without a row loses its archive and is filed again.
void resolve_filing_intents(records::RoomContext& ctx, FilingServices& services);

// `process_doc` in sweep mode ("NEWDIRLIST_TMP", any case): archives,
// registers and queues the document `dir` + `file.name` as `dir_row` says,
// the window's `drawer_from_name`, `folder_from_name` and `title_from_name`
// describing it. "" on success, else the error text for the caller's "E"
// event. The source is erased only once its archive and its row are there.
std::string process_doc(records::RoomContext& ctx, FilingServices& services, std::string_view mode,
                        const SweepDirectory& dir_row, const std::string& dir, const SweptFile& file);

// `process_doc` in index-file mode ("AUTO_INDEX"): the same road, except
// that the source stays and no event or log line names the filed document:
// the index-file sweep writes the row's index data first, then names and
// erases it. `filed` receives the new row.
struct FiledDocument {
  uint32_t recno = 0;
  int64_t id = 0;
  std::string display_id;
};
std::string process_doc(records::RoomContext& ctx, FilingServices& services, std::string_view mode,
                        const SweepDirectory& dir_row, const std::string& dir, const SweptFile& file,
                        FiledDocument* filed);

// `newpatient`: a new-patient file creates or updates its drawer. True.
bool newpatient(records::RoomContext& ctx, const SweepDirectory& dir_row, const std::string& dir, const std::string& name);

// `countdocs`: the names that the platform's text listing of `dir` gives,
// for files that exist there, at most about a thousand. `listing_file` is
// the text listing's place (`dcctr.txt` of the program directory), written
// and erased here.
struct CountedFile {
  std::string flname;  // up to 32 characters
  uintmax_t flsize = 0;
  xbase::Date fldate;
  std::string fltime;  // "HH:MM:SS"
};
std::vector<CountedFile> countdocs(records::RoomContext& ctx, const std::filesystem::path& dir,
                                   const std::filesystem::path& listing_file);
// The names one line of the text listing yields.
std::vector<std::string> names_in_listing_line(std::string_view line);

// `import_docs`: sweeps every directory of the current room's `newdirlist`.
// Returns "".
std::string import_docs(records::RoomContext& ctx, FilingServices& services);

// The document in hand from a sweep directory's row and a file name: sets
// `drawer_from_name`, `folder_from_name`, `title_from_name`, `ext_from_name`
// and answers the document row's file name. False (nothing set) for a
// web-return directory.
bool names_for_directory(records::MainProps& props, const SweepDirectory& dir_row, const std::string& name,
                         std::string& docname);

}  // namespace filing
