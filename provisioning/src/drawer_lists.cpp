/*
 * Turns the drawer lists left in a room's auto-drawer directories into created or updated drawers.
 * get_auto_drawers copies the definitions, gives up its hold on their table and walks the
 * directories; CSV and TXT files go through import_scan, spreadsheets through sweep_spreadsheet.
 * Both parse a file into rows keyed drawerid, d2_data to d9_data, pass them through
 * IncomingRows::shaped, which keeps only fields the layout list names, and hand each row with a
 * drawer name to add_drawers. A file is erased once its rows were worked, and stays when it was
 * refused before that. Failures are contained in layers: a single table operation, a row, a
 * directory.
 */
#include "provisioning/drawer_lists.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "records/field_values.h"
#include "records/text.h"
#include "platform/system/stop_request.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/listing.h"
#include "platform/fs/names.h"
#include "platform/office/xls.h"
#include "platform/ui/ui.h"
#include "records/auto_folders.h"
#include "records/drawers_folders.h"
#include "records/readiness.h"
#include "records/room_tables.h"
#include "sweep_support.h"

using records::AutofolderRoute;
using records::TypeRow;
using records::add_autofolders;
using records::add_drawer_security;
using records::af_update;
using records::check_file_open;
using records::find_drawer;
using records::get_default_dtype;
using records::get_drt_desc;
using records::kCreatorMark;

namespace provisioning {

using records::key_text;
using records::proper_case;
using records::trim;
using xbase::Value;
namespace d = detail;
namespace rd = records::detail;
using d::event_writer;
using d::extension_upper;
using d::room_folder_name;
using d::ui_of;
// A reference to the function, for building log texts. The local `q` in separated_records is a
// text position and hides this one.
static const auto& q = records::in_quotes;
namespace pfs = platform::fs;
namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) { return records::lower_case(s); }

// The incoming drawer fields and the `folders` fields they fill.
constexpr std::pair<std::string_view, std::string_view> kDrawerFields[] = {
    {"d2_data", "contactname"}, {"d3_data", "phone"}, {"d4_data", "email"}, {"d5_data", "addr1"},
    {"d6_data", "addr2"},       {"d7_data", "city"},  {"d8_data", "state"}, {"d9_data", "zip"}};

// A drawer list's text as UTF-8, as the program that saved it wrote it.
std::string list_text(const fs::path& file) {
  // In a sweep the exception passes through import_scan to the catch in get_auto_drawers: the file
  // stays, the rest of its directory waits for the next cycle, and the next directory is swept.
  std::string raw;
  if (!pfs::read_file(file, raw)) throw std::runtime_error("cannot read " + file.string());
  return records::text_file_as_utf8(std::move(raw));
}

// The width of each value of a separated list: the drawer id, then the
// drawer fields.
constexpr size_t kDrawerIdWidth = 100, kDrawerFieldWidth = 200;

