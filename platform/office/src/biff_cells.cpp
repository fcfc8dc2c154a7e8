/*
 * Finds the logical cells of a workbook's first worksheet by parsing the XLS container and its
 * records by hand. CompoundFile loads the sector table, walks the directory and rebuilds the
 * workbook stream; boolean_cells then steps through that stream's records, first to locate the
 * worksheet and then to gather its cells. A failure to get that far gives an empty set, which the
 * caller cannot tell from a sheet without logical values.
 */
#include "biff_cells.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace platform::office::detail {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kMaxSector = 0xFFFFFFFAu;

uint16_t u16(const std::string& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t u32(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}

// A compound file held in memory: enough to read one stream by name.
class CompoundFile {
 public:
  explicit CompoundFile(std::string bytes) : m_b(std::move(bytes)) {}

  bool read_stream(const std::u16string& want1, const std::u16string& want2, std::string& out) {
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (m_b.size() < 512 || std::memcmp(m_b.data(), sig, 8) != 0) return false;
    const unsigned shift = u16(m_b, 0x1E), mini_shift = u16(m_b, 0x20);
    if (shift < 7 || shift > 16 || mini_shift > shift) return false;
    m_sector = size_t{1} << shift;
    m_mini = size_t{1} << mini_shift;
    if (!load_fat()) return false;
    std::string dir;
    if (!chain(m_fat, u32(m_b, 0x30), dir)) return false;
    std::string minifat_bytes;
    if (u32(m_b, 0x3C) < kMaxSector) chain(m_fat, u32(m_b, 0x3C), minifat_bytes);
    std::vector<uint32_t> minifat(minifat_bytes.size() / 4);
    for (size_t i = 0; i < minifat.size(); ++i) minifat[i] = u32(minifat_bytes, i * 4);
    const uint32_t cutoff = u32(m_b, 0x38);
    std::string ministream;
    for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
      const uint8_t type = static_cast<uint8_t>(dir[at + 66]);
      const uint16_t name_len = u16(dir, at + 64);
      std::u16string name;
      // The stored name length is in bytes and counts the closing zero: "Book" is stored as 10,
      // and i runs over 0, 2, 4, 6.
      for (size_t i = 0; i + 2 < name_len && i < 64; i += 2) name.push_back(static_cast<char16_t>(u16(dir, at + i)));
      const uint32_t start = u32(dir, at + 116), size = u32(dir, at + 120);
      // The root entry's chain holds the mini stream, from which streams below the cutoff are cut.
      // It has to be met before the wanted stream, and the format puts the root entry first.
      if (type == 5) {
        chain(m_fat, start, ministream);
        continue;
      }
      if (type != 2 || (name != want1 && name != want2)) continue;
      std::string data;
      if (size < cutoff) {
        if (!chain(minifat, start, data, &ministream, m_mini)) return false;
      } else if (!chain(m_fat, start, data)) {
        return false;
      }
      if (data.size() < size) return false;
      data.resize(size);
      out = std::move(data);
      return true;
    }
    return false;
  }

 private:
  bool load_fat() {
    std::vector<uint32_t> fat_sectors;
    for (size_t i = 0; i < 109; ++i) {
      uint32_t s = u32(m_b, 0x4C + i * 4);
      if (s < kMaxSector) fat_sectors.push_back(s);
    }
    uint32_t difat = u32(m_b, 0x44);
    // The header has room for 109 table sectors; further ones are listed in linked sectors whose
    // last four bytes name the next. With 512-byte sectors that is 127 entries and one link. The
    // count from the header bounds the loop even if the links form a ring.
    for (uint32_t n = u32(m_b, 0x48); n > 0 && difat < kMaxSector; --n) {
      const size_t at = (size_t{difat} + 1) * m_sector;
      if (at + m_sector > m_b.size()) return false;
      for (size_t i = 0; i + 1 < m_sector / 4; ++i) {
        uint32_t s = u32(m_b, at + i * 4);
        if (s < kMaxSector) fat_sectors.push_back(s);
      }
      difat = u32(m_b, at + m_sector - 4);
    }
    for (uint32_t s : fat_sectors) {
      const size_t at = (size_t{s} + 1) * m_sector;
      if (at + m_sector > m_b.size()) return false;
      for (size_t i = 0; i < m_sector / 4; ++i) m_fat.push_back(u32(m_b, at + i * 4));
    }
    return true;
  }

  // Follows a chain of sectors (of the file, or of `base` in mini sectors).
  bool chain(const std::vector<uint32_t>& table, uint32_t start, std::string& out, const std::string* base = nullptr,
             size_t unit = 0) const {
    const std::string& from = base ? *base : m_b;
    const size_t size = base ? unit : m_sector;
    size_t steps = 0;
    for (uint32_t s = start; s != kEndOfChain; s = table[s]) {
      // A chain longer than the table must repeat a sector, so the step count ends loops in
      // damaged files.
      if (s >= table.size() || ++steps > table.size()) return false;
      // Sector numbers start after a header one sector long, mini sectors at the very start of
      // their stream: with 512-byte sectors, sector 3 is at 2048, while 64-byte mini sector 3 is
      // at 192.
      const size_t at = base ? size_t{s} * size : (size_t{s} + 1) * size;
      if (at + size > from.size()) return false;
      out.append(from, at, size);
    }
    return true;
  }

  std::string m_b;
  size_t m_sector = 512, m_mini = 64;
  std::vector<uint32_t> m_fat;
};

}  // namespace

std::set<std::pair<uint32_t, uint32_t>> boolean_cells(const std::filesystem::path& file) {
  std::set<std::pair<uint32_t, uint32_t>> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string wb;
  // BIFF8 files name the stream Workbook, BIFF5 files Book.
  if (!CompoundFile(std::move(bytes)).read_stream(u"Workbook", u"Book", wb)) return out;

  // The first worksheet's BOF offset, from the workbook globals.
  size_t sheet_at = 0;
  bool found = false;
  // A record is a two-byte type, a two-byte length and its data, so a step is 4 + len; a record
  // without data still moves the scan on by 4.
  for (size_t at = 0; at + 4 <= wb.size();) {
    const uint16_t type = u16(wb, at), len = u16(wb, at + 2);
    if (type == 0x0085 && len >= 6 && static_cast<uint8_t>(wb[at + 9]) == 0) {
      sheet_at = u32(wb, at + 4);
      found = true;
      break;
    }
    if (type == 0x000A) break;  // end of the globals
    at += 4 + size_t{len};
  }
  if (!found) return out;
  // The same stepping, now from the worksheet's own start. Stopping at the first 0x000A record
  // keeps later sheets out.
  for (size_t at = sheet_at; at + 4 <= wb.size();) {
    const uint16_t type = u16(wb, at), len = u16(wb, at + 2);
    if (type == 0x000A) break;
    // BOOLERR: row, column, format, value, and 0 for a logical value.
    if (type == 0x0205 && len >= 8 && wb[at + 4 + 7] == 0) out.emplace(u16(wb, at + 4), u16(wb, at + 6));
    at += 4 + size_t{len};
  }
  return out;
}

}  // namespace platform::office::detail
