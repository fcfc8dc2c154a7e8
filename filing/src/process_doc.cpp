// One swept document the whole way into the file room: view, archive, row,
// queue rows, OCR, side file, template, then the work directory emptied.

#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "filing/file_names.h"
#include "records/archive_format.h"
#include "filing/filing.h"
#include "filing/filing_intent.h"
#include "filing/process_later.h"
#include "records/text.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "imaging/searchable_pdf.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "platform/image/tiff.h"
#include "records/drawers_folders.h"
#include "xbase/codepage.h"

using records::FileRoom;
using records::LaterRow;
using records::MainProps;
using records::RoomContext;
using records::add_document_to_tables;
using records::add_process_later;
using records::archive_path;
using records::create_kvz;
using records::display_id;
using records::id_from_display_id;
using records::in_quotes;
using records::kProcessLaterTable;
using records::key_text;
using records::proper_case;
using records::read_later_row;
using records::trim;
using records::upper;
using records::upper_extension;
using records::value_int;
using records::value_text;

namespace filing {

namespace pfs = platform::fs;
using std::chrono::seconds;

namespace {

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

// Whether the text survives the table's code page letter for letter.
bool fits_code_page(const std::string& text, const xbase::Table* table) {
  const uint16_t cp = table ? table->codepage() : 1252;
  return xbase::to_utf8(xbase::from_utf8(text, cp), cp) == text;
}

// Settles the drawer and folder before the row is written, so that a pair
// whose creation fails is misfiled instead of named by a row it does not
// exist for.

void settle_drawer_and_folder(RoomContext& ctx, const SweepDirectory& dir_row, const std::string& dir,
                              const std::string& name) {
  MainProps& props = ctx.props;
  const std::string drawer = key_text(props.drawer_from_name);
  const std::string folder = key_text(props.folder_from_name);
  if (drawer == "UNKNOWN" && folder == "UNKNOWN") return;
  // A drawer or folder whose name the tables cannot hold would be made as
  // "?????" and gather every such document: the document is misfiled.
  if (!fits_code_page(drawer, ctx.room.get("folders")) || !fits_code_page(folder, ctx.room.get("accounts"))) {
    ctx.event(ctx.fileroom_proper(), "E",
              "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + ": drawer " + in_quotes(drawer) +
                  " or folder " + in_quotes(folder) +
                  " has letters the file room's tables cannot hold; filed under UNKNOWN / UNKNOWN. ",
              0);
    props.drawer_from_name = "UNKNOWN";
    props.folder_from_name = "UNKNOWN";
    return;
  }
  if (key_text(dir_row.row.crt_mis) != "C") return;
  auto pair_exists = [&] {
    return records::drawer_exists(ctx.room, drawer) && records::folder_exists(ctx.room, drawer, folder);
  };
  if (pair_exists()) return;
  const bool made = records::create_df(ctx, drawer, folder, "SWEEP", trim(dir_row.row.drt_desc),
                                            trim(dir_row.row.flt_desc));
  if (!made || !pair_exists()) {
    ctx.event(ctx.fileroom_proper(), "E",
              "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + ": drawer " + in_quotes(drawer) +
                  ", folder " + in_quotes(folder) + " could not be created; filed under UNKNOWN / UNKNOWN. ",
              0);
    props.drawer_from_name = "UNKNOWN";
    props.folder_from_name = "UNKNOWN";
  }
}

void queue(RoomContext& ctx, const LaterRow& row, uint32_t* recno = nullptr) {
  std::string error = add_process_later(ctx, row, recno);
  if (!error.empty()) ctx.event(ctx.fileroom_proper(), "E", error, 0);
}

// Every table of the room flushed to stable storage: the row, the id counter
// and the drawer and folder it names survive a power cut. "" or the error.
std::string sync_room(FileRoom& room) {
  for (const std::string& alias : room.open_aliases()) {
    try {
      if (xbase::Table* t = room.get(alias)) t->sync();
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return "";
}

// Undoes a filing through its record: the row and its queued work marked
// deleted and flushed, the archive and the side text's copy dropped, the
// record removed. The source stays to be filed again.
void undo_filing(RoomContext& ctx, const FilingIntent& intent) {
  const std::string disp = display_id(intent.id);
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (imagedata) {
    if (auto rec = row_of_id(*imagedata, intent.id)) imagedata->mark_deleted(*rec);
    imagedata->sync();
  }
  xbase::Table* later = ctx.room.get(kProcessLaterTable);
  if (!later && ctx.room.has_table(kProcessLaterTable)) later = ctx.room.open(kProcessLaterTable);
  if (later) {
    for (uint32_t r : later->record_numbers())
      if (!later->deleted(r) && key_text(read_later_row(*later, r).docid) == key_text(disp)) later->mark_deleted(r);
    later->sync();
  }
  pfs::erase_durably(archive_path(ctx.room.path(), intent.id));
  if (!intent.side_copy.empty()) pfs::erase_file(intent.side_copy);
  remove_intent(intent);
}

void at_step(FilingServices& services, std::string_view step) {
  if (services.at_step) services.at_step(step);
}

std::string process_doc_steps(RoomContext& ctx, FilingServices& services, const SweepDirectory& dir_row,
                              const std::string& dir, const SweptFile& file, bool& filed, FiledDocument* index_mode) {
  MainProps& props = ctx.props;
  const std::string fileroom = ctx.fileroom_proper();
  const std::string& name = file.name;
  const std::filesystem::path source = std::filesystem::path(dir + name);

  // Filed already in a run that could not erase it: never filed twice.
  if (services.unerased.count(source.string())) return "";
  // A document that could not be erased after filing would be filed again in
  // every cycle: it is filed only when it can be taken away.
  if (std::string why = pfs::removal_refused(source); !why.empty()) {
    if (services.first_report("cannot be taken away: " + source.string()))
      ctx.event(fileroom, "E",
                "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) +
                    " is not filed: it cannot be taken away from its directory (" + why + "). ",
                0);
    return "";
  }

  // A room (or a work folder) that cannot take the document is found before
  // any work or id is spent on it: the source waits, and the cause is named
  // once a cycle.
  auto room_refuses = [&](uintmax_t bytes) {
    std::string why = records::archive_room_refusal(ctx.room.path(), bytes);
    if (why.empty() && !props.work_dir.empty()) why = records::work_folder_refusal(props.work_dir, bytes);
    if (why.empty()) return false;
    if (services.first_in_cycle("room refuses: " + ctx.room.path_text() + why))
      ctx.event(fileroom, "E",
                "Sweep dir=" + in_quotes(dir) + ", no document is filed: " + why + "; the documents stay. ", 0);
    return true;
  };
  std::error_code size_ec;
  const uintmax_t source_size = std::filesystem::file_size(source, size_ec);
  if (room_refuses(size_ec ? 0 : source_size)) return "";

  pfs::erase_file(props.temp_file);
  props.load_file = source;
  const bool converted = services.convert_image && services.convert_image(ctx);
  if (!converted) {
    ctx.event(fileroom, "E",
              in_quotes(proper_case(dir) + name) + " not converted to TIFF by " + upper(services.converter_name) + ". ",
              0);
  }
  const bool view = pfs::is_file(props.temp_file);
  if (view) {
    // With its view, the archive may be much larger than the source.
    const uintmax_t view_size = std::filesystem::file_size(props.temp_file, size_ec);
    if (room_refuses((size_ec ? 0 : view_size) + source_size)) {
      pfs::erase_file(props.temp_file);
      return "";
    }
  }

  auto not_filed = [&](const std::string& why) {
    pfs::erase_file(props.temp_file);
    props.next_scontrol_id = 0;
    if (ctx.ui) ctx.ui->show_notice({" Document " + in_quotes(name) + " not imported. ", seconds(3)});
    ctx.event(fileroom, "E", "Sweep dir=" + in_quotes(dir) + ", " + why + "(Doc: " + in_quotes(name) + ") ", 0);
    return not_imported(dir, name);
  };

  // The filing record is written once the id is taken and before the
  // archive: a run that dies from here on leaves it, and the next sweep
  // settles it (an archive without a row is dropped, a row finishes).
  std::optional<FilingIntent> intent;
  auto record_intent = [&](int64_t id) -> std::string {
    intent = intent_for(ctx.room.path_text(), source, id);
    if (!intent) return "the document cannot be read";
    const std::string choice = upper(trim(dir_row.ocr_desc));
    intent->copy_choice = choice;
    if (view && choice != "NO") {
      intent->read_choice = choice;
      intent->page_x = dir_row.page_x;
      intent->page_y = dir_row.page_y;
      intent->over_write = dir_row.over_write;
    }
    std::string err = write_intent(props.prog_dir, *intent);
    if (!err.empty()) {
      intent.reset();
      return "no filing record written (" + err + ")";
    }
    at_step(services, "intent written");
    return "";
  };
  const bool archived = create_kvz(ctx, dir, name, props.temp_file, record_intent);
  auto drop_filing = [&] {
    if (!intent) return;
    pfs::erase_durably(archive_path(ctx.room.path(), intent->id));
    remove_intent(*intent);
  };
  if (!archived) {
    drop_filing();
    return not_filed("");
  }
  at_step(services, "archived");

  settle_drawer_and_folder(ctx, dir_row, dir, name);
  const std::string disp = trim(add_document_to_tables(ctx, ctx.fileroom_as_held(), dir, dir_row.row, file.acctdate));
  xbase::Table* imagedata = ctx.room.get("imagedata");
  std::optional<int64_t> id = disp.empty() ? std::nullopt : id_from_display_id(disp);
  std::optional<uint32_t> recno = (id && imagedata) ? row_of_id(*imagedata, *id) : std::nullopt;
  // The source goes only when its archive and its row are both there.
  if (!recno) {
    // A row written before a later step of the writing failed is withdrawn
    // before the failure is told, or the next cycle would file the document
    // a second time. One that cannot be withdrawn is kept with its archive
    // and filing record: the settling finishes that filing.
    std::optional<uint32_t> written;
    if (intent && imagedata) {
      try {
        written = row_of_id(*imagedata, intent->id);
        if (written) {
          imagedata->mark_deleted(*written);
          imagedata->sync();
          written.reset();
        }
      } catch (const std::exception& e) {
        services.unerased.insert(source.string());
        ctx.event(fileroom, "E",
                  "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + ": its row in IMAGEDATA was written but "
                      "could not be completed nor withdrawn (" + e.what() + "); it is finished later. ",
                  0);
        pfs::erase_file(props.temp_file);
        props.next_scontrol_id = 0;
        return not_imported(dir, name);
      }
    }
    drop_filing();
    return not_filed("no row written in IMAGEDATA ");
  }
  at_step(services, "row written");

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
  // The work still to do is queued before the source goes: a run that dies
  // after the erase leaves it queued, so the text is read on a later pass.
  const std::string choice = upper(trim(dir_row.ocr_desc));
  const bool read_later = choice.find("LATER") != std::string::npos && !props.check_times[1];
  std::optional<uint32_t> pending_read;
  // A PDF's searchable copy follows the directory's OCR choice.
  const bool pdf = upper_extension(docname) == "PDF";
  if (pdf) queue(ctx, LaterRow{disp, "P", choice, 0, 0, "", false});
  if (view && choice != "NO") {
    uint32_t queued = 0;
    queue(ctx, LaterRow{disp, "O", choice, dir_row.page_x, dir_row.page_y, "", dir_row.over_write}, &queued);
    if (queued != 0 && !read_later) pending_read = queued;
  }
  if (index_mode) {
    // The index-file sweep writes the row's index data, names the document
    // and erases it itself.
    *index_mode = FiledDocument{*recno, *id, disp};
  }
  auto log_success = [&] {
    const std::string success = "Added " + in_quotes(props.title_from_name) + " to Drawer " + in_quotes(drawer) +
                                ", Folder " + in_quotes(folder) + " ID=" + in_quotes(disp);
    ctx.event(fileroom, "W", "Sweep dir=" + in_quotes(dir) + ", " + success, 1);
    ctx.mainlog("QAN4 " + success);
  };
  // The side file's text is part of the commit: taken into a durable copy
  // named by the filing record before the source goes, so that a run that
  // dies after the erase leaves it for the settling to store.
  const std::string side_ext = trim(dir_row.ocr_ext);
  std::optional<std::filesystem::path> side;
  if (!side_ext.empty()) {
    std::string stem = file.side_stem.empty() ? name : file.side_stem;
    if (auto dot = stem.rfind('.'); file.side_stem.empty() && dot != std::string::npos) stem.resize(dot);
    side = pfs::find_name(dir, stem + "." + upper(side_ext));
    // The document is never its own side file (a side-file extension that
    // matches the document's own, in another case).
    std::error_code same_ec;
    if (side && (pfs::is_directory(*side) || std::filesystem::equivalent(*side, source, same_ec))) side.reset();
  }
  bool side_taken = false;
  if (side && !index_mode) {
    // The side file is changed and read only where it stands, never through
    // a link; its text is stored from the copy.
    const std::string note = " (*** added from " + side->string() + " at " + now_text(ctx.clock) + " ***) ";
    std::string text;
    std::string why = pfs::append_and_read_plain(*side, "\r\n" + note + "\r\n", text);
    const std::filesystem::path copy = side_copy_path(props.prog_dir, *id);
    if (why.empty()) why = pfs::atomic_write(copy, text);
    if (why.empty()) {
      intent->side = *side;
      intent->side_copy = copy;
      intent->side_note = note;
      intent->side_over_write = dir_row.over_write;
      why = write_intent(props.prog_dir, *intent);
    }
    if (!why.empty()) {
      ctx.event(fileroom, "E", "Side file of " + in_quotes(name) + " left alone: " + why + ". ", 0);
      pfs::erase_file(copy);
      intent->side_copy.clear();
    } else {
      side_taken = true;
      at_step(services, "side file taken");
    }
  }

  filed = true;
  bool source_gone = false;
  if (std::string err = sync_room(ctx.room); !err.empty()) {
    // Not known to be on stable storage: the source stays, and the record
    // lets the next sweep finish the filing rather than repeat it.
    services.unerased.insert(source.string());
    if (!index_mode) log_success();
    ctx.event(fileroom, "E", "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + " filed as ID=" +
                                 in_quotes(disp) + " but the tables could not be flushed (" + err + "). ", 0);
  } else if (index_mode) {
    // Filed: the source is the index-file sweep's to erase.
    remove_intent(*intent);
  } else {
    at_step(services, "tables synced");
    if (std::string change = source_change(*intent); !change.empty()) {
      // A writer still at work: what was copied is not the whole document.
      // The filing is undone and the source filed whole in a later cycle.
      undo_filing(ctx, *intent);
      ctx.event(fileroom, "E",
                "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + " changed while it was being filed (" +
                    change + "); its filing as ID=" + in_quotes(disp) +
                    " is undone and it is filed whole in a later cycle. ",
                0);
      filed = false;
      if (!props.work_dir.empty() && props.work_dir.is_absolute()) pfs::empty_directory(props.work_dir);
      props.next_scontrol_id = 0;
      return "";
    }
    log_success();
    if (std::string err = pfs::erase_durably(source); !err.empty()) {
      services.unerased.insert(source.string());
      ctx.event(fileroom, "E", "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + " filed as ID=" +
                                   in_quotes(disp) + " but not erased (" + err + "); it is not filed again. ", 0);
    } else {
      at_step(services, "source erased");
      source_gone = true;
      if (!side_taken) {
        remove_intent(*intent);
        at_step(services, "intent removed");
      }
    }
  }

  if (view && choice != "NO" && !read_later) {
    imaging::PageOcr reader = services.get_ocrtext
                                  ? imaging::PageOcr(services.get_ocrtext)
                                  : imaging::PageOcr([](const std::filesystem::path&) { return std::string(); });
    const int pages = platform::image::tiff_page_count(props.temp_file);
    if (auto range = imaging::ocr_page_range(choice, dir_row.page_x, dir_row.page_y, std::max(pages, 0))) {
      // The run's pool reads the pages side by side; without one, one by one.
      // A PDF whose searchable copy is to come keeps its pages' text layers
      // from this same reading.
      if (services.ocr_pool)
        imaging::ocr_pages(ctx, *services.ocr_pool, *range,
                           pdf && choice.find("ALL PAGES") != std::string::npos ? imaging::kept_layers_dir(ctx, *id)
                                                                                : std::filesystem::path());
      else
        imaging::ocr_pages(ctx, reader, *range);
    } else
      imaging::empty_ocr_text(ctx);
    std::string stored = imaging::save_ocrtext(ctx, *recno, imaging::ocr_text_file(ctx), dir_row.over_write);
    if (!stored.empty()) {
      ctx.event(fileroom, "E", stored, 0);
    } else if (pending_read) {
      // Read and stored: the queued reading is done.
      if (xbase::Table* later = ctx.room.get(kProcessLaterTable)) {
        later->mark_deleted(*pending_read);
        imagedata->sync();
        later->sync();
      }
      at_step(services, "text stored");
    }
  }

  if (side_taken) {
    if (std::string stored = imaging::save_ocrtext(ctx, *recno, intent->side_copy, dir_row.over_write);
        !stored.empty()) {
      // The record keeps the copy: the settling stores it later.
      ctx.event(fileroom, "E", stored, 0);
    } else {
      imagedata->sync();
      // Gone for good before its filing record goes.
      pfs::erase_durably(*side);
      at_step(services, "side text stored");
      pfs::erase_file(intent->side_copy);
      if (source_gone) {
        remove_intent(*intent);
      } else {
        // The source is still the settling's to erase; the text is done.
        intent->side_copy.clear();
        write_intent(props.prog_dir, *intent);
      }
    }
  } else if (index_mode && side) {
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

namespace {

// Whether work of `kind` waits in the queue for document `disp`.
bool work_queued(RoomContext& ctx, const std::string& disp, const std::string& kind) {
  xbase::Table* later = ctx.room.get(kProcessLaterTable);
  if (!later && ctx.room.has_table(kProcessLaterTable)) later = ctx.room.open(kProcessLaterTable);
  if (!later) return false;
  for (uint32_t r : later->record_numbers()) {
    if (later->deleted(r)) continue;
    const LaterRow row = read_later_row(*later, r);
    if (row.kind == kind && key_text(row.docid) == key_text(disp)) return true;
  }
  return false;
}

}  // namespace

void resolve_filing_intents(RoomContext& ctx, FilingServices& services) {
  const std::string room = ctx.room.path_text();
  for (FilingIntent& intent : read_intents(ctx.props.prog_dir)) {
    if (!pfs::iequals(intent.room, room)) continue;
    xbase::Table* imagedata = ctx.room.get("imagedata");
    if (!imagedata) {
      // Cannot be settled now: the source waits rather than filing twice.
      services.unerased.insert(intent.source.string());
      continue;
    }
    try {
      if (auto recno = row_of_id(*imagedata, intent.id)) {
        if (!source_unchanged(intent) && pfs::is_file(intent.source)) {
          // Changed after its copy was taken: filed whole in a later cycle.
          undo_filing(ctx, intent);
          services.unerased.erase(intent.source.string());
          ctx.event(ctx.fileroom_proper(), "E",
                    in_quotes(intent.source.string()) + " changed while it was being filed; its filing as ID=" +
                        in_quotes(display_id(intent.id)) + " is undone and it is filed whole in a later cycle. ",
                    0);
          continue;
        }
        // A run that died before queueing the view's reading: queued now.
        const std::string disp = display_id(intent.id);
        if (!intent.read_choice.empty() && trim(imaging::stored_ocrtext(ctx, *recno)).empty() &&
            !work_queued(ctx, disp, "O")) {
          queue(ctx, LaterRow{disp, "O", intent.read_choice, intent.page_x, intent.page_y, "", intent.over_write});
          if (xbase::Table* later = ctx.room.get(kProcessLaterTable)) later->sync();
        }
        // Likewise a PDF's searchable copy.
        if (intent.copy_choice && upper_extension(trim(value_text(imagedata->read(*recno).get("docname")))) == "PDF" &&
            !work_queued(ctx, disp, "P")) {
          queue(ctx, LaterRow{disp, "P", *intent.copy_choice, 0, 0, "", false});
          if (xbase::Table* later = ctx.room.get(kProcessLaterTable)) later->sync();
        }
        // A side file's text taken before the erase: stored unless the row
        // holds it already, then the side file goes.
        if (!intent.side_copy.empty() && pfs::is_file(intent.side_copy)) {
          const std::string held = imaging::stored_ocrtext(ctx, *recno);
          if (intent.side_note.empty() || held.find(intent.side_note) == std::string::npos) {
            if (std::string err = imaging::save_ocrtext(ctx, *recno, intent.side_copy, intent.side_over_write);
                !err.empty()) {
              services.unerased.insert(intent.source.string());
              if (services.first_report("side text: " + intent.source.string()))
                ctx.event(ctx.fileroom_proper(), "E", err, 0);
              continue;
            }
            imagedata->sync();
          }
          if (pfs::is_file(intent.side)) pfs::erase_durably(intent.side);
        }
        if (source_unchanged(intent)) {
          if (std::string err = pfs::erase_durably(intent.source); !err.empty()) {
            services.unerased.insert(intent.source.string());
            if (services.first_report("unerased: " + intent.source.string()))
              ctx.event(ctx.fileroom_proper(), "E",
                        in_quotes(intent.source.string()) + " was filed as ID=" + in_quotes(display_id(intent.id)) +
                            " but cannot be erased (" + err + "); it is not filed again. ",
                        0);
            continue;
          }
        }
      } else {
        // The row never came: the archive made for it, whole or half
        // written, is nobody's.
        const std::filesystem::path archive = archive_path(ctx.room.path(), intent.id);
        const std::string staging = archive.filename().string() + ".";
        std::error_code ec;
        for (std::filesystem::directory_iterator it(archive.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
          const std::string n = it->path().filename().string();
          if (n.size() > staging.size() && pfs::iequals(n.substr(0, staging.size()), staging) &&
              records::is_archive_staging(n))
            pfs::erase_file(it->path());
        }
        pfs::erase_durably(archive);
      }
      services.unerased.erase(intent.source.string());
      pfs::erase_file(side_copy_path(ctx.props.prog_dir, intent.id));
      remove_intent(intent);
    } catch (const std::exception& e) {
      services.unerased.insert(intent.source.string());
      ctx.event(ctx.fileroom_proper(), "E", "Filing record of " + in_quotes(intent.source.string()) + ": " + e.what(), 0);
    }
  }
}

std::string process_doc(RoomContext& ctx, FilingServices& services, std::string_view mode,
                        const SweepDirectory& dir_row, const std::string& dir, const SweptFile& file) {
  return process_doc(ctx, services, mode, dir_row, dir, file, nullptr);
}

std::string process_doc(RoomContext& ctx, FilingServices& services, std::string_view mode,
                        const SweepDirectory& dir_row, const std::string& dir, const SweptFile& file,
                        FiledDocument* filed_row) {
  const std::string m = upper(trim(mode));
  if (m != "NEWDIRLIST_TMP" && !(m == "AUTO_INDEX" && filed_row)) return " Wrong cursor name passed to PROCESS_DOC ";
  bool filed = false;
  try {
    return process_doc_steps(ctx, services, dir_row, dir, file, filed, m == "AUTO_INDEX" ? filed_row : nullptr);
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

}  // namespace filing
