/*
 * Reads memo blocks in three layouts and appends them in one. A memo is named by its block number,
 * so its offset is that number times the block size which open takes from the header or create
 * sets. The read method follows a number to its data and checks it against the file size, as
 * pointers and lengths come from disk. The append method takes a lock, picks a free block, writes
 * the memo and then moves the header's next-free number on. Bytes 0-3 of the header hold that
 * number, big-endian for Fpt and little-endian for the others.
 */
#include "xbase/memo_file.h"

#include <cstring>
#include <vector>

#include "os_file.h"
#include "xbase/record.h"

namespace xbase {

using detail::get_u32be;
using detail::OsFile;
using detail::put_u16be;
using detail::put_u32be;

namespace {
constexpr uint64_t kHeaderSize = 512;
constexpr uint64_t kMemoLock = 0x40000000;
// The longest append waits for another writer before it gives up.
constexpr std::chrono::milliseconds kMemoLockWait{10000};
}  // namespace

// Defined where os_file.h is included, since destroying the owned OsFile needs its full type.
MemoFile::~MemoFile() = default;

std::unique_ptr<MemoFile> MemoFile::open(const std::filesystem::path& path, bool writable, Format format) {
  std::unique_ptr<MemoFile> m(new MemoFile);
  m->m_file = std::make_unique<OsFile>(OsFile::open(path, writable));
  m->m_format = format;
  m->m_dbt = format != Format::Fpt;
  uint8_t h[22];
  // Dbase4 keeps its block size at bytes 20-21, so 22 bytes are needed; the others need 8 at most.
  // A shorter file fails here.
  m->m_file->read_exact(0, h, format == Format::Dbase4 ? 22 : 8, "memo header");
  if (format == Format::Dbase3) {
    m->m_block_size = 512;
  } else if (format == Format::Dbase4) {
    // Bytes 20-21; files that leave them 0 use 512-byte blocks.
    const uint32_t bs = uint32_t(h[20]) | uint32_t(h[21]) << 8;
    m->m_block_size = bs ? bs : 512;
  } else {
    // Big-endian: bytes 0x00 0x40 give 64. Zero is refused because later code divides by the block
    // size.
    uint32_t bs = uint32_t(h[6]) << 8 | h[7];
    if (bs == 0) m->m_file->fail("memo header gives a block size of 0");
    m->m_block_size = bs;
  }
  return m;
}

std::unique_ptr<MemoFile> MemoFile::create(const std::filesystem::path& path, uint16_t block_size) {
  if (block_size == 0) throw Error(path.string() + ": memo block size 0");
  std::unique_ptr<MemoFile> m(new MemoFile);
  m->m_file = std::make_unique<OsFile>(OsFile::create(path));
  m->m_block_size = block_size;
  std::vector<uint8_t> h(kHeaderSize, 0);
  // An empty file already points at the first block past the header, so the first append needs no
  // special case.
  put_u32be(h.data(), m->first_block());
  put_u16be(h.data() + 6, block_size);
  m->m_file->write_exact(0, h.data(), h.size());
  return m;
}

const std::filesystem::path& MemoFile::path() const { return m_file->path(); }
uint64_t MemoFile::file_size() const { return m_file->size(); }
int MemoFile::native_handle() const { return m_file->fd(); }
void MemoFile::sync() { m_file->sync(); }

// The header's 512 bytes rounded up to whole blocks: size 64 gives 575 / 64 = 8, size 1024 gives
// 1. It is never 0, which read takes to mean no memo.
uint32_t MemoFile::first_block() const { return uint32_t((kHeaderSize + m_block_size - 1) / m_block_size); }

uint32_t MemoFile::next_free() const {
  uint8_t h[4];
  m_file->read_exact(0, h, 4, "memo header");
  return m_dbt ? uint32_t(h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24) : get_u32be(h);
}

// Eight bytes of block header come before the data. With 64-byte blocks, 56 bytes of data fit in
// one block and 57 need two.
uint32_t MemoFile::blocks_for(uint64_t length) const {
  return uint32_t((length + 8 + m_block_size - 1) / m_block_size);
}

MemoFile::Block MemoFile::read(uint32_t block) const {
  Block b;
  if (block == 0) return b;
  const uint64_t offset = uint64_t(block) * m_block_size;
  const uint64_t size = m_file->size();
  // A pointer into the 512-byte header is refused as well, with the same message.
  if (offset < kHeaderSize || offset >= size)
    m_file->fail("memo pointer " + std::to_string(block) + " lies past the end of the memo file");
  if (m_format == Format::Dbase4) {
    uint8_t h[8] = {};
    const size_t n = m_file->read_some(offset, h, 8);
    if (n == 8 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
      // This length counts its own 8-byte header, so anything below 8 is invalid and exactly 8 is
      // an empty memo.
      const uint64_t length = uint64_t(h[4]) | uint64_t(h[5]) << 8 | uint64_t(h[6]) << 16 | uint64_t(h[7]) << 24;
      if (length < 8 || offset + length > size)
        m_file->fail("memo block " + std::to_string(block) + " claims " + std::to_string(length) +
                     " bytes, past the end of the memo file");
      b.data.resize(size_t(length - 8));
      if (length > 8) m_file->read_exact(offset + 8, b.data.data(), b.data.size(), "memo data");
      return b;
    }
    // A block without the mark holds text as dBASE III writes it.
  }
  if (m_dbt) {
    // Text up to the first end-of-text mark, in pieces.
    std::string out;
    std::vector<char> buf(4096);
    uint64_t pos = offset;
    for (;;) {
      // No length is stored for such text. Without a 0x1A mark, it runs to the end of the file.
      size_t n = m_file->read_some(pos, buf.data(), buf.size());
      if (n == 0) break;
      const void* end = std::memchr(buf.data(), 0x1A, n);
      if (end) {
        out.append(buf.data(), size_t(static_cast<const char*>(end) - buf.data()));
        break;
      }
      out.append(buf.data(), n);
      pos += n;
    }
    b.data = std::move(out);
    return b;
  }
  if (offset + 8 > size) m_file->fail("memo block " + std::to_string(block) + " is cut off by the end of the file");
  uint8_t h[8];
  m_file->read_exact(offset, h, 8, "memo block header");
  b.type = get_u32be(h);
  uint64_t length = get_u32be(h + 4);
  // The length is checked before the resize, so a damaged one cannot ask for up to 4 GB of memory.
  if (offset + 8 + length > size)
    m_file->fail("memo block " + std::to_string(block) + " claims " + std::to_string(length) +
                 " bytes, past the end of the memo file");
  b.data.resize(size_t(length));
  if (length) m_file->read_exact(offset + 8, b.data.data(), size_t(length), "memo data");
  return b;
}

uint32_t MemoFile::append(uint32_t type, std::string_view data) {
  if (m_format == Format::Dbase3) m_file->fail("writing dBASE III memo files is not supported");
  if (m_format == Format::Dbase4) m_file->fail("writing dBASE IV memo files is not supported");
  if (!m_file->writable()) m_file->fail("memo file is open read-only");
  if (data.size() > 0xFFFFFFF0u) m_file->fail("memo too long");
  // Held from reading the next-free number to writing it back; otherwise two writers could take
  // the same block.
  if (!m_file->lock(kMemoLock, 1, true, kMemoLockWait)) m_file->fail("memo file is locked by another user");
  // Releases the lock on every way out, including the throws from fail below.
  struct Unlock {
    const OsFile& f;
    ~Unlock() { f.unlock(kMemoLock, 1); }
  } unlock{*m_file};
  uint32_t block = next_free();
  if (block < first_block()) block = first_block();
  // A header that lags behind the file (a writer that died before updating
  // it) must not make us write over its blocks.
  const uint64_t size = m_file->size();
  // Rounded up to a whole block: 1000 bytes in 64-byte blocks give 16, so a header still saying 10
  // is overruled.
  const uint64_t end_block = (size + m_block_size - 1) / m_block_size;
  if (end_block > block && end_block <= 0xFFFFFFFFu) block = uint32_t(end_block);
  const uint64_t offset = uint64_t(block) * m_block_size;
  const uint64_t blocks = blocks_for(data.size());
  if (uint64_t(block) + blocks > 0xFFFFFFFFu) m_file->fail("memo file is full");
  // Whole blocks are written, the tail padded with zeros.
  std::vector<uint8_t> buf(size_t(blocks) * m_block_size, 0);
  put_u32be(buf.data(), type);
  put_u32be(buf.data() + 4, uint32_t(data.size()));
  std::memcpy(buf.data() + 8, data.data(), data.size());
  m_file->write_exact(offset, buf.data(), buf.size());
  uint8_t h[4];
  put_u32be(h, uint32_t(block + blocks));
  // Written after the data, so the header does not count blocks that failed to be written.
  m_file->write_exact(0, h, 4);
  return block;
}

}  // namespace xbase
