/*
 * Holds the open tables of one directory in a map keyed by upper-cased alias, and owns them. The
 * pointers it hands out live until the alias is closed, opened again or created again, or the
 * directory changes. Opening goes through table_file to find the path, then adopt to store the
 * table, then tell to report repairs. Engine failures come back as a null pointer with an optional
 * text, not as an exception.
 */
#include "records/file_room.h"

#include <algorithm>

#include "records/text.h"
#include "platform/fs/names.h"

namespace records {

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::filesystem::path with_trailing_separator(const std::filesystem::path& dir) {
  // An empty path has to stay empty, because open, create and has_table read that as having no
  // directory.
  if (dir.empty()) return dir;
  return std::filesystem::path(platform::fs::dir_text(dir));
}

std::string fileroom_text(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return t;
  return platform::fs::dir_text(std::string_view(t));
}

FileRoom::FileRoom(std::filesystem::path dir) : m_dir(with_trailing_separator(dir)) {}

FileRoom::~FileRoom() { close_all(); }

std::string FileRoom::path_text() const { return m_dir.string(); }

void FileRoom::set_path(const std::filesystem::path& dir) {
  // The tables belong to the old directory; one left in the map would still be returned by get
  // after the move.
  close_all();
  m_dir = with_trailing_separator(dir);
}

std::string FileRoom::key(std::string_view alias) { return upper_case(alias); }

std::filesystem::path FileRoom::table_file(std::string_view name) const {
  std::string file(name);
  // "scontrol" becomes "scontrol.dbf", while a name that already has an extension is kept as it
  // is.
  if (std::filesystem::path(file).extension().empty()) file += ".dbf";
  return platform::fs::name_in(m_dir, file);
}

bool FileRoom::has_table(std::string_view name) const {
  return !m_dir.empty() && platform::fs::is_file(table_file(name));
}

xbase::Table* FileRoom::open(std::string_view alias, xbase::OpenMode mode, std::string_view file,
                             std::string* error) {
  // The alias is closed before anything can fail, so even a failed open ends the earlier table and
  // its pointers.
  close(alias);
  if (m_dir.empty()) {
    if (error) *error = "no directory";
    return nullptr;
  }
  const std::filesystem::path path = table_file(file.empty() ? alias : file);
  try {
    auto t = xbase::Table::open(path, mode);
    // A success clears the old text, so open_problem answers only for an alias whose last open
    // failed.
    m_problems.erase(key(alias));
    xbase::Table* held = adopt(alias, std::move(t));
    tell(*held);
    return held;
  } catch (const std::exception& e) {
    // The engine's text names the file it found at fault (table, memo or
    // index); one that does not is given the table's.
    std::string why = e.what();
    // For scontrol.dbf, a text that mentions "scontrol.cdx" already names its file and is kept;
    // "file is locked" gets the full path in front.
    if (why.find(path.filename().string()) == std::string::npos &&
        why.find(path.stem().string() + ".") == std::string::npos)
      why = path.string() + ": " + why;
    m_problems[key(alias)] = why;
    if (error) *error = why;
    return nullptr;
  }
}

std::string FileRoom::open_problem(std::string_view alias) const {
  auto it = m_problems.find(key(alias));
  return it == m_problems.end() ? std::string() : it->second;
}

xbase::Table* FileRoom::create(std::string_view alias, const std::vector<xbase::FieldSpec>& fields,
                               std::string* error) {
  close(alias);
  if (m_dir.empty()) {
    if (error) *error = "no directory";
    return nullptr;
  }
  try {
    std::string file(alias);
    auto t = xbase::Table::create(m_dir / (file + ".dbf"), fields);
    return adopt(alias, std::move(t));
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

xbase::Table* FileRoom::adopt(std::string_view alias, std::unique_ptr<xbase::Table> table) {
  // The pointer is taken before the move, which leaves `table` null.
  auto* raw = table.get();
  m_tables[key(alias)] = std::move(table);
  return raw;
}

xbase::Table* FileRoom::reopen(std::string_view alias, xbase::OpenMode mode, std::string* error) {
  auto* t = get(alias);
  if (!t) {
    if (error) *error = "not open";
    return nullptr;
  }
  // The path is copied because close destroys the table that t points to. Using the table's own
  // path also brings back the right file when the alias differs from the file name. If the second
  // open fails, the alias stays closed.
  std::filesystem::path file = t->path();
  close(alias);
  try {
    auto t = xbase::Table::open(file, mode);
    xbase::Table* held = adopt(alias, std::move(t));
    tell(*held);
    return held;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

void FileRoom::tell(const xbase::Table& t) {
  // Read-only tables are passed over, since the notices concern mending and writing.
  if (!m_notice || t.mode() == xbase::OpenMode::ReadOnly) return;
  const std::string name = t.path().string();
  for (const std::string& r : t.repairs()) m_notice(t.path(), name + ": mended on opening: " + r);
  if (!t.index_problem().empty() && !t.index())
    m_notice(t.path(), t.index_problem() + "; rows are written without it until `xbase repair` builds it again");
}

xbase::Table* FileRoom::get(std::string_view alias) const {
  auto it = m_tables.find(key(alias));
  return it == m_tables.end() ? nullptr : it->second.get();
}

void FileRoom::close(std::string_view alias) { m_tables.erase(key(alias)); }

void FileRoom::close_all() { m_tables.clear(); }

void FileRoom::close_all_except(const std::vector<std::string>& keep) {
  for (auto it = m_tables.begin(); it != m_tables.end();) {
    bool kept = std::any_of(keep.begin(), keep.end(), [&](const std::string& k) { return key(k) == it->first; });
    // erase invalidates the iterator it is given, so the loop goes on from the one it returns.
    it = kept ? std::next(it) : m_tables.erase(it);
  }
}

std::vector<std::string> FileRoom::open_aliases() const {
  std::vector<std::string> names;
  // The names come back in their upper-cased key form, not as the caller spelled them.
  for (const auto& [k, t] : m_tables) names.push_back(k);
  return names;
}

}  // namespace records
