/*
 * Moves rows between a table and plain text in both directions. The two import functions read the
 * whole file into memory, cut it into lines and append one row per line, while the export scans
 * the table and writes comma-separated text. Text crosses between UTF-8 and the table's code page
 * on the way: a byte order mark at the start of an input file decides whether its bytes are
 * converted, and exported character data goes out in the code page with no mark.
 */
#include "xbase/text_io.h"

#include <unistd.h>

#include <fstream>

#include "os_file.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

namespace xbase {

namespace fs = std::filesystem;

namespace {

// Strips a leading UTF-8 byte order mark and reports it through utf8, which is set on every
// successful load. Callers treat text without the mark as being in the table's code page.
std::string load(const fs::path& p, bool& utf8) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Error(p.string() + ": cannot open");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  utf8 = s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (utf8) s.erase(0, 3);
  return s;
}

// Splits text into lines at CR LF, LF or CR; a final end-of-file mark (0x1A) is dropped.
std::vector<std::string_view> lines_of(std::string_view s) {
  // The views point into the caller's buffer, so that string must outlive the result. Blank lines
  // are kept as empty views.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view line = s.substr(i, j - i);
    if (!(line.size() == 1 && line[0] == '\x1A')) out.push_back(line);
    // Steps over the LF of a CR LF pair; otherwise each pair would yield an extra empty line.
    if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return out;
}

// Cuts one line into values, honouring double quotes. With a comma, the line "a""b"x, c gives a"b
// and c. Unquoted values lose surrounding spaces, quoted ones keep theirs, and an empty line gives
// one empty value.
std::vector<std::string> split(std::string_view line, char delim) {
  std::vector<std::string> vals;
  size_t i = 0;
  for (;;) {
    std::string v;
    while (i < line.size() && line[i] == ' ' && delim != ' ') ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        size_t q = line.find('"', i);
        if (q == std::string_view::npos) {
          v.append(line.substr(i));
          i = line.size();
          break;
        }
        v.append(line.substr(i, q - i));
        i = q + 1;
        // A doubled quote stands for one literal quote and the value goes on; a single one closes
        // it.
        if (i < line.size() && line[i] == '"') {
          v.push_back('"');
          ++i;
          continue;
        }
        break;
      }
      // Anything between the closing quote and the delimiter is dropped.
      size_t d = line.find(delim, i);
      i = d == std::string_view::npos ? line.size() : d;
    } else {
      size_t d = line.find(delim, i);
      if (d == std::string_view::npos) d = line.size();
      v.assign(line.substr(i, d - i));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      i = d;
    }
    vals.push_back(std::move(v));
    if (i >= line.size()) break;
    ++i;  // the delimiter
    // A delimiter at the very end means one more empty value, so "a," gives two values.
    if (i == line.size()) {
      vals.emplace_back();
      break;
    }
  }
  return vals;
}

std::string field_label(const Field& f) {
  std::string n = f.long_name.empty() ? f.name : f.long_name;
  // The cast matters because tolower is undefined for negative char values, which bytes above 0x7F
  // can be.
  for (auto& c : n) c = char(std::tolower(uint8_t(c)));
  return n;
}

}  // namespace

size_t append_delimited(Table& table, const fs::path& text, char delimiter) {
  bool utf8 = false;
  std::string s = load(text, utf8);
  // Values match fields by position among the non-memo fields, so memo columns must not appear in
  // the text.
  std::vector<const Field*> fields;
  for (const Field* f : table.user_fields())
    if (!f->is_memo()) fields.push_back(f);
  size_t added = 0;
  for (std::string_view line : lines_of(s)) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    auto vals = split(line, delimiter);
    FieldValues row;
    // Surplus values are ignored, and fields without a value are left out of the row.
    for (size_t i = 0; i < vals.size() && i < fields.size(); ++i) {
      const Field& f = *fields[i];
      std::string v = utf8 ? vals[i] : to_utf8(vals[i], table.codepage());
      if (f.type == FieldType::Logical) {
        row.emplace_back(f.name, v);
      } else if (f.type == FieldType::Char || f.type == FieldType::Varchar || f.type == FieldType::Varbinary) {
        row.emplace_back(f.name, v);
      } else if (v.empty()) {
        continue;  // blank stays blank
      } else {
        row.emplace_back(f.name, v);
      }
    }
    // Rows appended before a failing line are not undone here.
    try {
      table.append(row);
    } catch (const Error& e) {
      throw Error(text.string() + ": line " + std::to_string(added + 1) + ": " + e.what());
    }
    ++added;
  }
  return added;
}

size_t append_lines(Table& table, const fs::path& text, std::string_view field) {
  bool utf8 = false;
  std::string s = load(text, utf8);
  // An empty field name selects the first user field; at(0) throws if there is none.
  const Field& f = field.empty() ? *table.user_fields().at(0) : table.field(field);
  size_t added = 0;
  auto ls = lines_of(s);
  // A file that ends with a line break has no empty last row.
  for (std::string_view line : ls) {
    std::string v = utf8 ? std::string(line) : to_utf8(line, table.codepage());
    table.append({{f.name, v}});
    ++added;
  }
  return added;
}

void export_csv(Table& table, const fs::path& csv) {
  std::vector<const Field*> fields;
  for (const Field* f : table.user_fields())
    if (!f->is_memo() && f->type != FieldType::General && f->type != FieldType::Blob) fields.push_back(f);
  // The temporary file sits beside the target so that the rename stays within one directory, and
  // the process id keeps concurrent exports by different processes apart.
  const fs::path tmp = csv.parent_path() / (csv.filename().string() + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(csv.string() + ": cannot create");
    for (size_t i = 0; i < fields.size(); ++i) out << (i ? "," : "") << field_label(*fields[i]);
    out << "\r\n";
    table.scan([&](const Record& r) {
      for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = *fields[i];
        if (i) out << ',';
        std::string t = r.text(f.name);
        bool quoted = f.type == FieldType::Char || f.type == FieldType::Varchar || f.type == FieldType::Varbinary;
        if (quoted) {
          std::string raw = from_utf8(t, table.codepage());
          out << '"';
          for (char c : raw) {
            // Doubles embedded quotes, so a"b is written as "a""b", the form split reads back.
            if (c == '"') out << '"';
            out << c;
          }
          out << '"';
        } else {
          out << t;
        }
      }
      out << "\r\n";
      return true;
    });
    // Pushes buffered bytes out so a failed write shows up before the old target is replaced.
    out.flush();
    if (!out) throw Error(csv.string() + ": write error");
  }
  std::error_code ec;
  fs::rename(tmp, csv, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw Error(csv.string() + ": cannot replace: " + ec.message());
  }
}

}  // namespace xbase
