#pragma once
// Reading table values the way the row steps compare them: numbers of any
// numeric type as integers, text trimmed, keys in capitals.

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/record.h"
#include "xbase/table.h"

namespace xbase {
class Record;
}

namespace records {

// An integer, double, currency or logical value as an integer; 0 for
// anything else (a null, an empty text).
int64_t value_int(const xbase::Value& v);
// A text value as stored (trailing blanks kept); "" for anything else.
std::string value_text(const xbase::Value& v);
// A row's field read as above (text also trimmed); "" or 0 when the row has
// no such field.
std::string field_text(const xbase::Record& r, std::string_view field);
int64_t field_int(const xbase::Record& r, std::string_view field);

std::string trim(std::string_view text);
// Capitals of ASCII and Latin-1 letters (UTF-8 in and out).
std::string upper(std::string_view text);
// trim then upper: how drawer ids, folder ids and names are compared.
std::string key_text(std::string_view text);
bool equal_nocase_trimmed(std::string_view a, std::string_view b);

// Named values about to be written: `field` (any case) set to `v`,
// replacing an earlier entry of that name; and the value held for it (a
// null when there is none).
void set_field(xbase::FieldValues& values, std::string_view field, xbase::Value v);
xbase::Value field_of(const xbase::FieldValues& values, std::string_view field);

}  // namespace records
