#pragma once
// Searchable PDFs: every page image of a stored document's view with its
// recognised text laid over it in position, stored in the archive as the
// document's raw copy.

#include <cstdint>
#include <filesystem>

#include "records/later_queue.h"
#include "records/room_context.h"

namespace imaging {

class OcrEngines;

// The output work file, in `work_dir`.
inline constexpr const char* kSearchablePdfFile = "srch_pdf.pdf";

// `make_srch_pdf`: with engine 2 chosen, writes the searchable PDF of
// document `nId`'s view and stores it as the raw copy (the view stays); a
// `docname` that is not a PDF's becomes its stem + ".pdf". The caller holds
// the row's lock. Nothing changes with any other engine, without a row or a
// view, or when no page could be written. Returns "" (failures of the
// archive writer are its own "E" events).
std::string make_srch_pdf(records::RoomContext& ctx, OcrEngines& engines, int64_t nId);

// The queue's "P" work over the engines (which must outlive it).
records::LaterDocumentWork srch_pdf_work(OcrEngines& engines);

}  // namespace imaging
