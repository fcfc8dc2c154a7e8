#include "filing/process_later.h"
#include "records/field_values.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "records/text.h"
#include "platform/system/stop_request.h"
#include "platform/fs/names.h"

using platform::stop_requested;
using records::LaterRow;
using records::RoomContext;
using records::kProcessLaterTable;
using records::key_text;
using records::read_later_row;

namespace filing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string text_of(const xbase::Record& r, std::string_view field) {
  const xbase::Value v = r.get(field);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// The number that the text begins with (leading blanks skipped), 0 when it
// begins with none.
int64_t leading_number(std::string_view s) {
  size_t k = s.find_first_not_of(' ');
  if (k == std::string_view::npos) return 0;
  int64_t n = 0;
  // Every digit a display id can hold counts (`docid` has room for 17).
  constexpr int64_t kMax = (INT64_MAX - 9) / 10;
  for (; k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])) && n <= kMax; ++k)
    n = n * 10 + (s[k] - '0');
  return n;
}

// Rows naming no valid display id: empty, "DOC" alone, or no number (or 0)
// after the "DOC".
bool bad_docid(const std::string& docid) {
  const std::string d = key_text(docid);
  if (d.empty() || d == "DOC") return true;
  return leading_number(std::string_view(d).substr(std::min<size_t>(3, d.size()))) == 0;
}

// The document id of a row: what remains once every "DOC" is removed,
// minus 555.
int64_t document_id(const std::string& docid) {
  std::string d = key_text(docid);
  for (size_t p; (p = d.find("DOC")) != std::string::npos;) d.erase(p, 3);
  return leading_number(d) - 555;
}

// The live `imagedata` row of document `id`.
std::optional<uint32_t> find_document(xbase::Table& imagedata, int64_t id) {
  if (imagedata.index()) {
    for (uint32_t r : imagedata.seek_all("id", xbase::Value(id)))
      if (!imagedata.deleted(r)) return r;
    return std::nullopt;
  }
  std::optional<uint32_t> found;
  imagedata.scan([&](const xbase::Record& rec) {
    const xbase::Value v = rec.get("id");
    if (const auto* i = std::get_if<int64_t>(&v); i && *i == id) {
      found = rec.recno();
      return false;
    }
    return true;
  });
  return found;
}

class Pass {
 public:
  Pass(RoomContext& ctx, LaterWork& work, xbase::Table& queue, xbase::Table& imagedata)
      : m_ctx(ctx), m_work(work), m_queue(queue), m_img(imagedata) {}

  void remove_bad_rows() {
    for (uint32_t r : m_queue.record_numbers())
      if (bad_docid(read_later_row(m_queue, r).docid)) m_queue.mark_deleted(r);
  }

  // Works the first `throttle` rows that `take` accepts, in table order.
  void work_rows(const std::function<bool(const LaterRow&)>& take,
                 const std::function<const LaterWork::DocumentWork*(const LaterRow&)>& op_for, bool clear_title) {
    int taken = 0;
    int pdf_rows_dropped = 0;
    for (uint32_t r : m_queue.record_numbers()) {
      if (taken >= m_ctx.props.document_throttle || stop_requested()) break;
      if (m_queue.deleted(r)) continue;
      const LaterRow row = read_later_row(m_queue, r);
      if (!take(row)) continue;
      const LaterWork::DocumentWork* op = op_for(row);
      // A searchable PDF is made only for a directory that reads all of a
      // document's pages; the other "P" rows go without action.
      if (row.kind == "P" && key_text(row.ocr_desc).find("ALL PAGES") == std::string::npos) {
        m_queue.mark_deleted(r);
        continue;
      }
      // A searchable PDF that no engine here can make never will be: the
      // row goes, so that the queue does not grow with every PDF filed.
      if (row.kind == "P" && !(m_work.make_srch_pdf && (!m_work.srch_pdf_ready || m_work.srch_pdf_ready()))) {
        m_queue.mark_deleted(r);
        ++pdf_rows_dropped;
        continue;
      }
      // Work that no operation can do yet stays queued, and leaves its
      // place in the pass to rows that can be worked.
      if (op && !*op) continue;
      ++taken;
      if (clear_title) m_ctx.props.title_from_name.clear();
      work_row(r, row, op);
    }
    if (pdf_rows_dropped > 0) {
      report(std::to_string(pdf_rows_dropped) +
             " searchable PDF request(s) removed from PROCESS_LATER: OCR engine 2, which makes them, is not in use.");
    }
  }