// The records of separated text: a record ends at a line break (CR LF, LF
// or CR) outside quotes. A value may stand in double quotes, and then holds
// delimiters and line breaks as they are, "" standing for one quote; what
// follows the closing quote up to the delimiter is dropped. Blanks around a
// value are dropped. Records of blanks only, and a last line holding only
// the end-of-file mark (0x1A), are none.
std::vector<std::vector<std::string>> separated_records(std::string_view s, char delim) {
  // One pass over the text, one value per turn of the outer loop. With a comma as delimiter,
  // `A1,"Smith, J",` gives the three values `A1`, `Smith, J` and an empty one.
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> rec;
  // Decides whether the record is kept. A quoted value sets it even when empty, so a line `,,` is
  // dropped while a line `""` yields a record with one empty value.
  bool any = false;  // the record has more than blanks
  size_t i = 0;
  auto end_record = [&] {
    // The record is moved out, so the clear() after it is needed to bring `rec` back to a known
    // empty state for the next one.
    if (any && !(rec.size() == 1 && rec[0] == "\x1A")) out.push_back(std::move(rec));
    rec.clear();
    any = false;
  };
  // The position may equal the size: after a delimiter that is the last character, one more turn
  // adds the empty value behind it. The i < s.size() tests inside keep that turn from reading past
  // the end.
  while (i <= s.size()) {
    std::string v;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '"') {
      any = true;
      ++i;
      for (;;) {
        const size_t q = s.find('"', i);
        // A quote that is not closed takes the rest of the text, line breaks included, as its
        // value.
        if (q == std::string_view::npos) {
          v.append(s.substr(i));
          i = s.size();
          break;
        }
        v.append(s.substr(i, q - i));
        i = q + 1;
        // Two quotes in a row stand for one and the value goes on: `"5"" pipe"` appends 5, then a
        // quote, then the blank and pipe. A single quote ends the value.
        if (i < s.size() && s[i] == '"') {
          v.push_back('"');
          ++i;
          continue;
        }
        break;
      }
      while (i < s.size() && s[i] != delim && s[i] != '\r' && s[i] != '\n') ++i;
    } else {
      const size_t start = i;
      while (i < s.size() && s[i] != delim && s[i] != '\r' && s[i] != '\n') ++i;
      v = trim(s.substr(start, i - start));
      if (!v.empty()) any = true;
    }
    rec.push_back(std::move(v));
    // The last record needs no line break behind it.
    if (i >= s.size()) {
      end_record();
      break;
    }
    if (s[i] == delim) {
      ++i;
      continue;
    }
    // A line break ends the record.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    ++i;
    end_record();
    if (i == s.size()) break;
  }
  return out;
}

// A separated file by column position: drawer name, fields 2 to 9.
std::vector<IncomingRow> read_separated(const std::string& text, char delimiter, const std::string& drawer_type) {
  // Column 1 is the drawer name and column i + 1 fills kDrawerFields[i - 1], so `A1,Smith,555`
  // gives drawerid A1, d2_data Smith and d3_data 555. Columns after the ninth are ignored, and
  // missing ones leave their field out of the row. No line is taken as a heading.
  std::vector<IncomingRow> rows;
  for (const std::vector<std::string>& rec : separated_records(text, delimiter)) {
    IncomingRow row;
    // rec[0] exists because separated_records adds a value before it ends a record.
    row.values["drawerid"] = trim(records::left_chars(rec[0], kDrawerIdWidth));
    for (size_t i = 1; i < rec.size() && i < 9; ++i)
      row.values[std::string(kDrawerFields[i - 1].first)] = trim(records::left_chars(rec[i], kDrawerFieldWidth));
    row.values["dtype_desc"] = records::left_chars(drawer_type, 20);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The lines of a text (line ends CR LF, LF or CR); a last line holding only
// the end-of-file mark (0x1A) is none.
std::vector<std::string> lines_of(std::string_view s) {
  // Blank lines are kept as empty strings, since read_list_type ends a drawer at them. CR LF
  // counts as one line end: `A`, CR LF, CR LF, `B` gives `A`, an empty line and `B`. A line end at
  // the close of the text adds no further line.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view line = s.substr(i, j - i);
    if (line != "\x1A") out.emplace_back(line);
    if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return out;
}

// A list-type file: one value per line, a blank line ends a drawer; line 1
// is the drawer name, lines 2 to 9 its fields; `""` is an empty field.
std::vector<IncomingRow> read_list_type(const std::string& text, const std::string& drawer_type) {
  // Collects lines until a blank one and then turns them into a row. The lines A1, Smith, `""`,
  // 555 give drawerid A1, d2_data Smith, an empty d3_data and d4_data 555. The `""` has to stand
  // there because a blank line would end the drawer and make 555 the name of the next.
  std::vector<IncomingRow> rows;
  std::vector<std::string> drawer;
  // Called at each blank line and at the end of the text. Several blank lines in a row find
  // `drawer` empty and add nothing.
  auto finish = [&] {
    // A drawer whose first line reads "" starts no row.
    if (!drawer.empty() && drawer.front() != "\"\"") {
      IncomingRow row;
      row.values["drawerid"] = records::left_chars(drawer.front(), kDrawerIdWidth);
      for (size_t i = 1; i < drawer.size() && i < 9; ++i)
        row.values[std::string(kDrawerFields[i - 1].first)] = drawer[i] == "\"\"" ? std::string() : drawer[i];
      row.values["dtype_desc"] = records::left_chars(drawer_type, 20);
      rows.push_back(std::move(row));
    }
    drawer.clear();
  };
  for (const std::string& read : lines_of(text)) {
    // The cut to 200 characters comes first, so whether a line is blank is judged by those
    // characters alone.
    const std::string line = trim(records::left_chars(read, kDrawerFieldWidth));
    if (line.empty()) {
      finish();
      continue;
    }
    drawer.push_back(line);
  }
  // The last drawer of the file need not be followed by a blank line.
  finish();
  return rows;
}

// Puts month and day before the year and carries over whatever follows the first ten characters,
// so the time of day stays. A text that does not begin with three numbers joined by dashes comes
// back unchanged: 14:05:00 yields only one number.
std::string month_day_year(const std::string& iso) {
  // freexl gives dates as YYYY-MM-DD[ HH:MM:SS].
  int y = 0, m = 0, dd = 0;
  if (std::sscanf(iso.c_str(), "%d-%d-%d", &y, &m, &dd) != 3) return iso;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, dd, y);
  std::string out = buf;
  if (iso.size() > 10) out += iso.substr(10);
  return out;
}

// std::round takes halves away from zero before printing, so 2.5 becomes 3; printing alone could
// give 2 under round-half-to-even. The text has no decimal point, so a numeric drawer name 1200
// reads "1200".
std::string rounded(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(v));
  return buf;
}

