/*
 * Wraps a POSIX file descriptor in OsFile and adds byte-range locks, name lookup and byte-order
 * helpers. Reads and writes give their own offsets, so no file position is shared between calls.
 * Failures in OsFile's input and output are thrown as errors that start with the path, while lock
 * reports its failure as false. Writes, truncations and syncs first ask an optional hook for a
 * fault to simulate, and tell an optional recorder once they have succeeded. A size may be cached,
 * and the methods that change the file keep it right or drop it.
 */
#include "os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "xbase/io_faults.h"
#include "xbase/record.h"

namespace xbase {
namespace io_faults {
namespace {
// A static inside a function is built on first use, so it is ready even if called during another
// file's static setup.
Hook& hook_slot() {
  static Hook h;
  return h;
}
Recorder& recorder_slot() {
  static Recorder r;
  return r;
}
// These flags mirror whether a hook or recorder is set, so ordinary input and output pays for one
// atomic load and no call.
std::atomic<bool> g_hooked{false};
std::atomic<bool> g_recording{false};
}  // namespace

// An empty hook turns the simulation off.
void set_hook(Hook hook) {
  g_hooked = bool(hook);
  hook_slot() = std::move(hook);
}

void set_recorder(Recorder recorder) {
  g_recording = bool(recorder);
  recorder_slot() = std::move(recorder);
}

}  // namespace io_faults

namespace detail {
namespace {
// A default Fault stands for no fault; callers test its error field.
io_faults::Fault fault_for(io_faults::Op op, const std::filesystem::path& p, uint64_t offset, size_t length) {
  if (!io_faults::g_hooked.load(std::memory_order_relaxed)) return {};
  return io_faults::hook_slot()(op, p, offset, length);
}
void record(io_faults::Op op, const std::filesystem::path& p, uint64_t offset, const void* data, size_t length) {
  if (io_faults::g_recording.load(std::memory_order_relaxed)) io_faults::recorder_slot()(op, p, offset, data, length);
}
}  // namespace

namespace fs = std::filesystem;

OsFile::~OsFile() { close(); }

OsFile::OsFile(OsFile&& o) noexcept
    : m_fd(o.m_fd),
      m_writable(o.m_writable),
      m_keep_size(o.m_keep_size),
      m_size_known(o.m_size_known),
      m_size(o.m_size),
      m_path(std::move(o.m_path)) {
  // The source gives up the descriptor, or both destructors would close it.
  o.m_fd = -1;
  o.m_size_known = false;
}

OsFile& OsFile::operator=(OsFile&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed before it is overwritten, or it would leak.
    close();
    m_fd = o.m_fd;
    m_writable = o.m_writable;
    m_keep_size = o.m_keep_size;
    m_size_known = o.m_size_known;
    m_size = o.m_size;
    m_path = std::move(o.m_path);
    o.m_fd = -1;
    o.m_size_known = false;
  }
  return *this;
}

void OsFile::fail(const std::string& what) const { throw Error(m_path.string() + ": " + what); }

OsFile OsFile::open(const fs::path& path, bool writable) {
  OsFile f;
  // Set before opening so that fail can name the file. If fail throws, the destructor closes a
  // descriptor already open.
  f.m_path = path;
  f.m_writable = writable;
  f.m_fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (f.m_fd < 0) f.fail(std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  // A folder can be opened read-only without error, so the type is checked here.
  if (::fstat(f.m_fd, &st) == 0 && !S_ISREG(st.st_mode)) f.fail("not a regular file");
  return f;
}

OsFile OsFile::create(const fs::path& path) {
  OsFile f;
  f.m_path = path;
  f.m_writable = true;
  // An existing file is emptied. The mode 0666 is narrowed by the process's umask.
  f.m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f.m_fd < 0) f.fail(std::string("cannot create: ") + std::strerror(errno));
  return f;
}

// Gives a file that has no name until publish links it in, so a writer that dies earlier leaves
// nothing behind. Where unnamed files are unsupported, it is made under its real name at once and
// is visible while being written.
OsFile OsFile::create_unpublished(const fs::path& path) {
  OsFile f;
  f.m_path = path;
  f.m_writable = true;
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // Opened in the target's own folder, because a link cannot cross file systems.
  f.m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (f.m_fd >= 0) {
    f.m_unnamed = true;
    return f;
  }
  // These errors lead to the named fallback; others, such as a full disk or missing rights, are
  // real failures.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    f.fail(std::string("cannot create: ") + std::strerror(errno));
  // O_EXCL refuses an existing file, matching the link in publish, which does not replace one
  // either.
  f.m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (f.m_fd < 0) f.fail(std::string("cannot create: ") + std::strerror(errno));
  return f;
}

void OsFile::publish() {
  // Contents reach the disk before the name does, so a crash cannot leave the name on a
  // half-written file.
  sync();
  if (m_unnamed) {
    // The unnamed file is reached through its /proc link, which AT_SYMLINK_FOLLOW resolves to the
    // open file itself.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      fail(std::string("cannot create: ") + std::strerror(errno));
    m_unnamed = false;
  }
  // The new name is an entry in the folder, so the folder needs a sync of its own.
  sync_directory(m_path.parent_path());
}

void OsFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size_known = false;
}

