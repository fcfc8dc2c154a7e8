#pragma once
// What the drawer-list and index-file sweeps share: quiet notices where no
// Ui is given, the event writer of the readiness tests, and name helpers.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/text.h"
#include "records/room_context.h"
#include "platform/fs/names.h"
#include "platform/ui/ui.h"
#include "xbase/table.h"
#include "records/readiness.h"
#include "records/room_tables.h"

namespace provisioning::detail {

// The context's Ui; where it has none, notices go nowhere.
inline platform::Ui& ui_of(records::RoomContext& ctx) { return ctx.ui ? *ctx.ui : platform::quiet_ui(); }

inline records::EventWriter event_writer(records::RoomContext& ctx) {
  return [&ctx](std::string_view fr, std::string_view code, std::string_view text, long count) {
    ctx.event(std::string(fr), code, std::string(text), static_cast<int>(count));
  };
}

// The last element of a file room's path, as the notices name the room.
inline std::string room_folder_name(const std::string& fileroom) {
  std::string s = fileroom;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  const size_t cut = s.find_last_of("/\\");
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

// A file name's extension in capitals, without the point.
inline std::string extension_upper(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : records::upper_case(name.substr(dot + 1));
}

// A definition table of the room, read once per sweep: the workstation's
// own exclusive handle when it holds this room's table, else a second,
// shared opening. Nothing when the room has no such table.
using HeldDefinitions = records::detail::HeldTable;
inline std::optional<HeldDefinitions> hold_definitions(const records::FileRoom& room, records::FileRoom* own_tables,
                                                       std::string_view name) {
  return records::detail::hold_room_table(room, own_tables, name, xbase::OpenMode::Shared);
}

}  // namespace provisioning::detail
