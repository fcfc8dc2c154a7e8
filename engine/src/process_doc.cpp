// One swept document the whole way into the file room: view, archive, row,
// queue rows, OCR, side file, template, then the work directory emptied.

#include "engine/display_id.h"
#include "engine/document_archive.h"
#include "engine/field_values.h"
#include "engine/file_names.h"
#include "engine/filing.h"
#include "engine/process_later.h"
#include "engine/proper_case.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "platform/image/tiff.h"
#include "provisioning/drawers_folders.h"

namespace engine {

namespace pfs = platform::fs;
using std::chrono::seconds;

namespace {

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

std::string not_imported(const std::string& dir, const std::string& name) {
  return " Document " + in_quotes(dir + name) + " not imported. ";
}

// "MM/DD/YYYY HH:MM:SS", the date and time a side file's note carries.
std::string now_text(const platform::Clock& clock) {
  platform::LocalDateTime t = clock.now_local();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d ", t.month, t.day, t.year);
  return buf + t.time_text();
}

// The record of the `imagedata` row with this id.
std::optional<uint32_t> row_of_id(xbase::Table& imagedata, int64_t id) {
  try {
    if (auto rec = imagedata.seek("id", xbase::Value{id}))
      if (!imagedata.deleted(*rec) && value_int(imagedata.get(*rec, "id")) == id) return rec;
  } catch (const std::exception&) {
    // No usable tag: read the rows.
  }
  std::optional<uint32_t> found;
  imagedata.scan([&](const xbase::Record& r) {
    if (value_int(r.get("id")) != id) return true;
    found = r.recno();
    return false;
  });
  return found;
}

// Settles the drawer and folder before the row is written, so that a pair
// whose creation fails is misfiled instead of named by a row it does not
// exist for.
void settle_drawer_and_folder(RoomContext& ctx, const SweepDirectory& dir_row) {
  MainProps& props = ctx.props;
  const std::string drawer = key_text(props.drawer_from_name);
  const std::string folder = key_text(props.folder_from_name);
  if (drawer == "UNKNOWN" && folder == "UNKNOWN") return;
  if (key_text(dir_row.row.crt_mis) != "C") return;
  if (provisioning::folder_exists(ctx.room, drawer, folder)) return;
  const bool made = provisioning::create_df(ctx, drawer, folder, "SWEEP", trim(dir_row.row.drt_desc),
                                            trim(dir_row.row.flt_desc));
  if (!made || !provisioning::folder_exists(ctx.room, drawer, folder)) {
    props.drawer_from_name = "UNKNOWN";
    props.folder_from_name = "UNKNOWN";
  }
}

void queue(RoomContext& ctx, const LaterRow& row) {
  std::string error = add_process_later(ctx, row);
  if (!error.empty()) ctx.event(ctx.fileroom_proper(), "E", error, 0);
}

std::string process_doc_steps(RoomContext& ctx, FilingServices& services, const SweepDirectory& dir_row,
                              const std::string& dir, const SweptFile& file, bool& filed) {
  MainProps& props = ctx.props;
  const std::string fileroom = ctx.fileroom_proper();
  const std::string& name = file.name;
  const std::filesystem::path source = std::filesystem::path(dir + name);

  pfs::erase_file(props.temp_file);
  props.load_file = source;
  const bool converted = services.convert_image && services.convert_image(ctx);
  if (!converted) {
    ctx.event(fileroom, "E",
              in_quotes(proper_case(dir) + name) + " not converted to TIFF by " + upper(services.converter_name) + ". ",
              0);
  }
  const bool view = pfs::is_file(props.temp_file);

  auto not_filed = [&](const std::string& why) {
    pfs::erase_file(props.temp_file);
    props.next_scontrol_id = 0;
    if (ctx.ui) ctx.ui->show_notice({" Document " + in_quotes(name) + " not imported. ", seconds(3)});
    ctx.event(fileroom, "E", "Sweep dir=" + in_quotes(dir) + ", " + why + "(Doc: " + in_quotes(name) + ") ", 0);
    return not_imported(dir, name);
  };

  if (!create_kvz(ctx, dir, name, props.temp_file)) return not_filed("");

  settle_drawer_and_folder(ctx, dir_row);
  const std::string disp = trim(add_document_to_tables(ctx, ctx.fileroom_as_held(), dir, dir_row.row, file.acctdate));
  xbase::Table* imagedata = ctx.room.get("imagedata");
  std::optional<int64_t> id = disp.empty() ? std::nullopt : id_from_display_id(disp);
  std::optional<uint32_t> recno = (id && imagedata) ? row_of_id(*imagedata, *id) : std::nullopt;
  // The source goes only when its archive and its row are both there.
  if (!recno) return not_filed("no row written in IMAGEDATA ");

  xbase::Record row = imagedata->read(*recno);
  const std::string drawer = trim(value_text(row.get("folderid")));
  const std::string folder = trim(value_text(row.get("account")));
  std::string docname = trim(value_text(row.get("docname")));
  if (!file.docname.empty() && file.docname != docname) {
    // The raw copy's format is known only from the stored file name's
    // extension, so it keeps the document's.
    try {
      imagedata->replace(*recno, {{"docname", xbase::Value{file.docname}}});
      docname = file.docname;
    } catch (const std::exception&) {
    }
  }
  const std::string success = "Added " + in_quotes(props.title_from_name) + " to Drawer " + in_quotes(drawer) +
                              ", Folder " + in_quotes(folder) + " ID=" + in_quotes(disp);
  ctx.event(fileroom, "W", "Sweep dir=" + in_quotes(dir) + ", " + success, 1);
  ctx.mainlog("QAN4 " + success);
  pfs::erase_file(source);
  filed = true;

  if (upper_extension(docname) == "PDF") queue(ctx, LaterRow{disp, "P", "NOW", 0, 0, "", false});

  const std::string choice = upper(trim(dir_row.ocr_desc));
  if (view && choice != "NO") {
    if (choice.find("LATER") != std::string::npos && !props.check_times[1]) {
      queue(ctx, LaterRow{disp, "O", choice, dir_row.page_x, dir_row.page_y, "", dir_row.over_write});
    } else {
      imaging::PageOcr reader = services.get_ocrtext
                                    ? imaging::PageOcr(services.get_ocrtext)
                                    : imaging::PageOcr([](const std::filesystem::path&) { return std::string(); });
      const int pages = platform::image::tiff_page_count(props.temp_file);
      if (auto range = imaging::ocr_page_range(choice, dir_row.page_x, dir_row.page_y, std::max(pages, 0))) {
        if (services.ocr_pool) imaging::ocr_pages(ctx, *services.ocr_pool, *range);
        else imaging::ocr_pages(ctx, reader, *range);
      }
      else
        imaging::empty_ocr_text(ctx);
      std::string stored = imaging::save_ocrtext(ctx, *recno, imaging::ocr_text_file(ctx), dir_row.over_write);
      if (!stored.empty()) ctx.event(fileroom, "E", stored, 0);
    }
  }

  const std::string side_ext = trim(dir_row.ocr_ext);
  if (!side_ext.empty()) {
    std::string stem = name;
    if (auto dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    if (auto side = pfs::find_name(dir, stem + "." + upper(side_ext)); side && !pfs::is_directory(*side)) {
      // The side file is changed and read only where it stands, never through
      // a link; its text is stored from a copy in the work directory.
      std::string text;
      std::string why = pfs::append_and_read_plain(
          *side, "\r\n (*** added from " + side->string() + " at " + now_text(ctx.clock) + " ***) \r\n", text);
      const std::filesystem::path copy = props.temp_file.parent_path() / "qan_side_text.txt";
      if (why.empty()) why = pfs::atomic_write(copy, text);
      if (!why.empty()) {
        ctx.event(fileroom, "E", "Side file of " + in_quotes(name) + " left alone: " + why + ". ", 0);
      } else if (std::string stored = imaging::save_ocrtext(ctx, *recno, copy, dir_row.over_write); !stored.empty()) {
        // Kept for a later look: its text is not stored anywhere else.
        ctx.event(fileroom, "E", stored, 0);
      } else {
        pfs::erase_file(*side);
      }
    }
  }

  const std::string templ = upper(trim(dir_row.templ_desc));
  if (view && !templ.empty() && templ != "NONE") {
    const std::string create = key_text(dir_row.row.crt_mis) == "C" ? "CREATE" : "MISFILE";
    bool applied = false;
    if (upper(trim(dir_row.tmplt_ltr)) == "NO" && props.check_times[2] && services.process_template &&
        imagedata->lock_record(*recno)) {
      std::string answer;
      try {
        answer = services.process_template(ctx, *recno, *id, templ, create);
      } catch (const std::exception& e) {
        answer = e.what();
      }
      imagedata->unlock_record(*recno);
      applied = true;
      if (!answer.empty()) ctx.event(fileroom, "E", answer, 0);
    }
    if (!applied) queue(ctx, LaterRow{disp, "T", create, 0, 0, templ, dir_row.over_write});
  }

  if (!props.work_dir.empty() && props.work_dir.is_absolute()) pfs::empty_directory(props.work_dir);
  props.next_scontrol_id = 0;
  return "";
}

}  // namespace

std::string process_doc(RoomContext& ctx, FilingServices& services, std::string_view mode,
                        const SweepDirectory& dir_row, const std::string& dir, const SweptFile& file) {
  if (upper(trim(mode)) != "NEWDIRLIST_TMP") return " Wrong cursor name passed to PROCESS_DOC ";
  bool filed = false;
  try {
    return process_doc_steps(ctx, services, dir_row, dir, file, filed);
  } catch (const std::exception& e) {
    // An unexpected failure ends this document only; the sweep goes on and
    // the source stays unless it was filed. A filed document is not called
    // "not imported": its archive and row are there.
    ctx.props.next_scontrol_id = 0;
    ctx.event(ctx.fileroom_proper(), "E", std::string("PROCESS_DOC(): ") + e.what(), 0);
    const std::filesystem::path& work = ctx.props.work_dir;
    if (!work.empty() && work.is_absolute()) pfs::empty_directory(work);
    return filed ? std::string() : not_imported(dir, file.name);
  }
}

}  // namespace engine