// Brings the cell kinds to text, the only form a row holds. Text cells pass through key_text,
// whereas values of separated and list-type files are only trimmed and cut.
std::string sheet_value(const platform::office::Cell& cell) {
  using K = platform::office::Cell::Kind;
  switch (cell.kind) {
    case K::Empty: return {};
    case K::Integer: return std::to_string(cell.integer);
    case K::Number: return rounded(cell.number);
    case K::Boolean: return cell.integer ? "TRUE" : "FALSE";
    case K::Date:
    case K::DateTime: return month_day_year(cell.text);
    default: return key_text(cell.text);
  }
}

// Uses the same column order as read_separated. Rows without cells or without a name in the first
// column are passed over, and no row is taken as a heading. Values are not cut here; the layout's
// widths do that later in shaped.
std::vector<IncomingRow> sheet_rows(const platform::office::Sheet& sheet, const std::string& drawer_type) {
  std::vector<IncomingRow> rows;
  for (const platform::office::Row& cells : sheet.rows) {
    if (cells.empty()) continue;
    IncomingRow row;
    row.values["drawerid"] = sheet_value(cells[0]);
    if (trim(row.values["drawerid"]).empty()) continue;
    for (size_t c = 1; c < cells.size() && c < 9; ++c)
      row.values[std::string(kDrawerFields[c - 1].first)] = sheet_value(cells[c]);
    row.values["dtype_desc"] = records::left_chars(drawer_type, 20);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout list and incoming rows

std::vector<LayoutField> read_layout_list(const fs::path& file) {
  std::vector<LayoutField> out;
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened counts as an empty layout. build_cur_add_drawers then has only
  // key_id, and layout_problem keeps the drawer lists from being worked.
  if (!in) return out;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      continue;
    }
    // Name, type and width are separated by tabs, so `DRAWERID`, `C`, `100` becomes drawerid, C,
    // 100. Further columns are ignored, and a line without a name is skipped.
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) parts.push_back(trim(part));
    if (parts.empty() || parts[0].empty()) continue;
    LayoutField f;
    f.name = lower(parts[0]);
    if (parts.size() > 1) f.type = records::upper_case(parts[1]);
    // A width that is missing or not a number is 0, which shaped reads as no limit.
    if (parts.size() > 2) f.width = std::atoi(parts[2].c_str());
    out.push_back(std::move(f));
  }
  return out;
}

// An absent field and an empty one look the same to the caller. For add_drawers this means that,
// with over-write on, a column the file lacks empties the stored field.
std::string IncomingRow::get(std::string_view field) const {
  auto it = values.find(lower(field));
  return it == values.end() ? std::string() : it->second;
}

