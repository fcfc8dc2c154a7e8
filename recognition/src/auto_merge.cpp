/*
 * Works through the documents in the merge inbox and appends their pages to existing documents
 * named by a title or by leader pages. `automerge` collects the inbox rows and hands each one,
 * locked, to `merge_proc`. That finds the targets, cuts the view into sections where needed, calls
 * `mergedoc` for each target and refiles the inbox document by the outcome. Results travel as
 * texts, where "" means success and `merge_outcome` turns the rest into a folder name. The steps
 * share `ctx.props.temp_file`, which holds the inbox document's view, and fixed file names in
 * `work_dir`, so leftovers must be erased before pages are appended to them.
 */
#include "recognition/auto_merge.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "records/archive_format.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "platform/system/stop_request.h"
#include "imaging/compression.h"
#include "imaging/ocr_text.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"
#include "records/drawers_folders.h"

namespace recognition {

namespace fs = std::filesystem;
namespace img = platform::image;
using records::key_text;
using records::trim;
using xbase::Value;
using namespace std::chrono_literals;

namespace {

// Must stay in upper case, because it is searched in upper-cased text, and must end in "DOC",
// because `docid_targets` steps back three characters from its end to keep "DOC" as part of the
// target.
constexpr std::string_view kIndicator = "DOCID=* DOC";

// Changes ASCII letters and leaves other bytes alone, so the length stays the same.
// `docid_targets` relies on this: positions found in the upper-cased copy are used to cut the
// original text.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool contains_nocase(std::string_view text, std::string_view what) {
  return ascii_upper(text).find(ascii_upper(what)) != std::string::npos;
}

// Skips blanks, then reads digits up to the first other character: "  1234 A" gives 1234. No
// digits give 0, which fails the caller's "greater than 555" test.
long long leading_number(std::string_view s) {
  long long n = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    any = true;
    // Digits are dropped once the value reaches 10^12, so the result stays below 10^13 and a long
    // run of digits cannot overflow.
    if (n < 1'000'000'000'000LL) n = n * 10 + (s[i] - '0');
  }
  return any ? n : 0;
}

// Uses the table the room already has open, else opens it shared. Null when the room has no such
// table, which callers must check.
xbase::Table* imagedata(records::RoomContext& ctx) {
  if (xbase::Table* t = ctx.room.get("imagedata")) return t;
  return ctx.room.has_table("imagedata") ? ctx.room.open("imagedata", xbase::OpenMode::Shared) : nullptr;
}

// The live row whose display id is `dispname`, through its index when the
// table has one.
std::optional<uint32_t> find_display_id(xbase::Table& t, const std::string& dispname) {
  std::vector<uint32_t> rows;
  try {
    // Throws when the seek cannot be made, for instance without such an index; the search then
    // goes through every row.
    rows = t.seek_all("dispname", Value(dispname));
  } catch (const std::exception&) {
    rows = t.record_numbers();
  }
  // Seek results are treated as candidates: a row may be deleted, and the stored text may carry
  // padding, so each is compared again after trimming.
  for (uint32_t r : rows)
    if (!t.deleted(r) && trim(records::value_text(t.get(r, "dispname"))) == dispname) return r;
  return std::nullopt;
}

std::string text_of(xbase::Table& t, uint32_t recno, std::string_view field) {
  return trim(records::value_text(t.get(recno, field)));
}

// The merge's work files in `work_dir`.
struct WorkFiles {
  // `one_page` and `second` take single pages for OCR, `batch` the pages of one section, `save`
  // the pages that could not be merged, and `merge_image`, `merged` and `pdf` belong to
  // `mergedoc`. The names are fixed, so two merges must not use one `work_dir` at the same time.
  fs::path one_page, second, batch, save, merge_image, merged, pdf;
  explicit WorkFiles(const fs::path& work)
      : one_page(work / "onepage2ocr.tif"),
        second(work / "temp_2nd.tif"),
        batch(work / "temp_batch.tif"),
        save(work / "save_file.tif"),
        merge_image(work / "merge_image.tif"),
        merged(work / "merged_tiff_file.tif"),
        pdf(work / "temp_image.pdf") {}
};

