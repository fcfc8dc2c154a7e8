/*
 * Pulls from the raw workbook stream the logical cells and saved formula results of the first
 * worksheet. CompoundFile rebuilds the stream from the sector chains of the container, and
 * first_sheet walks the opening records to find the text encoding and the offset of the first
 * worksheet. Both public functions then walk that sheet record by record, a 4-byte header (type,
 * length) and its body at a time, up to the end record. Each call loads the file anew, so nothing
 * is shared between calls. A container that cannot be followed gives an empty result, not an
 * error.
 */
#include "biff_cells.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace platform::office::detail {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
// Numbers from here up are markers, not sectors; the header walk and the FAT loader skip them.
constexpr uint32_t kMaxSector = 0xFFFFFFFAu;

// Little-endian read. Past the end it gives 0 instead of failing, so callers must still check
// sizes wherever a 0 could pass for a real value.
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
  // Takes over the file's bytes. Meant for one read_stream call per object, since load_fat appends
  // to m_fat without clearing it.
  explicit CompoundFile(std::string bytes) : m_b(std::move(bytes)) {}

  // Finds the first stream bearing either name and puts exactly its recorded size into `out`; on
  // false `out` is untouched. The order matters: sector sizes come first, then the FAT, then the
  // directory, which is itself a chain in the FAT.
  bool read_stream(const std::u16string& want1, const std::u16string& want2, std::string& out) {
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (m_b.size() < 512 || std::memcmp(m_b.data(), sig, 8) != 0) return false;
    const unsigned shift = u16(m_b, 0x1E), mini_shift = u16(m_b, 0x20);
    // Checked before the shifts below: a sector must hold at least one 128-byte directory entry (1
    // << 7), and a mini sector cannot be larger than a sector.
    if (shift < 7 || shift > 16 || mini_shift > shift) return false;
    m_sector = size_t{1} << shift;
    m_mini = size_t{1} << mini_shift;
    if (!load_fat()) return false;
    std::string dir;
    if (!chain(m_fat, u32(m_b, 0x30), dir)) return false;
    std::string minifat_bytes;
    // A file without small streams has an end marker here, and the mini FAT stays empty. The
    // chain's result is not checked because a short table matters only if the wanted stream is
    // small, and the lookup then fails by itself.
    if (u32(m_b, 0x3C) < kMaxSector) chain(m_fat, u32(m_b, 0x3C), minifat_bytes);
    std::vector<uint32_t> minifat(minifat_bytes.size() / 4);
    for (size_t i = 0; i < minifat.size(); ++i) minifat[i] = u32(minifat_bytes, i * 4);
    const uint32_t cutoff = u32(m_b, 0x38);
    std::string ministream;
    for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
      const uint8_t type = static_cast<uint8_t>(dir[at + 66]);
      const uint16_t name_len = u16(dir, at + 64);
      std::u16string name;
      // The name length is in bytes and counts the closing zero, hence `i + 2`: "Book" is stored
      // with length 10 and gives the four units at 0, 2, 4 and 6.
      for (size_t i = 0; i + 2 < name_len && i < 64; i += 2) name.push_back(static_cast<char16_t>(u16(dir, at + i)));
      const uint32_t start = u32(dir, at + 116), size = u32(dir, at + 120);
      // The root entry's chain is the container of all mini sectors. It has to be met before a
      // small stream, whose chain is cut out of `ministream`.
      if (type == 5) {
        chain(m_fat, start, ministream);
        continue;
      }
      if (type != 2 || (name != want1 && name != want2)) continue;
      std::string data;
      // Streams below the cutoff lie in mini sectors, the others in ordinary ones. With a cutoff
      // of 4096 and 64-byte mini sectors, a stream of 3000 bytes takes 47 of them, 3008 bytes, and
      // the resize below drops the last 8.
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
  // Gathers the numbers of the sectors that hold the FAT, 109 from the header and the rest from
  // the DIFAT sectors, then joins their contents in that order. The order must be kept, because an
  // entry's position in m_fat is the number of the sector it describes.
  bool load_fat() {
    std::vector<uint32_t> fat_sectors;
    for (size_t i = 0; i < 109; ++i) {
      uint32_t s = u32(m_b, 0x4C + i * 4);
      if (s < kMaxSector) fat_sectors.push_back(s);
    }
    uint32_t difat = u32(m_b, 0x44);
    for (uint32_t n = u32(m_b, 0x48); n > 0 && difat < kMaxSector; --n) {
      const size_t at = (size_t{difat} + 1) * m_sector;
      if (at + m_sector > m_b.size()) return false;
      // The last four bytes of a DIFAT sector link to the next one, so a 512-byte sector lists 127
      // FAT sectors and not 128.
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
      // Refuses markers and numbers outside the table, and stops a chain that runs in a circle:
      // one without repeats cannot have more steps than the table has entries.
      if (s >= table.size() || ++steps > table.size()) return false;
      // The header takes up the place of one sector in the file but not in the mini stream: sector
      // 3 of 512 bytes starts at 2048, mini sector 3 of 64 bytes at 192.
      const size_t at = base ? size_t{s} * size : (size_t{s} + 1) * size;
      if (at + size > from.size()) return false;
      out.append(from, at, size);
    }
    return true;
  }

  std::string m_b;
  size_t m_sector = 512, m_mini = 64;
  // Entry s holds the number of the sector that follows sector s.
  std::vector<uint32_t> m_fat;
};

}  // namespace