// The search name is lowered because layout names are held in lower case; the caller may write it
// in any case.
bool IncomingRows::has(std::string_view field) const {
  const std::string want = lower(field);
  for (const LayoutField& f : fields)
    if (f.name == want) return true;
  return false;
}

// The layout acts as a filter: a value whose field it does not name is dropped, so without d4_data
// in it no e-mail reaches `folders`. A field the row lacks stays absent. With a width of 10,
// Springfield is stored as Springfiel.
IncomingRow IncomingRows::shaped(const IncomingRow& from) const {
  IncomingRow out;
  for (const LayoutField& f : fields) {
    auto it = from.values.find(f.name);
    if (it == from.values.end()) continue;
    // Numbers and dates keep their text; text is cut to its width.
    const bool text = f.name != "key_id" && f.name != "amount" && f.name != "dateposted" && f.name != "purge_date";
    out.values[f.name] = text && f.width > 0 ? records::left_chars(it->second, static_cast<size_t>(f.width)) : it->second;
  }
  return out;
}

// key_id stands in for the layout file's skipped first line. Of a name listed twice, the first
// entry with its type and width counts.
IncomingRows build_cur_add_drawers(const std::optional<fs::path>& layout_file) {
  IncomingRows list;
  list.fields.push_back({"key_id", "I", 4});
  if (layout_file)
    for (LayoutField& f : read_layout_list(*layout_file))
      if (!list.has(f.name)) list.fields.push_back(std::move(f));
  return list;
}

// ---------------------------------------------------------------------------
// add_drawers

namespace {

// Runs one operation and keeps its std::exception from ending the row. It reports nothing back, so
// a step whose success matters later must set a flag as its last statement, as `created` does in
// add_drawers_steps.
template <typename Fn>
void row_step(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
    // A refused row operation is skipped; the rest of the row is worked.
  }
}

// The drawer type a row gets: its id, the description to store and the
// category of the type row found.
TypeRow route_type(records::FileRoom& room, const DrawerRoute& route) {
  // Only a drawer-list route brings a type of its own. Any other route, an empty or DEFAULT type,
  // and a type get_drt_desc does not find all end in the default type below.
  const std::string wanted = key_text(route.route) == "AUTO_DRAWERS" ? trim(route.drawer_type) : std::string();
  if (!wanted.empty() && key_text(wanted) != "DEFAULT") {
    TypeRow t = get_drt_desc(room, wanted);
    if (t.found) {
      // The description is stored as the definition spells it, while id and category come from the
      // type row found.
      t.description = wanted;
      return t;
    }
  }
  // The default type: its description comes from get_default_dtype and its category from the first
  // drtmast row with drt_id 0. Without such a row the category is not set here, and the id keeps
  // its initial value.
  TypeRow t;
  t.description = get_default_dtype(room);
  if (xbase::Table* drtmast = rd::open_shared(room, "drtmast")) {
    for (uint32_t rec : rd::find_rows_int(*drtmast, "drt_id", 0,
                                         [](const xbase::Record& r) { return rd::field_int(r, "drt_id") == 0; })) {
      t.category = rd::field_text(drtmast->read(rec), "af_cat");
      break;
    }
  }
  return t;
}

// The group-0 row a new drawer gets when no security row resulted.
void add_group_zero_row(records::RoomContext& ctx, xbase::Table& fairies, const std::string& drawer) {
  records::FileRoom& room = ctx.room;
  // Starts from the group-0 row of `dflags`, when there is one. The five fields named in the copy
  // are the ones filled in below for this drawer, so they must not come from that row.
  xbase::FieldValues values;
  if (xbase::Table* dflags = rd::open_shared(room, "dflags")) {
    for (uint32_t rec : rd::scan_rows(*dflags, [](const xbase::Record& r) { return rd::field_int(r, "groupid") == 0; })) {
      values = rd::copy_by_name(dflags->read(rec), *dflags, fairies,
                               {"groupid", "userid", "folderid", "createdby", "datecreated"});
      break;
    }
  }
  // Stays empty when `elves` cannot be opened or has no row for group 0; the security row is
  // written all the same.
  std::string user;
  if (xbase::Table* elves = rd::open_shared(room, "elves"))
    for (uint32_t rec : rd::scan_rows(*elves, [](const xbase::Record& r) { return rd::field_int(r, "groupid") == 0; })) {
      user = rd::field_text(elves->read(rec), "groupname");
      break;
    }
  values.emplace_back("userid", Value{user});
  values.emplace_back("groupid", Value{int64_t{0}});
  values.emplace_back("folderid", Value{drawer});
  values.emplace_back("createdby", Value{std::string(kCreatorMark)});
  values.emplace_back("datecreated", Value{rd::today(ctx.clock)});
  fairies.append(values);
}

