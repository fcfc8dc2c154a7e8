/*
 * Judges whether a file is ready to be taken and whether a directory is still free to be assigned.
 * stable_files goes by age and by repeated size readings, and still_as_read later compares a file
 * with the reading it returned. incomplete_by_format looks inside a file for signs that its end
 * has not arrived, and check_file_open asks whether it is in use. check_existing_auto stands apart
 * and searches the definition tables. The file checks tell of the moment they ran; none of them
 * holds the file afterwards.
 */
#include "records/readiness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "records/field_values.h"
#include "records/text.h"
#include "platform/fs/names.h"
#include "records/room_tables.h"

namespace records {

using namespace std::chrono;

bool file_stabilize(const std::filesystem::path& file, platform::Clock& clock,
                    platform::fs::FileSystem& fs, seconds max_wait) {
  // May block for about max_wait, since it runs the same watch with a list of one.
  return stable_files({file}, clock, fs, max_wait).count(file) != 0;
}

std::map<std::filesystem::path, platform::fs::FileStat> stable_files(
    const std::vector<std::filesystem::path>& files, platform::Clock& clock, platform::fs::FileSystem& fs,
    seconds max_wait) {
  std::map<std::filesystem::path, platform::fs::FileStat> ready;
  struct Watch {
    // The count is of readings in a row that match the one before; the first reading is not
    // counted.
    platform::fs::FileStat last;
    int equal_readings = 0;
  };
  std::map<std::filesystem::path, Watch> fresh;
  // Ages are judged to the second, as the listing shows them.
  const auto now = time_point_cast<seconds>(clock.now_wall());
  for (const auto& file : files) {
    auto first = fs.stat_file(file);
    if (!first) continue;
    // A file old enough is accepted without waiting, and an empty one is dropped at once. A
    // modification time in the future gives a negative age, so that file is watched like a new
    // one.
    if (now - time_point_cast<seconds>(first->modified) >= kSettledAge) {
      if (first->size != 0) ready[file] = *first;
    } else {
      fresh[file] = Watch{*first};
    }
  }
  const auto began = clock.now_monotonic();
  while (!fresh.empty()) {
    // Files still being watched when the time is up are left out of the result. The monotonic
    // clock keeps a change of the wall clock from stretching or cutting the wait.
    if (clock.now_monotonic() - began >= max_wait) break;
    // One sleep serves all files, so watching ten takes no longer than watching one.
    clock.sleep_for(seconds(1));
    for (auto it = fresh.begin(); it != fresh.end();) {
      auto again = fs.stat_file(it->first);
      if (!again) {
        it = fresh.erase(it);
        continue;
      }
      Watch& w = it->second;
      // Readings of 100, 100, 100, 100 count 0, 1, 2, 3 and pass after three sleeps. A change to
      // 120 sets the count back to 0, and three more equal readings are needed. A max_wait of two
      // seconds therefore lets no new file through.
      w.equal_readings = again->size == w.last.size ? w.equal_readings + 1 : 0;
      w.last = *again;
      if (w.equal_readings < 3) {
        ++it;
        continue;
      }
      // The reading is copied out before the erase below, which destroys the entry w refers to.
      if (w.last.size != 0) ready[it->first] = w.last;
      it = fresh.erase(it);
    }
  }
  return ready;
}

bool still_as_read(const std::filesystem::path& file, const platform::fs::FileStat& reading,
                   platform::fs::FileSystem& fs) {
  auto now = fs.stat_file(file);
  // A file that is gone counts as changed. Times are compared in full here, not cut to seconds as
  // in stable_files.
  return now && now->size == reading.size && now->modified == reading.modified;
}

namespace {

// A file read by ranges through one descriptor.
class Bytes {
 public:
  explicit Bytes(const std::filesystem::path& p) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, and O_NOFOLLOW makes it
    // fail when the path itself is a symbolic link.
    m_fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st{};
    // The type is asked of the open descriptor, so it concerns the very file that will be read,
    // even if the name is given to another meanwhile.
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
      m_size = static_cast<uint64_t>(st.st_size);
    } else if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~Bytes() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  bool ok() const { return m_fd >= 0; }
  uint64_t size() const { return m_size; }
  // The bytes [at, at + n) that the file holds (fewer at its end).
  std::string read(uint64_t at, uint64_t n) const {
    std::string out;
    // Has to come before the subtraction below, which would wrap around for a start past the end.
    if (at >= m_size) return out;
    n = std::min(n, m_size - at);
    out.resize(n);
    size_t got = 0;
    // pread may deliver less than asked, so it is repeated. An error or an early end leaves a
    // shorter string, which is why callers check the size they got.
    while (got < n) {
      ssize_t r = ::pread(m_fd, out.data() + got, n - got, static_cast<off_t>(at + got));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  std::string tail(uint64_t n) const { return read(m_size > n ? m_size - n : 0, n); }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

std::string pdf_incomplete(const Bytes& f) {
  const std::string end = f.tail(1024);
  // The last of each is taken, because a PDF that was updated in place has earlier ones too. A
  // "startxref" after the last "%%EOF" means the newest section is not finished.
  const size_t eof = end.rfind("%%EOF");
  const size_t xref = end.rfind("startxref");
  if (eof == std::string::npos || xref == std::string::npos || xref > eof)
    return "a PDF without \"startxref\" and \"%%EOF\" at its end";
  // Nine is the length of "startxref".
  size_t i = xref + 9;
  while (i < eof && std::isspace(static_cast<unsigned char>(end[i]))) ++i;
  uint64_t offset = 0;
  bool digits = false;
  // The bound keeps the next step within 64 bits: ten times 2^60 plus 9 still fits.
  while (i < eof && std::isdigit(static_cast<unsigned char>(end[i])) && offset < (uint64_t{1} << 60)) {
    offset = offset * 10 + static_cast<uint64_t>(end[i++] - '0');
    digits = true;
  }
  if (!digits) return "a PDF whose \"startxref\" names no offset";
  // Only the position is checked, not what stands there: offset 5000 in a file of 4000 bytes is
  // reported.
  if (offset >= f.size()) return "a PDF whose cross-reference lies past its end";
  return "";
}

std::string tiff_incomplete(const Bytes& f) {
  // Relies on the caller having seen at least 8 bytes, as head is indexed without a check.
  const std::string head = f.read(0, 8);
  const bool little = head[0] == 'I';
  // Joins n bytes in the file's own order: 2A 00 in an "II" file and 00 2A in an "MM" file both
  // give 42.
  auto num = [&](const std::string& b, size_t at, int n) {
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) {
      const uint64_t byte = static_cast<unsigned char>(b[at + k]);
      v |= little ? byte << (8 * k) : byte << (8 * (n - 1 - k));
    }
    return v;
  };
  if (num(head, 2, 2) != 42) return "";  // BigTIFF and others: no judgement
  uint64_t ifd = num(head, 4, 4);
  std::set<uint64_t> seen;
  while (ifd != 0) {
    if (!seen.insert(ifd).second || seen.size() > 100000) return "";  // a loop is damage, not a writer
    const std::string count_bytes = f.read(ifd, 2);
    if (count_bytes.size() < 2) return "a TIFF whose directory lies past its end";
    const uint64_t entries = num(count_bytes, 0, 2);
    // Each entry takes 12 bytes, and the 4 bytes after the last one give the next directory. As
    // entries is a 16-bit number, this reads at most 786,424 bytes.
    const std::string dir = f.read(ifd + 2, entries * 12 + 4);
    if (dir.size() < entries * 12 + 4) return "a TIFF whose directory lies past its end";
    std::vector<uint64_t> offsets, counts;
    for (uint64_t e = 0; e < entries; ++e) {
      const size_t at = static_cast<size_t>(e * 12);
      const uint64_t tag = num(dir, at, 2), type = num(dir, at + 2, 2), n = num(dir, at + 4, 4);
      // Tags 273 and 324 are gathered as offsets of image data, 279 and 325 as the byte counts
      // that go with them.
      if (tag != 273 && tag != 279 && tag != 324 && tag != 325) continue;
      // Entries of another type, without values or with over a million are passed over, so they
      // lead to no complaint and to no huge read.
      if ((type != 3 && type != 4) || n == 0 || n > 1000000) continue;
      const int width = type == 3 ? 2 : 4;
      std::string values;
      // Values of up to 4 bytes stand in the entry itself; larger sets are replaced there by their
      // offset. Two 2-byte values are inline, two 4-byte values are not.
      if (n * width <= 4) {
        values = dir.substr(at + 8, 4);
      } else {
        values = f.read(num(dir, at + 8, 4), n * width);
        if (values.size() < n * width) return "a TIFF whose strip table lies past its end";
      }
      auto& into = (tag == 273 || tag == 324) ? offsets : counts;
      for (uint64_t k = 0; k < n; ++k) into.push_back(num(values, static_cast<size_t>(k * width), width));
    }
    // Offsets and counts are paired by position, and a surplus in either list is not judged.
    // Offset 8000 with count 500 in a file of 8200 bytes is reported.
    for (size_t k = 0; k < offsets.size() && k < counts.size(); ++k)
      if (offsets[k] + counts[k] > f.size()) return "a TIFF whose image data lies past its end";
    ifd = num(dir, static_cast<size_t>(entries * 12), 4);
  }
  return "";
}

std::string jpeg_incomplete(const Bytes& f) {
  std::string end = f.tail(64);
  // Padding some writers leave after the end marker.
  while (!end.empty() && (end.back() == '\0' || end.back() == '\r' || end.back() == '\n' || end.back() == ' '))
    end.pop_back();
  // The marker is the byte pair FF D9. The size test comes first because the padding loop may have
  // left fewer than two bytes.
  if (end.size() >= 2 && static_cast<unsigned char>(end[end.size() - 2]) == 0xFF &&
      static_cast<unsigned char>(end.back()) == 0xD9)
    return "";
  return "a JPEG without its end marker";
}

std::string png_incomplete(const Bytes& f) {
  // The chunk's checksum follows its name, so the name is searched for near the end instead of
  // being compared with the last bytes.
  return f.tail(64).find("IEND") == std::string::npos ? "a PNG without its IEND chunk" : "";
}

std::string zip_incomplete(const Bytes& f) {
  // The end record lies in the last 22 bytes plus at most a 64 KB comment.
  const uint64_t span = std::min<uint64_t>(f.size(), 22 + 65535);
  const std::string end = f.tail(span);
  // Position in the file of the first byte of `end`, so base + at is where the record found
  // stands.
  const uint64_t base = f.size() - end.size();
  // The decrement happens in the test, so a 100-byte tail starts at 79 and first tries 78, the
  // last place where 22 bytes fit, then goes down to 0. Under 22 bytes the loop does not run at
  // all.
  for (size_t at = end.size() >= 22 ? end.size() - 22 + 1 : 0; at-- > 0;) {
    if (end.compare(at, 4, "PK\x05\x06") != 0) continue;
    auto le = [&](size_t p, int n) {
      uint64_t v = 0;
      for (int k = 0; k < n; ++k) v |= uint64_t{static_cast<unsigned char>(end[p + k])} << (8 * k);
      return v;
    };
    const uint64_t dir_size = le(at + 12, 4), dir_offset = le(at + 16, 4);
    if (dir_offset == 0xFFFFFFFF) return "";  // ZIP64: no judgement
    // The directory must end no later than the record: offset 900 and size 100 fit a record at
    // 1000. A smaller sum is accepted too, as when other data was put in front of the archive.
    if (dir_offset + dir_size <= base + at) return "";
    return "a ZIP file whose central directory lies past its end";
  }
  return "a ZIP file without the end of its central directory";
}

}  // namespace

std::string incomplete_by_format(const std::filesystem::path& file) {
  Bytes f(file);
  // An empty answer means no objection, not proof of a whole file: unreadable files, empty ones
  // and unknown formats get it too.
  if (!f.ok() || f.size() == 0) return "";
  const std::string head = f.read(0, 1024);
  // The mark may stand anywhere in the first 1024 bytes, as some PDFs have other bytes before it.
  if (head.find("%PDF-") != std::string::npos) return pdf_incomplete(f);
  // The length is passed because the patterns contain a zero byte, where a plain literal would
  // end. The size test gives tiff_incomplete the 8 bytes it counts on.
  if (head.size() >= 8 && (head.compare(0, 4, "II*\0", 4) == 0 || head.compare(0, 4, "MM\0*", 4) == 0))
    return tiff_incomplete(f);
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xD8 &&
      static_cast<unsigned char>(head[2]) == 0xFF)
    return jpeg_incomplete(f);
  if (head.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) return png_incomplete(f);
  if (head.compare(0, 4, "PK\x03\x04", 4) == 0) return zip_incomplete(f);
  return "";
}

bool check_file_open(std::string_view fileroom, std::string_view dir, std::string_view file_name,
                     platform::Ui& ui, const EventWriter& log_event, platform::fs::FileSystem& fs) {
  const std::string folder = platform::fs::dir_text(dir);
  auto probe = fs.probe_open(folder + std::string(file_name));
  // Any state other than Free counts as open, so true tells the caller to leave the file alone.
  if (probe.state == platform::fs::OpenProbe::Free) return false;

  const std::string name(file_name);
  ui.show_notice({" Document \"" + name + "\" is open. \r         Skipping this file... ", seconds(1)});
  // The writer may be unset; the notice has been shown either way.
  if (log_event)
    log_event(proper_case(fileroom), "E",
              "Could not open file-\"" + proper_case(folder) + name + "\"", 0);
  return true;
}

namespace {

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Whether a row of `table` holds `directory` in `field`, looked up through
// the field's tag: the stored value, trailing blanks aside, equals it.
bool holds_exactly(xbase::Table& table, std::string_view field, const std::string& directory) {
  return !detail::find_rows(table, field, directory, [&](const xbase::Record& r) {
            return trim_right(value_text(r.get(field))) == directory;
          }).empty();
}

// Whether two directory texts name one directory once links are resolved
// (a link to a swept directory, or the same one reached another way).
bool same_directory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  // With an error code, a path that does not exist gives false here and no exception.
  return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec) && !ec;
}

