#pragma once
// Auto-merge: pages filed into the inbox "AUTO-MERGE" / "SAVE HERE" are
// appended to the stored documents they name, by their title ("DOC" and a
// display id) or by leader pages carrying "DOCID=* DOC<digits>*". Each inbox
// document then moves to the folder of its outcome: "COMPLETED", "NOT TIF",
// "NO DOC ID" or "OTHER", where the pages that could not be merged stay.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/room_context.h"
#include "imaging/ocr_pool.h"

namespace recognition {

inline constexpr std::string_view kMergeDrawer = "AUTO-MERGE";
inline constexpr std::string_view kMergeInbox = "SAVE HERE";

struct MergeServices {
  // One-page OCR of a 1-bit TIFF; none reads every page as empty.
  std::function<std::string(const std::filesystem::path&)> get_ocrtext;
  // The run's pool of engines: when there is one, the pages of a document
  // are read side by side through it instead of one by one.
  std::shared_ptr<imaging::OcrPool> pool;
  // `check_resolution` of `temp_file`: its page count, -1 when missing.
  std::function<int(records::RoomContext&)> check_resolution;
  // The workstation's OCR switches: a merged target is read again only when
  // OCR is on and first-page-only off.
  std::function<bool()> reread_merged;
  // A multi-page TIFF as a PDF (for PDF targets and PDF inbox documents).
  std::function<std::string(const std::filesystem::path& tiff, const std::filesystem::path& pdf)> tiff_to_pdf;
};

// The target a title names: the stem, trimmed, when in capitals it starts
// with "DOC" and the number its characters from the fourth on begin with is
// above 555; "" otherwise.
std::string title_target(std::string_view title);

// The targets of the "DOCID=* DOC<digits>*" indicators of a text, found in
// any case, in text order: the text from that "DOC" up to the next "*",
// trimmed, as written.
std::vector<std::string> docid_targets(std::string_view text);

// The folder an inbox document goes to by the last merge's answer.
std::string merge_outcome(const std::string& answer, bool several_sections, bool any_failed);

// `mergedoc`: appends the pages of `merge_file` (its first page left out
// when `skip_first`) to the document with display id `target`, whose row it
// locks. "" on success, else the error text (the target is then unchanged).
std::string mergedoc(records::RoomContext& ctx, const MergeServices& services, const std::string& target,
                     const std::filesystem::path& merge_file, bool skip_first);

// `merge_proc`: merges inbox document `id` (row `recno`, locked by the
// caller) into its targets and files it by its outcome. "" when the last
// merge succeeded, else its error text.
std::string merge_proc(records::RoomContext& ctx, const MergeServices& services, uint32_t recno);

// `automerge`: every inbox document of the room whose row can be locked.
void automerge(records::RoomContext& ctx, const MergeServices& services);

}  // namespace recognition