// Works one row in a fixed order: find the drawer, append or update it, then add security rows,
// then automatic folders. The later steps refer to the drawer by its id, so its `folders` record
// has to come first. Only `folders` is indispensable; without `fairies` the security rows are left
// out.
std::string add_drawers_steps(records::RoomContext& ctx, std::string_view fileroom, const IncomingRow& row,
                              const DrawerRoute& route) {
  records::FileRoom& room = ctx.room;
  // The look-up, the new record, the security rows and the folders all use this one form of the
  // name, not the row's own text.
  const std::string drawer = records::stored_drawer_id(room, row.get("drawerid"));
  if (drawer.empty()) return "Missing DRAWER NAME in ADD_DRAWERS method";
  xbase::Table* fairies = rd::open_shared(room, "fairies");
  rd::open_shared(room, "dflags");
  rd::open_shared(room, "drtmast");
  xbase::Table* folders = rd::open_shared(room, "folders");
  xbase::Table* accounts = rd::open_shared(room, "accounts");
  if (!folders) return "Unable to open FOLDERS in ADD_DRAWERS method";
  // Without `accounts`, or when the tables lack this format, no type is looked up or stored, and
  // the empty category also leaves out the type's automatic folders.
  const bool fmt40 = accounts && rd::format40(*folders, *accounts);
  const TypeRow type = fmt40 ? route_type(room, route) : TypeRow{};
  const std::string category = trim(type.category);

  bool created = false;
  // Looked up anew for each row, so a name repeated in a list can meet the drawer its first row
  // made and update it.
  std::optional<uint32_t> existing = find_drawer(room, drawer);
  if (!existing) {
    row_step([&] {
      xbase::FieldValues values{{"folderid", Value{drawer}}};
      for (const auto& [from, to] : kDrawerFields) values.emplace_back(std::string(to), Value{row.get(from)});
      if (fmt40) {
        values.emplace_back("drt_id", Value{type.id});
        values.emplace_back("dr_type", Value{type.description});
      }
      folders->append(values);
      // Set only after append has returned. If append throws, the security rows and the type's
      // folders are not made for a drawer that does not exist.
      created = true;
    });
  } else {
    row_step([&] {
      xbase::Record current = folders->read(*existing);
      xbase::FieldValues values;
      // With over-write, all eight fields are replaced, also by empty values. Without it, only
      // fields empty in the record are filled: a stored phone stays, while an empty city takes the
      // row's.
      for (const auto& [from, to] : kDrawerFields)
        if (route.overwrite || rd::field_text(current, to).empty())
          values.emplace_back(std::string(to), Value{row.get(from)});
      if (fmt40) {
        // Id and description are judged separately: 0 counts as no id, and an empty text or
        // DEFAULT as no description.
        const std::string dr_type = key_text(rd::field_text(current, "dr_type"));
        if (route.overwrite || rd::field_int(current, "drt_id") == 0) values.emplace_back("drt_id", Value{type.id});
        if (route.overwrite || dr_type.empty() || dr_type == "DEFAULT")
          values.emplace_back("dr_type", Value{type.description});
      }
      if (!values.empty()) folders->replace(*existing, values);
    });
  }

  if (created && fairies) {
    // A step apart from the next one, so that even when it throws, the check below still runs and
    // can give the drawer its group-0 row.
    row_step([&] { add_drawer_security(ctx, drawer, type.id); });
    row_step([&] {
      bool any = !rd::find_rows(*fairies, "folderid", drawer, [&](const xbase::Record& r) {
                   return rd::field_key(r, "folderid") == drawer;
                 }).empty();
      if (!any) add_group_zero_row(ctx, *fairies, drawer);
    });
  }
  // From here on nothing runs under row_step: an exception ends the row and becomes the answer of
  // add_drawers, while the drawer already written stays.
  if (created && !category.empty()) af_update(ctx, category, drawer);
  // The definition's own folder category applies to drawers that existed before as well as to new
  // ones, unlike the type's category above.
  if (key_text(route.route) == "AUTO_DRAWERS") {
    const std::string def_category = key_text(route.category);
    if (!def_category.empty() && def_category != "NO AUTOFOLDERS")
      add_autofolders(ctx, fileroom, drawer, "AUTO_DRAWERS", AutofolderRoute{route.category, route.overwrite});
  }
  return "";
}

}  // namespace

