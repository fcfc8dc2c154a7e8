// xbase: look into FoxPro-compatible tables.
//   xbase info FILE            structure, companions, tags with expressions
//   xbase dump FILE [--deleted] every row, memos resolved (deleted rows marked)
//   xbase check FILE...        header, rows, memo blocks and every index tag;
//                              warnings for stored values other engines read as empty
//   xbase seek FILE TAG KEY    record numbers whose key in TAG equals KEY
//   xbase repair FILE [--layout fileroom|program]
//                              rebuilds the structural index from the rows, with the
//                              tags of its header or of the named layout; then checks

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool_options.h"
#include "xbase/check.h"
#include "xbase/codepage.h"
#include "xbase/database.h"
#include "xbase/index_repair.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"
#include "layouts.h"

using namespace xbase;

namespace {

constexpr const char* kUsage =
    "usage: xbase info FILE | dump FILE [--deleted] | check FILE... | seek FILE TAG KEY\n"
    "             | repair FILE [--layout fileroom|program]\n"
    "  info   structure, memo and index files, tags with their expressions\n"
    "  dump   every row, memos resolved (with --deleted, deleted rows too, marked)\n"
    "  check  header, rows, memo blocks and every index tag of each table\n"
    "  seek   record numbers whose key in TAG equals KEY\n"
    "  repair rebuilds the structural index from the rows, with the tags its header names\n"
    "         or those of the named layout (a Korvane file room's or QAN's own tables),\n"
    "         after mending a count past the rows on disk and a zeroed memo header;\n"
    "         the table must be open nowhere else; its rows are not written\n"
    "Only repair writes; a table another program holds exclusively cannot be opened:\n"
    "check says it is in use. Exit status: 0 sound, 1 damaged (or an error), 2 usage,\n"
    "3 some table in use elsewhere (and none damaged).\n";

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new field type. The "?" is for a value that matches no case.
const char* type_label(FieldType t) {
  switch (t) {
    case FieldType::Char: return "Character";
    case FieldType::Numeric: return "Numeric";
    case FieldType::Float: return "Float";
    case FieldType::Integer: return "Integer";
    case FieldType::Double: return "Double";
    case FieldType::Currency: return "Currency";
    case FieldType::Date: return "Date";
    case FieldType::DateTime: return "DateTime";
    case FieldType::Logical: return "Logical";
    case FieldType::Memo: return "Memo";
    case FieldType::General: return "General";
    case FieldType::Varchar: return "Varchar";
    case FieldType::Varbinary: return "Varbinary";
    case FieldType::Blob: return "Blob";
    case FieldType::NullFlags: return "NullFlags";
  }
  return "?";
}

int info(const std::string& file) {
  auto t = Table::open(file, OpenMode::ReadOnly);
  std::printf("table:        %s\n", file.c_str());
  std::printf("version:      0x%02X\n", t->version());
  if (codepage_mark_known(t->codepage_mark()))
    std::printf("code page:    %u (mark 0x%02X)\n", t->codepage(), t->codepage_mark());
  else
    std::printf("code page:    mark 0x%02X is not one this engine reads; text reads as Windows-1252\n",
                t->codepage_mark());
  std::printf("records:      %u\n", t->record_count());
  std::printf("header:       %u bytes, record %u bytes\n", t->header_length(), t->schema().record_length);
  if (!t->backlink().empty())
    std::printf("database:     %s (%s)\n", t->backlink().c_str(),
                t->database_path().empty() ? "not found" : t->database_path().c_str());
  // A table without a memo file gives null here, and the line is left out.
  if (auto* m = t->memo_file())
    std::printf("memo:         %s, block size %u, next free block %u\n", m->path().c_str(), m->block_size(),
                m->next_free());
  std::printf("fields:\n");
  for (const auto& f : t->schema().fields) {
    std::printf("  %-10s %-10s %3u %2u  offset %4u%s%s%s", f.name.c_str(), type_label(f.type), f.length, f.decimals,
                f.offset, f.nullable() ? " null" : "", (f.flags & kFieldBinary) ? " binary" : "",
                f.autoinc() ? " autoinc" : "");
    if (f.autoinc()) std::printf(" next %u step %u", f.autoinc_next, f.autoinc_step);
    if (!f.long_name.empty()) std::printf("  (%s)", f.long_name.c_str());
    std::printf("\n");
  }
  // Tested apart from index(), so a problem is printed whether or not there is an index to list
  // after it.
  if (!t->index_problem().empty()) std::printf("index:        %s\n", t->index_problem().c_str());
  if (t->index()) {
    std::printf("index:        %s\n", t->index()->path().c_str());
    for (const auto& tag : t->tags()) {
      std::printf("  tag %-10s key %s", tag.name.c_str(), tag.key.c_str());
      if (!tag.for_expr.empty()) std::printf(" for %s", tag.for_expr.c_str());
      std::printf("  (%c %d%s%s%s%s)", tag.key_type, tag.key_length, tag.nullable ? " null flag" : "",
                  tag.descending ? " descending" : "",
                  tag.unique ? " unique" : "", tag.candidate ? " candidate" : "");
      if (!tag.maintainable) std::printf("  cannot be maintained: %s", tag.problem.c_str());
      std::printf("\n");
    }
  }
  // A FoxPro database container is itself a table, known here by these two columns. Its rows
  // describe objects, which are listed through Database with their parent ids.
  if (t->schema().index_of("OBJECTTYPE") >= 0 && t->schema().index_of("PARENTID") >= 0) {
    // The table is closed before the same file is opened again as a database, so t must not be
    // used from here on.
    t.reset();
    auto db = Database::open(file, OpenMode::ReadOnly);
    std::printf("objects:\n");
    for (const auto& o : db->objects())
      std::printf("  %4d parent %4d  %-10s %s\n", o.id, o.parent, o.type.c_str(), o.name.c_str());
  }
  return 0;
}

// index has to be the position of f in the schema, because the value is fetched by index while the
// type and flags come from f.
std::string shown(const Record& r, const Field& f, size_t index) {
  Value v;
  try {
    v = r.get(index);
  } catch (const Error& e) {
    return std::string("<unreadable: ") + e.what() + ">";  // one bad memo does not end the dump
  }
  if (std::holds_alternative<Null>(v)) return ".NULL.";
  auto s = std::get_if<std::string>(&v);
  // Only fields that may hold raw bytes are tested for printability; Character and Memo fields
  // without the binary flag go straight to text. In a Blob, the three bytes A, B, 0x01 show as "<3
  // bytes>", while A, B, newline show as text.
  if (s && (f.type == FieldType::General || f.type == FieldType::Blob || f.type == FieldType::Varbinary ||
            (f.flags & kFieldBinary))) {
    bool printable = true;
    // The bytes are taken as unsigned so that accented letters from 0x80 up count as printable; as
    // signed chars they would be negative and fail the comparison with 0x20.
    for (unsigned char c : *s) printable = printable && (c >= 0x20 || c == '\r' || c == '\n' || c == '\t');
    if (!printable) return "<" + std::to_string(s->size()) + " bytes>";
  }
  return r.text(index);
}

int dump(const std::string& file, bool deleted) {
  auto t = Table::open(file, OpenMode::ReadOnly);
  auto fields = t->user_fields();
  // Returning true from the callback keeps the scan going to the last row. The deleted flag goes
  // to scan itself, so without --deleted the callback has no rows to filter out.
  t->scan([&](const Record& r) {
    std::printf("%u%s\n", r.recno(), r.deleted() ? " *deleted" : "");
    for (const Field* f : fields) {
      const std::string& label = f->long_name.empty() ? f->name : f->long_name;
      // The field pointers point into the schema's own vector, so the distance from its start is
      // the index that Record expects. Pointers to copies of the fields would make this
      // subtraction meaningless.
      const size_t index = size_t(f - t->schema().fields.data());
      std::printf("  %s: %s\n", label.c_str(), shown(r, *f, index).c_str());
    }
    return true;
  }, deleted);
  return 0;
}

// argv holds table paths only, from index 0, without a program or command name. One damaged or
// busy table does not stop the others from being checked.
int check(int argc, char** argv) {
  int bad = 0, busy = 0;
  for (int i = 0; i < argc; ++i) {
    const CheckReport report = check_table_report(argv[i]);
    // A table in use counts as neither sound nor damaged; the rest of its report is passed over.
    if (!report.in_use.empty()) {
      ++busy;
      std::printf("%s: IN USE, not checked (%s)\n", argv[i], report.in_use.c_str());
      continue;
    }
    for (const auto& p : report.problems) std::printf("%s\n", p.c_str());
    for (const auto& w : report.warnings) std::printf("warning: %s\n", w.c_str());
    // Warnings are counted in the verdict but do not change it: a table with two warnings and no
    // problems prints "OK, 2 warnings" and adds nothing to bad.
    const std::string warned =
        report.warnings.empty() ? "" : ", " + std::to_string(report.warnings.size()) + " warnings";
    if (report.problems.empty()) {
      std::printf("%s: OK%s\n", argv[i], warned.c_str());
    } else {
      ++bad;
      std::printf("%s: DAMAGED (%zu problems%s)\n", argv[i], report.problems.size(), warned.c_str());
    }
  }
  // Damage outranks use elsewhere: one damaged and two busy tables give 1, two busy and the rest
  // sound give 3.
  return bad ? 1 : busy ? 3 : 0;
}

int seek(const std::string& file, const std::string& tag, const std::string& key) {
  auto t = Table::open(file, OpenMode::ReadOnly);
  if (!t->index()) {
    std::fprintf(stderr, "%s: no index%s%s\n", file.c_str(), t->index_problem().empty() ? "" : ": ",
                 t->index_problem().c_str());
    return 1;
  }
  // Stays 'C' when no tag has the given name; the key is then passed on as text, and the unknown
  // name is left to seek_all.
  char type = 'C';
  // The sizes are compared first because strncasecmp looks at no more than tag.size() characters:
  // without that, ID would also match a tag named IDNAME.
  for (const auto& ti : t->tags())
    if (ti.name.size() == tag.size() && strncasecmp(ti.name.c_str(), tag.c_str(), tag.size()) == 0) type = ti.key_type;
  Value k = key;
  try {
    // For these key types the text is turned into a number, so 42 is sought as 42.0; for other
    // types k keeps the text as typed. A key that stod cannot convert, such as abc, throws and
    // ends the command with 2, like a misuse.
    if (type == 'N' || type == 'I' || type == 'B' || type == 'F' || type == 'Y') k = std::stod(key);
  } catch (const std::exception&) {
    std::fprintf(stderr, "%s: tag %s takes a number\n", file.c_str(), tag.c_str());
    return 2;
  }
  auto hits = t->seek_all(tag, k);
  for (uint32_t r : hits) std::printf("%u\n", r);
  // Finding nothing gives 1, so a script can tell it from a hit without reading the output.
  return hits.empty() ? 1 : 0;
}

int repair(const std::string& file, const std::string& layout) {
  // Left empty without --layout, which makes repair_index take the tags from the index header.
  std::optional<std::vector<TagSpec>> tags;
  if (!layout.empty()) {
    // The layout is asked by bare name: /room/DRAWER.DBF is looked up as DRAWER. An unknown layout
    // throws here and is reported by main, before repair_index has touched the table.
    tags = layout_tags(layout, std::filesystem::path(file).stem().string());
    if (!tags) {
      std::fprintf(stderr, "%s: the %s layout has no table of this name\n", file.c_str(), layout.c_str());
      return 1;
    }
  }
  IndexRepair done = repair_index(file, tags);
  for (const auto& r : done.repairs) std::printf("mended: %s\n", r.c_str());
  if (!done.old_problem.empty()) std::printf("old index: %s\n", done.old_problem.c_str());
  // The string built for the layout's name is a temporary that lives until the whole printf call
  // is done, so its c_str() may be passed here but not kept in a variable.
  std::printf("%s: %zu tags from %s:", done.index.c_str(), done.tags.size(),
              done.from_header ? "the index header" : ("the " + layout + " layout").c_str());
  for (const auto& t : done.tags) std::printf(" %s", t.name.c_str());
  std::printf("\n");
  // The exit status is that of a fresh check, so a repair that leaves problems behind ends with 1.
  // The one-element vector is a temporary too and lasts until check returns.
  return check(1, std::vector<char*>{const_cast<char*>(file.c_str())}.data());
}

// The words after the command, sorted into its operands and its options,
// or the fault that makes them a misuse.
struct Arguments {
  std::vector<std::string> operands;
  bool deleted = false;
  std::string layout;
  // Empty means the words are valid; the other members may be used only then.
  std::string fault;
};

Arguments parse(const std::string& cmd, int argc, char** argv) {
  struct Form {
    const char* cmd;
    size_t min, max;  // operands
    const char* operands;
    bool deleted, layout;  // the options it takes
  };
  // One row per command: adding a command takes a row here and a branch in main. With SIZE_MAX as
  // its limit, check takes any number of files.
  static constexpr Form kForms[] = {
      {"info", 1, 1, "FILE", false, false},   {"dump", 1, 1, "FILE", true, false},
      {"check", 1, SIZE_MAX, "FILE...", false, false}, {"seek", 3, 3, "FILE TAG KEY", false, false},
      {"repair", 1, 1, "FILE", false, true},
  };
  Arguments a;
  const Form* form = nullptr;
  for (const Form& f : kForms)
    if (cmd == f.cmd) form = &f;
  if (!form) {
    a.fault = tools::is_option(cmd) ? "unknown option " + cmd : "unknown command " + cmd;
    return a;
  }
  // The loop ends at the first fault, so the message names the leftmost wrong word.
  for (int i = 0; i < argc && a.fault.empty(); ++i) {
    const std::string w = argv[i];
    if (form->deleted && w == "--deleted") {
      a.deleted = true;
    } else if (form->layout && w == "--layout") {
      if (i + 1 == argc) {
        a.fault = "option --layout needs fileroom or program";
      } else {
        a.layout = argv[++i];  // an unknown one is refused by repair, before it writes
      }
    } else if (tools::is_option(w)) {
      // Options another command would take are refused here as well: info t.dbf --deleted gives
      // "unknown option --deleted". A negative number is no option, so in seek t.dbf ID -5 the -5
      // becomes the key.
      a.fault = "unknown option " + w;
    } else if (a.operands.size() == form->max) {
      a.fault = "unexpected argument " + w;
    } else {
      a.operands.push_back(w);
    }
  }
  // Too few operands can be known only after the last word. For seek t.dbf the fault is "seek
  // needs FILE TAG KEY".
  if (a.fault.empty() && a.operands.size() < form->min)
    a.fault = cmd + " needs " + form->operands;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::standard_option(argc, argv, "xbase", kUsage)) return 0;
  if (argc < 2) return tools::misuse("xbase", "missing command", kUsage);
  const std::string cmd = argv[1];
  // argc is at least 2 here, so the count passed on is never negative; it is 0 when the command
  // stands alone, which parse then reports as missing operands.
  const Arguments a = parse(cmd, argc - 2, argv + 2);
  if (!a.fault.empty()) return tools::misuse("xbase", a.fault, kUsage);
  const auto& op = a.operands;
  try {
    // parse has already enforced the number of operands, so op[0], and op[1] and op[2] for seek,
    // exist.
    if (cmd == "info") return info(op[0]);
    if (cmd == "dump") return dump(op[0], a.deleted);
    if (cmd == "seek") return seek(op[0], op[1], op[2]);
    if (cmd == "repair") return repair(op[0], a.layout);
    // Only check is left at this point, since parse refuses unknown commands. The pointers refer
    // to strings owned by a, which outlives the call, and check only reads through them.
    std::vector<char*> files;
    for (const auto& f : op) files.push_back(const_cast<char*>(f.c_str()));
    return check(static_cast<int>(files.size()), files.data());
  } catch (const std::exception& e) {
    // Errors thrown by the commands, such as a table that cannot be opened, end here with 1. Only
    // check, and the check that ends a repair, can give 3.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