namespace {

// The workbook stream and where its first worksheet starts.
struct FirstSheet {
  std::string wb;
  // Offset in `wb` of the sheet's opening record.
  size_t at = 0;
  bool biff8 = true;
  uint16_t codepage = 1252;  // of 8-bit texts in BIFF5 files
};

// Returns at the first worksheet entry, so the code page counts only if its record stands before
// that entry. Charts and other sheet kinds are passed over; hidden worksheets are not, as the
// visibility byte is not looked at.
bool first_sheet(const std::filesystem::path& file, FirstSheet& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string& wb = out.wb;
  if (!CompoundFile(std::move(bytes)).read_stream(u"Workbook", u"Book", wb)) return false;
  for (size_t at = 0; at + 4 <= wb.size();) {
    const uint16_t type = u16(wb, at), len = u16(wb, at + 2);
    // The first record tells the version: 0x0600 is BIFF8, anything else is handled as the older
    // layout with 8-bit texts.
    if (type == 0x0809 && at == 0) out.biff8 = u16(wb, at + 4) == 0x0600;
    if (type == 0x0042 && len >= 2) out.codepage = u16(wb, at + 4);
    // BOUNDSHEET of a worksheet: the offset of its BOF.
    if (type == 0x0085 && len >= 6 && static_cast<uint8_t>(wb[at + 9]) == 0) {
      out.at = u32(wb, at + 4);
      return true;
    }
    if (type == 0x000A) break;  // end of the globals
    at += 4 + size_t{len};
  }
  return false;
}

// Appends one code point in one to four bytes: 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// 8-bit text of a BIFF5 file in its code page (Windows-1252 when the file
// names none that the system knows); a byte that does not convert is '?'.
std::string from_codepage(std::string_view raw, uint16_t codepage) {
  std::string out;
  iconv_t cd = ::iconv_open("UTF-8", ("CP" + std::to_string(codepage)).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = ::iconv_open("UTF-8", "CP1252");
  // With no converter at all, bytes are taken as the code points of the same number.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (unsigned char c : raw) append_utf8(out, c);
    return out;
  }
  std::string in(raw);
  char* inp = in.data();
  size_t in_left = in.size();
  char buf[256];
  while (in_left > 0) {
    char* outp = buf;
    size_t out_left = sizeof buf;
    const size_t rc = ::iconv(cd, &inp, &in_left, &outp, &out_left);
    out.append(buf, sizeof buf - out_left);
    // E2BIG only says that `buf` is full: its contents are already saved and the loop goes on. Any
    // other error consumes one input byte, without which the loop would never end.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');
      ++inp;
      --in_left;
    }
  }
  ::iconv_close(cd);
  return out;
}

