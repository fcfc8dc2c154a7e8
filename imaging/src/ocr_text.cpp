#include "imaging/ocr_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <system_error>

#include "records/archive_format.h"
#include "records/text.h"
#include "imaging/compression.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_pool.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"
#include "xbase/codepage.h"
#include "xbase/memo_file.h"
#include "xbase/record.h"

namespace imaging {

namespace fs = std::filesystem;
using records::trim_blanks;
using namespace std::chrono_literals;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Page text as stored: blanks, tabs and line ends around it do not count, so
// that a page the engine found empty adds its marker line alone.
std::string_view trim_page_text(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

std::string value_text(const xbase::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

int64_t value_int(const xbase::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

uint64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// A record lock for one write: a lock the caller already holds is used and
// kept, else one attempt without waiting, given back on leaving.
class RowLock {
 public:
  RowLock(xbase::Table& table, uint32_t recno) : m_table(table), m_recno(recno) {
    if (table.record_locked(recno)) {
      m_ok = true;
    } else {
      m_ok = table.lock_record(recno, 0ms);
      m_took = m_ok;
    }
  }
  ~RowLock() {
    if (m_took) m_table.unlock_record(m_recno);
  }
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;
  bool ok() const { return m_ok; }

 private:
  xbase::Table& m_table;
  uint32_t m_recno;
  bool m_ok = false;
  bool m_took = false;
};

// The OCR-text tables of a room by letter ('a' is `imagedata`), each with
// its memo file.
std::map<char, fs::path> ocr_memo_files(const fs::path& room) {
  std::map<char, fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(room, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Eight letters, the table letter and .FPT make 13, as in imagedatb.fpt, so the fixed
    // positions below are in range.
    if (name.size() != 13) continue;
    const std::string up = upper(name);
    if (up.compare(0, 8, "IMAGEDAT") != 0 || up.compare(9, 4, ".FPT") != 0) continue;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[8])));
    if (letter < 'a' || letter > 'z') continue;
    // An exact lower-case spelling wins over other spellings of the same table.
    auto [pos, fresh] = out.emplace(letter, it->path());
    if (!fresh && name == "imagedat" + std::string(1, letter) + ".fpt") pos->second = it->path();
  }
  return out;
}

std::string overflow_name(char letter) { return "imagedat" + std::string(1, letter); }

// The fields of an overflow table, as `imagedata` defines them.
std::vector<xbase::FieldSpec> overflow_fields(const xbase::Table& imagedata) {
  std::vector<xbase::FieldSpec> out;
  for (const char* name : {"id", "folderid", "account", "ocrtext"}) {
    const xbase::Field& f = imagedata.field(name);
    xbase::FieldSpec spec;
    spec.name = name;
    spec.type = f.type;
    spec.length = f.is_memo() ? 0 : f.length;
    spec.decimals = f.decimals;
    out.push_back(spec);
  }
  return out;
}

struct DocumentKeys {
  int64_t id = 0;
  std::string folderid;
  std::string account;
};

// Finds the document's live row in an overflow table by the tag `id`
// (a scan when the table lacks its index).
std::optional<uint32_t> find_overflow_row(xbase::Table& t, int64_t id) {
  if (t.index()) {
    // A move marks the old row deleted but leaves it in the table, so an id can match dead rows
    // too.
    for (uint32_t r : t.seek_all("id", xbase::Value(id)))
      if (!t.deleted(r)) return r;
    return std::nullopt;
  }
  std::optional<uint32_t> found;
  t.scan([&](const xbase::Record& rec) {
    if (value_int(rec.get("id")) == id) {
      found = rec.recno();
      return false;
    }
    return true;
  });
  return found;
}

class OcrTextStore {
 public:
  OcrTextStore(records::RoomContext& ctx, xbase::Table& imagedata, uint32_t recno)
      : m_ctx(ctx), m_img(imagedata), m_recno(recno) {}

  std::string save(const std::string& text, bool overwrite);

