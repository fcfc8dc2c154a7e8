/*
 * Keeps filing records as small text files, one per document id, in a folder under the workstation
 * folder. A snapshot of the source's size, change time and inode is taken first, then written out
 * as key=value lines, and later read back and compared with the file as it stands. Nothing is held
 * in memory between calls: the folder is the only shared state, and write_intent sets the record
 * path that remove_intent later erases. Text values travel in hexadecimal, so the separators "=",
 * "," and newline can never occur inside one.
 */
#include "filing/filing_intent.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "platform/fs/file_ops.h"

namespace filing {

namespace fs = std::filesystem;
namespace pfs = platform::fs;

namespace {

// Paths are stored in hexadecimal: a name may hold any byte but '/' and NUL.
std::string hex(const std::string& s) {
  // The unsigned loop variable keeps both indexes within 0 to 15 for bytes above 127; the high
  // half comes first, so "/" (0x2F) becomes "2f".
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

std::optional<std::string> unhex(const std::string& s) {
  if (s.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(s.c_str() + i, "%2x", &v) != 1) return std::nullopt;
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// Uses lstat, so a symbolic link counts as no regular file and gives false, even when its target
// is one. Seconds and nanoseconds join in one number: 5 s and 20 ns give 5000000020.
bool stat_of(const fs::path& p, uintmax_t& size, int64_t& modified_ns, uint64_t* inode = nullptr) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uintmax_t>(st.st_size);
  if (inode) *inode = static_cast<uint64_t>(st.st_ino);
  modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

fs::path intent_folder(const fs::path& prog_dir) { return prog_dir / "QAN_FILING"; }

std::optional<FilingIntent> intent_for(const std::string& room, const fs::path& source, int64_t id) {
  FilingIntent i;
  i.room = room;
  i.source = source;
  i.id = id;
  if (!stat_of(source, i.size, i.modified_ns, &i.inode)) return std::nullopt;
  return i;
}

std::string write_intent(const fs::path& prog_dir, FilingIntent& intent) {
  if (prog_dir.empty() || !prog_dir.is_absolute()) return "no workstation folder";
  const fs::path folder = intent_folder(prog_dir);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return "Cannot make " + folder.string() + ": " + ec.message();
    // The folder's own entry must last too.
    if (std::string err = pfs::sync_directory(prog_dir); !err.empty()) return err;
  }
  // The id alone names the file, so writing again under the same id replaces the earlier record.
  intent.record = folder / (std::to_string(intent.id) + ".intent");
  std::ostringstream text;
  text << "id=" << intent.id << "\nroom=" << hex(intent.room) << "\nsource=" << hex(intent.source.string())
       << "\nsize=" << intent.size << "\nmodified=" << intent.modified_ns << "\ninode=" << intent.inode << "\n";
  if (!intent.read_choice.empty())
    text << "read=" << hex(intent.read_choice) << "," << intent.page_x << "," << intent.page_y << ","
         << (intent.over_write ? 1 : 0) << "\n";
  // An empty choice still writes "copy=", which reads back as a present but empty value, distinct
  // from no line at all.
  if (intent.copy_choice) text << "copy=" << hex(*intent.copy_choice) << "\n";
  if (!intent.side_copy.empty())
    text << "side=" << hex(intent.side.string()) << "," << hex(intent.side_copy.string()) << ","
         << hex(intent.side_note) << "," << (intent.side_over_write ? 1 : 0) << "\n";
  return pfs::atomic_write(intent.record, text.str());
}

fs::path side_copy_path(const fs::path& prog_dir, int64_t id) {
  return intent_folder(prog_dir) / (std::to_string(id) + ".side");
}

std::string remove_intent(const FilingIntent& intent) { return pfs::erase_durably(intent.record); }

// A missing folder sets the error code and gives an empty list. Side copies share the folder and
// are skipped by their extension.
std::vector<FilingIntent> read_intents(const fs::path& prog_dir) {
  std::vector<FilingIntent> out;
  std::error_code ec;
  for (fs::directory_iterator it(intent_folder(prog_dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".intent") continue;
    std::string text;
    if (!pfs::read_file(it->path(), text)) continue;
    FilingIntent i;
    i.record = it->path();
    int fields = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      try {
        // The count rises only after the conversion succeeds; a malformed number throws, the line
        // is skipped and the record falls short of its five required fields.
        if (key == "id") i.id = std::stoll(value), ++fields;
        else if (key == "size") i.size = std::stoull(value), ++fields;
        else if (key == "modified") i.modified_ns = std::stoll(value), ++fields;
        else if (key == "inode") i.inode = std::stoull(value);
        else if (key == "room") {
          if (auto v = unhex(value)) i.room = *v, ++fields;
        } else if (key == "source") {
          if (auto v = unhex(value)) i.source = *v, ++fields;
        } else if (key == "read") {
          std::istringstream parts(value);
          std::string choice, x, y, ow;
          if (std::getline(parts, choice, ',') && std::getline(parts, x, ',') && std::getline(parts, y, ',') &&
              std::getline(parts, ow, ',')) {
            if (auto v = unhex(choice)) i.read_choice = *v;
            i.page_x = std::stoi(x);
            i.page_y = std::stoi(y);
            i.over_write = ow == "1";
          }
        } else if (key == "copy") {
          if (auto v = unhex(value)) i.copy_choice = *v;
        } else if (key == "side") {
          std::istringstream parts(value);
          std::string side, copy, note, ow;
          if (std::getline(parts, side, ',') && std::getline(parts, copy, ',') && std::getline(parts, note, ',') &&
              std::getline(parts, ow, ',')) {
            auto s = unhex(side), c = unhex(copy), n = unhex(note);
            // The three values are taken together or not at all, so a damaged line never leaves a
            // copy without its side file.
            if (s && c && n) {
              i.side = *s;
              i.side_copy = *c;
              i.side_note = *n;
              i.side_over_write = ow == "1";
            }
          }
        }
      } catch (const std::exception&) {
      }
    }
    // Required are id, size, modified, room and source, once each; inode, read, copy and side may
    // be absent.
    if (fields == 5 && i.id > 0) out.push_back(std::move(i));
  }
  return out;
}

// Reports the first difference found. The inode is compared before the size, so a replaced file is
// called another file even when its size differs too.
std::string source_change(const FilingIntent& intent) {
  uintmax_t size = 0;
  int64_t modified = 0;
  uint64_t inode = 0;
  if (!stat_of(intent.source, size, modified, &inode)) return "it is gone";
  if (intent.inode != 0 && inode != intent.inode) return "it is another file now";
  if (size != intent.size)
    return "its size went from " + std::to_string(intent.size) + " to " + std::to_string(size) + " bytes";
  if (modified != intent.modified_ns) return "its modification time moved";
  return "";
}

// Makes the same tests as source_change, so a condition added to one belongs in the other. An
// inode of 0 in the record skips that comparison.
bool source_unchanged(const FilingIntent& intent) {
  uintmax_t size = 0;
  int64_t modified = 0;
  uint64_t inode = 0;
  return stat_of(intent.source, size, modified, &inode) && size == intent.size && modified == intent.modified_ns &&
         (intent.inode == 0 || inode == intent.inode);
}

}  // namespace filing
