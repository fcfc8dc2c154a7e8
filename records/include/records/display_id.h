#pragma once
// The display id under which users, logs, activities and web returns know a
// document: "DOC" followed by the document id plus 555.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records {

// "DOC" + (id + 555) in plain decimal: id 1 gives "DOC556".
std::string display_id(int64_t id);

// The document id a display id names: "DOC" (any case) followed by decimal
// digits, minus 555; blanks around the text do not count. Nothing when the
// text is no display id or names an id below 1.
std::optional<int64_t> id_from_display_id(std::string_view text);

}  // namespace records