 private:
  fs::path table_path(char letter) const {
    return m_ctx.room.table_file(overflow_name(letter));
  }
  uint64_t memo_size(char letter) const {
    // The open table is asked for its own memo size; the others are measured on disk. A letter
    // with no file counts as 0, which leaves a table not yet made with full room.
    if (letter == 'a' && m_img.memo_file()) return m_img.memo_file()->file_size();
    const auto it = m_memos.find(letter);
    return it == m_memos.end() ? 0 : file_size_or_zero(it->second);
  }
  // Writes `value` into the document's text in overflow table `t`: its live
  // row, or a new row. The row to mark when the pointer cannot be set.
  std::optional<uint32_t> write_overflow(xbase::Table& t, const std::string& value, bool append_to_row,
                                         std::string& result);
  bool set_pointer(char letter);

  records::RoomContext& m_ctx;
  xbase::Table& m_img;
  uint32_t m_recno;
  DocumentKeys m_doc;
  std::map<char, fs::path> m_memos;
};

std::optional<uint32_t> OcrTextStore::write_overflow(xbase::Table& t, const std::string& value,
                                                     bool append_to_row, std::string& result) {
  if (const auto row = find_overflow_row(t, m_doc.id)) {
    RowLock lock(t, *row);
    if (!lock.ok()) {
      result = std::string(kSaveLockedText);
      return std::nullopt;
    }
    // Read while the lock is held, so that no other holder can change the text between this read
    // and the replace.
    const std::string old = append_to_row ? value_text(t.get(*row, "ocrtext")) : std::string();
    t.replace(*row, {{"ocrtext", old + value}});
    return row;
  }
  // A row nobody else can hold yet: written whole in one append.
  return t.append({{"id", m_doc.id}, {"folderid", m_doc.folderid}, {"account", m_doc.account}, {"ocrtext", value}});
}

// Overwrites the whole text field of the imagedata row, so the overflow row must be written before
// this is called. Letter b and id 42 give IMAGEDATB.id=42.
bool OcrTextStore::set_pointer(char letter) {
  RowLock lock(m_img, m_recno);
  if (!lock.ok()) return false;
  m_img.replace(m_recno, {{"ocrtext", ocr_pointer_text(letter, m_doc.id)}});
  return true;
}

// Finds where the text lives, estimates how much the memo file will grow, and either writes in
// place or moves the text to a newer table. Returns an empty string on success, else a message.
std::string OcrTextStore::save(const std::string& text, bool overwrite) {
  std::string result;
  const xbase::Record rec = m_img.read(m_recno);
  m_doc = {value_int(rec.get("id")), value_text(rec.get("folderid")), value_text(rec.get("account"))};
  const std::string current = value_text(rec.get("ocrtext"));

  m_memos = ocr_memo_files(m_ctx.room.path());
  if (m_img.memo_file()) m_memos['a'] = m_img.memo_file()->path();
  // The map is ordered by letter, so its last key is the newest table: with a, b and d present it
  // is d, and c is not filled in.
  const char newest = m_memos.empty() ? 'a' : m_memos.rbegin()->first;

  // Where the text lives now.
  char home = 'a';
  bool had_text = !trim_blanks(current).empty();
  std::string old_text;
  std::unique_ptr<xbase::Table> home_table;
  std::optional<uint32_t> home_row;
  if (!had_text) {
    home = newest;
  } else if (const auto ptr = parse_ocr_pointer(current)) {
    home = ptr->letter;
    const fs::path p = table_path(home);
    if (fs::exists(p)) {
      home_table = xbase::Table::open(p, xbase::OpenMode::Shared);
      // If the row is missing, old_text stays empty and had_text stays true: a write in place then
      // appends a row and leaves the pointer alone.
      home_row = find_overflow_row(*home_table, m_doc.id);
      if (home_row) old_text = value_text(home_table->get(*home_row, "ocrtext"));
    } else {
      // The pointer names a table that is gone: nothing is left to keep.
      had_text = false;
      home = newest;
    }
  } else {
    old_text = current;
  }
  if (home != 'a' && !home_table) home_table = xbase::Table::open(table_path(home), xbase::OpenMode::Shared);

  const uint64_t old_len = trim_blanks(old_text).size();
  // An estimate in bytes. With 1,000 stored and 300 new, an append counts 1,300, the whole joined
  // value, while an overwrite counts 0 because the new text fits in the old length; an overwrite
  // with 1,500 counts 500. With nothing stored, the new text counts in full.
  uint64_t growth = text.size();
  if (!old_text.empty() && overwrite) growth = text.size() > old_len ? text.size() - old_len : 0;
  if (!old_text.empty() && !overwrite) growth = text.size() + old_text.size();

  if (memo_size(home) + growth < kMemoLimit) {
    if (home == 'a') {
      RowLock lock(m_img, m_recno);
      if (!lock.ok()) return std::string(kSaveLockedText);
      m_img.replace(m_recno, {{"ocrtext", overwrite ? text : old_text + text}});
      return result;
    }
    write_overflow(*home_table, text, !overwrite, result);
    home_table.reset();
    // A document that had text here already has a pointer to this table; only a new one needs it
    // set.
    if (!had_text && !set_pointer(home)) result = std::string(kSaveLockedText);
    return result;
  }

  // The text moves on to a newer table. The new row and the pointer are
  // written before the old row is given up, so a failure on the way leaves
  // the text where a reader finds it.
  const std::string carried = overwrite ? std::string() : old_text;
  const std::string moved = carried + text;
  char target = newest;
  // The newest table is used if it has room and is not the one just found full. With home a and
  // newest c, the text goes to c, or to d when c is full too.
  if (target == home || memo_size(target) + moved.size() >= kMemoLimit) {
    if (newest == 'z') return "Could not save OCR text because the overflow tables are full.";
    target = static_cast<char>(newest + 1);
  }
  const fs::path target_path = table_path(target);
  std::optional<uint32_t> new_row;
  {
    std::unique_ptr<xbase::Table> t;
    bool made = false;
    if (!fs::exists(target_path)) {
      try {
        t = xbase::Table::create(target_path, overflow_fields(m_img));
        made = true;
      } catch (const xbase::Error&) {
        // Another workstation made it a moment ago: never made anew.
        if (!fs::exists(target_path)) throw;
      }
    }
    if (!t) t = xbase::Table::open(target_path, xbase::OpenMode::Shared);
    // The moved text already carries any old text to be kept, so a live row left there for this id
    // is replaced, not added to.
    new_row = write_overflow(*t, moved, false, result);
    if (made) {
      t->add_tag({"id", "id"});
      t->add_tag({"foldacct", "ALLTRIM(folderid)+\" \"+ALLTRIM(account)"});
    }
  }
  if (!new_row) return result;
  if (!set_pointer(target)) {
    // The old text stays in use; the copy is given up again.
    auto t = xbase::Table::open(target_path, xbase::OpenMode::Shared);
    RowLock lock(*t, *new_row);
    if (lock.ok()) t->mark_deleted(*new_row);
    return std::string(kSaveLockedText);
  }
  // With home a there is no row to give up, as the pointer has already taken the text's place.
  if (home_table && home_row) {
    RowLock lock(*home_table, *home_row);
    if (lock.ok())
      home_table->mark_deleted(*home_row);
    else
      result = std::string(kSaveLockedText);
  }
  return result;
}

}  // namespace

