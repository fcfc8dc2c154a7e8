/*
 * Turns record ids into their shown form and back: "DOC" and the id raised by 555, so id 1 reads
 * DOC556.
 */
#include "records/display_id.h"

#include <cctype>
#include <limits>

namespace records {

namespace {
constexpr int64_t kDisplayOffset = 555;
}

std::string display_id(int64_t id) { return "DOC" + std::to_string(id + kDisplayOffset); }

std::optional<int64_t> id_from_display_id(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() < 4) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != "DOC"[i]) return std::nullopt;
  int64_t value = 0;
  for (char c : text.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, with 9 set aside for the largest digit, so the next line cannot
    // overflow.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  int64_t id = value - kDisplayOffset;
  // DOC555 would give id 0, and ids start at 1.
  if (id < 1) return std::nullopt;
  return id;
}

}  // namespace records
