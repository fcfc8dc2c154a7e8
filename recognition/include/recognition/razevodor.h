#pragma once
// RazevOdor: scans filed into the drawer "RAZEVODOR" are split into
// documents, each new document's first page is recognised by the file
// room's definitions, and the documents are filed by what won. The folder a
// scan sits in chooses the page mode:
//   "SINGLE PAGE"  every page is a document of its own;
//   "MULTI-PAGE"   page 1 and every leader page ("SSLEADERSSPAGESS") start one;
//   "NATIVE"       the scan stays whole in its own format and is refiled in place.
// Split scans then move to "RAZEVODOR PROCESSED", where they stay as the
// record of the scan.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/room_context.h"
#include "recognition/zone_reader.h"
#include "recognition/zone_templates.h"

namespace recognition {

inline constexpr std::string_view kRazevOdorDrawer = "RAZEVODOR";
inline constexpr std::string_view kRazevOdorProcessed = "RAZEVODOR PROCESSED";
inline constexpr std::string_view kRazevOdorLeader = "SSLEADERSSPAGESS";

enum class PageMode { Single, Multi, Native };
// A folder whose name holds "NATIVE" is native, else one holding "SINGLE"
// is single-page, any other is multi-page.
PageMode page_mode(std::string_view folder);

struct RazevOdorServices {
  // One-page OCR of a 1-bit TIFF; none reads every page as empty.
  std::function<std::string(const std::filesystem::path&)> get_ocrtext;
  // The twelve zones of a first page; none reads them as empty.
  ZoneReader read_zones;
  // `convert_image`: the view of `load_file` into `temp_file`.
  std::function<bool(records::RoomContext&)> convert_image;
  // `check_resolution` of `temp_file`: its page count, -1 when missing.
  std::function<int(records::RoomContext&)> check_resolution;
  // The settings' leader-page choice for RazevOdor (1 keep, 2 drop).
  std::function<int()> leader_choice;
  // The zone-template step for definitions that ask for one.
  TemplateServices templates;
};

// What the pass knows of the document being built.
struct RazevOdorDocument {
  int64_t defid = 0;    // `ss_defid`: the definition that won, 0 none
  std::string ocr;      // `ss_ocr`: its text with page markers
  std::string barcode;  // `ss_barcode`: the barcode of its first page
};

// `razevodor`: works at most `document_throttle` scans of the drawer
// "RAZEVODOR". Each scan's failure is written as an "E" event; returns "".
std::string razevodor(records::RoomContext& ctx, const RazevOdorServices& services);

// `ss_getkvv`: the view of scan `tnID` (row `recno`) into `temp_file`, and
// for a native scan its raw copy into `load_file`. A missing view is made
// from the raw copy and the archive is replaced whole with both.
bool ss_getkvv(records::RoomContext& ctx, const RazevOdorServices& services, uint32_t recno, int64_t tnID);

// `ss_save`: files the document built from scan row `recno` (locked by the
// caller): a new document from "ss_doc.tif", or the native scan in place.
// True when the archive was written. `doc` is emptied.
bool ss_save(records::RoomContext& ctx, const RazevOdorServices& services, uint32_t recno, int nDocPage,
             RazevOdorDocument& doc);

}  // namespace recognition