PageOcr page_ocr(OcrEngines& engines) {
  return [&engines](const fs::path& page) { return engines.get_ocrtext(page); };
}

fs::path ocr_text_file(const records::RoomContext& ctx) {
  const fs::path found = records::find_child_nocase(ctx.room.path(), std::string(kOcrTextFile));
  return found.empty() ? ctx.room.path() / std::string(kOcrTextFile) : found;
}

bool empty_ocr_text(const records::RoomContext& ctx) {
  std::ofstream out(ocr_text_file(ctx), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out);
}

std::string page_marker(int page) { return "*** BOTTOM OF PAGE " + std::to_string(page) + " ***"; }

bool make_ocr_page(const fs::path& view, int nPage, const fs::path& page_file) {
  platform::fs::erase_file(page_file);
  auto fail = [&] {
    platform::fs::erase_file(page_file);
    return false;
  };
  if (!platform::image::copy_tiff_page(view, nPage, page_file).empty()) return fail();
  if (!fs::exists(page_file)) return fail();
  const platform::image::Bitmap loaded = platform::image::read_tiff_page(page_file, 0);
  if (loaded.empty()) return fail();
  // A grey or colour page is read as it is: the engine levels its
  // background and finds the strokes on it far better than any one bit
  // made beforehand, which loses text on tinted paper, on photographs and
  // in light colours. It is written anew, losslessly, so that the engine
  // reads exactly the page loaded here whatever coding the view has.
  if (loaded.bits_per_pixel() != 1) {
    platform::fs::erase_file(page_file);
    if (!save_page(page_file, 0, loaded, TCOMP_LZW, REV_BIT_ORDER).empty()) return fail();
  }
  return fs::exists(page_file);
}

