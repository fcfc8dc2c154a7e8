/*
 * Splits the scans waiting in one drawer into documents, matches each against stored definitions
 * and files it with the values of the definition that fits. For each scan, razevodor locks the
 * row, ss_getkvv puts a viewable image in `temp_file`, ss_scantif walks its pages, and ss_save
 * files each finished document. The steps hand files to each other through the paths in
 * `ctx.props` and fixed names in the work directory, so scans must be handled one after another. A
 * native scan is refiled whole in its own row; other scans yield new rows, and the scan row then
 * moves to the processed drawer.
 */
#include "recognition/razevodor.h"

#include <algorithm>
#include <utility>

#include "records/archive_format.h"
#include "records/date_text.h"
#include "records/document_row.h"
#include "records/record_ids.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "platform/system/stop_request.h"
#include "imaging/compression.h"
#include "imaging/ocr_text.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"
#include "records/drawers_folders.h"
#include "records/text.h"
#include "recognition/razevodor_rules.h"
#include "recognition/retention.h"

using records::in_quotes;

namespace recognition {

namespace fs = std::filesystem;
namespace img = platform::image;
using records::key_text;
using records::trim;
using records::upper;

namespace {

// The name the pass gives the imaging component in its messages.
constexpr const char* kImagingName = "QAN IMAGING";

fs::path work_file(const records::MainProps& props, const char* name) { return props.work_dir / name; }

// "TIF" for a raw copy named "nofile", else its extension in capitals.
std::string raw_extension(const std::string& docname) {
  const std::string name = key_text(docname);
  if (name == "NOFILE") return "TIF";
  std::string ext = fs::path(name).extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

// The index can return deleted rows, so each hit is checked. The result is empty when no live row
// has the id.
std::optional<uint32_t> live_row(xbase::Table& imagedata, int64_t id) {
  for (uint32_t r : imagedata.seek_all("id", xbase::Value(id)))
    if (!imagedata.deleted(r)) return r;
  return std::nullopt;
}

// `ss_ocrtif`: the text of page 1 of `file`, made 1 bit first; "" on any
// failure.
std::string ss_ocrtif(records::RoomContext& ctx, const RazevOdorServices& services, const fs::path& file, int npg,
                      int ntotpg) {
  // `file` holds a single page, so index 0 is read whatever `npg` says; the two numbers serve the
  // notice only.
  img::Bitmap page = img::read_tiff_page(file, 0);
  if (page.empty()) return {};
  ctx.notice("OCRing TIF page " + std::to_string(npg) + " of " + std::to_string(ntotpg) + "...");
  // The OCR service reads the file, not the bitmap, so the 1-bit page has to be written back under
  // the same name. ss_scantif later appends that same file to the document, which therefore takes
  // the converted page too. When halftoning gives nothing, the page is saved at its own depth.
  if (page.bits_per_pixel() > 1) {
    img::Bitmap bilevel = imaging::halftone(page);
    if (!bilevel.empty()) page = std::move(bilevel);
    platform::fs::erase_file(file);
    if (!imaging::save_page(file, 0, page, imaging::fitting_code(imaging::TCOMP_CCITTG4, page.bits_per_pixel()),
                            imaging::REV_BIT_ORDER)
             .empty()) {
      return {};
    }
  }
  if (!fs::exists(file) || !services.get_ocrtext) return {};
  return ss_clean_text(services.get_ocrtext(file));
}

// Every field of a row as values to write into another row.
xbase::FieldValues row_values(const xbase::Table& table, const xbase::Record& row) {
  xbase::FieldValues out;
  for (const xbase::Field* f : table.user_fields()) {
    // The long name is preferred, so the pairs carry the names that ss_save later sets its own
    // values under.
    const std::string name = f->long_name.empty() ? f->name : f->long_name;
    out.emplace_back(name, row.get(name));
  }
  return out;
}

xbase::Date today_of(const platform::Clock& clock) {
  const platform::LocalDateTime now = clock.now_local();
  return xbase::Date{now.year, now.month, now.day};
}

xbase::DateTime now_of(const platform::Clock& clock) {
  const platform::LocalDateTime now = clock.now_local();
  // The time part is in milliseconds since midnight: 01:02:03 gives 3,723,000.
  return xbase::DateTime{{now.year, now.month, now.day}, ((now.hour * 60 + now.minute) * 60 + now.second) * 1000};
}

// The purge date of the category at record position `position` of
// `retention_categories` (deleted rows counted).
xbase::Date purge_by_position(records::RoomContext& ctx, int64_t position) {
  // Positions start at 1, so 0 means no category. That, a table that is not open or a position
  // past the end all give an empty date.
  if (position <= 0) return {};
  xbase::Table* table = ctx.room.get("retention_categories");
  if (!table || position > table->record_count()) return {};
  const xbase::Record r = table->read(static_cast<uint32_t>(position));
  return purge_date(records::field_text(r, "use_which"), records::field_int(r, "add_what"), today_of(ctx.clock));
}

// The trimmed `ddf_doc` of a document type; type 0's when it is missing.
std::pair<int64_t, std::string> document_type(records::RoomContext& ctx, int64_t id) {
  xbase::Table* ddfmaster = ctx.room.get("ddfmaster");
  if (!ddfmaster) return {0, ""};
  auto find = [&](int64_t want) -> std::optional<std::string> {
    std::optional<std::string> found;
    ddfmaster->scan([&](const xbase::Record& r) {
      if (records::field_int(r, "ddf_id") != want) return true;
      found = records::field_text(r, "ddf_doc");
      return false;
    });
    return found;
  };
  if (id != 0) {
    if (auto d = find(id)) return {id, *d};
  }
  // The id returned always goes with the text: when type 7 is not found, the result is 0 with type
  // 0's text, so the filed row never pairs 7 with another type's name.
  return {0, find(0).value_or("")};
}

// The description of a type row by id (`drtmast`/`fldtmast`).
std::string type_description(records::RoomContext& ctx, std::string_view table, std::string_view id_field,
                             std::string_view desc_field, int64_t id) {
  xbase::Table* t = ctx.room.get(table);
  if (!t && ctx.room.has_table(table)) t = ctx.room.open(table, xbase::OpenMode::Shared);
  if (!t) return {};
  std::string found;
  t->scan([&](const xbase::Record& r) {
    if (records::field_int(r, id_field) != id) return true;
    found = records::field_text(r, desc_field);
    return false;
  });
  return found;
}

// The definition's row in `razevodor`.
std::optional<xbase::Record> definition_row(records::RoomContext& ctx, int64_t defid) {
  xbase::Table* t = ctx.room.get("razevodor");
  // Id 0 stands for "no definition fitted". The row is returned as a copy, which callers may keep
  // after the scan has ended.
  if (!t || defid == 0) return std::nullopt;
  std::optional<xbase::Record> found;
  t->scan([&](const xbase::Record& r) {
    if (records::field_int(r, "ss_defid") != defid) return true;
    found = r;
    return false;
  });
  return found;
}

// Tells whether a definition column is unset and so must not replace the scan's own value. Blank
// text, an empty date, null, false and zero are all unset.
bool is_empty_value(const xbase::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return trim(*s).empty();
  if (const auto* d = std::get_if<xbase::Date>(&v)) return d->empty();
  if (std::holds_alternative<xbase::Null>(v)) return true;
  if (const auto* b = std::get_if<bool>(&v)) return !*b;
  // A fraction such as 0.5 may come out of `value_int` as 0, so a double is also compared with
  // zero directly.
  return records::value_int(v) == 0 && !(std::holds_alternative<double>(v) && std::get<double>(v) != 0);
}

// Type descriptions that ss_save passes on when it creates the drawer and folder. Both stay empty
// unless the barcode names a drawer (field 1) or a folder (field 2).
struct Barcoded {
  std::string drawer_type, folder_type;
};

// Sets the field the definition's barcode field names from the barcode.
Barcoded apply_barcode(records::RoomContext& ctx, xbase::FieldValues& values, int64_t bcfield, int64_t dftype,
                       const std::string& barcode) {
  Barcoded types;
  const std::string value = trim(barcode);
  const std::string text = upper(value);
  // Text fields take the barcode in capitals, while date and amount are converted from the value
  // as read. A number outside 1 to 12 sets nothing.
  switch (bcfield) {
    case 1:
      records::set_field(values, "folderid", text);
      types.drawer_type = type_description(ctx, "drtmast", "drt_id", "drt_desc", dftype);
      break;
    case 2:
      records::set_field(values, "account", text);
      types.folder_type = type_description(ctx, "fldtmast", "flt_id", "flt_desc", dftype);
      break;
    case 3: records::set_field(values, "title", text); break;
    case 4: records::set_field(values, "acctdate", records::dDateConv(value)); break;
    case 5: records::set_field(values, "amount", amount_value(value)); break;
    case 6: records::set_field(values, "comments", text); break;
    case 7: records::set_field(values, "custom1", text); break;
    case 8: case 9: case 10: case 11: case 12:
      // Fields 8 to 12 map to user1 to user5: 8 - 7 = 1 and 12 - 7 = 5.
      records::set_field(values, "user" + std::to_string(bcfield - 7), text);
      break;
    default: break;
  }
  return types;
}

// The new document's file name: "nofile" stays, else the scan's stem + ".tif".
std::string new_docname(const std::string& scan_docname) {
  if (key_text(scan_docname) == "NOFILE") return trim(scan_docname);
  return fs::path(trim(scan_docname)).stem().string() + ".tif";
}

// Runs the definition's template on the filed row at once (batch window
// open), else queues it as an "S" row.
void run_or_queue_template(records::RoomContext& ctx, const RazevOdorServices& services, const xbase::Record& def,
                           xbase::Table& imagedata, int64_t id) {
  const xbase::Value templ = def.get("ss_templ");
  const std::string name = records::field_text(def, "ss_tmplnam");
  // Nothing happens unless the definition both switches its template on and names one.
  if (!(std::holds_alternative<bool>(templ) && std::get<bool>(templ)) || name.empty()) return;
  const std::string display = records::display_id(id);
  if (ctx.props.check_times[2]) {
    const std::optional<uint32_t> row = live_row(imagedata, id);
    if (!row) return;
    // A NATIVE scan is filed as its own row, which the pass holds locked
    // until the scan is done: that lock is neither taken again nor let go.
    const bool held = imagedata.record_locked(*row);
    if (!held && !imagedata.lock_record(*row)) return;
    // Without the service the value is 0, which selects "MISFILE"; only 1 selects "CREATE".
    const int crt = services.templates.crt_pwt ? services.templates.crt_pwt() : 0;
    std::string answer;
    // The exception becomes the answer, so the code below still releases a lock taken here and
    // reports the error.
    try {
      answer = process_template(ctx, services.templates, *row, id, name, crt == 1 ? "CREATE" : "MISFILE");
    } catch (const std::exception& e) {
      answer = e.what();
    }
    if (!held) imagedata.unlock_record(*row);
    if (!answer.empty()) ctx.event(ctx.fileroom_proper(), "E", answer, 0);
    return;
  }
  // A queued row takes its create-or-misfile choice from the definition's `ss_crtmis`, not from
  // `crt_pwt`.
  const std::string error = records::add_process_later(
      ctx, records::LaterRow{display, "S", records::value_text(def.get("ss_crtmis")), 0, 0, name, true});
  if (!error.empty()) ctx.event(ctx.fileroom_proper(), "E", error, 0);
}

}  // namespace

// The folder name of a scan chooses how its pages are handled. NATIVE is tested first, so a name
// holding both words is native; a name with neither is a multi-page scan split at leader pages.
PageMode page_mode(std::string_view folder) {
  const std::string f = upper(folder);
  if (f.find("NATIVE") != std::string::npos) return PageMode::Native;
  if (f.find("SINGLE") != std::string::npos) return PageMode::Single;
  return PageMode::Multi;
}

// Puts the viewable image of the scan into `temp_file` and sets `load_file` for its raw copy. True
// means that `temp_file` exists; for a native scan, ss_save later files both of them.
bool ss_getkvv(records::RoomContext& ctx, const RazevOdorServices& services, uint32_t recno, int64_t tnID) {
  records::MainProps& props = ctx.props;
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) return false;
  const xbase::Record row = imagedata->read(recno);
  const bool native = page_mode(records::field_text(row, "account")) == PageMode::Native;
  // Any image from the scan before must go first, because the result is judged by whether this
  // file exists.
  platform::fs::erase_file(props.temp_file);
  props.load_file = props.work_dir / ("qan_temp." + raw_extension(records::field_text(row, "docname")));
  if (records::unzip_kvv(ctx, tnID)) {
    // The view alone is enough for splitting, but a native scan is archived again from its raw
    // copy, so that is unpacked as well.
    if (native) {
      platform::fs::erase_file(props.load_file);
      records::unzip_kvr(ctx, tnID);
    }
    return fs::exists(props.temp_file);
  }
  // No view in the archive: make one from the raw copy and store both. The
  // new archive is written beside the old one and renamed over it, so the
  // document is never without an archive.
  platform::fs::erase_file(props.load_file);
  if (!records::unzip_kvr(ctx, tnID)) return false;
  // The converter is given only `ctx`, so `load_file` must be set and unpacked before the call.
  if (!services.convert_image || !services.convert_image(ctx)) return false;
  if (fs::exists(props.load_file) && fs::exists(props.temp_file)) {
    const std::string error = records::write_archive(ctx.room.path(), tnID, props.load_file, props.temp_file);
    // A native scan is filed from its raw copy in this same pass.
    if (!native) platform::fs::erase_file(props.load_file);
    if (!error.empty()) {
      ctx.event(ctx.fileroom_proper(), "E", error, 0);
      return false;
    }
    if (!records::archive_exists(ctx.room.path(), tnID)) return false;
  }
  return fs::exists(props.temp_file);
}

// Files the document in hand: archive first, then the row, then the log, workflow and template.
// True means that the archive was written. Each return goes through `done`, which empties `doc`
// and erases the zone files, so the next document starts without this one's text, barcode or
// definition.
bool ss_save(records::RoomContext& ctx, const RazevOdorServices& services, uint32_t recno, int nDocPage,
             RazevOdorDocument& doc) {
  records::MainProps& props = ctx.props;
  ctx.notice("Saving RazevOdor record...");
  xbase::Table* imagedata = ctx.room.get("imagedata");
  bool written = false;
  auto done = [&] {
    doc = RazevOdorDocument{};
    erase_zone_files(props);
    return written;
  };
  if (!imagedata) return done();
  const xbase::Record scan = imagedata->read(recno);
  const int64_t scan_id = records::field_int(scan, "id");
  const bool native = page_mode(records::field_text(scan, "account")) == PageMode::Native;
  const fs::path ss_doc = work_file(props, "ss_doc.tif");
  const fs::path ss_view = work_file(props, "ss_view.tif");
  if (!native) platform::fs::erase_file(ss_view);
  // A native scan keeps its raw copy as the document. Otherwise the document is the TIFF collected
  // page by page, and its view is a plain copy of it.
  const fs::path document = native ? props.load_file : ss_doc;
  const fs::path view = native ? props.temp_file : ss_view;
  int native_pages = 0;
  if (fs::exists(document)) {
    if (!native) platform::fs::copy_file(ss_doc, ss_view, true);
    if (native) native_pages = std::max(0, img::tiff_page_count(props.temp_file));
    if (fs::exists(view)) {
      // Cleared before the archive is made because a new document's id is read from here
      // afterwards; a number left by the document before would be taken for this one's.
      props.next_scontrol_id = 0;
      written = records::ss_createkvz(ctx, document, view, native ? scan_id : 0);
    }
  }
  // Without an archive no row is added or changed.
  if (!written) return done();

  int64_t id = native ? scan_id : props.next_scontrol_id;
  if (id == 0) id = records::getnextid(ctx.room, "IMAGEDATA", ctx.clock);
  const std::string display = records::display_id(id);
  // Starts from everything in the scan's row, so fields not set below are inherited. UNKNOWN for
  // drawer and folder stays when no definition fits.
  xbase::FieldValues values = row_values(*imagedata, scan);
  records::set_field(values, "id", id);
  records::set_field(values, "dispname", display);
  records::set_field(values, "folderid", std::string("UNKNOWN"));
  records::set_field(values, "account", std::string("UNKNOWN"));
  records::set_field(values, "num_pages", int64_t{native ? native_pages : std::max(nDocPage, 1)});
  if (!native) {
    records::set_field(values, "docname", new_docname(records::field_text(scan, "docname")));
    // Stored below through the text store, which moves a text that the
    // room's memo file cannot take to an overflow table.
    records::set_field(values, "ocrtext", std::string());
  }

  const std::optional<xbase::Record> def = definition_row(ctx, doc.defid);
  Barcoded types;
  if (def) {
    // Copies a definition column over the inherited value, unless the column is empty. With
    // `trimmed` the value becomes text; amount and date keep their own type.
    auto from = [&](const char* column, const char* field, bool trimmed) {
      const xbase::Value v = def->get(column);
      if (is_empty_value(v)) return;
      if (trimmed) {
        records::set_field(values, field, trim(records::value_text(v)));
      } else {
        records::set_field(values, field, v);
      }
    };
    from("ss_drawer", "folderid", true);
    from("ss_folder", "account", true);
    from("ss_amt", "amount", false);
    from("ss_date", "acctdate", false);
    from("ss_comment", "comments", true);
    from("ss_title", "title", true);
    from("ss_c1", "custom1", true);
    for (int u = 1; u <= 5; ++u) {
      const std::string column = "ss_u" + std::to_string(u), field = "user" + std::to_string(u);
      from(column.c_str(), field.c_str(), true);
    }
    // Brings both names into key form, whether they came from the definition or are still UNKNOWN.
    // The barcode step comes later and writes its own capitals.
    records::set_field(values, "folderid", key_text(records::value_text(records::field_of(values, "folderid"))));
    records::set_field(values, "account", key_text(records::value_text(records::field_of(values, "account"))));
    records::set_field(values, "scandate", now_of(ctx.clock));
    records::set_field(values, "purgedate", purge_by_position(ctx, records::field_int(*def, "ss_purge")));
    const int64_t wkflow = records::field_int(*def, "ss_wkflow");
    // The definition's workflow goes before the scan's. With 5 the row gets wkfid 5, step 1 and
    // today as start; with 0 it gets step 0 and the start date is left as inherited.
    const int64_t wkfid = wkflow != 0 ? wkflow : records::field_int(scan, "wkfid");
    records::set_field(values, "wkfid", wkfid);
    records::set_field(values, "wkfseq", int64_t{wkfid != 0 ? 1 : 0});
    if (wkfid != 0) records::set_field(values, "wkfstepstart", today_of(ctx.clock));
    const auto [ddf_id, doc_type] = document_type(ctx, records::field_int(*def, "ss_doctype"));
    records::set_field(values, "ddf_id", ddf_id);
    records::set_field(values, "doc_type", doc_type);
    const int64_t bcfield = records::field_int(*def, "ss_bcfield");
    // Runs after all the definition's columns, so a barcode wins over a fixed value for the same
    // field.
    if (!trim(doc.barcode).empty() && bcfield != 0) {
      types = apply_barcode(ctx, values, bcfield, records::field_int(*def, "ss_dftype"), doc.barcode);
    }
  } else {
    const std::string comments = records::value_text(scan.get("comments"));
    records::set_field(values, "comments", trim("RAZEVODOR could not identify this document.\r" + comments));
    records::set_field(values, "acctdate", today_of(ctx.clock));
    records::set_field(values, "scandate", now_of(ctx.clock));
  }

  // A native scan overwrites its own row, which moves it out of the waiting drawer. Other modes
  // append a row and leave the scan row for razevodor to move.
  if (native) {
    imagedata->replace(recno, values);
  } else {
    const uint32_t filed = imagedata->append(values);
    const fs::path text_file = work_file(props, "ss_ocr.txt");
    // save_ocrtext takes its text from a file and needs the number of the new row, so the append
    // has to come first.
    platform::fs::atomic_write(text_file, trim(doc.ocr));
    const std::string stored = imaging::save_ocrtext(ctx, filed, text_file, true);
    platform::fs::erase_file(text_file);
    if (!stored.empty()) ctx.event(ctx.fileroom_proper(), "E", stored, 0);
  }
  // Read back from `values`, so that the log and the new folder show the names after the
  // definition and barcode were applied.
  const std::string drawer = records::value_text(records::field_of(values, "folderid"));
  const std::string folder = records::value_text(records::field_of(values, "account"));
  const std::string title = trim(records::value_text(records::field_of(values, "title")));
  const std::string added = "Added " + in_quotes(title) + " to Drawer " + in_quotes(drawer) + ", Folder " +
                            in_quotes(folder) + " ID=" + in_quotes(display);
  // Only an identified document gets its drawer and folder created, its workflow activity and its
  // template. One that was not identified is logged and raised as a warning.
  if (def) {
    records::create_df(ctx, drawer, folder, "SMART SCAN", types.drawer_type, types.folder_type);
    ctx.mainlog("RAZEVODOR " + added);
    const int64_t wkfid = records::value_int(records::field_of(values, "wkfid"));
    if (wkfid > 0) records::add_act(ctx, display, wkfid);
    run_or_queue_template(ctx, services, *def, *imagedata, id);
  } else {
    ctx.mainlog("RAZEVODOR " + added);
    ctx.event(ctx.fileroom_proper(), "W", added, 1);
  }
  props.next_scontrol_id = 0;
  return done();
}

namespace {

// The page loop of one scan (row `recno`, its view in `temp_file`). False
// when the view cannot be opened for page copying; `read_any` tells whether
// any page gave text.
bool ss_scantif(records::RoomContext& ctx, const RazevOdorServices& services, uint32_t recno, bool& read_any) {
  records::MainProps& props = ctx.props;
  xbase::Table* imagedata = ctx.room.get("imagedata");
  const xbase::Record scan = imagedata->read(recno);
  const PageMode mode = page_mode(records::field_text(scan, "account"));
  // Leaders are kept when there is no service to ask.
  const bool keep_leaders = (services.leader_choice ? services.leader_choice() : 1) == 1;
  const fs::path original = work_file(props, "ss_original_tiff.tif");
  const fs::path page_file = ss_page_file(props);
  const fs::path ss_doc = work_file(props, "ss_doc.tif");
  RazevOdorDocument doc;
  read_any = false;

  // Pages are read from a copy, which leaves `temp_file` free for ss_save to archive as a native
  // scan's view.
  platform::fs::erase_file(original);
  platform::fs::copy_file(props.temp_file, original, true);
  const int pages = std::max(0, img::tiff_page_count(original));
  platform::fs::erase_file(ss_doc);
  img::TiffReader reader;
  if (!reader.open(original).empty()) return false;
  std::vector<Definition> definitions;
  // If either table is not open, the list of definitions stays empty.
  if (xbase::Table* r = ctx.room.get("razevodor"); r && ctx.room.get("smartrules")) {
    definitions = load_definitions(*r, *ctx.room.get("smartrules"));
  }

  // Number of pages in the document in hand. It also numbers the page marks in the text and starts
  // again at 0 after each filing.
  int in_doc = 0;
  bool recognised = false;  // the document in hand has had its first page with text read
  for (int p = 1; p <= pages; ++p) {
    platform::fs::erase_file(page_file);
    {
      img::TiffWriter one;
      // Pages count from 0 in the TIFF and from 1 in this loop.
      if (one.open(page_file, img::TiffWriter::Mode::Create).empty() && one.copy_page(reader, p - 1).empty()) {
        one.close();
      }
    }
    const std::string text = fs::exists(page_file) ? ss_ocrtif(ctx, services, page_file, p, pages) : std::string();
    if (!text.empty()) read_any = true;
    // A page without text is no leader page; in a multi-page scan it stays
    // with the document it lies in, elsewhere it joins none.
    if (text.empty() && (mode != PageMode::Multi || !fs::exists(page_file))) continue;
    const bool leader = mode == PageMode::Multi && upper(text).find(kRazevOdorLeader) != std::string::npos;
    // `file_it` closes the document before this page, `add` puts the page into the one in hand,
    // and `recognise` matches it against the definitions. The defaults suit single mode, where
    // each page with text closes the last document and starts its own.
    bool file_it = true, add = true, recognise = !text.empty();
    if (mode == PageMode::Multi) {
      if (leader) {
        // A leader is kept only if it holds more than the leader word and the choice allows it. A
        // dropped leader is not recognised either, which leaves that to the next page with text.
        add = recognise = text.size() > kRazevOdorLeader.size() && keep_leaders;
      } else {
        // An ordinary page joins the document in hand; only the first one with text is matched.
        // Take the pages leader, text, blank, leader, text, with leaders kept: the fourth page
        // files a document of three, and the last two are filed after the loop.
        file_it = false;
        recognise = !text.empty() && !recognised;
      }
    }
    if (p == 1) file_it = false;
    // Must come before the page is added, or the page that starts a new document would end up in
    // the old one.
    if (file_it && in_doc > 0) {
      ss_save(ctx, services, recno, in_doc, doc);
      in_doc = 0;
      recognised = false;
      // The page file is opened for appending below, so the filed pages have to be gone first.
      platform::fs::erase_file(ss_doc);
    }
    if (add) {
      ++in_doc;
      img::TiffWriter out;
      if (out.open(ss_doc, img::TiffWriter::Mode::Append).empty()) {
        img::TiffReader page_reader;
        if (page_reader.open(page_file).empty()) out.copy_page(page_reader, 0);
        out.close();
      }
      if (!doc.ocr.empty()) doc.ocr += "\r";
      doc.ocr += text + "\r*** BOTTOM OF PAGE " + std::to_string(in_doc) + " ***";
    }
    if (recognise) {
      recognised = true;
      // Clears the old barcode, since a new one is read only when a definition fits.
      doc.barcode.clear();
      if (ss_zones(ctx)) {
        const Panels panels = ss_ocrzones(ctx, services.read_zones);
        doc.defid = ss_score(definitions, panels);
        if (doc.defid != 0) {
          if (auto def = definition_row(ctx, doc.defid))
            doc.barcode = ss_getbarcode(ctx, records::field_int(*def, "ss_bcfield"));
        }
      }
    }
    // A native scan is matched on its first page with text. Blank pages before it never get here,
    // because the check above skips them.
    if (mode == PageMode::Native) break;
  }
  // The last document has no leader after it and is filed here. If the scan ended in a dropped
  // leader there is no collected file, and ss_save returns without writing a row.
  reader.close();
  // Nothing read: a native scan is not refiled blind; it waits with the rest.
  if (read_any) ss_save(ctx, services, recno, in_doc, doc);
  erase_zone_files(props);
  platform::fs::erase_file(ss_doc);
  platform::fs::erase_file(page_file);
  platform::fs::erase_file(original);
  return true;
}

}  // namespace

// Runs one pass over the waiting scans. An empty result also covers having nothing to do: no such
// drawer, or no definitions or rules. Trouble with a single scan goes to the event log and the
// pass moves on; only failing to open `imagedata` is returned as text.
std::string razevodor(records::RoomContext& ctx, const RazevOdorServices& services) {
  records::MainProps& props = ctx.props;
  if (!records::drawer_exists(ctx.room, kRazevOdorDrawer)) return {};
  for (const char* t : {"razevodor", "smartrules"}) {
    // Both tables are closed and opened again for each pass, and an empty one ends it with both
    // closed.
    ctx.room.close(t);
    if (!ctx.room.has_table(t)) return {};
    xbase::Table* table = ctx.room.open(t, xbase::OpenMode::Shared);
    if (!table || table->record_numbers().empty()) {
      ctx.room.close("razevodor");
      ctx.room.close("smartrules");
      return {};
    }
  }
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) imagedata = ctx.room.open("imagedata", xbase::OpenMode::Shared);
  if (!imagedata) return "Unable to open IMAGEDATA in RAZEVODOR";
  ctx.room.close("retention_categories");
  // The table is optional: without it purge_by_position gives an empty date.
  if (ctx.room.has_table("retention_categories")) ctx.room.open("retention_categories", xbase::OpenMode::Shared);

