#pragma once
// Thin POSIX file layer of the table engine: whole reads and writes at an
// offset, open-file-description byte-range locks and case-insensitive lookup
// of companion files. Every failure names the file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace xbase::detail {

class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(OsFile&& o) noexcept;
  OsFile& operator=(OsFile&& o) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  static OsFile open(const std::filesystem::path& path, bool writable);
  // Creates or truncates.
  static OsFile create(const std::filesystem::path& path);
  // A new file that takes the name `path` only when publish() is called, so
  // that no one ever meets it half made, nor a power cut leaves it so. Where
  // the file system has no unnamed files it is made under `path` at once
  // (refused when that exists).
  static OsFile create_unpublished(const std::filesystem::path& path);
  // Syncs the file, gives it its name (refused when another file took the
  // name meanwhile) and syncs its folder.
  void publish();

  bool is_open() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  const std::filesystem::path& path() const { return m_path; }
  bool writable() const { return m_writable; }

  // Reads exactly n bytes; a short read throws Error ("truncated") naming `what`.
  void read_exact(uint64_t offset, void* buf, size_t n, std::string_view what = {}) const;
  // Reads up to n bytes, returns how many.
  size_t read_some(uint64_t offset, void* buf, size_t n) const;
  void write_exact(uint64_t offset, const void* buf, size_t n);
  uint64_t size() const;
  // While no other process can change the file's length (the caller has it
  // to itself, or holds the lock every appender takes), size() answers from
  // this descriptor's own writes after asking the file once. Turning it on
  // or off forgets what was known.
  void keep_size(bool on);
  void truncate(uint64_t size);
  void sync();  // fsync: data and metadata on stable storage
  void close();

  // Byte-range locks through F_OFD_SETLK, retried until `wait` has passed.
  bool lock(uint64_t start, uint64_t length, bool exclusive, std::chrono::milliseconds wait) const;
  void unlock(uint64_t start, uint64_t length) const;

  [[noreturn]] void fail(const std::string& what) const;

 private:
  int m_fd = -1;
  bool m_writable = false;
  bool m_keep_size = false;
  bool m_unnamed = false;
  mutable bool m_size_known = false;
  mutable uint64_t m_size = 0;
  std::filesystem::path m_path;
};

// fsync of a folder, so that files created or renamed in it stay there
// after a power cut. Error naming the folder when it fails.
void sync_directory(const std::filesystem::path& dir);

// Lock on another engine's descriptor (the index file).
// Byte of an index file held while its pages are written (exclusive) or
// read outside a writer's lock (shared): a reader never meets a change
// half-written, and a long batch of appends does not hold readers up.
inline constexpr uint64_t kIndexPagesLock = 0x7FFFFFFD;
inline constexpr std::chrono::milliseconds kIndexPagesWait{10000};

bool ofd_lock(int fd, uint64_t start, uint64_t length, bool exclusive, std::chrono::milliseconds wait);
void ofd_unlock(int fd, uint64_t start, uint64_t length);

// `dir/name`, matched exactly first, then without regard to case.
std::optional<std::filesystem::path> find_in_dir(const std::filesystem::path& dir, std::string_view name);
// A file next to `file` with the same stem and extension `ext` (".fpt"),
// found without regard to case.
std::optional<std::filesystem::path> find_companion(const std::filesystem::path& file, std::string_view ext);
// Companion path to create: keeps the stem, extension in the case of the
// table's own extension (".DBF" -> ".FPT").
std::filesystem::path companion_path(const std::filesystem::path& file, std::string_view ext);

uint16_t get_u16le(const uint8_t* p);
uint32_t get_u32le(const uint8_t* p);
uint32_t get_u32be(const uint8_t* p);
void put_u16le(uint8_t* p, uint16_t v);
void put_u32le(uint8_t* p, uint32_t v);
void put_u32be(uint8_t* p, uint32_t v);
void put_u16be(uint8_t* p, uint16_t v);

bool iequals(std::string_view a, std::string_view b);
std::string ascii_upper(std::string_view s);

}  // namespace xbase::detail
