/*
 * Turns the mixed types that a table field can hold into plain integers and strings, and keeps
 * lists of named values. The record readers catch standard exceptions and answer with zero or an
 * empty string, so a caller cannot tell a failed read from a blank field. Names are matched
 * through key_text, so case and padding make no difference.
 */
#include "records/field_values.h"

#include <cmath>
#include <exception>
#include <utility>

#include "records/text.h"
#include "xbase/table.h"

namespace records {

int64_t value_int(const xbase::Value& v) {
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinities have no integer
  // form and give 0.
  if (auto p = std::get_if<double>(&v)) return std::isfinite(*p) ? static_cast<int64_t>(std::llround(*p)) : 0;
  // The division drops the fraction, so a scaled 19999 gives 1 where the double 1.9999 gives 2.
  if (auto p = std::get_if<xbase::Currency>(&v)) return p->scaled / 10000;
  if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
  return 0;
}

std::string value_text(const xbase::Value& v) {
  if (auto p = std::get_if<std::string>(&v)) return *p;
  return {};
}

std::string field_text(const xbase::Record& r, std::string_view field) {
  try {
    return trim(value_text(r.get(field)));
  } catch (const std::exception&) {
    return "";
  }
}

int64_t field_int(const xbase::Record& r, std::string_view field) {
  try {
    return value_int(r.get(field));
  } catch (const std::exception&) {
    return 0;
  }
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n' || text[b] == '\0')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n' ||
                   text[e - 1] == '\0'))
    --e;
  return std::string(text.substr(b, e - b));
}

std::string upper(std::string_view text) { return upper_case(text); }

std::string key_text(std::string_view text) { return upper_case(trim(text)); }

bool equal_nocase_trimmed(std::string_view a, std::string_view b) { return key_text(a) == key_text(b); }

void set_field(xbase::FieldValues& values, std::string_view field, xbase::Value v) {
  for (auto& [name, value] : values) {
    // The first match is overwritten in place, so the list keeps its order and gains no second
    // entry.
    if (key_text(name) == key_text(field)) {
      value = std::move(v);
      return;
    }
  }
  values.emplace_back(std::string(field), std::move(v));
}

xbase::Value field_of(const xbase::FieldValues& values, std::string_view field) {
  for (const auto& [name, value] : values)
    if (key_text(name) == key_text(field)) return value;
  return {};
}

}  // namespace records
