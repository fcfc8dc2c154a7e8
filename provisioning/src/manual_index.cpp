// Manual index entry text: with the document row's comments, or in the
// room's numbered tables when the room says so by its marker file.

#include <algorithm>
#include <cctype>

#include "records/field_values.h"
#include "platform/fs/names.h"
#include "provisioning/index_files.h"
#include "records/room_tables.h"

namespace provisioning {

using records::trim;
using xbase::Value;
namespace fs = std::filesystem;
namespace pfs = platform::fs;

namespace {

constexpr std::string_view kMarker = "SAVE_NEW_MANUAL_INDEX_ENTRY.TXT";

// The numbered tables of the room: number -> file.
std::vector<std::pair<long, fs::path>> numbered_tables(const fs::path& room) {
  std::vector<std::pair<long, fs::path>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(room, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string name = records::upper(e.path().filename().string());
    if (name.rfind("SAVE_MIE", 0) != 0 || name.size() <= 12 || name.substr(name.size() - 4) != ".DBF") continue;
    const std::string digits = name.substr(8, name.size() - 12);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    out.emplace_back(std::stol(digits), e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void create_numbered(const fs::path& room, long number) {
  const fs::path file = room / ("save_MIE" + std::to_string(number) + ".dbf");
  if (fs::exists(file)) return;  // a table is never made anew
  auto t = xbase::Table::create(file, {{"mie_id", xbase::FieldType::Integer, 0}, {"mie_text", xbase::FieldType::Memo, 0}});
  t->add_tag(xbase::TagSpec{"mie_id", "mie_id", ""});
}

uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

void save_numbered(records::RoomContext& ctx, const fs::path& room, int64_t id, const std::string& text,
                   uintmax_t limit) {
  ctx.notice(" Using new MIE format. ");
  auto tables = numbered_tables(room);
  if (tables.empty()) {
    create_numbered(room, 1);
    tables = numbered_tables(room);
    if (tables.empty()) return;
  }
  const auto [number, file] = tables.back();
  size_t held = 0;
  {
    auto t = xbase::Table::open(file, xbase::OpenMode::Shared);
    std::optional<uint32_t> rec;
    try {
      rec = t->seek("mie_id", Value{id});
      if (rec && (t->deleted(*rec) || records::value_int(t->get(*rec, "mie_id")) != id)) rec.reset();
    } catch (const std::exception&) {
      rec.reset();
    }
    if (!rec) {
      // The last row of that id (record numbers start at 1).
      uint32_t last = 0;
      for (uint32_t r : records::detail::scan_rows(
               *t, [&](const xbase::Record& row) { return records::detail::field_int(row, "mie_id") == id; }))
        last = r;
      if (last != 0) rec = last;
    }
    if (rec) {
      const std::string joined = trim(records::value_text(t->get(*rec, "mie_text"))) + " " + text;
      t->replace(*rec, {{"mie_text", Value{joined}}});
      held = joined.size();
    } else {
      t->append({{"mie_id", Value{id}}, {"mie_text", Value{text}}});
      held = text.size();
    }
  }
  // The memo file is what grows toward the limit, not the table file.
  fs::path memo = file;
  memo.replace_extension(".fpt");
  if (auto found = pfs::find_name(room, memo.filename().string())) memo = *found;
  if (size_of(memo) + held > limit) create_numbered(room, number + 1);
}

}  // namespace

std::string save_mietext(records::RoomContext& ctx, uint32_t recno, int64_t id, std::string_view text_in,
                         uintmax_t limit) {
  const std::string text(text_in);
  try {
    const fs::path room = ctx.room.path();
    if (!pfs::find_name(room, kMarker)) {
      xbase::Table* imagedata = records::detail::open_shared(ctx.room, "imagedata");
      if (!imagedata) return "";
      const std::string comments = trim(records::value_text(imagedata->get(recno, "comments")));
      imagedata->replace(recno, {{"comments", Value{comments + " " + text}}});
      return "";
    }
    save_numbered(ctx, room, id, text, limit);
  } catch (const std::exception&) {
    // A table that cannot be made or written leaves this text unstored.
  }
  ctx.clear_notice();
  return "";
}

}  // namespace provisioning