// Repeats short reads, so a result below n means the end of the file was reached.
size_t OsFile::read_some(uint64_t offset, void* buf, size_t n) const {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (done < n) {
    ssize_t r = ::pread(m_fd, p + done, n - done, off_t(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(std::string("read error: ") + std::strerror(errno));
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return done;
}

void OsFile::read_exact(uint64_t offset, void* buf, size_t n, std::string_view what) const {
  if (read_some(offset, buf, n) != n)
    fail("file is truncated" + (what.empty() ? std::string() : " (" + std::string(what) + ")"));
}

void OsFile::write_exact(uint64_t offset, const void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<const uint8_t*>(buf);
  const io_faults::Fault fault = fault_for(io_faults::Op::Write, m_path, offset, n);
  // A simulated failure can first write part of the data: with n 512 and written_first 100, 100
  // bytes reach the file and then the error is thrown.
  const size_t limit = fault.error ? std::min(fault.written_first, n) : n;
  while (done < limit) {
    ssize_t r = ::pwrite(m_fd, p + done, limit - done, off_t(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      m_size_known = false;  // part of it may be written
      fail(std::string("write error: ") + std::strerror(errno));
    }
    done += size_t(r);
  }
  if (fault.error) {
    m_size_known = false;
    fail(std::string("write error: ") + std::strerror(fault.error));
  }
  record(io_faults::Op::Write, m_path, offset, buf, n);
  // Only a write past the end moves the cached size: at 1000, writing 100 bytes at 950 gives 1050,
  // while writing them at 100 leaves it.
  if (m_size_known) m_size = std::max(m_size, offset + n);
}

uint64_t OsFile::size() const {
  if (m_size_known) return m_size;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) fail(std::string("cannot stat: ") + std::strerror(errno));
  // Cached only when keep_size is on; otherwise each call asks the system and sees growth by other
  // processes.
  if (m_keep_size) {
    m_size = uint64_t(st.st_size);
    m_size_known = true;
  }
  return uint64_t(st.st_size);
}

// With caching on, changes made through other handles go unseen, so the caller must know there are
// none. Either setting drops the old value, and the next size call asks again.
void OsFile::keep_size(bool on) {
  m_keep_size = on;
  m_size_known = false;
}

void OsFile::truncate(uint64_t size) {
  if (auto f = fault_for(io_faults::Op::Truncate, m_path, size, 0); f.error) {
    m_size_known = false;
    fail(std::string("cannot truncate: ") + std::strerror(f.error));
  }
  if (::ftruncate(m_fd, off_t(size)) != 0) {
    // After a failure the cached size is no longer relied on.
    m_size_known = false;
    fail(std::string("cannot truncate: ") + std::strerror(errno));
  }
  record(io_faults::Op::Truncate, m_path, size, nullptr, 0);
  if (m_size_known) m_size = size;
}

void OsFile::sync() {
  if (auto f = fault_for(io_faults::Op::Sync, m_path, 0, 0); f.error)
    fail(std::string("cannot sync: ") + std::strerror(f.error));
  if (::fsync(m_fd) != 0) fail(std::string("cannot sync: ") + std::strerror(errno));
  record(io_faults::Op::Sync, m_path, 0, nullptr, 0);
}

void sync_directory(const fs::path& dir) {
  // A bare file name has an empty parent path, which means the current folder.
  const fs::path d = dir.empty() ? fs::path(".") : dir;
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(d.string() + ": cannot open the folder to sync it: " + std::strerror(errno));
  int rc = ::fsync(fd);
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder (EINVAL); their entries are as
  // durable as they get.
  if (rc != 0 && err != EINVAL) throw Error(d.string() + ": cannot sync the folder: " + std::strerror(err));
}

bool OsFile::lock(uint64_t start, uint64_t length, bool exclusive, std::chrono::milliseconds wait) const {
  return ofd_lock(m_fd, start, length, exclusive, wait);
}

void OsFile::unlock(uint64_t start, uint64_t length) const { ofd_unlock(m_fd, start, length); }

// Takes an open-file-description lock, which belongs to this opening of the file and not to the
// process. A second open in the same process therefore conflicts with it, and closing another
// descriptor does not drop it. An exclusive lock needs a descriptor open for writing, a shared one
// needs reading.
bool ofd_lock(int fd, uint64_t start, uint64_t length, bool exclusive, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(length);
    // Linux requires l_pid to be 0 for these locks and refuses the call otherwise.
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    // A conflict or an interrupted call is tried again; other errors return false without waiting.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    // Checked after the attempt, so a wait of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ofd_unlock(int fd, uint64_t start, uint64_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  fl.l_pid = 0;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Folds only ASCII letters, whatever the locale; bytes above 127 must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::optional<fs::path> find_in_dir(const fs::path& dir, std::string_view name) {
  fs::path d = dir.empty() ? fs::path(".") : dir;
  std::error_code ec;
  fs::path exact = d / std::string(name);
  // An exact match wins over names differing in case and saves reading the folder. With an empty
  // dir the result stays a bare name, without a leading "./".
  if (fs::is_regular_file(exact, ec)) return dir.empty() ? fs::path(std::string(name)) : exact;
  // Takes the first match in folder order, which is unspecified. An error while listing ends the
  // search as not found.
  for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
    if (iequals(it->path().filename().string(), name)) return dir.empty() ? it->path().filename() : it->path();
  }
  return std::nullopt;
}

// Swaps the extension and ignores case: orders.dbf with .cdx also finds ORDERS.CDX.
std::optional<fs::path> find_companion(const fs::path& file, std::string_view ext) {
  return find_in_dir(file.parent_path(), file.stem().string() + std::string(ext));
}

// Builds the name for a companion that need not exist. The first letter of the file's own
// extension decides the case: ORDERS.DBF gives ORDERS.CDX, and orders.dbf or a name without
// extension gives lower case.
fs::path companion_path(const fs::path& file, std::string_view ext) {
  std::string own = file.extension().string();
  bool upper_case = own.size() > 1 && own[1] >= 'A' && own[1] <= 'Z';
  std::string e(ext);
  for (auto& c : e) c = char(upper_case ? std::toupper(uint8_t(c)) : std::tolower(uint8_t(c)));
  fs::path p = file;
  p.replace_extension(e);
  return p;
}

uint16_t get_u16le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get_u32le(const uint8_t* p) {
  // Each byte is widened before shifting, as a shift by 24 could overflow a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t get_u32be(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
void put_u16le(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_u32be(uint8_t* p, uint32_t v) {
  // The lowest byte goes last: 0x01020304 is stored as 01 02 03 04.
  for (int i = 0; i < 4; ++i) p[3 - i] = uint8_t(v >> (8 * i));
}
void put_u16be(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace detail
}  // namespace xbase
