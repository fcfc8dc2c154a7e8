/*
 * Converts text between the code page of a table and UTF-8, changes its case, and maps the
 * header's code-page marks to code-page numbers and back. Conversions and case changes pick a
 * table by code page with table_for and then work byte by byte or character by character. Pure
 * ASCII text skips the mapping. Unknown marks and code pages fall back to 1252 instead of failing,
 * so callers that care must ask codepage_mark_known first.
 */
#include "xbase/codepage.h"

#include <algorithm>

#include "codepage_tables.h"

namespace xbase {

namespace {

struct MarkEntry {
  uint8_t mark;
  uint16_t codepage;
};

// The code-page marks of the table header (byte 29). The first entry for a
// code page is the one we write.
constexpr MarkEntry kMarks[] = {
    {0x03, 1252}, {0x01, 437},  {0x02, 850},  {0x64, 852},  {0x65, 866},  {0x66, 865},
    {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256},
    {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257}, {0x57, 1252},
    {0x68, 895},  {0x69, 620},  {0x04, 10000}, {0x96, 10007}, {0x97, 10029}, {0x98, 10006},
};

// An unknown code page gets the 1252 table. This relies on the list holding an entry for 1252,
// since fallback is returned without a test.
const detail::CodepageTable& table_for(uint16_t codepage) {
  const detail::CodepageTable* fallback = nullptr;
  for (size_t i = 0; i < detail::kCodepageTableCount; ++i) {
    const auto& t = detail::kCodepageTables[i];
    if (t.codepage == codepage) return t;
    if (t.codepage == 1252) fallback = &t;
  }
  return *fallback;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Next scalar value of UTF-8 text; malformed sequences yield U+FFFD and
// consume one byte so that decoding always moves on.
uint32_t next_utf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The sequence is cut off by the end of the text. One byte is consumed, so E2 82 at the end
  // gives U+FFFD twice.
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

}  // namespace

uint16_t codepage_from_mark(uint8_t mark) {
  for (const auto& m : kMarks)
    if (m.mark == mark) return m.codepage;
  return 1252;
}

bool codepage_mark_known(uint8_t mark) {
  // Zero has no entry in kMarks but counts as known; codepage_from_mark reads it as 1252.
  if (mark == 0) return true;
  for (const auto& m : kMarks)
    if (m.mark == mark) return true;
  return false;
}

// The first match wins, so 1252 gives 0x03 and not 0x57, which comes later in the list. A code
// page without an entry also gives 0x03.
uint8_t mark_from_codepage(uint16_t codepage) {
  for (const auto& m : kMarks)
    if (m.codepage == codepage) return m.mark;
  return 0x03;
}

std::string to_utf8(std::string_view raw, uint16_t codepage) {
  const auto& t = table_for(codepage);
  // Text of plain ASCII, the most of most tables, reads as it is stored.
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
    return std::string(raw);
  std::string out;
  // A guess that saves reallocation; the text may still grow past it.
  out.reserve(raw.size() + raw.size() / 4);
  for (char c : raw) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      uint16_t u = t.high[b - 0x80];
      append_utf8(out, u);
    }
  }
  return out;
}

std::string from_utf8(std::string_view utf8, uint16_t codepage) {
  // Plain ASCII is the same in every code page we write.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
    return std::string(utf8);
  const auto& t = table_for(codepage);
  std::string out;
  // Enough in any case, as each decoded character takes at least one byte of input and gives one
  // byte of output.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = next_utf8(utf8, i);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // Stays '?' when the code page lacks the character. If several bytes stand for it, the lowest
    // one is taken.
    char mapped = '?';
    for (int k = 0; k < 128; ++k) {
      if (t.high[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

// Maps byte for byte, so the length stays the same. KeyReader relies on this when it passes all
// 256 byte values through at once to build its own maps.
std::string upper(std::string_view raw, uint16_t codepage) {
  const auto& t = table_for(codepage);
  std::string out(raw);
  for (auto& c : out) c = static_cast<char>(t.upper[static_cast<uint8_t>(c)]);
  return out;
}

std::string lower(std::string_view raw, uint16_t codepage) {
  const auto& t = table_for(codepage);
  std::string out(raw);
  for (auto& c : out) c = static_cast<char>(t.lower[static_cast<uint8_t>(c)]);
  return out;
}

}  // namespace xbase