namespace {

// Appends a page's text as stored (a CR after it when there is any) and its
// page-marker line to the work file.
void append_page_text(const records::RoomContext& ctx, std::string text, int nPage) {
  std::replace(text.begin(), text.end(), '\x0f', ' ');
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  const std::string_view page_text = trim_page_text(text);
  std::string out;
  if (!page_text.empty()) {
    out.append(page_text);
    out.push_back('\r');
  }
  out += page_marker(nPage + 1);
  out.push_back('\r');
  std::ofstream f(ocr_text_file(ctx), std::ios::binary | std::ios::app);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::string ocr_notice(int nPage, int nLPage) {
  return "OCR Page " + std::to_string(nPage + 1) + " of " + std::to_string(nLPage + 1);
}

}  // namespace

bool ocr_tiff_new(records::RoomContext& ctx, const PageOcr& get_ocrtext, int nPage, int nLPage) {
  if (nPage < 0) return false;
  const fs::path page_file = ctx.props.work_dir / std::string(kOcrPageFile);
  ctx.notice(ocr_notice(nPage, nLPage));
  struct Cleanup {
    records::RoomContext& ctx;
    fs::path page;
    ~Cleanup() {
      ctx.clear_notice();
      platform::fs::erase_file(page);
    }
  } cleanup{ctx, page_file};
  if (!make_ocr_page(ctx.props.temp_file, nPage, page_file)) return false;
  append_page_text(ctx, get_ocrtext ? get_ocrtext(page_file) : std::string(), nPage);
  return true;
}

static std::string given_up_text(int nPage, std::chrono::milliseconds limit, long long id) {
  // A limit under one second would be cut to 0, so at least 1 is named.
  const long long secs = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  return "OCR of page " + std::to_string(nPage + 1) + (id > 0 ? " of document " + std::to_string(id) : "") +
         " was given up after " + std::to_string(secs) + " seconds; the page is stored without text.";
}

// X and Y count from 1, the range from 0. Of 10 pages, X 3 and Y 5 give 2 to 4; ALL PAGES ends at
// 3 when Y is 4, and at 9 when Y is 0.
std::optional<PageRange> ocr_page_range(std::string_view choice, int page_x, int page_y, int page_count) {
  const std::string c = upper(trim_blanks(choice));
  if (c == "NO") return std::nullopt;
  PageRange r;
  if (c.find("ALL PAGES") != std::string::npos) {
    r.last = page_y < 1 ? page_count - 1 : page_y - 1;
  } else if (c.find("PAGES X THRU Y") != std::string::npos) {
    r.first = std::max(0, page_x - 1);
    r.last = std::max(0, page_y - 1);
  }
  // An end past the last page is cut back: Y 20 of 10 pages ends at 9. X 12 then starts past the
  // end and gives no range.
  r.last = std::min(r.last, page_count - 1);
  if (r.first > r.last) return std::nullopt;
  return r;
}

int ocr_pages(records::RoomContext& ctx, const PageOcr& get_ocrtext, PageRange range) {
  OcrPool serial({[&get_ocrtext](const fs::path& page) {
    return PageRead{get_ocrtext ? get_ocrtext(page) : std::string(), false};
  }});
  return ocr_pages(ctx, serial, range);
}

fs::path text_layer_file(const fs::path& layer_dir, int page) {
  return layer_dir / ("page" + std::to_string(page + 1) + ".pdf");
}

int ocr_pages(records::RoomContext& ctx, OcrPool& pool, PageRange range, const fs::path& layer_dir) {
  empty_ocr_text(ctx);
  if (range.first < 0) return 0;
  const fs::path page_file = ctx.props.work_dir / std::string(kOcrPageFile);
  const fs::path view = ctx.props.temp_file;
  int read = 0;
  OcrPool::Job job;
  job.count = range.last - range.first + 1;
  job.make = [&](int i, int lane) -> std::optional<fs::path> {
    const fs::path file = lane_file(page_file, lane);
    if (!make_ocr_page(view, range.first + i, file)) return std::nullopt;
    return file;
  };
  job.starting = [&](int i) { ctx.notice(ocr_notice(range.first + i, range.last)); };
  // The folder is made by the first engine that writes a layer into it.
  if (!layer_dir.empty() && pool.writes_layers())
    job.text_layer = [&](int i) { return text_layer_file(layer_dir, range.first + i); };
  job.take = [&](int i, OcrPool::Item item) {
    const int page = range.first + i;
    ctx.clear_notice();
    if (!item.made) return false;
    append_page_text(ctx, std::move(item.read.text), page);
    if (item.read.given_up)
      ctx.event(ctx.fileroom_proper(), "E", given_up_text(page, pool.page_limit(), ctx.props.next_scontrol_id), 0);
    ++read;
    return true;
  };
  pool.run(job);
  return read;
}

std::string save_ocrtext(records::RoomContext& ctx, uint32_t recno, const fs::path& tcFilename, bool tcOverwrite) {
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) return "Could not save OCR text because IMAGEDATA is not open.";
  std::string text;
  std::error_code ec;
  if (fs::exists(tcFilename, ec) && !platform::fs::read_file(tcFilename, text))
    return "Could not read OCR text file \"" + tcFilename.string() + "\".";
  text = records::text_file_as_utf8(std::move(text));
  try {
    return OcrTextStore(ctx, *imagedata, recno).save(text, tcOverwrite);
  } catch (const std::exception& e) {
    return std::string("Could not save OCR text: ") + e.what();
  }
}

