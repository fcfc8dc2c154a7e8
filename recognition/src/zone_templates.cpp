/*
 * Files a document by a zone template: cuts the template's zones out of page 1, reads their text
 * and writes the results into the document's imagedata row. process_template drives the whole run,
 * from unpacking the view to logging and clearing the work files, and reports "" or an error text.
 * The text reading is passed in as a ZoneReader, either one file at a time or through an OCR pool,
 * and both kinds answer with one text per file in the order given. template_later_work wraps the
 * same run for queued rows.
 */
#include "recognition/zone_templates.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "records/date_text.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/document_row.h"
#include "records/field_values.h"
#include "imaging/compression.h"
#include "imaging/ocr_later.h"
#include "imaging/ocr_pool.h"
#include "imaging/resolution.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"
#include "records/drawers_folders.h"
#include "records/text.h"
#include "recognition/retention.h"

using records::in_quotes;

namespace recognition {

namespace fs = std::filesystem;
namespace img = platform::image;
using records::key_text;
using records::trim;
using records::upper;

namespace {

constexpr const char* kWhere = " in PROCESS_TEMPLATE()";

// The first `width` characters of a UTF-8 text.
std::string cut_to(std::string_view text, int width) {
  // A width of zero or less means no limit. Bytes of the form 10xxxxxx continue a character, so a
  // two-byte letter counts as one and is never split.
  if (width <= 0) return std::string(text);
  size_t at = 0;
  for (int n = 0; n < width && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// The template row whose name, in capitals, equals `name` in capitals cut or
// blank-filled to the column's width (trailing blanks do not count).
std::optional<uint32_t> find_template(xbase::Table& templates, std::string_view name) {
  const xbase::Field& f = templates.field("templatename");
  const std::string want = upper(trim(cut_to(name, f.length)));
  std::optional<uint32_t> found;
  templates.scan([&](const xbase::Record& r) {
    if (upper(trim(records::value_text(r.get("templatename")))) != want) return true;
    found = r.recno();
    return false;
  });
  return found;
}

// The columns are numbered 1 to 12 and the arrays 0 to 11. The text fields hold the template's own
// values, which stay in force where a zone yields no text; the column widths are kept for cutting
// the text that is read.
ZoneTemplate read_template(xbase::Table& templates, uint32_t recno) {
  const xbase::Record r = templates.read(recno);
  ZoneTemplate t;
  t.name = records::field_text(r, "templatename");
  for (int n = 0; n < 12; ++n) {
    const std::string k = std::to_string(n + 1);
    t.zones[n] = img::Rect{static_cast<int>(records::field_int(r, "startx" + k)),
                           static_cast<int>(records::field_int(r, "starty" + k)),
                           static_cast<int>(records::field_int(r, "endx" + k)),
                           static_cast<int>(records::field_int(r, "endy" + k))};
    t.textfield[n] = records::value_text(r.get("textfield" + k));
    t.textfield_width[n] = templates.field("textfield" + k).length;
  }
  t.workflow = records::field_int(r, "workflow");
  t.ddf_id = records::field_int(r, "tmp_ddfid");
  t.retention = records::field_int(r, "prgedate");
  return t;
}

// Cuts zone `rect` out of `page` into `file` as a one-page 1-bit TIFF at
// 300 dpi, the way the engines read zones. False when the zone is skipped.
bool cut_zone(records::RoomContext& ctx, const img::Bitmap& page, int code, const img::Rect& rect,
              const fs::path& file) {
  // A file left by an earlier run must not be taken for this zone.
  platform::fs::erase_file(file);
  {
    const img::Bitmap crop = img::crop(page, rect);
    if (crop.empty()) return false;
    if (!imaging::save_page(file, 0, crop, imaging::fitting_code(code, crop.bits_per_pixel()),
                            imaging::NORM_BIT_ORDER)
             .empty() ||
        !fs::exists(file)) {
      return false;
    }
  }
  // The crop is read back from disk and saved a second time because the final file needs another
  // depth, compression and bit order than the first.
  img::Bitmap zone = img::read_tiff_page(file, 0);
  if (zone.empty()) return false;
  if (zone.bits_per_pixel() != 1) {
    img::Bitmap bilevel = imaging::halftone(zone);
    // If halftoning gives nothing, the zone keeps its depth, and fitting_code chooses a
    // compression for that depth below.
    if (!bilevel.empty()) zone = std::move(bilevel);
  }
  platform::fs::erase_file(file);
  if (!imaging::save_page(file, 0, zone, imaging::fitting_code(imaging::TCOMP_CCITTG4, zone.bits_per_pixel()),
                          imaging::REV_BIT_ORDER)
           .empty()) {
    return false;
  }
  imaging::zone_resolution(ctx, file);
  return fs::exists(file);
}

// The work files a run leaves in `work_dir`: archives' staged copies, the
// view, the zone files.
void clear_work_files(const records::MainProps& props, const std::vector<fs::path>& zone_files) {
  std::error_code ec;
  if (!props.work_dir.empty()) {
    for (const auto& e : fs::directory_iterator(props.work_dir, ec)) {
      const std::string ext = upper(e.path().extension().string());
      if (ext == ".KVV" || ext == ".KVR" || ext == ".KVZ") platform::fs::erase_file(e.path());
    }
  }
  platform::fs::erase_file(props.temp_file);
  platform::fs::erase_file(props.ocr_file);
  for (const fs::path& f : zone_files) platform::fs::erase_file(f);
}

}  // namespace

// `zone` counts from 0. A rectangle of four zeros marks a zone the template does not use.
bool ZoneTemplate::used(int zone) const {
  const img::Rect& r = zones[zone];
  return r.left + r.top + r.right + r.bottom != 0;
}

// Without a `get_ocrtext` function every file gets an empty text, so the answer still matches the
// list of files.
ZoneReader serial_zone_reader(std::function<std::string(const fs::path&)> get_ocrtext) {
  return [get_ocrtext = std::move(get_ocrtext)](const std::vector<fs::path>& files) {
    std::vector<std::string> texts;
    texts.reserve(files.size());
    for (const fs::path& f : files) texts.push_back(get_ocrtext ? get_ocrtext(f) : std::string());
    return texts;
  };
}

ZoneReader pool_zone_reader(std::function<std::shared_ptr<imaging::OcrPool>()> pool) {
  return [pool = std::move(pool)](const std::vector<fs::path>& files) {
    std::vector<std::string> texts(files.size());
    // The pool is asked for at each call, and the shared pointer keeps it alive until the run
    // ends. Without a pool the answer is a full list of empty texts.
    const std::shared_ptr<imaging::OcrPool> p = pool ? pool() : nullptr;
    if (!p) return texts;
    imaging::OcrPool::Job job;
    job.count = static_cast<int>(files.size());
    // The callbacks refer to local variables, so they must not be used after run returns.
    job.make = [&](int i, int) -> std::optional<fs::path> { return files[static_cast<size_t>(i)]; };
    job.take = [&](int i, imaging::OcrPool::Item item) {
      // Each result is stored by its index, so the order in which zones finish does not matter.
      texts[static_cast<size_t>(i)] = std::move(item.read.text);
      return true;
    };
    // The zone files belong to the caller, and process_template erases them itself at the end.
    job.keep_files = true;
    p->run(job);
    return texts;
  };
}

// Line breaks become blanks here, unlike in ss_clean_text, because the text goes into single row
// values. "A\r\nB" gives A and B with two blanks between them.
std::string clean_zone_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') continue;
    out.push_back(c == '\r' || c == '\n' || c == '\x0F' ? ' ' : c);
  }
  return trim(out);
}

// Reads the number at the start of the text and ignores what follows: "12.50 USD" gives 12.5 and
// "1.2.3" gives 1.2.
double amount_value(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // std::stod throws when it finds no number, so a text such as "-" or "USD" is answered with 0
  // before it gets there.
  if (!digits) return 0;
  return std::stod(std::string(text.substr(start, i - start)));
}

// A failure before the row is written returns an error text and leaves the row as it was. `recno`
// is the document's row in imagedata and `tnID` its id.
std::string process_template(records::RoomContext& ctx, const TemplateServices& services, uint32_t recno, int64_t tnID,
                             std::string_view tcTemplateDesc, std::string_view tcCRT_MIS) {
  records::MainProps& props = ctx.props;
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (tnID < 1 || recno == 0 || trim(tcTemplateDesc).empty() || !imagedata) {
    return "Missing parameter in PROCESS_TEMPLATE";
  }
  const int crt_pwt = services.crt_pwt ? services.crt_pwt() : 0;
  std::string choice = upper(trim(tcCRT_MIS));
  // Anything other than the two known words falls back to the setting, where 1 means create.
  if (choice != "CREATE" && choice != "MISFILE") choice = crt_pwt == 1 ? "CREATE" : "MISFILE";

  // Erased first so that the page loaded below cannot be the view of an earlier document.
  platform::fs::erase_file(props.temp_file);
  if (!records::unzip_kvv(ctx, tnID)) return "NO KVV for DOCID = " + std::to_string(tnID + 555) + kWhere;

  xbase::Table* templates = ctx.room.get("templates");
  if (!templates) {
    if (!ctx.room.has_table("templates")) return std::string("NO Templates.DBF exists") + kWhere;
    templates = ctx.room.open("templates", xbase::OpenMode::Shared);
    if (!templates) return std::string("Can't open Templates.DBF") + kWhere;
  }
  const std::optional<uint32_t> trow = find_template(*templates, tcTemplateDesc);
  if (!trow) {
    ctx.event(ctx.fileroom_proper(), "E", "Template " + in_quotes(tcTemplateDesc) + " not found. ", 0);
    return std::string(tcTemplateDesc) + " not found in Templates.DBF" + kWhere;
  }
  ZoneTemplate tmpl = read_template(*templates, *trow);

  // Page 1 of the view, then every used zone cut into a file of its own.
  std::vector<int> zone_numbers;
  // Runs parallel to zone_numbers: entry i of both lists describes the same zone, and skipped
  // zones appear in neither.
  std::vector<fs::path> zone_files;
  {
    const img::Bitmap page = img::read_tiff_page(props.temp_file, 0);
    if (page.empty()) return std::string("Unable to load DIB") + kWhere;
    const int code = imaging::getcompression(props.temp_file, 0);
    for (int n = 0; n < 12; ++n) {
      if (!tmpl.used(n)) continue;
      fs::path file = props.ocr_file;
      // Zone 1 uses the OCR file's own name and the others add their number: with "ocr.tif", zone
      // 2 is "ocr_2.tif".
      if (n > 0) file.replace_filename(props.ocr_file.stem().string() + "_" + std::to_string(n + 1) + ".tif");
      if (!cut_zone(ctx, page, code, tmpl.zones[n], file)) continue;
      zone_numbers.push_back(n);
      zone_files.push_back(file);
    }
  }
  std::string comments;
  if (!zone_files.empty() && services.read_zones) {
    const std::vector<std::string> texts = services.read_zones(zone_files);
    for (size_t i = 0; i < zone_numbers.size() && i < texts.size(); ++i) {
      const int n = zone_numbers[i];
      const std::string text = clean_zone_text(texts[i]);
      // An empty reading leaves the template's own text in place.
      if (text.empty()) continue;
      tmpl.textfield[n] = cut_to(text, tmpl.textfield_width[n]);
      // Zone 4 feeds the comments with its whole text, not cut to the column's width.
      if (n == 3) comments = text;
    }
  }

  // The old values are taken before the row is replaced; they decide the filing place and appear
  // in the log.
  const xbase::Record row = imagedata->read(recno);
  const std::string current_drawer = records::field_text(row, "folderid");
  const std::string current_folder = records::field_text(row, "account");
  const std::string docname = records::field_text(row, "docname");
  const std::string old_title = records::field_text(row, "title");
  const std::string display = records::display_id(tnID);

  // A sweep-time call may create by the directory's choice; every other call
  // by the settings' flag.
  const bool sweep_call = !props.title_from_name.empty() && trim(props.title_from_name) == docname;
  const bool may_create = sweep_call ? choice == "CREATE" : crt_pwt == 1;

  std::string drawer = key_text(tmpl.textfield[0]);
  std::string folder = key_text(tmpl.textfield[1]);
  bool create = false;
  const std::string holding(kTemplatesHolding);
  // Without both a drawer and a folder the document stays where it is, unless it sits in BATCH or
  // UNKNOWN or creating is not allowed; then it goes to the holding pair. For example, a drawer
  // with a blank folder on a document in BATCH ends in holding.
  if (drawer.empty() || folder.empty()) {
    drawer = current_drawer;
    folder = current_folder;
    const std::string cur = key_text(current_drawer);
    if (cur == "BATCH" || cur == "UNKNOWN" || !may_create) drawer = folder = holding;
  } else if (!records::folder_exists(ctx.room, drawer, folder)) {
    if (may_create) {
      create = true;
    } else {
      drawer = folder = holding;
    }
  }
  // A pair that cannot be made would leave the document in a drawer nobody
  // can open: it waits in the holding pair instead.
  if (create && !records::create_df(ctx, drawer, folder, "TEMPLATES")) drawer = folder = holding;
  // The holding pair is requested whenever it is the destination, and the result does not stop the
  // run.
  if (drawer == holding && folder == holding) records::create_df(ctx, holding, holding, "TEMPLATES");

  const platform::LocalDateTime now = ctx.clock.now_local();
  const xbase::Date today{now.year, now.month, now.day};
  xbase::FieldValues values;
  values.emplace_back("folderid", key_text(drawer));
  values.emplace_back("account", key_text(folder));
  values.emplace_back("wkfid", tmpl.workflow);
  // A template without a workflow writes 0 and an empty start date, which clears values left from
  // an earlier workflow.
  values.emplace_back("wkfseq", int64_t{tmpl.workflow != 0 ? 1 : 0});
  values.emplace_back("wkfstepstart", tmpl.workflow != 0 ? today : xbase::Date{});
  const std::string new_title = trim(tmpl.textfield[2]).empty() ? old_title : trim(tmpl.textfield[2]);
  values.emplace_back("title", new_title);
  values.emplace_back("comments", comments);
  // Zones 5 to 9 fill user1 to user5. They are written even when blank, so old values do not
  // survive.
  for (int u = 0; u < 5; ++u) values.emplace_back("user" + std::to_string(u + 1), trim(tmpl.textfield[4 + u]));
  values.emplace_back("custom1", trim(tmpl.textfield[9]));
  const std::string date_text = trim(tmpl.textfield[10]);
  if (date_text.empty()) {
    values.emplace_back("acctdate", today);
    // The time is in milliseconds since midnight: 08:30:15 is 30615 seconds, or 30615000. A date
    // read from the page gets midnight instead.
    values.emplace_back("scandate", xbase::DateTime{today, ((now.hour * 60 + now.minute) * 60 + now.second) * 1000});
  } else {
    const xbase::Date d = records::dDateConv(date_text);
    values.emplace_back("acctdate", d);
    values.emplace_back("scandate", xbase::DateTime{d, 0});
  }
  // Unlike the fields above, a blank amount leaves the row's value untouched.
  if (!trim(tmpl.textfield[11]).empty()) values.emplace_back("amount", amount_value(tmpl.textfield[11]));
  int64_t ddf_id = tmpl.ddf_id;
  std::string doc_type = imaging::get_doc_type(ctx, ddf_id);
  // An unknown document type falls back to id 0, and if that has no entry either, the type text is
  // left blank.
  if (key_text(doc_type) == "NOT FOUND") {
    ddf_id = 0;
    doc_type = imaging::get_doc_type(ctx, 0);
    if (key_text(doc_type) == "NOT FOUND") doc_type.clear();
  }
  values.emplace_back("ddf_id", ddf_id);
  values.emplace_back("doc_type", doc_type);
  // The period counts from today, not from the date read off the page.
  values.emplace_back("purgedate", category_purge_date(ctx, tmpl.retention));
  // Every column goes out in a single call, after all decisions are made.
  imagedata->replace(recno, values);

  if (tmpl.workflow != 0) records::add_act(ctx, display, tmpl.workflow);

  std::string log = "Template: " + in_quotes(tcTemplateDesc);
  if (new_title != old_title) {
    log += ", Old Title: " + in_quotes(old_title) + ", New: " + in_quotes(new_title);
  } else {
    log += ", Title: " + in_quotes(old_title);
  }
  log += ",  Drawer: " + in_quotes(key_text(drawer)) + ", Folder: " + in_quotes(key_text(folder)) + ", ID=" + in_quotes(display);
  ctx.event(ctx.fileroom_proper(), "W", log, 1);
  ctx.mainlog(log);

  // This comes last because the zone files and the view are needed until the text has been read.
  clear_work_files(props, zone_files);
  return "";
}

// process_template treats a call as part of the sweep when title_from_name equals the document's
// name. With the name emptied for the call, the settings' flag alone decides about creating
// folders, whatever ocr_desc says.
records::LaterDocumentWork template_later_work(TemplateServices services) {
  return [services = std::move(services)](records::RoomContext& ctx, uint32_t recno, int64_t id,
                                          const records::LaterRow& row) {
    // A queued row is never the document the sweep has in hand, whatever
    // name the sweep left behind.
    struct Restore {
      std::string& held;
      std::string swept;
      // The destructor puts the sweep's name back on every way out, including an exception.
      ~Restore() { held = std::move(swept); }
    } restore{ctx.props.title_from_name, std::exchange(ctx.props.title_from_name, std::string())};
    const std::string answer = process_template(ctx, services, recno, id, trim(row.templ_desc), trim(row.ocr_desc));
    return answer;
  };
}

}  // namespace recognition
