/*
 * Carries out the OCR that was put off when a document was filed. ocr_later fetches the view from
 * the archive, or makes one from the raw copy and stores it, then reads the chosen pages and saves
 * their text to the record. The outside steps come in through OcrLaterServices, and the view's
 * path, the raw copy's path and the document id pass between the steps in ctx.props, so one
 * context serves one document at a time.
 */
#include "imaging/ocr_later.h"
#include "records/field_values.h"

#include <cctype>

#include "records/archive_format.h"
#include "records/document_archive.h"
#include "imaging/ocr_engines.h"
#include "imaging/resolution.h"
#include "imaging/view_conversion.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"

namespace imaging {

namespace fs = std::filesystem;

namespace {

// "TIF" for "nofile", else the extension of the document's name in capitals.
std::string work_extension(const std::string& docname) {
  const std::string trimmed = records::key_text(docname);
  if (trimmed == "NOFILE") return "TIF";
  std::string ext = fs::path(trimmed).extension().string();
  // A name without an extension gives an empty string, and the work file is then called
  // "qan_temp.".
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

}  // namespace

// The services keep a reference to doc_print and use the engines' pool, so both objects must
// outlive them.
OcrLaterServices ocr_later_services(OcrEngines& engines, DocPrint& doc_print) {
  OcrLaterServices s;
  s.get_ocrtext = page_ocr(engines);
  s.ocr_pool = engines.pool();
  s.convert_image = [&doc_print](records::RoomContext& ctx) { return convert_image(ctx, doc_print); };
  s.check_resolution = [](records::RoomContext& ctx) { return check_resolution(ctx); };
  return s;
}

// Returns an empty string when there is nothing to report, else the reason.
std::string ocr_later(records::RoomContext& ctx, const OcrLaterServices& services, uint32_t recno, int64_t tnID,
                      const records::LaterRow& row) {
  records::MainProps& props = ctx.props;
  // The steps below look at this path alone, so a view left from an earlier document would be
  // taken for this one's.
  platform::fs::erase_file(props.temp_file);
  if (!records::unzip_kvv(ctx, tnID)) {
    // No view in the archive: make one from the raw copy and keep it.
    xbase::Table* imagedata = ctx.room.get("imagedata");
    std::string docname;
    if (imagedata) {
      const xbase::Value v = imagedata->get(recno, "docname");
      if (const auto* s = std::get_if<std::string>(&v)) docname = *s;
    }
    // The work copy keeps the document's extension because DocPrint judges a file's kind by it.
    props.load_file = props.work_dir / ("qan_temp." + work_extension(docname));
    platform::fs::erase_file(props.load_file);
    if (!records::unzip_kvr(ctx, tnID)) return "KVV file not found in OCR_LATER";
    if (!services.convert_image || !services.convert_image(ctx)) return "KVV file not found in OCR_LATER";
    if (fs::exists(props.load_file) && fs::exists(props.temp_file)) {
      // The archive is replaced whole: the old one stays until the new one
      // is complete.
      const std::string error = records::write_archive(ctx.room.path(), tnID, props.load_file, props.temp_file);
      platform::fs::erase_file(props.load_file);
      if (!error.empty()) {
        ctx.event(ctx.fileroom_proper(), "E", error, 1);
        return "KVZ file not found in OCR_LATER";
      }
      if (!records::archive_exists(ctx.room.path(), tnID)) return "KVZ file not found in OCR_LATER";
    }
  }

  const std::string choice = records::key_text(row.ocr_desc);
  // Comes after the view has been made and stored, so a document marked NO still gains its view.
  if (choice == "NO") return {};
  ctx.notice("Processing OCR LATER");
  const std::optional<PageRange> range =
      ocr_page_range(choice, row.page_x, row.page_y, platform::image::tiff_page_count(props.temp_file));
  if (services.check_resolution) services.check_resolution(ctx);
  empty_ocr_text(ctx);
  props.next_scontrol_id = tnID;
  // Without a range no page is read, but the save below still runs, on the text emptied above.
  if (range) {
    if (services.ocr_pool) ocr_pages(ctx, *services.ocr_pool, *range);
    else ocr_pages(ctx, services.get_ocrtext, *range);
  }
  std::string result = save_ocrtext(ctx, recno, ocr_text_file(ctx), row.over_write);
  // Set back on the single way out after it was set; a new early return between the two must reset
  // it as well.
  props.next_scontrol_id = 0;
  ctx.clear_notice();
  return result;
}

records::LaterDocumentWork ocr_later_work(OcrLaterServices services) {
  return [services = std::move(services)](records::RoomContext& ctx, uint32_t recno, int64_t id,
                                          const records::LaterRow& row) {
    return ocr_later(ctx, services, recno, id, row);
  };
}

// The first row with this id that is not deleted and holds text wins. Trailing blanks are cut:
// "MEMO  " has its last letter at 3 and gives 4 characters, and an all-blank field gives an empty
// string.
std::string get_doc_type(records::RoomContext& ctx, int64_t tnID) {
  xbase::Table* ddf = ctx.room.get("ddfmaster");
  if (!ddf) return "NOT FOUND";
  for (uint32_t r : ddf->seek_all("ddf_id", xbase::Value(tnID))) {
    if (ddf->deleted(r)) continue;
    const xbase::Value v = ddf->get(r, "ddf_doc");
    if (const auto* s = std::get_if<std::string>(&v)) return s->substr(0, s->find_last_not_of(' ') + 1);
  }
  return "NOT FOUND";
}

}  // namespace imaging
