#pragma once
// Text helpers of the records and the layers above: proper case, the form
// in which most events name a file room (the first character and every
// character after a blank in capitals, every other letter small:
// "C:\SCAN ROOM\" becomes "C:\scan Room\"), case, quoting, extensions.

#include <cstddef>
#include <string>
#include <string_view>

namespace records {

// UTF-8 in, UTF-8 out. ASCII and Latin-1 letters change case; other
// characters pass through unchanged.
std::string proper_case(std::string_view text);

// Capitals and small letters of a whole text, by the same letter rules.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// The first `n` characters (not bytes) of a UTF-8 text.
std::string left_chars(std::string_view text, size_t n);

// `text` between double quotes, as messages name files and rooms.
std::string in_quotes(std::string_view text);

// The text after the last "." in upper case; "" when there is none.
std::string upper_extension(std::string_view file_name);

}  // namespace records
