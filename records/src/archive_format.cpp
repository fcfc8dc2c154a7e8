#include "records/archive_format.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <system_error>
#include <vector>

#include "platform/fs/file_ops.h"
#include "platform/zip/archive.h"

namespace records {

namespace fs = std::filesystem;

namespace {

bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string archive_name(int64_t id) { return std::to_string(id) + ".kvz"; }

// "<host>-<pid>" of this process; the host's name without dots or dashes.
std::string staging_owner() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string h;
  for (const char* c = host; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) h += *c;
  if (h.empty()) h = "host";
  return h + "-" + std::to_string(::getpid());
}

}  // namespace

std::string raw_entry_name(int64_t id) { return std::to_string(id) + ".kvr"; }
std::string view_entry_name(int64_t id) { return std::to_string(id) + ".kvv"; }

fs::path find_child_nocase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = dir / name;
  if (fs::exists(exact, ec)) return exact;
  // A data folder holds one archive per document: trying the few spellings
  // of a short name costs a handful of look-ups where reading the folder
  // would cost one per document.
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(name[i]))) letters.push_back(i);
  if (letters.size() <= 6) {
    for (unsigned mask = 1; mask < (1u << letters.size()); ++mask) {
      std::string variant = name;
      for (size_t k = 0; k < letters.size(); ++k) {
        char& c = variant[letters[k]];
        bool flip = (mask >> k) & 1u;
        if (flip) c = std::islower(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      fs::path p = dir / variant;
      if (fs::exists(p, ec)) return p;
    }
    return {};
  }
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string child = it->path().filename().string();
    if (equal_nocase(child, name)) return it->path();
  }
  return {};
}

fs::path data_folder(const fs::path& room) {
  fs::path found = find_child_nocase(room, "data");
  return found.empty() ? room / "data" : found;
}

fs::path archive_path(const fs::path& room, int64_t id) {
  fs::path data = data_folder(room);
  fs::path found = find_child_nocase(data, archive_name(id));
  return found.empty() ? data / archive_name(id) : found;
}

bool archive_exists(const fs::path& room, int64_t id) {
  std::error_code ec;
  return fs::is_regular_file(archive_path(room, id), ec);
}

std::string write_archive(const fs::path& room, int64_t id, const fs::path& raw_copy, const fs::path& view) {
  static std::atomic<unsigned> serial{0};
  fs::path target = archive_path(room, id);
  fs::path folder = target.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "No data folder " + folder.string();
  // A name no other writer uses: the id, this host and process and a serial
  // number, so that a later run can tell a dead writer's leftover.
  fs::path staging = folder / (archive_name(id) + "." + staging_owner() + "." + std::to_string(serial++) + ".tmp");
  fs::remove(staging, ec);

  platform::zip::Archive zip;
  std::string err = zip.open(staging, true);
  if (err.empty() && !view.empty()) err = zip.add_file(view, view_entry_name(id));
  if (err.empty()) err = zip.add_file(raw_copy, raw_entry_name(id));
  if (err.empty()) {
    err = zip.commit();
  } else {
    zip.discard();
  }
  // On stable storage before its name appears, and its name before the
  // source may go.
  if (err.empty()) err = platform::fs::sync_file(staging);
  if (err.empty()) {
    fs::rename(staging, target, ec);
    if (ec) err = "Unable to rename " + staging.string() + " to " + target.string() + ": " + ec.message();
  }
  if (err.empty()) err = platform::fs::sync_directory(folder);
  if (!err.empty()) fs::remove(staging, ec);
  return err;
}

std::string extract_entry(const fs::path& archive, const std::string& entry, const fs::path& folder,
                          const std::string& as_name) {
  platform::zip::Archive zip;
  std::string err = zip.open(archive, false);
  if (!err.empty()) return err;
  int64_t index = zip.find(entry);
  if (index < 0) return "No entry " + entry + " in " + archive.string();
  std::string stored = zip.entries()[static_cast<size_t>(index)].name;
  err = zip.extract(entry, folder);
  zip.discard();
  if (!err.empty()) return err;
  fs::path out = folder / platform::zip::bare_entry_name(stored);
  fs::path want = folder / as_name;
  if (out != want) {
    std::error_code ec;
    fs::rename(out, want, ec);
    if (ec) return "Unable to rename " + out.string() + ": " + ec.message();
  }
  return "";
}

std::string staging_template(const fs::path& room, const std::string& what) {
  return (data_folder(room) / (archive_name(0) + "." + staging_owner() + "." + what + "XXXXXX.tmp")).string();
}

bool is_archive_staging(const std::string& name) {
  // "<id>.kvz.<owner>.<serial>.tmp", and the archive library's own temporary
  // file beside it ("...tmp.XXXXXX").
  const size_t kvz = name.find(".kvz.");
  if (kvz == 0 || kvz == std::string::npos) return false;
  for (size_t i = 0; i < kvz; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  const size_t tmp = name.find(".tmp", kvz + 5);
  return tmp != std::string::npos && (tmp + 4 == name.size() || name[tmp + 4] == '.');
}

int remove_dead_archive_staging(const fs::path& room, std::chrono::hours abandoned_after) {
  const std::string mine = staging_owner();
  const std::string host = mine.substr(0, mine.rfind('-') + 1);
  const fs::path data = data_folder(room);
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_archive_staging(name)) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
    bool dead = false;
    const size_t from = name.find(".kvz.") + 5;
    const std::string owner = name.substr(from, name.find('.', from) - from);
    if (owner.size() > host.size() && owner.compare(0, host.size(), host) == 0) {
      // This host's writer: gone when its process is.
      const std::string pid_text = owner.substr(host.size());
      char* stop = nullptr;
      const long pid = std::strtol(pid_text.c_str(), &stop, 10);
      dead = pid > 0 && *stop == 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (!dead) {
      // Another host's, or of an older name: abandoned when no writer has
      // touched it for a long time.
      const auto written = fs::last_write_time(it->path(), fec);
      dead = !fec && fs::file_time_type::clock::now() - written > abandoned_after;
    }
    if (dead && fs::remove(it->path(), fec)) ++removed;
  }
  return removed;
}

}  // namespace records