  // The first document of the drawer "BATCH" whose row can be locked is
  // split. One that had to be left in the drawer (it cannot be read now)
  // does not hold up the batches behind it.
  void split_one_batch() {
    if (!m_work.batch_proc) return;
    std::vector<uint32_t> rows;
    if (m_img.index()) {
      rows = m_img.seek_all("folderid", xbase::Value(std::string("BATCH")));
    } else {
      m_img.scan([&](const xbase::Record& rec) {
        if (key_text(text_of(rec, "folderid")) == "BATCH") rows.push_back(rec.recno());
        return true;
      });
    }
    std::sort(rows.begin(), rows.end());
    for (uint32_t r : rows) {
      if (stop_requested()) break;
      if (m_img.deleted(r)) continue;
      if (!m_img.lock_record(r, 0ms)) continue;
      const xbase::Record rec = m_img.read(r);
      const xbase::Value v = rec.get("id");
      const int64_t id = std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
      std::string answer;
      try {
        answer = m_work.batch_proc(m_ctx, r, id, LaterRow{});
      } catch (const std::exception& e) {
        answer = e.what();
      }
      const bool left = key_text(text_of(m_img.read(r), "folderid")) == "BATCH";
      m_img.unlock_all();
      report(answer);
      if (!left) return;
    }
  }

 private:
  void report(const std::string& answer) {
    if (!answer.empty()) m_ctx.event(m_ctx.fileroom_proper(), "E", answer, 1);
  }

  void work_row(uint32_t queue_recno, const LaterRow& row, const LaterWork::DocumentWork* op) {
    const int64_t id = document_id(row.docid);
    const std::optional<uint32_t> doc = find_document(m_img, id);
    if (!doc) {
      m_ctx.event(m_ctx.fileroom_proper(), "E",
                  " During PROCESS_LATER, IMAGEDATA.ID = \"" + std::to_string(id) + "\" was not found. ", 1);
      m_queue.mark_deleted(queue_recno);
      return;
    }
    if (!m_img.lock_record(*doc, 0ms)) return;  // a user has it open: a later pass
    LaterRow arg = row;
    if (row.kind == "T" || row.kind == "S") {
      arg.templ_desc = key_text(row.templ_desc);
      arg.ocr_desc = key_text(row.ocr_desc);
    }
    std::string answer;
    if (op) {
      try {
        answer = (*op)(m_ctx, *doc, id, arg);
      } catch (const std::exception& e) {
        answer = e.what();
      }
    }
    // Removed while the document is still held, so that no other
    // workstation takes the row up again in between.
    m_queue.mark_deleted(queue_recno);
    m_img.unlock_all();
    report(answer);
  }

  RoomContext& m_ctx;
  LaterWork& m_work;
  xbase::Table& m_queue;
  xbase::Table& m_img;
};

}  // namespace

std::string process_later(RoomContext& ctx, LaterWork& work, std::string_view pass) {
  const std::string which = key_text(pass);
  const std::string f = ctx.room.path_text();
  if (f.empty() || !platform::fs::is_directory(ctx.room.path())) {
    ctx.event(ctx.fileroom_proper(), "E", "File room \"" + f + "\" not accessible", 1);
    return {};
  }
  try {
    if (!ctx.room.is_open("imagedata")) {
      if (work.open_tables) work.open_tables(ctx);
      if (!ctx.room.is_open("imagedata")) ctx.room.open("imagedata", xbase::OpenMode::Shared);
    }
    if (!ctx.room.is_open(kProcessLaterTable) && ctx.room.has_table(kProcessLaterTable))
      ctx.room.open(kProcessLaterTable, xbase::OpenMode::Shared);
    xbase::Table* queue = ctx.room.get(kProcessLaterTable);
    xbase::Table* imagedata = ctx.room.get("imagedata");
    if (!queue || !imagedata) {
      ctx.event(ctx.fileroom_proper(), "E",
                " During PROCESS_LATER, tables PROCESS_LATER.DBF and/or IMAGEDATA.DBF were closed. ", 1);
      return {};
    }

    Pass p(ctx, work, *queue, *imagedata);
    p.remove_bad_rows();
    if (which == "NOW") {
      p.work_rows([](const LaterRow& r) { return !r.waits(); },
                  [&work](const LaterRow& r) -> const LaterWork::DocumentWork* {
                    if (r.kind == "O") return &work.ocr_later;
                    if (r.kind == "S" || r.kind == "T") return &work.process_template;
                    if (r.kind == "B") return &work.batch_proc;
                    if (r.kind == "P") return &work.make_srch_pdf;
                    return nullptr;
                  },
                  true);
      p.split_one_batch();
    } else if (which == "OCR") {
      // A PDF whose pages are read in the OCR window gets its searchable
      // copy in the same window.
      p.work_rows([](const LaterRow& r) { return r.waits() && (r.kind == "O" || r.kind == "P"); },
                  [&work](const LaterRow& r) { return r.kind == "P" ? &work.make_srch_pdf : &work.ocr_later; }, false);
    } else if (which == "BATCH") {
      p.work_rows([](const LaterRow& r) { return r.waits() && (r.kind == "B" || r.kind == "T" || r.kind == "S"); },
                  [&work](const LaterRow& r) { return r.kind == "B" ? &work.batch_proc : &work.process_template; },
                  true);
    }
  } catch (const std::exception& e) {
    ctx.event(ctx.fileroom_proper(), "E", std::string(" During PROCESS_LATER: ") + e.what(), 1);
  }
  return {};
}

}  // namespace filing