// Page `page` of `view` as a one-page 1-bit TIFF in `page_file` (G4,
// reversed bit order, as the OCR engines take pages). False when the page
// cannot be copied, loaded or saved.
bool make_page_file(const fs::path& view, int page, const fs::path& page_file) {
  // `copy_tiff_page` adds to a file that exists. Without this erase, page 0 read below would be a
  // page left from an earlier call.
  platform::fs::erase_file(page_file);
  if (!img::copy_tiff_page(view, page, page_file).empty()) return false;
  img::Bitmap bitmap = img::read_tiff_page(page_file, 0);
  if (bitmap.empty()) return false;
  // A page that is already 1-bit is used as copied, without being saved again.
  if (bitmap.bits_per_pixel() == 1) return true;
  img::Bitmap one = imaging::halftone(bitmap);
  // If halftoning gives nothing, the page is saved from the bitmap as it was loaded.
  if (!one.empty()) bitmap = std::move(one);
  platform::fs::erase_file(page_file);
  return imaging::save_page(page_file, 0, bitmap, imaging::TCOMP_CCITTG4, imaging::REV_BIT_ORDER).empty();
}

// Drops NULs and turns character 15 into a blank, but does not trim: `merge_proc` joins the page
// texts first and trims the whole.
std::string cleaned(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') continue;
    out += c == '\x0f' ? ' ' : c;
  }
  return out;
}

// The texts of pages [first, first + count) of `view`; nothing for a page
// that could not be made ready. Every page auto-merge reads of an inbox
// document goes through here: side by side through the pool when there is
// one, else one by one. `starting` shows what is being read.
std::vector<std::optional<std::string>> read_pages(const MergeServices& services, const fs::path& view, int first,
                                                   int count, const fs::path& page_file,
                                                   const std::function<void(int page)>& starting = {}) {
  // The lower bound keeps a negative page count from becoming a huge unsigned size.
  std::vector<std::optional<std::string>> out(std::max(count, 0));
  if (count <= 0) return out;
  if (services.pool) {
    imaging::OcrPool::Job job;
    job.count = count;
    job.make = [&](int i, int lane) -> std::optional<fs::path> {
      // Each lane has a page file of its own, so pages made ready side by side do not overwrite
      // one another.
      const fs::path file = imaging::lane_file(page_file, lane);
      if (!make_page_file(view, first + i, file)) return std::nullopt;
      return file;
    };
    job.starting = [&](int i) {
      if (starting) starting(first + i);
    };
    job.take = [&](int i, imaging::OcrPool::Item item) {
      // A page that was not made stays `nullopt`, while a page that was read without finding text
      // becomes an empty string. Callers skip the first kind. Each result goes in at its own
      // index, so the order in which pages finish does not matter here.
      if (item.made) out[i] = cleaned(item.read.text);
      return true;
    };
    services.pool->run(job);
    return out;
  }
  for (int i = 0; i < count; ++i) {
    if (starting) starting(first + i);
    if (!make_page_file(view, first + i, page_file)) continue;
    // Without a reader the page still counts as read, with an empty text.
    out[i] = cleaned(services.get_ocrtext ? services.get_ocrtext(page_file) : std::string());
  }
  return out;
}

// Appends pages [first, last] of `from` to `to` as they are stored.
bool append_pages(const fs::path& from, int first, int last, const fs::path& to) {
  // Stops at the first page that fails, leaving the earlier ones in `to`. A `last` below `first`
  // copies nothing and counts as success.
  for (int p = first; p <= last; ++p)
    if (!img::copy_tiff_page(from, p, to).empty()) return false;
  return true;
}

// Holds a row lock for as long as it lives; a lock already held is kept.
class RowLock {
 public:
  // A wait of 0 ms means one try: a row in use elsewhere is reported through `ok()` instead of
  // holding up the run.
  RowLock(xbase::Table& t, uint32_t recno) : m_t(t), m_recno(recno) { m_ok = t.lock_record(recno, 0ms); }
  ~RowLock() {
    if (m_ok) m_t.unlock_record(m_recno);
  }
  bool ok() const { return m_ok; }

 private:
  xbase::Table& m_t;
  uint32_t m_recno;
  bool m_ok = false;
};

// The extension in upper case without its dot: "scan.pdf" gives "PDF", and a name without one
// gives "". "NOFILE" stands for a document without a source file and counts as TIF.
std::string extension_of(const std::string& docname) {
  if (key_text(docname) == "NOFILE") return "TIF";
  std::string ext = ascii_upper(fs::path(trim(docname)).extension().string());
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

}  // namespace

