/*
 * Reads and changes zip archives through one libzip handle held in Impl. Opening sets the handle,
 * additions only queue sources on it, and commit writes them all and closes; discard, which the
 * destructor also runs, drops them. Additions and extractions reduce entry names to their bare
 * form, and lookups go through find, so replacing and extracting match names alike. Errors travel
 * as text, with an empty string for success.
 */
#include "platform/zip/archive.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::zip {
namespace fs = std::filesystem;

namespace {

// Folds only the ASCII letters A to Z, whatever the locale; other bytes, such as those of UTF-8
// letters, must match exactly.
bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string zip_error_text(zip_t* za) {
  return zip_error_strerror(zip_get_error(za));
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

struct Archive::Impl {
  zip_t* za = nullptr;
  // Buffers handed to libzip must live until the archive is written.
  std::list<std::string> buffers;
};

Archive::Archive() : m_impl(std::make_unique<Impl>()) {}
Archive::~Archive() { discard(); }
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

std::string bare_entry_name(const std::string& name) {
  // Both separators count: "a\b/c.txt" gives "c.txt", and "docs/" gives an empty name.
  size_t cut = name.find_last_of("/\\");
  std::string bare = cut == std::string::npos ? name : name.substr(cut + 1);
  if (bare == "." || bare == "..") return {};
  return bare;
}

std::string Archive::open(const fs::path& archive, bool create) {
  // The previous archive is dropped first, with its pending changes, so a failed open leaves this
  // object closed.
  discard();
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), create ? ZIP_CREATE : 0, &code);
  if (!za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    // The message text may belong to err, so it is copied into the string before err is finalised.
    std::string text = "cannot open archive " + quoted(archive) + ": " + zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
  }
  m_impl->za = za;
  m_path = archive;
  return {};
}

bool Archive::is_open() const { return m_impl && m_impl->za; }

// The result is an index into the open archive, or -1 when it is closed. The exact lookup comes
// first so that "A.txt" is not taken for an earlier "a.txt" when both are present.
int64_t Archive::find(const std::string& name) const {
  if (!is_open()) return -1;
  zip_int64_t exact = zip_name_locate(m_impl->za, name.c_str(), ZIP_FL_ENC_RAW);
  if (exact >= 0) return exact;
  zip_int64_t n = zip_get_num_entries(m_impl->za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* entry = zip_get_name(m_impl->za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry && iequal(entry, name)) return i;
  }
  return -1;
}

namespace {

// Takes over src in every case: libzip owns it once the replace or add succeeds, and a failure of
// either frees it here. Callers must not free it themselves. A negative `existing` means a new
// entry.
std::string put_source(zip_t* za, int64_t existing, const std::string& name, zip_source_t* src) {
  if (existing >= 0) {
    auto idx = static_cast<zip_uint64_t>(existing);
    if (zip_file_replace(za, idx, src, 0) < 0) {
      zip_source_free(src);
      return "cannot replace entry \"" + name + "\": " + zip_error_text(za);
    }
    const char* old = zip_get_name(za, idx, ZIP_FL_ENC_RAW);
    // A replaced entry keeps its old name, so adding "a.txt" over "A.TXT" needs this rename to
    // take the new spelling. The source already belongs to the archive here and must not be freed
    // if the rename fails.
    if (old && name != old && zip_file_rename(za, idx, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
      return "cannot rename entry \"" + name + "\": " + zip_error_text(za);
    return {};
  }
  if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(src);
    return "cannot add entry \"" + name + "\": " + zip_error_text(za);
  }
  return {};
}

}  // namespace

std::string Archive::add_file(const fs::path& file, const std::string& entry_name) {
  if (!is_open()) return "archive not open";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "file " + quoted(file) + " not found";
  std::string name = bare_entry_name(entry_name.empty() ? file.filename().string() : entry_name);
  if (name.empty()) return "bad entry name for " + quoted(file);
  // Start 0 and length -1 take the whole file. As the data is read at commit, the file must stay
  // in place until then.
  zip_source_t* src = zip_source_file(m_impl->za, file.c_str(), 0, -1);
  if (!src) return "cannot read " + quoted(file) + ": " + zip_error_text(m_impl->za);
  return put_source(m_impl->za, find(name), name, src);
}

std::string Archive::add_bytes(const std::string& entry_name, std::string bytes) {
  if (!is_open()) return "archive not open";
  std::string name = bare_entry_name(entry_name);
  if (name.empty()) return "bad entry name \"" + entry_name + "\"";
  std::string& held = m_impl->buffers.emplace_back(std::move(bytes));
  // The last argument, 0, tells libzip not to free the data; it keeps a pointer into `held`, which
  // must not change before commit or discard.
  zip_source_t* src = zip_source_buffer(m_impl->za, held.data(), held.size(), 0);
  if (!src) return "cannot add entry \"" + name + "\": " + zip_error_text(m_impl->za);
  return put_source(m_impl->za, find(name), name, src);
}

std::vector<Entry> Archive::entries() const {
  std::vector<Entry> out;
  if (!is_open()) return out;
  zip_int64_t n = zip_get_num_entries(m_impl->za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_impl->za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) < 0) continue;
    Entry e;
    e.name = st.name ? st.name : "";
    // The size field holds a value only when its valid bit is set; otherwise 0 is reported.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// Streams entry `idx` to `sink` chunk by chunk; libzip checks the CRC at the end.
template <class Sink>
std::string read_entry(zip_t* za, zip_uint64_t idx, const std::string& name, Sink&& sink) {
  zip_file_t* zf = zip_fopen_index(za, idx, 0);
  if (!zf) return "cannot open entry \"" + name + "\": " + zip_error_text(za);
  char buf[64 * 1024];
  std::string err;
  for (;;) {
    zip_int64_t got = zip_fread(zf, buf, sizeof buf);
    if (got < 0) {
      err = "cannot read entry \"" + name + "\": " + zip_error_strerror(zip_file_get_error(zf));
      break;
    }
    if (got == 0) break;
    err = sink(buf, static_cast<size_t>(got));
    if (!err.empty()) break;
  }
  zip_fclose(zf);
  return err;
}

}  // namespace