std::string add_drawers(records::RoomContext& ctx, std::string_view fileroom, const IncomingRow& row,
                        const DrawerRoute& route) {
  try {
    return add_drawers_steps(ctx, fileroom, row, route);
  } catch (const std::exception& e) {
    // An unexpected failure ends this row only; the caller goes on.
    return std::string("ADD_DRAWERS(): ") + e.what();
  }
}

// ---------------------------------------------------------------------------
// The sweep

namespace {

// Rows that cannot carry a drawer name: the file is kept for a later
// cycle, once the layout list names the drawer fields.
std::string layout_problem(const IncomingRows& list) {
  // Without this test, shaped would drop every drawer name, the rows would be skipped as nameless,
  // and the file would be erased with no drawer made. Other fields missing from the layout do not
  // hold a file back.
  if (list.has("drawerid")) return {};
  return "The import layout list " + q(std::string(kImportLayoutList)) +
         " is missing or names no DRAWERID field; file kept";
}

// The files of `dir` whose extension begins with `ext`, as the platform's
// wildcards match them ("*.XLS" also finds "BOOK.XLSX").
std::vector<std::string> files_with(const std::vector<pfs::FileEntry>& files, std::string_view ext) {
  // A longer extension found this way, such as XLSX, is then refused by the exact test in
  // import_scan or sweep_spreadsheet, so the file gets an event in the log instead of being passed
  // over silently.
  std::vector<std::string> out;
  for (const pfs::FileEntry& f : files)
    if (extension_upper(f.name).rfind(ext, 0) == 0) out.push_back(f.name);
  return out;
}

// Unlike import_scan it returns no answer and writes its own events, one for each drawer worked.
// The returns ahead of the row loop leave the file in place.
void sweep_spreadsheet(records::RoomContext& ctx, const DrawerListSetup& setup, const AutoDrawerDir& def,
                       const std::string& name) {
  const std::string fileroom = ctx.fileroom_proper();
  const std::string& dir = def.windir;
  const std::string shown = records::upper_case(name);
  if (extension_upper(name) != "XLS") {
    ctx.event(fileroom, "E", "Wrong Extension" + q(proper_case(dir) + shown), 0);
    return;
  }
  ctx.notice(" Importing " + q(dir + shown) + " \r (for " + q(room_folder_name(ctx.fileroom_as_held())) + "). ");
  // Its destructor takes the notice down on every way out, the early returns and exceptions
  // included.
  struct Clear {
    records::RoomContext& c;
    ~Clear() { c.clear_notice(); }
  } clear{ctx};
  platform::Ui& ui = d::ui_of(ctx);
  if (check_file_open(ctx.fileroom_as_held(), dir, name, ui, event_writer(ctx))) {
    ctx.event(fileroom, "E", "File is Open. Cannot import " + q(proper_case(dir) + shown), 0);
    return;
  }
  IncomingRows list = build_cur_add_drawers(setup.layout_file);
  if (std::string problem = layout_problem(list); !problem.empty()) {
    ctx.event(fileroom, "E", problem + " - " + q(proper_case(dir) + shown), 0);
    return;
  }
  platform::office::Sheet sheet;
  // An unreadable spreadsheet stays for the next cycle, named once a run
  // with the reader's reason.
  if (std::string why = platform::office::read_first_sheet(fs::path(dir) / name, sheet); !why.empty()) {
    // insert().second is true only the first time this text enters the set, so the event is
    // written once; without a set it is written at every cycle. The words before the path keep
    // this entry apart from other uses of the same set.
    if (!setup.told || setup.told->insert("unreadable drawer list " + dir + name).second)
      ctx.event(fileroom, "E", "Unable to read the spreadsheet (" + why + ") - " + q(proper_case(dir) + shown), 0);
    return;
  }
  for (const IncomingRow& r : sheet_rows(sheet, def.route.drawer_type)) list.rows.push_back(list.shaped(r));
  for (const IncomingRow& row : list.rows) {
    const std::string drawer = trim(row.get("drawerid"));
    if (drawer.empty()) continue;
    const std::string answer = add_drawers(ctx, ctx.fileroom_as_held(), row, def.route);
    if (answer.empty()) {
      ctx.event(fileroom, "W", "Sweep dir=" + q(dir) + ", " + ", (Doc=" + q(shown) + ") ", 1);
      ctx.mainlog("QAN4 Sweepdir: " + q(proper_case(dir)) + ", Added drawer " + q(drawer));
    } else {
      ctx.event(fileroom, "E", answer + " - " + q(proper_case(dir) + shown), 0);
    }
  }
  // Reached also when some rows answered with an error. Those are in the event log, and a file
  // kept here would have all its rows worked again at the next cycle.
  pfs::erase_file(fs::path(dir) / name);
}

}  // namespace