// Gives the title without its extension when it starts with "DOC" and a number above 555, else "".
// "DOC1234.tif" gives "DOC1234"; "DOC555" gives "", since display numbers are the id plus 555 and
// ids start above 0.
std::string title_target(std::string_view title) {
  const std::string stem = trim(fs::path(trim(title)).stem().string());
  const std::string up = ascii_upper(stem);
  if (up.rfind("DOC", 0) != 0 || leading_number(std::string_view(up).substr(3)) <= 555) return "";
  return stem;
}

std::vector<std::string> docid_targets(std::string_view text) {
  std::vector<std::string> out;
  const std::string up = ascii_upper(text);
  size_t at = 0;
  while ((at = up.find(kIndicator, at)) != std::string::npos) {
    // In "DOCID=* DOC1234* x" the mark is found at 0 and its "DOC" starts at 8. The search for the
    // closing star begins there, past the star inside the mark, and finds it at 15, so the target
    // is "DOC1234". Without a closing star the rest of the text is taken.
    const size_t start = at + kIndicator.size() - 3;  // the "DOC"
    const size_t star = up.find('*', start);
    out.push_back(trim(text.substr(start, star == std::string::npos ? std::string_view::npos : star - start)));
    // Going on from the "DOC" moves past this mark, so the loop ends, and still finds a mark that
    // follows closely.
    at = start;
  }
  return out;
}

// Chooses the folder by words inside the answers of `mergedoc`, so rewording an answer can change
// where a document goes. "Destination document not TIF or PDF" gives "NOT TIF", "Merge document
// not found" gives "NO DOC ID", other errors give "OTHER". With several sections, one failure
// decides even if the last section merged well and left an empty answer.
std::string merge_outcome(const std::string& answer, bool several_sections, bool any_failed) {
  if (several_sections && any_failed) return "OTHER";
  if (answer.empty()) return "COMPLETED";
  // The answers are written in mixed case.
  if (contains_nocase(answer, "NOT TIF")) return "NOT TIF";
  if (contains_nocase(answer, "NOT FOUND")) return "NO DOC ID";
  return "OTHER";
}

