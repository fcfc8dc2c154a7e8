#pragma once
// FPT memo files: a 512-byte big-endian header (next free block, block size)
// and blocks of `block_size` bytes, each memo starting with an 8-byte
// big-endian block header (type, length). Block numbers are 32-bit; offsets
// are computed in 64 bits so files beyond 2 GB work. Older .dbt memos are
// read as well: dBASE III's (512-byte blocks, text ended by 0x1A) and dBASE
// IV's (block size in the header, each memo's block starting FF FF 08 00 and
// a little-endian length that counts those 8 bytes).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace xbase {

namespace detail {
class OsFile;
}

class MemoFile {
 public:
  static constexpr uint32_t kPicture = 0;  // binary (general, blob)
  static constexpr uint32_t kText = 1;

  struct Block {
    uint32_t type = kText;
    std::string data;
  };

  enum class Format { Fpt, Dbase3, Dbase4 };
  static std::unique_ptr<MemoFile> open(const std::filesystem::path& path, bool writable, Format format = Format::Fpt);
  static std::unique_ptr<MemoFile> create(const std::filesystem::path& path, uint16_t block_size = 64);
  ~MemoFile();

  const std::filesystem::path& path() const;
  uint32_t block_size() const { return m_block_size; }
  uint64_t file_size() const;
  // The header's next free block, read from disk (other processes append).
  uint32_t next_free() const;
  uint32_t first_block() const;

  // The memo at `block`; Error when the block or its length lies past the
  // end of the file.
  Block read(uint32_t block) const;
  // Blocks a memo of `length` bytes occupies (header included).
  uint32_t blocks_for(uint64_t length) const;
  // Appends a memo at the next free block under the memo lock; returns its block.
  uint32_t append(uint32_t type, std::string_view data);
  int native_handle() const;
  // Flushes what was written to stable storage (fsync).
  void sync();

 private:
  MemoFile() = default;
  std::unique_ptr<detail::OsFile> m_file;
  uint32_t m_block_size = 64;
  bool m_dbt = false;  // a .dbt of either kind
  Format m_format = Format::Fpt;
};

}  // namespace xbase
