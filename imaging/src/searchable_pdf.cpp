#include "imaging/searchable_pdf.h"

#include "engine/document_archive.h"
#include "engine/field_values.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_library.h"
#include "platform/fs/file_ops.h"

namespace imaging {

namespace fs = std::filesystem;

namespace {

// The live `imagedata` row of a document, found through its id tag.
std::optional<uint32_t> find_row(xbase::Table& imagedata, int64_t id) {
  for (uint32_t r : imagedata.seek_all("id", xbase::Value(id)))
    if (!imagedata.deleted(r)) return r;
  return std::nullopt;
}

}  // namespace

std::string make_srch_pdf(engine::RoomContext& ctx, OcrEngines& engines, int64_t nId) {
  engine::MainProps& props = ctx.props;
  const fs::path pdf = props.work_dir / kSearchablePdfFile;
  platform::fs::erase_file(pdf);
  OcrLibrary* library = engines.library();
  if (engines.ocr_engine() != 2 || !library) return {};
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) return {};
  const std::optional<uint32_t> recno = find_row(*imagedata, nId);
  if (!recno) return {};
  platform::fs::erase_file(props.temp_file);
  if (!engine::unzip_kvv(ctx, nId)) return {};

  library->clear_text();
  const int count = library->page_count(props.temp_file);
  int written = 0;
  if (count > 0 && library->begin_pdf(pdf).empty()) {
    for (int p = 1; p <= count; ++p) {
      ctx.notice("Making searchable pdf, page " + std::to_string(p) + " of " + std::to_string(count));
      const int32_t bitmap = library->load_page(props.temp_file, p - 1);
      if (bitmap == 0) continue;  // a page that does not load is left out
      if (library->add_pdf_page(bitmap).empty()) ++written;
      library->free_bitmap(bitmap);
      library->clear_text();
    }
    ctx.clear_notice();
    // A file with no page is no document: it is dropped, not stored.
    if (!library->end_pdf().empty() || written == 0) platform::fs::erase_file(pdf);
  }
  if (!fs::exists(pdf)) {
    platform::fs::erase_file(props.temp_file);
    return {};
  }
  if (engine::ss_createkvz(ctx, pdf, props.temp_file, nId)) {
    const std::string docname = engine::field_text(imagedata->read(*recno), "docname");
    if (engine::upper(fs::path(docname).extension().string()) != ".PDF") {
      imagedata->replace(*recno, {{"docname", engine::trim(fs::path(docname).stem().string()) + ".pdf"}});
    }
  }
  platform::fs::erase_file(pdf);
  platform::fs::erase_file(props.temp_file);
  return {};
}

engine::LaterWork::DocumentWork srch_pdf_work(OcrEngines& engines) {
  return [&engines](engine::RoomContext& ctx, uint32_t, int64_t id, const engine::LaterRow&) {
    return make_srch_pdf(ctx, engines, id);
  };
}

}  // namespace imaging
