/*
 * Adds rows to a file room's process_later table and reads them back as LaterRow values.
 * add_process_later uses the table the room already has open; otherwise it has init_tables make a
 * missing file and then opens it shared. Failures reach the caller as text, and an empty text
 * means the row was added.
 */
#include "records/later_queue.h"

#include <filesystem>

#include "platform/fs/names.h"
#include "records/field_values.h"

namespace records {

namespace fs = std::filesystem;

namespace {

// Cuts a double toward zero, so 2.7 gives 2 where value_int would give 3. An exception from get
// passes through to the caller.
int int_of(const xbase::Record& r, std::string_view field) {
  const xbase::Value v = r.get(field);
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<int>(*i);
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  return 0;
}

}  // namespace

// The word may stand anywhere in the text and in any case, so "Ocr Later" waits too.
bool LaterRow::waits() const { return key_text(ocr_desc).find("LATER") != std::string::npos; }

std::vector<xbase::FieldSpec> process_later_fields() {
  using xbase::FieldType;
  return {
      {"docid", FieldType::Char, 20},     {"o_t_later", FieldType::Char, 1}, {"ocr_desc", FieldType::Char, 21},
      {"page_x", FieldType::Integer},     {"page_y", FieldType::Integer},    {"templ_desc", FieldType::Char, 30},
      {"over_write", FieldType::Logical},
  };
}

void init_tables(const std::string& fileroom) {
  const std::string f = fileroom_text(fileroom);
  if (f.empty() || !platform::fs::is_directory(fs::path(f))) return;
  const fs::path file = platform::fs::name_in(fs::path(f), "process_later.dbf");
  std::error_code ec;
  // With an error code, exists does not throw on a failed check but answers false, and the
  // creation is then tried.
  if (fs::exists(file, ec)) return;
  try {
    xbase::Table::create(file, process_later_fields());
  } catch (const std::exception&) {
    // Another workstation made it at the same moment.
  }
}

std::string add_process_later(RoomContext& ctx, const LaterRow& row, uint32_t* recno) {
  try {
    xbase::Table* t = ctx.room.get(kProcessLaterTable);
    if (!t) {
      // init_tables reports nothing, so a creation that failed shows up as the error of the open
      // below.
      if (!ctx.room.has_table(kProcessLaterTable)) init_tables(ctx.room.path_text());
      std::string error;
      t = ctx.room.open(kProcessLaterTable, xbase::OpenMode::Shared, {}, &error);
      if (!t) return "Unable to open PROCESS_LATER: " + error;
    }
    const uint32_t added = t->append({{"docid", row.docid},
               {"o_t_later", row.kind},
               {"ocr_desc", row.ocr_desc},
               {"page_x", int64_t{row.page_x}},
               {"page_y", int64_t{row.page_y}},
               {"templ_desc", row.templ_desc},
               {"over_write", row.over_write}});
    // The caller's record number is written only after the append succeeded; on failure it keeps
    // its old value.
    if (recno) *recno = added;
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

LaterRow read_later_row(xbase::Table& table, uint32_t recno) {
  const xbase::Record r = table.read(recno);
  LaterRow row;
  row.docid = value_text(r.get("docid"));
  // The kind is trimmed and upper-cased for comparing; the other texts keep their case and leading
  // blanks.
  row.kind = key_text(value_text(r.get("o_t_later")));
  row.ocr_desc = value_text(r.get("ocr_desc"));
  row.page_x = int_of(r, "page_x");
  row.page_y = int_of(r, "page_y");
  row.templ_desc = value_text(r.get("templ_desc"));
  const xbase::Value v = r.get("over_write");
  // A value that is not a bool, such as a null, reads as false.
  row.over_write = std::holds_alternative<bool>(v) && std::get<bool>(v);
  // Trailing blanks of the fixed-width fields are no part of the values.
  for (std::string* s : {&row.docid, &row.ocr_desc, &row.templ_desc})
    while (!s->empty() && s->back() == ' ') s->pop_back();
  return row;
}

}  // namespace records
