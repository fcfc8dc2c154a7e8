#include "records/text.h"

#include <cstdint>

namespace records {
namespace {

// Latin-1 letters: U+00C0..U+00DE upper (but U+00D7), U+00E0..U+00FE lower
// (but U+00F7); the pairs differ by 0x20.
char32_t to_upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  return c;
}

char32_t to_lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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
      start = false;
      continue;
    }
    append_utf8(out, map(c, start));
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

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string upper_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string() : upper_case(file_name.substr(dot + 1));
}

}  // namespace records
