#include "filing/zolb_incoming.h"

#include <array>
#include <utility>

#include "records/field_values.h"
#include "filing_security.h"
#include "records/drawers_folders.h"

using records::FileRoom;
using records::RoomContext;
using records::key_text;
using records::set_field;
using records::trim;
using records::value_text;

namespace filing {

using namespace detail;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFolderCodes{{
    {".BC.CE.DC.EC.HC.HF.MC.PA.UN.", "ENROLLMENT"},
    {".AP.CO.DE.", "LEGAL"},
    {".SS.", "STUDENT STATUS"},
    {".W9.", "PROVIDER"},
    {".ME.MM.", "RETIREE"},
}};

xbase::Date today_of(const platform::Clock& clock) {
  platform::LocalDateTime t = clock.now_local();
  return xbase::Date{t.year, t.month, t.day};
}

std::string field(const xbase::Record& r, std::string_view name) {
  try {
    return key_text(value_text(r.get(name)));
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

std::string zolb_folder_for_code(std::string_view code_in) {
  const std::string code = key_text(code_in);
  // Whole codes only: "A" or "P" alone must not match inside "PA".
  if (code.empty() || code.find('.') != std::string::npos) return "";
  const std::string piece = "." + code + ".";
  for (const auto& [codes, folder] : kFolderCodes)
    if (std::string_view(codes).find(piece) != std::string_view::npos) return std::string(folder);
  return "";
}

void zolb_incoming(RoomContext& ctx, const std::string& fileroom) {
  if (trim(fileroom).empty()) return;
  FileRoom& room = ctx.room;
  xbase::Table* imagedata = room.get("imagedata");
  if (!imagedata) return;
  xbase::Table* folders = shared_table(room, "folders");
  xbase::Table* accounts = shared_table(room, "accounts");
  if (!folders || !accounts) return;
  if (!records::drawer_exists(room, "INCOMING")) return;
  bool has_folder = false;
  accounts->scan([&](const xbase::Record& r) {
    has_folder = field(r, "folderid") == "INCOMING";
    return !has_folder;
  });
  if (!has_folder) return;

  std::vector<uint32_t> incoming;
  imagedata->scan([&](const xbase::Record& r) {
    if (field(r, "folderid") == "INCOMING") incoming.push_back(r.recno());
    return true;
  });
  for (uint32_t rec : incoming) {
    xbase::Record r = imagedata->read(rec);
    const std::string drawer = field(r, "user3");
    const std::string code = field(r, "user4");
    if (drawer.empty() || code.empty()) continue;
    const std::string folder = zolb_folder_for_code(code);
    if (folder.empty()) continue;
    if (!records::folder_exists(room, drawer, folder)) {
      const xbase::Date today = today_of(ctx.clock);
      if (!records::drawer_exists(room, drawer)) {
        folders->append({{"folderid", xbase::Value{drawer}}});
        if (xbase::Table* fairies = shared_table(room, "fairies")) {
          xbase::FieldValues rights = first_default_rights(room, *fairies);
          set_field(rights, "userid", xbase::Value{std::string("DEFAULT")});
          set_field(rights, "groupid", xbase::Value{int64_t{0}});
          set_field(rights, "folderid", xbase::Value{drawer});
          set_field(rights, "createdby", xbase::Value{std::string("QAN")});
          set_field(rights, "datecreated", xbase::Value{today});
          fairies->append(rights);
        }
      }
      accounts->append({{"folderid", xbase::Value{drawer}}, {"accountid", xbase::Value{folder}}});
      if (xbase::Table* wands = shared_table(room, "wands")) {
        xbase::FieldValues rights = first_default_rights(room, *wands);
        set_field(rights, "folderid", xbase::Value{drawer});
        set_field(rights, "accountid", xbase::Value{folder});
        set_field(rights, "groupid", xbase::Value{int64_t{0}});
        set_field(rights, "createdby", xbase::Value{std::string("QAN")});
        set_field(rights, "datecreated", xbase::Value{today});
        wands->append(rights);
      }
    }
    imagedata->replace(rec, {{"folderid", xbase::Value{drawer}}, {"account", xbase::Value{folder}}});
  }
}

}  // namespace filing
