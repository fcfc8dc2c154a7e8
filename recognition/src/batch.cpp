/*
 * Splits a scanned batch into parts at its leader pages and files each part as a new document.
 * `batch_proc` builds a `BatchRun`, whose `run` unpacks the batch's view and lets the OCR pool
 * hand over page after page. Pages are collected in `props.new_file` and their text in work files
 * until the next leader page or the end, when `file_part` files them through `newdoc_row`. The
 * page handler depends on getting pages in batch order, as each one joins the part opened before
 * it. At the end the batch itself is marked in its title and moved to the processed drawer.
 */
#include "recognition/batch.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "records/archive_format.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/document_row.h"
#include "records/field_values.h"
#include "records/record_ids.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"
#include "records/drawers_folders.h"
#include "records/text.h"
#include "recognition/leader_text.h"
#include "xbase/table.h"

using records::in_quotes;

namespace recognition {
namespace fs = std::filesystem;
using records::field_int;
using records::field_text;
using records::key_text;
using records::trim;
using records::upper;

namespace {

// Does double duty in `run`: it is the title prefix of a finished batch, and as long as the prefix
// still equals it, no page has stopped the run.
constexpr std::string_view kProcessedMark = "Processed - ";

// Marks that tell a batch already handled (compared without case).
constexpr std::string_view kMarks[] = {"PROCESSED -", "NO KVV-",          "NO KVZ-",          "BAD RESOL-",
                                       "NO LDR PG-",  "NO LEADER PAGE-", kPartFailedMark};

bool begins_nocase(std::string_view text, std::string_view prefix) {
  return upper(text).rfind(upper(prefix), 0) == 0;
}

// Binary mode keeps CR and LF as stored. A file that cannot be opened gives an empty text.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode matters here too: the page entries carry their own CR and LF, which must not be
// translated.
bool write_text(const fs::path& file, std::string_view text, bool append) {
  std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// A page's text as the batch keeps it: character 15 a blank, NULs gone,
// trimmed.
std::string page_text(std::string text) {
  std::replace(text.begin(), text.end(), '\x0f', ' ');
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  constexpr std::string_view ws = " \t\r\n";
  const auto first = text.find_first_not_of(ws);
  // A page of nothing but white space gives an empty text.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

// Closes a page's text with its number inside the part, not inside the batch: "ABC" as second page
// gives "ABC", CR, "*** BOTTOM OF PAGE 2 ***", CR LF.
std::string page_entry(const std::string& text, int page_in_part) {
  return text + "\r*** BOTTOM OF PAGE " + std::to_string(page_in_part) + " ***\r\n";
}

// Asking the table for an unknown field throws; this turns it into a yes or no.
bool has_field(const xbase::Table& t, std::string_view name) {
  try {
    t.field(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Gives the open table or opens it shared; null when the room does not have it.
xbase::Table* room_table(records::RoomContext& ctx, std::string_view name) {
  if (xbase::Table* t = ctx.room.get(name)) return t;
  if (!ctx.room.has_table(name)) return nullptr;
  return ctx.room.open(name, xbase::OpenMode::Shared);
}

// The work on one batch, made for a single `run`. It keeps references to the context, the services
// and the table, so these must outlive it.
class BatchRun {
 public:
  BatchRun(records::RoomContext& ctx, const BatchServices& services, xbase::Table& imagedata, uint32_t recno, int64_t id)
      : m_ctx(ctx),
        m_services(services),
        m_img(imagedata),
        m_recno(recno),
        m_id(id),
        m_work(ctx.props.work_dir),
        m_settings(services.settings ? services.settings() : BatchSettings{}) {}

  std::string run();

 private:
  fs::path work(std::string_view name) const { return m_work / std::string(name); }
  // Reads the row afresh at each call, because `mark` changes the title during the run.
  std::string title() const { return trim(field_text(m_img.read(m_recno), "title")); }
  std::string batch_name() const { return in_quotes(title()) + " (" + records::display_id(m_id) + ")"; }

  // Puts `prefix` before the title (unless it is there) and moves the batch
  // to "BATCHES PROCESSED".
  void mark(std::string_view prefix) {
    std::string t = title();
    // The test keeps a second pass from stacking the same prefix.
    if (!begins_nocase(t, prefix)) t = std::string(prefix) + t;
    const size_t width = m_img.field("title").length;
    // Cut to the field's width from the end, so the prefix that `run` looks for next time survives
    // and some of the old title may go.
    if (width > 0 && t.size() > width) t.resize(width);
    // The folder is derived from the marked title: with "NO LDR PG-" in front it is "NO LEADER
    // PAGE".
    m_img.replace(m_recno, {{"title", t},
                            {"folderid", std::string(kBatchesProcessed)},
                            {"account", processed_folder(t)}});
  }

  // The part file grows by appending and its mere existence means an open part, so a leftover
  // would be filed as part of this batch.
  void clear_work_files() {
    for (std::string_view f : {kBatchPageFile, kLeaderTextFile, kPartTextFile})
      platform::fs::erase_file(work(f));
    platform::fs::erase_file(m_ctx.props.new_file);
  }

  bool file_part(int pages);
  std::string newdoc_row(int pages);

  records::RoomContext& m_ctx;
  const BatchServices& m_services;
  xbase::Table& m_img;
  uint32_t m_recno;
  int64_t m_id;
  fs::path m_work;
  BatchSettings m_settings;
  // Drawer and folder carried from one leader page to the next; starts from the batch row unless
  // the batch lies in the drawer "BATCH".
  CurrentDrawer m_current;
  std::vector<std::string> m_offered;
  std::vector<int> m_failed_parts;  // batch page numbers of the leader pages of parts not filed

  // Why the batch is left for a later pass, the first time this run meets
  // it for that reason; "" at every later pass, which would only repeat it.
  std::string left_for_later(std::string why) const {
    // Static, so shared by all runs in the process and guarded by the mutex; a restart tells each
    // reason once more.
    static std::mutex guard;
    static std::set<std::string> told;
    // Room, batch and reason together make the key, so a batch left for a new reason is reported
    // again.
    const std::string key = m_ctx.room.path_text() + "\n" + std::to_string(m_id) + "\n" + why;
    std::lock_guard lock(guard);
    return told.insert(key).second ? why : std::string();
  }
};

// Returns "" when the batch is done or quietly left, else the text to report. The checks that
// leave a batch for a later pass all come before the first part is filed, so that pass cannot file
// a part twice.
std::string BatchRun::run() {
  // 1. A batch already handled is only moved.
  const std::string t = title();
  for (std::string_view m : kMarks) {
    // The mark itself says which folder: a title starting with "no ldr pg-" goes to "NO LEADER
    // PAGE".
    if (begins_nocase(t, m)) {
      m_img.replace(m_recno, {{"folderid", std::string(kBatchesProcessed)}, {"account", processed_folder(t)}});
      return {};
    }
  }
  const std::string disp = records::display_id(m_id);
  m_ctx.notice("  Batch Processing in progress for " + disp + "...   ");
  struct ClearNotice {
    records::RoomContext& ctx;
    // As a destructor it clears the notice on every way out, exceptions included.
    ~ClearNotice() { ctx.clear_notice(); }
  } clear_notice{m_ctx};

  if (!records::archive_exists(m_ctx.room.path(), m_id)) {
    mark("NO KVZ-");
    return "KVZ file not found in BATCH_PROC";
  }
  // Erased first, so that the file's existence after unpacking proves it is this batch's view.
  platform::fs::erase_file(m_ctx.props.temp_file);
  if (!records::unzip_kvv(m_ctx, m_id) || !fs::exists(m_ctx.props.temp_file)) {
    mark("NO KVV-");
    return "KVV file not found in BATCH_PROC";
  }
  platform::fs::erase_file(m_work / (std::to_string(m_id) + ".kvr"));
  const int pages = m_services.check_resolution ? m_services.check_resolution(m_ctx)
                                                : platform::image::tiff_page_count(m_ctx.props.temp_file);
  // Checked after the resolution step, which works on this same file and may leave none.
  if (!fs::exists(m_ctx.props.temp_file)) {
    mark("BAD RESOL-");
    return "OCR_FILE.TIF not created in CHECK_RESOLUTION";
  }
  // A batch that cannot be read now stays where it is, unmarked, so that a
  // later pass (or the operator) can take it up: marking it processed would
  // lose its parts.
  if (pages <= 0)
    return left_for_later("The pages of the batch " + batch_name() +
                          " could not be counted in BATCH_PROC; it is left for a later pass.");
  {
    // A trial opening; the block closes the reader before pages are copied from the file.
    platform::image::TiffReader view;
    if (!view.open(m_ctx.props.temp_file).empty())
      return left_for_later("TiffReader could not open the view of the batch " + batch_name() +
                            " for page copying in BATCH_PROC; it is left for a later pass.");
  }
  const std::shared_ptr<imaging::OcrPool> pool = m_services.ocr_pool ? m_services.ocr_pool() : nullptr;
  if (!pool)
    return left_for_later("No OCR engine to read the batch " + batch_name() +
                          " in BATCH_PROC; it is left for a later pass.");

  // Work files left by an earlier batch must not index or join this one.
  clear_work_files();
  const xbase::Record batch_row = m_img.read(m_recno);
  if (key_text(field_text(batch_row, "folderid")) != "BATCH") {
    m_current.drawer = key_text(field_text(batch_row, "folderid"));
    m_current.folder = key_text(field_text(batch_row, "account"));
  }
  m_offered = offered_fields(m_ctx.props.prog_dir);

  std::string prefix(kProcessedMark);
  // A batch of one page keeps its leader page, as the part would otherwise have no page at all.
  const bool drop = m_settings.drop_leader_pages && pages > 1;
  // Pages in the open part. For leader, A, B, leader, C it reaches 2 and then 1 when leader pages
  // are dropped, and 3 and then 2 when they are kept.
  int counter = 0;
  int first_leader_page = 0;  // batch page of the open part's leader page
  const fs::path page_file = work(kBatchPageFile);
  const std::string batch_title = title();

  imaging::OcrPool::Job job;
  job.count = pages;
  job.make = [&](int i, int lane) -> std::optional<fs::path> {
    // One file per lane, so pages prepared side by side do not overwrite each other.
    const fs::path f = imaging::lane_file(page_file, lane);
    if (!imaging::make_ocr_page(m_ctx.props.temp_file, i, f)) return std::nullopt;
    return f;
  };
  job.starting = [&](int i) {
    m_ctx.notice(" Processing " + in_quotes(batch_title) + "\r(page " + std::to_string(i + 1) + " of " +
                 std::to_string(pages) + ")");
  };
  job.take = [&](int i, imaging::OcrPool::Item item) {
    if (!item.made) return true;  // a page that cannot be read joins no part
    const std::string text = page_text(std::move(item.read.text));
    const bool leader = is_leader_page(text, m_settings.indicator);
    // Without a leader page in front there is nothing to index the pages by. Returning false stops
    // the pool, and the changed prefix keeps the code below from filing a part.
    if (i == 0 && !leader) {
      prefix = "NO LDR PG-";
      return false;
    }
    if (leader) {
      // A new leader page closes the part before it. This must come before the leader text is
      // overwritten below, because `file_part` still reads the old one.
      if (fs::exists(m_ctx.props.new_file) && !file_part(counter)) m_failed_parts.push_back(first_leader_page);
      first_leader_page = i + 1;
      write_text(work(kLeaderTextFile), text, false);
      counter = drop ? 0 : 1;
      // Starts the new part with an empty text, so the pages that follow can be appended.
      write_text(work(kPartTextFile), "", false);
      if (drop) return true;
    } else {
      ++counter;
    }
    if (!platform::image::copy_tiff_page(m_ctx.props.temp_file, i, m_ctx.props.new_file).empty()) {
      // Not kept in the part: its text goes with it.
      if (!leader) --counter;
      return true;
    }
    // A leader page that is kept begins the text file anew; other pages add to it.
    write_text(work(kPartTextFile), page_entry(text, counter), !leader);
    return true;
  };
  pool->run(job);
  // No leader page follows the last part to close it, so it is filed here.
  if (prefix == kProcessedMark && fs::exists(m_ctx.props.new_file) && !file_part(counter))
    m_failed_parts.push_back(first_leader_page);
  m_ctx.props.next_scontrol_id = 0;

  if (!m_failed_parts.empty()) {
    std::string which;
    // Gives a list such as "3, 7" of page numbers counted from 1.
    for (int p : m_failed_parts) which += (which.empty() ? "" : ", ") + std::to_string(p);
    mark(kPartFailedMark);
    return "The batch " + in_quotes(batch_title) + " (" + disp + ") was not fully processed: the part" +
           (m_failed_parts.size() > 1 ? "s" : "") + " behind the leader page" + (m_failed_parts.size() > 1 ? "s" : "") +
           " on page " + which + " could not be filed; the batch was moved to " + std::string(kBatchesProcessed) +
           "/" + processed_folder(kPartFailedMark) + " with its pages.";
  }
  // Also reached when the first page was no leader page; that is told by the title mark and the
  // folder, not by an error text.
  mark(prefix);
  m_ctx.notice("  Processing for " + in_quotes(title()) + "  \r   (" + disp + ") is complete.   ");
  return {};
}

// `newdoc`: files the part collected in `batch.tif`. Its work files go
// whether or not it was filed, so that a part that could not be filed is
// never merged into the next one.
bool BatchRun::file_part(int pages) {
  const bool filed = newdoc_row(pages).empty();
  // `newdoc_row` may stop before it reads the leader page. Following it here lets later parts
  // still build on the drawer and folder it names.
  if (!filed && fs::exists(work(kLeaderTextFile))) follow_leader_page(read_text(work(kLeaderTextFile)), m_current);
  for (std::string_view f : {kLeaderTextFile, kPartTextFile}) platform::fs::erase_file(work(f));
  platform::fs::erase_file(m_ctx.props.new_file);
  return filed;
}

// Returns "" when the part is filed and "UNKNOWN" when not. The archive is made first and the row
// appended after it, so a failed archive leaves no row behind.
std::string BatchRun::newdoc_row(int pages) {
  const std::string fileroom = m_ctx.fileroom_proper();
  const std::string disp = records::display_id(m_id);
  xbase::Table* scontrol = room_table(m_ctx, "scontrol");
  if (!scontrol) {
    m_ctx.event(fileroom, "E", "Table \"scontrol.dbf\" not open in NEWDOC() ", 0);
    return "UNKNOWN";
  }
  // The leader page's text is checked before an id is taken.
  if (!fs::exists(work(kLeaderTextFile))) {
    m_ctx.event(fileroom, "E", "No Leader Page text file created for NEWDOC(), , ID=" + in_quotes(disp), 0);
    return "UNKNOWN";
  }
  // Cleared so that a number left from the part before cannot be taken for this one's.
  m_ctx.props.next_scontrol_id = 0;
  if (!records::create_kvz(m_ctx, m_work.string(), m_ctx.props.new_file.filename().string(), m_ctx.props.new_file)) {
    m_ctx.event(fileroom, "E", "CREATE_KVZ=.f. in NEWDOC(), , ID=" + in_quotes(disp), 0);
    return "UNKNOWN";
  }

  const xbase::Record batch_row = m_img.read(m_recno);
  // Read once, so the date given to the leader page reader and the scan time belong to the same
  // moment. The scan time is stored in milliseconds since midnight: 13:05:09 gives 47109000.
  const platform::LocalDateTime now = m_ctx.clock.now_local();
  const xbase::Date today{now.year, now.month, now.day};
  LeaderIndex index = read_leader_page(m_ctx, read_text(work(kLeaderTextFile)), batch_row, m_current, m_offered, today);

  // The number left in `next_scontrol_id` after the archive was made is used for the row; if it is
  // still 0, one is taken here. Without a number the part is not filed.
  int64_t id = m_ctx.props.next_scontrol_id;
  if (id == 0) id = records::getnextid(m_ctx.room, "IMAGEDATA", m_ctx.clock);
  if (id == 0) return "UNKNOWN";
  m_ctx.props.next_scontrol_id = id;
  const std::string new_disp = records::display_id(id);

  std::string drawer = index.drawer, folder = index.folder;
  // A drawer without a folder, or the reverse, is no use, so both become "UNKNOWN".
  if (drawer.empty() || folder.empty()) drawer = folder = "UNKNOWN";
  if (!records::folder_exists(m_ctx.room, drawer, folder)) {
    // With creation switched off, a part for a missing folder goes to "UNKNOWN", and `create_df`
    // is then asked for that one. With it switched on, the named folder is created, and "UNKNOWN"
    // is the way out if that fails.
    if (m_settings.crt_pwt == 0) drawer = folder = "UNKNOWN";
    if (!records::create_df(m_ctx, drawer, folder, "BATCH")) drawer = folder = "UNKNOWN";
  }

  // The batch row is the template of the new row.
  xbase::FieldValues values;
  // Fields that are not set below keep the batch's values.
  for (const xbase::Field* f : m_img.user_fields()) values.emplace_back(f->name, batch_row.get(f->name));
  auto set = [&](std::string_view name, xbase::Value v) {
    // A field this room's table lacks is skipped, since not every room need have all the index
    // fields.
    if (!has_field(m_img, name)) return;
    // Replaces the copied value instead of adding a second entry for the same field, comparing
    // names by `key_text`; a later call for a field wins over an earlier one.
    for (auto& [n, value] : values)
      if (key_text(n) == key_text(name)) {
        value = std::move(v);
        return;
      }
    values.emplace_back(std::string(name), std::move(v));
  };
  set("id", id);
  set("dispname", new_disp);
  set("folderid", drawer);
  set("account", folder);
  set("title", index.title);
  set("ddf_id", index.ddf_id);
  set("doc_type", index.doc_type);
  for (const auto& [field, text] : index.texts) set(field, text);
  set("acctdate", index.acctdate);
  // Without an amount on the leader page the batch's own value stays.
  if (index.amount) set("amount", *index.amount);
  set("wkfid", index.wkfid);
  set("wkfseq", index.wkfseq);
  set("wkfstepstart", index.wkfstepstart);
  set("purgedate", index.purgedate);
  set("scandate", xbase::DateTime{today, ((now.hour * 60 + now.minute) * 60 + now.second) * 1000});
  std::string docname = trim(field_text(batch_row, "docname"));
  if (docname.empty()) {
    docname = "nofile";
  } else {
    // Parts are stored as TIFF, so the name's extension is exchanged: "scan.pdf" becomes
    // "scan.TIF", and "scan" without one also becomes "scan.TIF".
    if (auto dot = docname.rfind('.'); dot != std::string::npos) docname.resize(dot);
    docname += ".TIF";
  }
  set("docname", docname);
  set("ocrtext", std::string());
  // The part's own page count, not the whole batch's.
  set("num_pages", int64_t{pages});

  const uint32_t new_recno = m_img.append(values);
  // Needs the new row's number, so it follows the append. A failure is logged, but the part counts
  // as filed, because its row and archive exist.
  const std::string stored = imaging::save_ocrtext(m_ctx, new_recno, work(kPartTextFile), true);
  if (!stored.empty()) m_ctx.event(fileroom, "E", stored, 0);
  if (index.wkfid > 0) records::add_act(m_ctx, new_disp, index.wkfid);

  const std::string line = "QAN BATCH_PROC added: " + new_disp + " Title: " + trim(index.title) +
                           " in Drawer: " + drawer + " Folder: " + folder;
  m_ctx.mainlog(line);
  m_ctx.event(fileroom, "W", line, 1);
  return {};
}

}  // namespace

// "NO L" covers both leader page marks, "NO LDR PG-" and "NO LEADER PAGE-". Other titles, such as
// those with "NO KVV-", go to "OTHER".
std::string processed_folder(std::string_view title) {
  if (begins_nocase(title, "PROCESSED -")) return "PROCESSED";
  if (begins_nocase(title, "NO L")) return "NO LEADER PAGE";
  return "OTHER";
}

// Checks the id and the table before any work starts; the caller gets the error text and the batch
// stays unmarked.
std::string batch_proc(records::RoomContext& ctx, const BatchServices& services, uint32_t recno, int64_t tnID) {
  if (tnID <= 0) return " Missing parameter in BATCH_PROC ";
  xbase::Table* imagedata = room_table(ctx, "imagedata");
  if (!imagedata) return " During BATCH_PROC, table IMAGEDATA.DBF is not open. ";
  return BatchRun(ctx, services, *imagedata, recno, tnID).run();
}

records::LaterDocumentWork batch_work(BatchServices services) {
  // The services are moved into the returned function, so they live as long as the queue keeps it.
  // The queue row itself is not needed.
  return [services = std::move(services)](records::RoomContext& ctx, uint32_t recno, int64_t id,
                                          const records::LaterRow&) { return batch_proc(ctx, services, recno, id); };
}

}  // namespace recognition
