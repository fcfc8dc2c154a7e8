#include "provisioning/qb_lists.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "records/field_values.h"
#include "platform/fs/names.h"

namespace provisioning {

using records::key_text;
using records::trim;
using xbase::Value;

namespace {

// Table text comes padded with blanks to the column width, so trailing ones carry no meaning in a
// comparison.
std::string right_trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool is_number(const Value& v) {
  return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v) ||
         std::holds_alternative<bool>(v) || std::holds_alternative<xbase::Currency>(v);
}

double as_double(const Value& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<xbase::Currency>(&v)) return double(p->scaled) / 10000.0;
  return double(records::value_int(v));
}

// Decides whether two values mean the same to the operator, although the page and the table may
// hold them in different types.
bool same_value(const Value& a, const Value& b) {
  if (auto sa = std::get_if<std::string>(&a)) {
    auto sb = std::get_if<std::string>(&b);
    return sb && right_trimmed(*sa) == right_trimmed(*sb);
  }
  // A number keeps its value whichever width the table or the control gave it.
  if (is_number(a) && is_number(b)) return as_double(a) == as_double(b);
  if (std::holds_alternative<xbase::Null>(a) && std::holds_alternative<std::string>(b))
    return right_trimmed(std::get<std::string>(b)).empty();
  return a == b;
}

}  // namespace

const Value* qb_find(const QbValues& v, std::string_view field) {
  for (const auto& [name, value] : v)
    if (key_text(name) == key_text(field)) return &value;
  return nullptr;
}

bool changes_made(const QbValues& shown, const QbValues& loaded) {
  if (shown.size() != loaded.size()) return true;
  for (const auto& [name, value] : shown) {
    if (std::holds_alternative<xbase::DateTime>(value)) continue;
    const Value* other = qb_find(loaded, name);
    if (!other || !same_value(value, *other)) return true;
  }
  return false;
}

std::string qb_text(const QbValues& v, std::string_view field) {
  const Value* p = qb_find(v, field);
  return p ? trim(records::value_text(*p)) : std::string();
}

int64_t qb_number(const QbValues& v, std::string_view field) {
  const Value* p = qb_find(v, field);
  return p ? records::value_int(*p) : 0;
}

// Overwrites the first field of that name, or appends one, so setting a field twice does not
// double it.
void qb_set(QbValues& v, std::string_view field, Value value) {
  for (auto& [name, old] : v)
    if (key_text(name) == key_text(field)) {
      old = std::move(value);
      return;
    }
  v.emplace_back(std::string(field), std::move(value));
}

}  // namespace provisioning