// Takes IMAGEDATB.id=42 in any letter case, with blanks around it, as letter b and id 42. Anything
// else is ordinary text, including letter a, since imagedata itself holds the pointers.
std::optional<OcrPointer> parse_ocr_pointer(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view s = text.substr(first);
  s = s.substr(0, s.find_last_not_of(' ') + 1);
  if (s.size() < 14) return std::nullopt;  // "IMAGEDATB.id=" and a digit
  if (upper(s.substr(0, 8)) != "IMAGEDAT") return std::nullopt;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(s[8])));
  if (letter < 'b' || letter > 'z') return std::nullopt;
  if (upper(s.substr(9, 4)) != ".ID=") return std::nullopt;
  const std::string_view digits = s.substr(13);
  // Digits alone are let through, because from_chars would accept a minus sign; a number too large
  // for the id fails in the step after.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  OcrPointer p{letter, 0};
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), p.id);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return p;
}

std::string ocr_pointer_text(char letter, int64_t id) {
  return "IMAGEDAT" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
         ".id=" + std::to_string(id);
}

std::string stored_ocrtext(records::RoomContext& ctx, uint32_t recno) {
  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) return {};
  const xbase::Record rec = imagedata->read(recno);
  const std::string text = value_text(rec.get("ocrtext"));
  const auto ptr = parse_ocr_pointer(text);
  if (!ptr) return text;
  const fs::path p = ctx.room.table_file(overflow_name(ptr->letter));
  if (!fs::exists(p)) return {};
  auto t = xbase::Table::open(p, xbase::OpenMode::ReadOnly);
  const auto row = find_overflow_row(*t, ptr->id);
  return row ? value_text(t->get(*row, "ocrtext")) : std::string();
}

}  // namespace imaging
