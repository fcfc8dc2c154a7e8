#pragma once
// Leader-page batch splitting: a scanned stack of documents, each behind a
// leader page that holds the batch indicator and its index text, is filed
// as one batch document (drawer "BATCH"). `batch_proc` reads every page of
// its view, cuts it in front of each leader page and files every part as a
// new document indexed by its leader page; the batch document stays with
// all its pages, marked and moved to the drawer "BATCHES PROCESSED".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "records/later_queue.h"
#include "records/room_context.h"

namespace imaging {
class OcrPool;
}

namespace recognition {

inline constexpr std::string_view kBatchesProcessed = "BATCHES PROCESSED";
// The mark a batch gets when one of its parts could not be filed: it is
// never split again by itself (its filed parts would be filed twice).
inline constexpr std::string_view kPartFailedMark = "PART FAILED-";

// Work files of a batch run, in the work directory.
inline constexpr std::string_view kBatchPageFile = "onepage2ocr.tif";
inline constexpr std::string_view kLeaderTextFile = "save_temp_leader_page_ocr.txt";
inline constexpr std::string_view kPartTextFile = "save_batch_ocr_results.txt";

struct BatchSettings {
  std::string indicator;           // `batch_ind`; empty: "XXXYYZZ"
  bool drop_leader_pages = false;  // the batch choice of `do_not_add` is "Drop from Document"
  int crt_pwt = 0;                 // 1: a part's missing drawer and folder are created
};

struct BatchServices {
  // The pool of OCR engine instances the pages are read with, asked for at
  // each batch; none (or null) means no OCR engine, and batches are then
  // left for a later pass.
  std::function<std::shared_ptr<imaging::OcrPool>()> ocr_pool;
  // `check_resolution` of `temp_file`: its pages at 300 dpi, the page count
  // answered (-1 when it cannot be read); none counts the pages as they are.
  std::function<int(records::RoomContext&)> check_resolution;
  std::function<BatchSettings()> settings;  // none: the defaults
};

// The drawer "BATCHES PROCESSED" folder a marked title leads to:
// "PROCESSED" for "Processed - ", "NO LEADER PAGE" for marks beginning
// "NO L", "OTHER" for any other mark.
std::string processed_folder(std::string_view title);

// `batch_proc`: splits the batch document `tnID`, whose `imagedata` row
// `recno` the caller holds locked. "" when the batch was handled, else the
// error text for the caller's "E" event. A batch that cannot be read now
// (pages that cannot be counted, a view that cannot be opened, no OCR
// engine) is left unmarked in its drawer for a later pass; its error text is
// answered the first time a run meets it for that reason, "" after that.
std::string batch_proc(records::RoomContext& ctx, const BatchServices& services, uint32_t recno, int64_t tnID);

// The queue's "B" rows and the drawer "BATCH".
records::LaterDocumentWork batch_work(BatchServices services);

}  // namespace recognition