// The text of a STRING record that follows a formula with a text result,
// with the CONTINUE records that carry the rest of a long one.
std::string string_record(const FirstSheet& s, size_t at) {
  const std::string& wb = s.wb;
  const uint16_t len = u16(wb, at + 2);
  size_t p = at + 4, end = std::min(wb.size(), p + len);
  // Counts characters, not bytes: 16-bit units in BIFF8, single bytes in BIFF5.
  const uint16_t count = u16(wb, p);
  p += 2;
  if (!s.biff8) {
    const size_t from = std::min(p, end);
    return from_codepage(std::string_view(wb).substr(from, std::min<size_t>(count, end - from)), s.codepage);
  }
  std::string out;
  if (p >= end) return out;
  // Bit 0 of the flags tells whether characters take two bytes or one. One-byte characters here
  // are the low halves of UTF-16 units, so they need no code page.
  bool wide = (static_cast<uint8_t>(wb[p++]) & 1) != 0;
  uint16_t surrogate = 0;
  for (size_t n = 0; n < count;) {
    if (p >= end) {
      // The rest stands in a CONTINUE record, which opens with its own flags.
      if (end + 5 > wb.size() || u16(wb, end) != 0x003C) break;
      const uint16_t more = u16(wb, end + 2);
      p = end + 4;
      end = std::min(wb.size(), p + more);
      // The width is read again because a text may change it from one record to the next.
      wide = (static_cast<uint8_t>(wb[p++]) & 1) != 0;
      continue;
    }
    uint32_t c = 0;
    if (wide) {
      if (p + 2 > end) break;
      c = u16(wb, p);
      p += 2;
    } else {
      c = static_cast<uint8_t>(wb[p++]);
    }
    ++n;
    // The first half of a surrogate pair waits for the second, even across a record boundary.
    // 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Both halves count towards
    // `count`.
    if (c >= 0xD800 && c < 0xDC00) {
      surrogate = static_cast<uint16_t>(c);
      continue;
    }
    if (c >= 0xDC00 && c < 0xE000 && surrogate) c = 0x10000 + ((surrogate - 0xD800u) << 10) + (c - 0xDC00);
    surrogate = 0;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::set<std::pair<uint32_t, uint32_t>> boolean_cells(const std::filesystem::path& file) {
  std::set<std::pair<uint32_t, uint32_t>> out;
  FirstSheet s;
  if (!first_sheet(file, s)) return out;
  const std::string& wb = s.wb;
  // Starts at the sheet's own opening record. A step is at least 4 bytes, so the walk moves on
  // even over empty records.
  for (size_t at = s.at; at + 4 <= wb.size();) {
    const uint16_t type = u16(wb, at), len = u16(wb, at + 2);
    if (type == 0x000A) break;
    // BOOLERR: row, column, format, value, and 0 for a logical value.
    if (type == 0x0205 && len >= 8 && wb[at + 4 + 7] == 0) out.emplace(u16(wb, at + 4), u16(wb, at + 6));
    at += 4 + size_t{len};
  }
  return out;
}

std::map<std::pair<uint32_t, uint32_t>, FormulaResult> formula_results(const std::filesystem::path& file) {
  std::map<std::pair<uint32_t, uint32_t>, FormulaResult> out;
  FirstSheet s;
  if (!first_sheet(file, s)) return out;
  const std::string& wb = s.wb;
  // The formula whose text result the next STRING record holds.
  FormulaResult* waiting = nullptr;
  // `waiting` points into the map, which is sound because std::map does not move its elements when
  // others are added.
  for (size_t at = s.at; at + 4 <= wb.size();) {
    const uint16_t type = u16(wb, at), len = u16(wb, at + 2);
    if (type == 0x000A) break;
    if (type == 0x0006 && len >= 14) {
      // FORMULA: row, column, format, then the 8-byte result: a number, or
      // (last two bytes 0xFFFF) a type byte: 0 text (in the STRING record
      // that follows), 1 logical, 2 error, 3 empty text.
      const size_t r = at + 4 + 6;
      // The entry is made before the result is known, so a formula with an error result still
      // appears in the map, with kind Empty. The reset lets a later record for the same cell win.
      FormulaResult& f = out[{u16(wb, at + 4), u16(wb, at + 6)}];
      f = FormulaResult{};
      waiting = nullptr;
      // A double whose top two bytes are 0xFFFF is a NaN, so this mark cannot clash with an
      // ordinary number.
      if (u16(wb, r + 6) != 0xFFFF) {
        double v = 0;
        std::memcpy(&v, wb.data() + r, sizeof v);
        if (std::isfinite(v)) {
          f.kind = FormulaResult::Kind::Number;
          f.number = v;
        }
      } else if (static_cast<uint8_t>(wb[r]) == 0) {
        // Kind stays Empty until the text arrives; a formula whose STRING record never comes
        // therefore reads as empty.
        waiting = &f;
      } else if (static_cast<uint8_t>(wb[r]) == 1) {
        f.kind = FormulaResult::Kind::Boolean;
        f.logical = wb[r + 2] != 0;
      }
    } else if (type == 0x0207 && waiting) {
      // string_record reads any CONTINUE records ahead by itself; this loop still steps over them
      // afterwards.
      waiting->text = string_record(s, at);
      if (!waiting->text.empty()) waiting->kind = FormulaResult::Kind::Text;
      waiting = nullptr;
    } else if (type != 0x04BC && type != 0x0221 && type != 0x0236 && type != 0x003C) {
      // Only a shared or array formula, a table or a continuation may stand
      // between a formula and its text.
      waiting = nullptr;
    }
    at += 4 + size_t{len};
  }
  return out;
}

}  // namespace platform::office::detail