// Appends `merge_file` to the document whose display id is `target`; "" when stored. The merged
// file is built and its page count checked in `work_dir` first, and the target's archive is
// written late, so an error before that leaves the target as it was. `skip_first` leaves out the
// first page, a leader page.
std::string mergedoc(records::RoomContext& ctx, const MergeServices& services, const std::string& target,
                     const fs::path& merge_file, bool skip_first) {
  xbase::Table* t = imagedata(ctx);
  if (!t) return "Merge document not found";
  std::optional<uint32_t> recno = find_display_id(*t, target);
  if (!recno) return "Merge document not found";
  const Value fin = t->get(*recno, "finalize");
  // A missing or non-logical value counts as not finalized.
  if (std::holds_alternative<bool>(fin) && std::get<bool>(fin)) return "Finalized document - cannot merge";
  const std::string type = extension_of(text_of(*t, *recno, "docname"));
  if (type != "TIF" && type != "TIFF" && type != "PDF") return "Destination document not TIF or PDF";
  // Held until the function returns, so the archive and the row's page count are changed under one
  // lock.
  RowLock lock(*t, *recno);
  if (!lock.ok()) return "Destination document is currently in use and cannot be updated at this time";
  const int64_t id = records::value_int(t->get(*recno, "id"));
  const fs::path archive = records::archive_path(ctx.room.path(), id);
  if (!records::archive_exists(ctx.room.path(), id)) return "NO KVZ for destination document";

  const WorkFiles w(ctx.props.work_dir);
  for (const fs::path& p : {w.merge_image, w.merged, w.pdf}) platform::fs::erase_file(p);
  // A PDF target is extended from its view, because the pages are joined as TIFF; a TIF target
  // from its raw copy.
  const std::string base_entry = type == "PDF" ? records::view_entry_name(id) : records::raw_entry_name(id);
  if (!records::extract_entry(archive, base_entry, ctx.props.work_dir, w.merge_image.filename().string()).empty())
    return "MERGE ERROR - MERGE FILE NOT CREATED";

  // The target's pages are copied as one file and the new pages appended as
  // they are stored: no page is decoded, so the cost is the pages merged.
  const int base_pages = img::tiff_page_count(w.merge_image);
  // May be negative when the file cannot be read; the count check below then cancels the merge.
  const int merge_pages = img::tiff_page_count(merge_file);
  const int first = skip_first ? 1 : 0;
  if (base_pages > 0 && platform::fs::copy_file(w.merge_image, w.merged, true).empty() && merge_pages > 0)
    append_pages(merge_file, first, merge_pages - 1, w.merged);
  // The file is missing when the target had no readable pages or could not be copied.
  if (!fs::exists(w.merged)) return "MERGE ERROR - MERGE FILE NOT CREATED";
  // Counting the result catches an append that stopped halfway. A target of 5 pages and a file of
  // 3 whose leader page is skipped must give 5 + 3 - 1 = 7.
  const int total = img::tiff_page_count(w.merged);
  if (base_pages < 1 || merge_pages < 0 || total != base_pages + merge_pages - first)
    return "INCORRECT TOTAL PAGES - MERGE CANCELED";

  // The merged document's text, read before the store and stored only after it.
  const bool reread = services.reread_merged && services.reread_merged();
  if (reread && (services.pool || services.get_ocrtext)) {
    // The page reader works on `temp_file`; the window's name is given back.
    const fs::path inbox_view = ctx.props.temp_file;
    ctx.props.temp_file = w.merged;
    try {
      if (services.pool)
        imaging::ocr_pages(ctx, *services.pool, imaging::PageRange{0, total - 1});
      else
        imaging::ocr_pages(ctx, services.get_ocrtext, imaging::PageRange{0, total - 1});
    } catch (...) {
      // The name must go back on an exception too, else later steps would take the merged file for
      // the inbox document's view.
      ctx.props.temp_file = inbox_view;
      throw;
    }
    ctx.props.temp_file = inbox_view;
  }

  fs::path raw = w.merged;
  if (type == "PDF") {
    if (ctx.ui) ctx.ui->show_notice({"Creating merged pdf file, please wait...", std::nullopt});
    // The writer returns "" on success; a missing writer is treated like one that failed.
    const std::string made = services.tiff_to_pdf ? services.tiff_to_pdf(w.merged, w.pdf) : "no PDF writer";
    if (ctx.ui) ctx.ui->clear_notice();
    if (!made.empty() || !fs::exists(w.pdf)) return "MERGE ERROR - MERGED PDF NOT CREATED";
    raw = w.pdf;
  }
  // The merged TIFF goes in as the view in both cases; the raw copy is the new PDF for a PDF
  // target and the same TIFF otherwise.
  const std::string stored = records::write_archive(ctx.room.path(), id, raw, w.merged);
  if (!stored.empty() || !records::archive_exists(ctx.room.path(), id))
    return "MERGE ERROR - MERGED DOCUMENT NOT STORED";
  t->replace(*recno, {{"num_pages", Value{int64_t{total}}}});
  if (reread && (services.pool || services.get_ocrtext)) {
    // The merge is already stored here, so text that cannot be saved is logged and does not turn
    // the result into an error.
    const std::string saved = imaging::save_ocrtext(ctx, *recno, imaging::ocr_text_file(ctx), true);
    if (!saved.empty()) ctx.event(ctx.fileroom_proper(), "E", saved + " - " + target, 0);
  }
  return "";
}