// Whether a row of `table` holds a directory in `field` that is `directory`
// once links are resolved.
bool holds_resolved(xbase::Table& table, std::string_view field, const std::string& directory) {
  // A link's text differs from the directory's, so the tag cannot find it and the whole table is
  // read. The caller tries holds_exactly first and comes here only when that finds nothing.
  return !detail::scan_rows(table, [&](const xbase::Record& r) {
            return same_directory(records::trim(records::value_text(r.get(field))), directory);
          }).empty();
}

void refuse(platform::Ui& ui, std::string_view directory, std::string_view list) {
  platform::Message box;
  box.icon = platform::Icon::Information;
  box.title = " PLEASE SELECT ANOTHER DIRECTORY ";
  box.text = " The directory \"" + std::string(directory) + "\" is already used in " + std::string(list) + " ";
  box.buttons = platform::Buttons::Ok;
  ui.message_box(box);
}

}  // namespace

// True means the directory is free. The search stops at the first list that holds it, so the user
// sees one box at most. A list for which open_shared gives null is passed over.
bool check_existing_auto(FileRoom& definitions, std::string_view directory, platform::Ui& ui) {
  // The lookups use the trimmed text, while the message shows the directory as it was passed in.
  const std::string wanted = trim(directory);
  if (xbase::Table* drawers = detail::open_shared(definitions, "qan_auto_drawers");
      drawers && (holds_exactly(*drawers, "ad_windir", wanted) || holds_resolved(*drawers, "ad_windir", wanted))) {
    refuse(ui, directory, "AUTO_DRAWERS");
    return false;
  }
  if (xbase::Table* index = detail::open_shared(definitions, "qan_auto_index");
      index && (holds_exactly(*index, "ai_windir", wanted) || holds_resolved(*index, "ai_windir", wanted))) {
    refuse(ui, directory, "AUTO_INDEX");
    return false;
  }
  if (xbase::Table* sweeps = detail::open_shared(definitions, "newdirlist")) {
    // One form for both sides: the web-return directory is stored without
    // its trailing separator, a picked directory with one.
    auto normal = [](std::string_view dir) {
      const std::string d = trim(dir);
      // Makes texts that differ only in case, outer blanks or the trailing separator equal.
      return d.empty() ? d : key_text(platform::fs::dir_text(std::string_view(d)));
    };
    const std::string key = normal(directory);
    // Read without moving the table: the page showing it keeps its row.
    bool used = !detail::scan_rows(*sweeps, [&](const xbase::Record& r) {
                   const std::string stored = detail::field_text(r, "sweep_dir");
                   // The text comparison comes first; the file system is asked only when the texts
                   // differ, to catch links.
                   return normal(stored) == key || same_directory(stored, wanted);
                 }).empty();
    if (used) {
      refuse(ui, directory, "FILING");
      return false;
    }
  }
  return true;
}

}  // namespace records
