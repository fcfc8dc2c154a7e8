/*
 * Changes the case of UTF-8 text, cuts and trims it, and turns the raw bytes of text files into
 * UTF-8. The three case functions share map_case, which decodes a character, passes it to to_upper
 * or to_lower and writes it back with append_utf8. text_file_as_utf8 picks the decoding from the
 * byte order mark, or from valid_utf8 when there is none.
 */
#include "records/text.h"

#include <algorithm>
#include <cstdint>

#include "xbase/codepage.h"

namespace records {
namespace {

// Latin-1 letters: U+00C0..U+00DE upper (but U+00D7), U+00E0..U+00FE lower
// (but U+00F7); the pairs differ by 0x20.
char32_t to_upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of U+00FF lies outside Latin-1. Its lead byte is 0xC5, which is why map_case
  // decodes lead bytes up to that one.
  if (c == 0xFF) return 0x178;
  return c;
}

char32_t to_lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  return c;
}

// The first byte tells the length and each later byte carries six bits: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 code units (after the mark) as UTF-8; a lone surrogate becomes
// U+FFFD, an odd last byte is dropped.
std::string utf16_to_utf8(std::string_view b, bool little) {
  std::string out;
  auto unit = [&](size_t at) -> char32_t {
    const auto lo = static_cast<unsigned char>(b[at + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(b[at + (little ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      // Each half of the pair gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200, which is
      // U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

namespace {

// Walks a UTF-8 text; `map` gets each decodable letter-bearing character and
// whether it starts a word.
template <typename Map>
std::string map_case(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  bool start = true;  // at the start of the text or after a blank
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    char32_t c = 0;
    size_t len = 1;
    // Only the one- and two-byte forms can hold letters we change; anything
    // longer (or malformed) is copied through byte for byte.
    if (b >= 0xC2 && b <= 0xC5 && i + 1 < text.size() &&
        (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
      c = (char32_t(b & 0x1F) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3F);
      len = 2;
    } else if (b < 0x80) {
      c = b;
    } else {
      out += text[i];
      ++i;
      // A character copied through counts as part of a word, so a letter right after a curly quote
      // is not raised by proper_case.
      start = false;
      continue;
    }
    append_utf8(out, map(c, start));
    // Only a blank starts a new word: proper_case turns "a-b c" into "A-b C".
    start = (c == U' ');
    i += len;
  }
  return out;
}

}  // namespace

std::string proper_case(std::string_view text) {
  return map_case(text, [](char32_t c, bool start) { return start ? to_upper(c) : to_lower(c); });
}

std::string upper_case(std::string_view text) {
  return map_case(text, [](char32_t c, bool) { return to_upper(c); });
}

std::string lower_case(std::string_view text) {
  return map_case(text, [](char32_t c, bool) { return to_lower(c); });
}

// Counts characters, not bytes, so valid UTF-8 is not cut inside a character: two characters of
// "éab" are three bytes. A text shorter than `n` comes back whole.
std::string left_chars(std::string_view text, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < text.size() && count < n) {
    ++i;
    while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The number of bytes that must follow the lead byte. C0 and C1 could only begin overlong
    // forms and are refused as lead bytes, so the check after the loop needs no case for n == 1.
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::string text_file_as_utf8(std::string raw) {
  std::string out;
  // A file shorter than a mark simply compares unequal, so an empty file passes through as empty
  // text.
  if (raw.compare(0, 2, "\xFF\xFE") == 0) {
    out = utf16_to_utf8(std::string_view(raw).substr(2), true);
  } else if (raw.compare(0, 2, "\xFE\xFF") == 0) {
    out = utf16_to_utf8(std::string_view(raw).substr(2), false);
  } else {
    // The mark is taken off first, or it would stay in the text as a character of its own.
    if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    // Text that is not valid UTF-8 is read as code page 1252. Plain ASCII is the same in both and
    // is kept as it is.
    out = valid_utf8(raw) ? std::move(raw) : xbase::to_utf8(raw, 1252);
  }
  // NULs go only after decoding: in UTF-16 the zero byte is half of each ASCII character, and
  // removing it earlier would shift the units.
  out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
  return out;
}

// The result is a view into the caller's text and must not outlive it. Tabs and line ends stay.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The last dot counts: "a.tar.gz" gives "GZ". A name without a dot, or ending in one, gives an
// empty string.
std::string upper_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string() : upper_case(file_name.substr(dot + 1));
}

}  // namespace records