// Handles one inbox document whose row the caller has locked. The title is tried as target first,
// then the document's text; returns the last answer, "" when that merge succeeded.
std::string merge_proc(records::RoomContext& ctx, const MergeServices& services, uint32_t recno) {
  xbase::Table* t = imagedata(ctx);
  if (!t) return "";
  const int64_t id = records::value_int(t->get(recno, "id"));
  const std::string display = records::display_id(id);
  const std::string title = text_of(*t, recno, "title");
  const std::string docname = text_of(*t, recno, "docname");
  const std::string fr = ctx.fileroom_proper();
  ctx.notice("  Merge Processing in progress for " + display + "...   ");

  // The folder is the `account` field. The prefix goes before the title read at the start.
  auto refile = [&](const std::string& folder, const std::string& prefix) {
    xbase::FieldValues v{{"account", Value{folder}}};
    if (!prefix.empty()) v.emplace_back("title", Value{prefix + title});
    t->replace(recno, v);
  };
  if (!records::archive_exists(ctx.room.path(), id)) {
    refile("OTHER", "NO KVZ-");
    return "KVZ file not found in MERGE_PROC";
  }
  if (!records::unzip_kvv(ctx, id)) {
    refile("OTHER", "NO KVV-");
    return "KVV file not found in MERGE_PROC";
  }
  const fs::path view = ctx.props.temp_file;
  const WorkFiles w(ctx.props.work_dir);
  // `save` and `batch` grow by appending, so pages left by an earlier document would join this
  // one.
  for (const fs::path& p : {w.one_page, w.second, w.batch, w.save}) platform::fs::erase_file(p);

  const std::string target_by_title = title_target(title);
  std::string text = trim(records::value_text(t->get(recno, "ocrtext")));
  // OCR is the costly step, so it is skipped when the title names a target or the row already has
  // text.
  if (text.empty() && target_by_title.empty()) {
    const int count = services.check_resolution ? services.check_resolution(ctx) : img::tiff_page_count(view);
    if (!fs::exists(view)) {
      refile("OTHER", "BAD RESOL-");
      return "OCR_FILE.TIF not created in CHECK_RESOLUTION";
    }
    // An unreadable view is logged and leaves the text empty, so the document ends in "NO DOC ID"
    // below.
    if (img::tiff_page_count(view) < 0) {
      ctx.event(fr, "E", "Unable to read the pages of " + title + " (" + display + ")", 0);
    } else {
      auto shown = [&](int p) {
        ctx.notice(" Processing \"" + title + "\"  \r               (page " + std::to_string(p + 1) + " of " +
                   std::to_string(count) + ")  ");
      };
      for (const std::optional<std::string>& page : read_pages(services, view, 0, count, w.one_page, shown))
        if (page) text += *page;
      text = trim(text);
    }
  }

  const std::string merged_with = " with DOC" + std::to_string(id + 555);
  auto merge = [&](const std::string& target, const fs::path& file, bool skip_first) {
    const std::string answer = mergedoc(ctx, services, target, file, skip_first);
    if (answer.empty())
      ctx.event(fr, "W", "Merged document - " + target + merged_with, 1);
    else
      ctx.event(fr, "E", answer + " - " + target, 0);
    return answer;
  };

  std::string answer;
  bool several = false, failed = false;
  if (!target_by_title.empty()) {
    // A target from the title means there is no leader page, so all pages are merged.
    answer = merge(target_by_title, view, false);
  } else {
    const std::vector<std::string> targets = docid_targets(text);
    if (targets.empty()) {
      refile("NO DOC ID", "");
      return "No DOC ID found on leader page";
    }
    // The leader pages are found by reading every page, whatever range of
    // pages the stored text covers: a text of the first page only names the
    // first target alone.
    const int pages = img::tiff_page_count(view);
    // Page 0 counts as a leader page without being read again, with the first target in the text
    // as its own.
    std::vector<int> leaders{0};
    std::vector<std::string> section_targets{targets.front()};
    const auto walked = pages > 1 ? read_pages(services, view, 1, pages - 1, w.second)
                                  : std::vector<std::optional<std::string>>{};
    for (int p = 1; p < pages; ++p) {
      // `walked` starts at the second page, so page `p` is at `p - 1`. A page that could not be
      // read cannot open a section and stays with the one before it.
      if (!walked[p - 1]) continue;
      const std::vector<std::string> on_page = docid_targets(*walked[p - 1]);
      if (on_page.empty()) continue;
      leaders.push_back(p);
      // If a page names several targets, the first one takes the section.
      section_targets.push_back(on_page.front());
    }
    // One leader page and one target: the whole view can be merged without cutting it, leaving out
    // the leader page.
    if (leaders.size() == 1 && targets.size() == 1) {
      answer = merge(targets.front(), view, true);
    } else {
      // A run of sections, each opened by a leader page that names its
      // target. Every page belongs to exactly one section, so it is merged
      // at most once; the pages of a section that is not merged stay in the
      // inbox document.
      several = true;
      // Targets the text names that no leader page opens leave work for a
      // person.
      if (targets.size() > leaders.size()) failed = true;
      for (size_t n = 0; n < leaders.size(); ++n) {
        const int first = leaders[n];
        // A section runs to the page before the next leader page. With 7 pages and leaders at 0
        // and 3, the sections are 0 to 2 and 3 to 6, and pages 1 to 2 and 4 to 6 are merged.
        const int last = n + 1 < leaders.size() ? leaders[n + 1] - 1 : pages - 1;
        platform::fs::erase_file(w.batch);
        // A leader page with nothing behind it has `last` equal to `first` and counts as a failed
        // section.
        if (last > first && append_pages(view, first + 1, last, w.batch)) {
          answer = merge(section_targets[n], w.batch, false);
        } else {
          answer = "MERGE ERROR - MERGE FILE NOT CREATED";
          ctx.event(fr, "E", answer + " - " + section_targets[n], 0);
        }
        if (!answer.empty()) {
          failed = true;
          // The leader page is kept with its pages, so the remaining document still names its
          // target.
          append_pages(view, first, last, w.save);
        }
      }
    }
  }

  const std::string folder = merge_outcome(answer, several, failed);
  if (folder != "COMPLETED" && fs::exists(w.save)) {
    // The unmerged pages become the inbox document; its raw copy keeps the
    // kind its name says.
    fs::path raw = w.save;
    std::string new_docname = docname;
    const std::string kind = extension_of(docname);
    // If the PDF cannot be written, control falls to the next branch and the TIFF is stored
    // instead, with the name changed to match: "scan.pdf" becomes "scan.tif".
    if (kind == "PDF" && services.tiff_to_pdf && services.tiff_to_pdf(w.save, w.pdf).empty() && fs::exists(w.pdf)) {
      raw = w.pdf;
    } else if (kind != "TIF" && kind != "TIFF") {
      new_docname = fs::path(docname).stem().string() + ".tif";
    }
    // The row changes after the archive is stored, so a failed store leaves the page count and
    // name matching the old archive.
    if (records::write_archive(ctx.room.path(), id, raw, w.save).empty()) {
      xbase::FieldValues v{{"num_pages", Value{int64_t{img::tiff_page_count(w.save)}}}};
      if (new_docname != docname) v.emplace_back("docname", Value{new_docname});
      t->replace(recno, v);
    }
  }
  refile(folder, "");
  ctx.notice("  Processing for \"" + title + "\"  \r   (" + display + ") is complete.   ");
  return answer;
}

