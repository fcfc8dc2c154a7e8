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

// A text file's bytes as UTF-8, read as the programs that write such files
// save them: UTF-16 with its byte-order mark (little- or big-endian, as
// spreadsheet programs save "Unicode text"), UTF-8 when the bytes are valid
// UTF-8 (with or without its mark), else Windows-1252. NUL characters, which
// no text field can hold, are dropped.
std::string text_file_as_utf8(std::string raw);
bool valid_utf8(std::string_view s);

// `text` without the blanks (spaces) at either end.
std::string_view trim_blanks(std::string_view text);

// `text` between double quotes, as messages name files and rooms.
std::string in_quotes(std::string_view text);

// The text after the last "." in upper case; "" when there is none.
std::string upper_extension(std::string_view file_name);

}  // namespace records
