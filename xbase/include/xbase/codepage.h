#pragma once
// Code pages of table text. Tables store text in a Windows code page named by
// the header's code-page mark; the rest of the program speaks UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// Header mark (byte 29) <-> code page: the Windows and MS-DOS ones, 895
// (Kamenický), 620 (Mazovia) and the Macintosh ones (10000 Roman, 10006
// Greek, 10007 Cyrillic, 10029 Central European). Unknown marks (the
// double-byte Asian code pages among them) read as 1252, and
// codepage_mark_known says so; mark 0 (none) reads as 1252 too.
uint16_t codepage_from_mark(uint8_t mark);
bool codepage_mark_known(uint8_t mark);
uint8_t mark_from_codepage(uint16_t codepage);

// Conversions at the table boundary. Characters the code page cannot hold
// become '?'.
std::string to_utf8(std::string_view raw, uint16_t codepage);
std::string from_utf8(std::string_view utf8, uint16_t codepage);

// Case mapping of raw code-page text, by the code page's own letters (not the
// C locale): UPPER()/LOWER() of key expressions and name comparisons.
std::string upper(std::string_view raw, uint16_t codepage);
std::string lower(std::string_view raw, uint16_t codepage);

}  // namespace xbase