// Runs over the inbox once. The rows are collected before the first merge, because `merge_proc`
// moves documents to other folders and so changes what the index finds.
void automerge(records::RoomContext& ctx, const MergeServices& services) {
  if (!records::drawer_exists(ctx.room, kMergeDrawer)) return;
  xbase::Table* t = imagedata(ctx);
  if (!t) return;
  const std::string inbox = std::string(kMergeDrawer) + " " + std::string(kMergeInbox);
  // The folder-key index finds the inbox without reading every document.
  std::vector<uint32_t> candidates;
  bool indexed = false;
  for (const xbase::TagInfo& tag : t->tags()) {
    if (key_text(tag.name) != "FOLDACCT" || tag.key_type != 'C') continue;
    std::string key = inbox;
    // The key is filled with blanks to the index's key length, to match keys stored at full width.
    if (tag.key_length > 0 && key.size() < size_t(tag.key_length)) key.append(size_t(tag.key_length) - key.size(), ' ');
    try {
      candidates = t->seek_all(tag.name, Value(key));
      indexed = true;
    } catch (const std::exception&) {
    }
  }
  // Reached when no fitting index exists or its seek threw.
  if (!indexed) candidates = t->record_numbers();
  std::sort(candidates.begin(), candidates.end());
  std::vector<uint32_t> rows;
  for (uint32_t recno : candidates) {
    xbase::Record r = t->read(recno);
    // Checks the fields themselves, because the rows may come from a scan of the whole table or
    // may be deleted.
    if (!r.deleted() && records::field_text(r, "folderid") + " " + records::field_text(r, "account") == inbox)
      rows.push_back(recno);
  }
  for (uint32_t recno : rows) {
    // A stop leaves the documents behind this one for the next run.
    if (platform::stop_requested()) break;
    std::string answer;
    {
      RowLock lock(*t, recno);
      if (!lock.ok()) continue;  // in use: the next cycle
      try {
        answer = merge_proc(ctx, services, recno);
      } catch (const std::exception& e) {
        // An exception ends this document alone; its text is logged and the loop goes on.
        answer = std::string("MERGE_PROC(): ") + e.what();
      }
    }
    ctx.clear_notice();
    if (!answer.empty()) ctx.event(ctx.fileroom_proper(), "E", answer, 0);
    std::error_code ec;
    // Empties the work directory of files after each document, whatever the outcome, and leaves
    // subdirectories. The error codes keep a file that cannot be removed from ending the run.
    for (const auto& entry : fs::directory_iterator(ctx.props.work_dir, ec))
      if (entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
  }
}

}  // namespace recognition