// The refusals come before the file is read, and each returns ahead of the erase, so a refused
// file stays. The caller logs the answer; errors of single rows are logged here and do not change
// the answer "".
std::string import_scan(records::RoomContext& ctx, const DrawerListSetup& setup, const AutoDrawerDir& def,
                        const std::string& name) {
  const std::string& dir = def.windir;
  const std::string ext = extension_upper(name);
  if (ext != "CSV" && ext != "TXT") return "Wrong Extension";
  platform::Ui& ui = d::ui_of(ctx);
  if (check_file_open(ctx.fileroom_as_held(), dir, name, ui, event_writer(ctx))) return "File is Open - cannot import.";
  IncomingRows list = build_cur_add_drawers(setup.layout_file);
  if (std::string problem = layout_problem(list); !problem.empty()) return problem;

  const std::string shown = records::upper_case(name);
  ctx.notice(" Importing " + q(dir + shown) + " \r (for " + q(room_folder_name(ctx.fileroom_as_held())) +
             " file room). ");
  const fs::path file = fs::path(dir) / name;
  // Chosen by the first eight characters of the name, in any case: listtype_new.txt is read line
  // by line, but a CSV file of that name is read as separated text.
  const bool list_type = ext == "TXT" && records::upper_case(records::left_chars(name, 8)) == "LISTTYPE";
  const std::string text = list_text(file);
  // One tab anywhere in the text makes tab the delimiter, in a CSV file too, and commas then
  // belong to the values. List-type files are not split at all.
  std::vector<IncomingRow> temp =
      list_type ? read_list_type(text, def.route.drawer_type)
                : read_separated(text, text.find('\t') != std::string::npos ? '\t' : ',', def.route.drawer_type);
  for (const IncomingRow& r : temp) list.rows.push_back(list.shaped(r));

  const std::string fileroom = ctx.fileroom_proper();
  const size_t total = list.rows.size();
  for (size_t i = 0; i < total; ++i) {
    const IncomingRow& row = list.rows[i];
    const std::string drawer = trim(row.get("drawerid"));
    if (drawer.empty()) continue;
    ctx.notice("Processing " + std::to_string(i + 1) + " of " + std::to_string(total));
    const std::string answer = add_drawers(ctx, ctx.fileroom_as_held(), row, def.route);
    if (answer.empty())
      ctx.mainlog("QAN4 Sweepdir: " + q(dir) + ", Added drawer " + q(drawer));
    else
      ctx.event(fileroom, "E", answer + " - " + q(proper_case(dir) + shown), 0);
  }
  ctx.clear_notice();
  pfs::erase_file(file);
  // Empties the whole work directory after each list read, so nothing kept there outlasts an
  // import.
  if (pfs::is_directory(ctx.props.work_dir)) pfs::empty_directory(ctx.props.work_dir);
  return "";
}