std::string Archive::read(const std::string& name, std::string& bytes) const {
  bytes.clear();
  // find gives -1 for a closed archive too, so a null handle does not reach read_entry.
  int64_t idx = find(name);
  if (idx < 0) return "entry \"" + name + "\" not found in " + quoted(m_path);
  return read_entry(m_impl->za, static_cast<zip_uint64_t>(idx), name,
                    [&](const char* p, size_t n) { bytes.append(p, n); return std::string(); });
}

namespace {

// Writes to a hidden temporary file in the target folder, so the final rename stays within one
// directory and replaces an existing file in one step. Entries whose bare names are equal, such as
// "a/x" and "b/x", share one target, and the last one extracted stays.
std::string extract_index(zip_t* za, zip_uint64_t idx, const fs::path& folder) {
  const char* raw = zip_get_name(za, idx, ZIP_FL_ENC_RAW);
  std::string name = raw ? raw : "";
  std::string bare = bare_entry_name(name);
  // The empty result counts as success, so extract_all goes on past such entries.
  if (bare.empty()) return {};  // folder entries and names that would escape
  fs::path target = folder / bare;
  std::string tmpl = (folder / ("." + bare + ".XXXXXX")).string();
  // mkstemp replaces the X characters in tmpl with the name it chose, which the rename and unlink
  // below rely on.
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return "cannot write in " + quoted(folder) + ": " + std::strerror(errno);
  std::string err = read_entry(za, idx, name, [&](const char* p, size_t n) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return "cannot write " + quoted(target) + ": " + std::strerror(errno);
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return std::string();
  });
  // close can report a write error that came late, so it is checked before the rename; an earlier
  // error keeps its text.
  if (::close(fd) != 0 && err.empty()) err = "cannot write " + quoted(target) + ": " + std::strerror(errno);
  if (err.empty()) {
    ::chmod(tmpl.c_str(), 0644);
    if (std::rename(tmpl.c_str(), target.c_str()) != 0)
      err = "cannot write " + quoted(target) + ": " + std::strerror(errno);
  }
  if (!err.empty()) ::unlink(tmpl.c_str());
  return err;
}

}  // namespace

std::string Archive::extract(const std::string& name, const fs::path& folder) const {
  if (!is_open()) return "archive not open";
  int64_t idx = find(name);
  if (idx < 0) return "entry \"" + name + "\" not found in " + quoted(m_path);
  return extract_index(m_impl->za, static_cast<zip_uint64_t>(idx), folder);
}

std::string Archive::extract_all(const fs::path& folder) const {
  if (!is_open()) return "archive not open";
  zip_int64_t n = zip_get_num_entries(m_impl->za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    std::string err = extract_index(m_impl->za, static_cast<zip_uint64_t>(i), folder);
    if (!err.empty()) return err;
  }
  return {};
}

std::string Archive::commit() {
  if (!is_open()) return "archive not open";
  zip_t* za = m_impl->za;
  std::string err;
  if (zip_close(za) < 0) {
    // A failed zip_close leaves the handle open, so its error text can be read here, before
    // zip_discard frees it.
    err = "cannot write archive " + quoted(m_path) + ": " + zip_error_text(za);
    zip_discard(za);
  }
  m_impl->za = nullptr;
  // Only now is libzip done with the buffers; clearing them before zip_close would leave its
  // sources pointing at freed memory.
  m_impl->buffers.clear();
  return err;
}

void Archive::discard() {
  // A moved-from Archive has no Impl, and its destructor still comes through here.
  if (!m_impl) return;
  if (m_impl->za) zip_discard(m_impl->za);
  m_impl->za = nullptr;
  m_impl->buffers.clear();
}

std::string add_files(const fs::path& archive, const std::vector<fs::path>& files) {
  Archive a;
  std::string err = a.open(archive, true);
  if (!err.empty()) return err;
  for (const auto& f : files) {
    err = a.add_file(f);
    if (!err.empty()) return err;  // discards: the archive on disk is untouched
  }
  return a.commit();
}

std::string extract_files(const fs::path& archive, const std::vector<std::string>& names,
                          const fs::path& folder) {
  Archive a;
  std::string err = a.open(archive, false);
  if (!err.empty()) return err;
  std::string first;
  for (const auto& n : names) {
    err = a.extract(n, folder);
    // Later names are still tried after a failure, but only the first error is returned.
    if (!err.empty() && first.empty()) first = err;
  }
  return first;
}

}  // namespace platform::zip
