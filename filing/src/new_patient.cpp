// New-patient files: a small text file in a sweep directory creates the
// patient's drawer, or updates the contact data of an existing one.

#include <fstream>
#include <sstream>

#include "filing/filing.h"
#include "records/text.h"
#include "filing_security.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "records/drawers_folders.h"

using records::RoomContext;
using records::key_text;
using records::left_chars;
using records::set_field;
using records::trim;

namespace filing {

namespace pfs = platform::fs;
using namespace detail;

namespace {

// Lines split at CR, LF or CR LF; empty lines count, a break at the very
// end opens no further line.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

xbase::Date today_of(const platform::Clock& clock) {
  platform::LocalDateTime t = clock.now_local();
  return xbase::Date{t.year, t.month, t.day};
}

bool has_field(const xbase::Table& t, std::string_view name) {
  for (const xbase::Field* f : t.user_fields())
    if (field_name(*f) == name) return true;
  return false;
}

}  // namespace

bool newpatient(RoomContext& ctx, const SweepDirectory& dir_row, const std::string& dir, const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(pfs::dir_text(std::string_view(dir)) + name);
  std::string text;
  if (!pfs::is_file(file) || !pfs::read_file(file, text)) return true;
  std::vector<std::string> lines = text_lines(text);
  if (lines.size() < 2 || trim(lines[1]).empty()) return true;
  if (ctx.ui) ctx.ui->show_notice({" Creating New Patient Drawer", std::chrono::seconds(5)});

  xbase::Table* folders = shared_table(ctx.room, "folders");
  xbase::Table* fairies = shared_table(ctx.room, "fairies");
  if (!folders) return true;

  // Drawer ids are stored trimmed: one with a leading blank would never be
  // found again by its id, and each new file would make another.
  const xbase::Field& id_field = folders->field("folderid");
  const std::string drawer = trim(left_chars(key_text(lines[1]), id_field.length));
  const std::string contact = lines[0];
  const std::string phone = lines.size() > 2 ? lines[2] : "";
  const std::string email = lines.size() > 3 ? lines[3] : "";

  std::optional<uint32_t> rec = records::find_drawer(ctx.room, drawer);
  const bool is_new = !rec;
  if (is_new) rec = folders->append({{"folderid", xbase::Value{drawer}}});
  xbase::FieldValues contact_values{{"contactname", xbase::Value{contact}},
                                    {"phone", xbase::Value{phone}},
                                    {"email", xbase::Value{email}}};
  if (is_new && has_field(*folders, "drt_id")) {
    std::string type = trim(dir_row.row.drt_desc);
    if (dir_row.drawer_typ == 0 && type.empty()) type = "Default";
    contact_values.emplace_back("drt_id", xbase::Value{dir_row.drawer_typ});
    contact_values.emplace_back("dr_type", xbase::Value{type});
  }
  folders->replace(*rec, contact_values);

  if (is_new && fairies) {
    xbase::FieldValues rights = first_default_rights(ctx.room, *fairies);
    set_field(rights, "userid", xbase::Value{std::string("DEFAULT")});
    set_field(rights, "groupid", xbase::Value{int64_t{0}});
    set_field(rights, "folderid", xbase::Value{drawer});
    set_field(rights, "createdby", xbase::Value{std::string("NEWADMIN")});
    set_field(rights, "datecreated", xbase::Value{today_of(ctx.clock)});
    fairies->append(rights);
  }
  pfs::erase_file(file);
  return true;
}

}  // namespace filing
