/*
 * Finds directory entries without regard to ASCII case. find_name does the search, name_in adds a
 * fallback to the given spelling, and resolve_case applies name_in to one path component after
 * another, each looked up in the directory found so far.
 */
#include "platform/fs/names.h"

#include <algorithm>
#include <system_error>

namespace platform::fs {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// symlink_status does not follow links, so a dangling link exists as a name.
bool entry_exists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(p, ec));
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool iless(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes above 127, as in UTF-8 names, sort after ASCII instead of before it.
    auto x = static_cast<unsigned char>(fold(a[i]));
    auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Breaks ties by bytes, so "A.txt" comes before "a.txt" and two different names never compare as
  // equal in a sort.
  return a < b;
}

std::optional<stdfs::path> find_name(const stdfs::path& dir, std::string_view name) {
  if (name.empty()) return std::nullopt;
  stdfs::path exact = dir / stdfs::path(std::string(name));
  if (entry_exists(exact)) return exact;
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec), end;
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string n = it->path().filename().string();
    // The smallest match wins, whatever order the directory is read in: of "Data" and "DATA", a
    // search for "data" takes "DATA", as 'A' (65) is below 'a' (97).
    if (iequals(n, name) && (!best || n < *best)) best = n;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

bool has_name(const stdfs::path& dir, std::string_view name) { return find_name(dir, name).has_value(); }

stdfs::path name_in(const stdfs::path& dir, std::string_view name) {
  if (auto found = find_name(dir, name)) return *found;
  return dir / stdfs::path(std::string(name));
}

stdfs::path resolve_case(const stdfs::path& base, const stdfs::path& relative) {
  stdfs::path cur = base;
  for (const auto& part : relative) {
    std::string s = part.string();
    // Skipping the root keeps a `relative` that begins with a slash under `base`; appending "/"
    // would replace the whole path.
    if (s.empty() || s == "/") continue;
    if (s == "." || s == "..") {
      cur /= part;
      continue;
    }
    cur = name_in(cur, s);
  }
  return cur;
}

std::string dir_text(std::string_view dir) {
  std::string s(dir);
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  // An empty text becomes the root; "/data//" becomes "/data/".
  if (s.empty()) return "/";
  if (s == "/") return s;
  return s + "/";
}

std::string dir_text(const stdfs::path& dir) { return dir_text(std::string_view(dir.native())); }

bool is_directory(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}

bool is_file(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}

bool is_plain_file(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(stdfs::symlink_status(p, ec));
}

}  // namespace platform::fs