  // Row numbers are collected before any work starts, because filing appends to and changes the
  // table being scanned.
  std::vector<uint32_t> scans;
  imagedata->scan([&](const xbase::Record& r) {
    if (key_text(records::field_text(r, "folderid")) == kRazevOdorDrawer) scans.push_back(r.recno());
    return true;
  });
  // With 250 scans and a limit of 100, the first 100 are handled; the rest keep their drawer and
  // are found again by a later pass.
  if (static_cast<int>(scans.size()) > props.document_throttle) scans.resize(props.document_throttle);

  const std::string fileroom = ctx.fileroom_proper();
  // Templates run from here are no sweep-time calls, whatever name the
  // last sweep left behind.
  struct Restore {
    // The destructor puts the saved name back however the function is left, by a stop or an
    // exception too.
    std::string& held;
    std::string swept;
    ~Restore() { held = std::move(swept); }
  } restore{props.title_from_name, std::exchange(props.title_from_name, std::string())};
  int n = 0;
  for (uint32_t recno : scans) {
    // A stop leaves the scans behind this one for the next run.
    if (platform::stop_requested()) break;
    ++n;
    ctx.notice("RazevOdor Document " + std::to_string(n) + " of " + std::to_string(scans.size()));
    const xbase::Record row = imagedata->read(recno);
    const int64_t id = records::field_int(row, "id");
    const std::string display = records::display_id(id);
    // Held until the scan is finished. A row that cannot be locked is reported and left where it
    // is.
    if (!imagedata->lock_record(recno)) {
      ctx.event(fileroom, "E", "Unable to lock IMAGEDATA record - ID=" + display, 0);
      continue;
    }
    std::string failure;
    try {
      const bool native = page_mode(records::field_text(row, "account")) == PageMode::Native;
      if (!ss_getkvv(ctx, services, recno, id)) {
        failure = "Unable to extract Viewable image - ID=" + display;
      } else {
        // A native scan is not split, so its pages are neither counted nor checked here. For the
        // others, 0 and a negative count lead to different messages.
        const int count = native ? 1 : (services.check_resolution ? services.check_resolution(ctx)
                                                                  : img::tiff_page_count(props.temp_file));
        bool read_any = false;
        if (count > 0) {
          if (!ss_scantif(ctx, services, recno, read_any)) {
            failure = "Unable to open the viewable image for page copying - ID=" + display;
          } else {
            // Without any text the row is unchanged and stays in the waiting drawer. A native scan
            // that was read needs no move, as ss_save has already rewritten its row.
            if (!read_any) {
              failure = "No page of the scan gave OCR text, so it was left in RAZEVODOR - ID=" + display;
            } else if (!native) {
              // The new drawer keeps the scan out of the next pass. Workflow and purge date are
              // cleared on the scan row, while the documents made from it keep those they were
              // given.
              imagedata->replace(recno, {{"folderid", std::string(kRazevOdorProcessed)},
                                         {"wkfid", int64_t{0}},
                                         {"wkfseq", int64_t{0}},
                                         {"purgedate", xbase::Date{}}});
              const std::string moved = "Moved " + in_quotes(records::field_text(row, "title")) + " ID=" +
                                        in_quotes(display) + " to Drawer " + in_quotes(kRazevOdorProcessed) +
                                        ", Folder " + in_quotes(records::field_text(row, "account"));
              ctx.mainlog("RAZEVODOR " + moved);
              ctx.event(fileroom, "W", moved, 1);
            }
          }
        } else if (count == 0) {
          failure = std::string(kImagingName) + " returned 0 pages; Unable to CHECK RESOLUTION - ID=" + display;
        } else {
          failure = "Temp tif not found; Unable to CHECK RESOLUTION - ID=" + display;
        }
      }
    } catch (const std::exception& e) {
      failure = std::string(e.what()) + " - ID=" + display;
    }
    imagedata->unlock_record(recno);
    if (!failure.empty()) ctx.event(fileroom, "E", failure, 0);
  }
  ctx.clear_notice();
  return {};
}

}  // namespace recognition