std::string get_auto_drawers(records::RoomContext& ctx, const DrawerListSetup& setup) {
  // Without the hold on the definitions, the sweep is left out for this cycle.
  std::optional<d::HeldDefinitions> held = d::hold_definitions(ctx.room, setup.own_tables, "qan_auto_drawers");
  if (!held) return "";
  // `cur_auto_drawers`: the definitions as they stand now.
  std::vector<AutoDrawerDir> defs;
  held->table->scan([&](const xbase::Record& r) {
    AutoDrawerDir def;
    def.windir = rd::field_text(r, "ad_windir");
    // One field carries two values: the first 30 characters are the folder category, the rest is
    // the drawer type. INVOICES, 22 blanks and LEGAL give category INVOICES and type LEGAL. The
    // type starts at the size of the cut, not at a fixed 30, because substr throws when its start
    // lies beyond the end; a shorter value thus gives an empty type.
    const std::string autofolder = records::value_text(r.get("autofolder"));
    def.route.category = trim(records::left_chars(autofolder, 30));
    def.route.drawer_type = trim(autofolder.substr(records::left_chars(autofolder, 30).size()));
    def.route.overwrite = records::value_int(r.get("over_write")) != 0;
    defs.push_back(std::move(def));
    return true;
  });
  // The sweep works from the copies in `defs`, so the table is let go before the files are read
  // and is not held while they are worked.
  held.reset();

  const std::string fileroom = ctx.fileroom_proper();
  for (AutoDrawerDir& def : defs) {
    if (def.windir.empty() || !pfs::is_directory(def.windir)) continue;
    // Must come before `dir` is used: paths below are built as dir + name and need the trailing
    // separator.
    def.windir = pfs::dir_text(std::string_view(def.windir));
    const std::string& dir = def.windir;
    try {
      // The names are taken once per directory; a file that arrives while they are worked waits
      // for the next cycle.
      pfs::Listing listing = pfs::list_files(dir);
      if (!listing.ok()) continue;
      // Nothing is read through a link, a FIFO or a device: each stays,
      // named once a run.
      static std::set<std::string> named;
      for (const pfs::OtherEntry& other : listing.others)
        if (named.insert(dir + other.name).second)
          ctx.event(fileroom, "E",
                    "Sweep dir=" + q(dir) + ", " + q(other.name) + " is a " + other.kind + ", not a file: left alone. ",
                    0);
      const std::vector<std::string> csv = files_with(listing.files, "CSV");
      const std::vector<std::string> txt = files_with(listing.files, "TXT");
      const std::vector<std::string> xls = files_with(listing.files, "XLS");
      ctx.props.drwr_type = def.route.drawer_type;
      // CSV files go before TXT files. The break on a stop leaves only the inner loop, so the TXT
      // loop and the spreadsheet loop each test for the stop themselves.
      for (const std::vector<std::string>* names : {&csv, &txt}) {
        for (const std::string& name : *names) {
          // A stop leaves the files behind the one in hand for the next run.
          if (platform::stop_requested()) break;
          const std::string shown = records::upper_case(name);
          const std::string answer = import_scan(ctx, setup, def, name);
          if (answer.empty()) {
            ctx.event(fileroom, "W", "Sweep dir=" + q(dir) + ", " + ", (Doc=" + q(shown) + ") ", 1);
            ctx.mainlog("QAN4 Sweepdir: " + q(proper_case(dir)) + ", added drawers from " + q(shown));
          } else {
            ctx.event(fileroom, "E", answer + " - " + q(proper_case(dir) + shown), 0);
          }
        }
      }
      for (const std::string& name : xls)
        if (!platform::stop_requested()) sweep_spreadsheet(ctx, setup, def, name);
    } catch (const std::exception& e) {
      // One directory's failure must not keep the others from being swept.
      ctx.event(fileroom, "E", std::string("GET_AUTO_DRAWERS(): ") + e.what(), 0);
    }
  }
  // Also takes down a notice that import_scan left standing when it ended with an exception.
  ctx.clear_notice();
  return "";
}

}  // namespace provisioning
