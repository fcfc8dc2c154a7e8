#include "records/special_drawers.h"

#include "records/field_values.h"
#include "records/drawers_folders.h"
#include "records/special_pairs.h"

namespace records {

namespace {

bool same_room(const std::filesystem::path& a, const std::string& b) {
  return upper(fileroom_text(a.string())) == upper(fileroom_text(b));
}

void close_drawer_folder_tables(FileRoom& room) {
  for (std::string_view name : kDrawerFolderTables) room.close(name);
}

}  // namespace

void check_spec(RoomContext& ctx, const std::string& fileroom) {
  // Paths keep their own case on a file system that tells cases apart; they
  // are compared without regard to it.
  const std::string target = fileroom_text(fileroom);
  if (trim(target).empty()) return;
  const std::filesystem::path remembered_path = ctx.room.path();
  std::string remembered_fileroom;
  if (ctx.current_fileroom) {
    remembered_fileroom = *ctx.current_fileroom;
    *ctx.current_fileroom = target;
  }
  // The room's session moves to the room being checked only for the check;
  // the room it stood on gets its path back afterwards.
  const bool moved = !same_room(remembered_path, target);
  // Whatever happens below, the eight tables end closed and the room that
  // was current is current again.
  struct Restore {
    RoomContext& ctx;
    bool moved;
    const std::filesystem::path& path;
    const std::string& fileroom;
    ~Restore() {
      close_drawer_folder_tables(ctx.room);
      if (moved) ctx.room.set_path(path);
      if (ctx.current_fileroom) *ctx.current_fileroom = fileroom;
    }
  } restore{ctx, moved, remembered_path, remembered_fileroom};
  close_drawer_folder_tables(ctx.room);
  if (moved) ctx.room.set_path(target);

  bool all_open = true;
  for (std::string_view name : kDrawerFolderTables) {
    if (!ctx.room.has_table(name) || !ctx.room.open(name, xbase::OpenMode::Shared)) {
      all_open = false;
      break;
    }
  }
  if (!all_open) return;
  // create_df answers for each pair; a pair that fails is tried again at the
  // next start, and the others go on.
  for (const DrawerFolder& pair : kSpecialPairs) create_df(ctx, pair.drawer, pair.folder, "CHECK DF");
}

}  // namespace records
