#pragma once
// Searchable PDFs. A document filed as a PDF keeps its own pages: the
// recognised text of each page that shows none is laid invisibly over it,
// and everything else the file holds stays as it came. Any other document's
// searchable PDF is every page image of its view with its recognised text
// laid over it in position. Either is stored in the archive as the
// document's raw copy.

#include <cstdint>
#include <filesystem>

#include "records/later_queue.h"
#include "records/room_context.h"

namespace imaging {

class OcrEngines;

// The output work file, in `work_dir`.
inline constexpr const char* kSearchablePdfFile = "srch_pdf.pdf";
// The workstation's folder (under `prog_dir`) of the text layers made when
// a PDF's pages were read at filing, kept there until its searchable PDF is
// made, so that no page is recognised twice.
inline constexpr const char* kKeptLayersFolder = "QAN_TEXTLAYER";

// The folder of document `id`'s kept text layers (`text_layer_file` names
// the pages in it).
std::filesystem::path kept_layers_dir(const records::RoomContext& ctx, int64_t id);

// `make_srch_pdf`: with engine 2 chosen, makes document `nId`'s searchable
// PDF and stores it as the raw copy (the view stays). A PDF's text comes
// from its kept text layers where there are some; the folder of them is
// removed. A `docname` that is not a PDF's becomes its stem + ".pdf". The
// caller holds the row's lock. Nothing changes with any other engine,
// without a row or a view, or when no page could be written; a PDF that
// cannot be written back as it came keeps its raw copy with an "E" event.
// Returns "" (failures of the archive writer are its own "E" events).
std::string make_srch_pdf(records::RoomContext& ctx, OcrEngines& engines, int64_t nId);

// The queue's "P" work over the engines (which must outlive it).
records::LaterDocumentWork srch_pdf_work(OcrEngines& engines);

}  // namespace imaging
