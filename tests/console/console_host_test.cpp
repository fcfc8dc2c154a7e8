// The console host's opening and closing of a file room's Korvane tables on
// real rooms made by the fixture builder.

#include <gtest/gtest.h>

#include "engine/console_model.h"
#include "engine/cycle.h"
#include "provisioning/qb_fields.h"
#include "records/program_tables.h"
#include "records/main_props.h"
#include "filing/process_later.h"
#include "engine/table_loader.h"
#include "engine/workstation_console_host.h"
#include "station.h"

namespace {

using startup_test::dir_of;
using startup_test::Station;

constexpr const char* kOpened[] = {"scontrol", "folders", "accounts",  "imagedata", "fairies", "wands",
                                   "dflags",   "mainloag", "mainwkf", "ddfmaster", "templates"};

struct Rig {
  Station s;
  records::MainProps main;
  engine::ConsoleModel model;
  std::unique_ptr<engine::WorkstationConsoleHost> host;
  std::string room;

  explicit Rig(bool file_structure = true) : s(false) {
    fixture_room::RoomOptions o;
    o.file_structure = file_structure;
    fixture_room::FileRoomBuilder(s.room, o).create();
    room = dir_of(s.room);
    engine::brova_qan_load_tables(*s.ws, room);
    records::init_tables(room);
    s.ws->take_run_lock();
    host = std::make_unique<engine::WorkstationConsoleHost>(*s.ws, main, model);
  }
  records::FileRoom& held() { return s.ws->room(); }
  // A table of the room outside its container, held in the session.
  void hold_free_table(const std::string& name) {
    if (!std::filesystem::exists(s.room_table(name)))
      xbase::Table::create(s.room_table(name), {xbase::FieldSpec{"note", xbase::FieldType::Char, 10}});
    ASSERT_NE(held().open(name), nullptr) << name;
  }
  std::vector<std::string> events(const char* code) {
    std::vector<std::string> out;
    s.ws->event_log()->scan([&](const xbase::Record& r) {
      if (r.text("wake_sleep") == code) out.push_back(r.text("fileroom") + "|" + r.text("descrip"));
      return true;
    });
    return out;
  }
};

TEST(OpenClose, OpensTheRoomAndClosesWhatItsListNames) {
  Rig r;
  {
    auto list = xbase::Table::open(r.s.room_table("filestruc"), xbase::OpenMode::Shared);
    list->append({{"fs_name", std::string("LISTED")}, {"fs_loc", std::string(" fr")}});
    list->append({{"fs_name", std::string("ELSEWHERE")}, {"fs_loc", std::string("WS")}});
    list->append({{"fs_name", std::string("PROCESS_LATER")}, {"fs_loc", std::string("FR")}});
  }

  r.host->open_close(r.room, "open");
  for (const char* t : kOpened) {
    ASSERT_TRUE(r.held().is_open(t)) << t;
    EXPECT_EQ(r.held().get(t)->mode(), xbase::OpenMode::Shared) << t;
  }
  EXPECT_FALSE(r.held().is_open("process_later"));  // the cycle opens it itself
  EXPECT_TRUE(r.events("E").empty());

  ASSERT_NE(r.held().open("process_later"), nullptr);
  r.hold_free_table("listed");
  r.hold_free_table("elsewhere");
  r.hold_free_table("loose");
  // Opening the same room again keeps its queue and what the list leaves.
  r.host->open_close(r.room, "OPEN");
  EXPECT_TRUE(r.held().is_open("process_later"));
  EXPECT_TRUE(r.held().is_open("loose"));
  EXPECT_FALSE(r.held().is_open("listed"));
  for (const char* t : kOpened) EXPECT_TRUE(r.held().is_open(t)) << t;

  r.hold_free_table("listed");
  r.host->open_close(r.room, "CLOSE");
  for (const char* t : kOpened) EXPECT_FALSE(r.held().is_open(t)) << t;
  EXPECT_FALSE(r.held().is_open("listed"));
  EXPECT_TRUE(r.held().is_open("elsewhere"));
  EXPECT_TRUE(r.held().is_open("loose"));
  EXPECT_TRUE(r.held().is_open("process_later"));
  // The room's definition tables, the program's tables and the run lock stay.
  EXPECT_TRUE(r.s.ws->own_tables().is_open("newdirlist"));
  EXPECT_NE(r.s.ws->settings(), nullptr);
  EXPECT_TRUE(r.s.ws->holds_run_lock());
}

TEST(OpenClose, RoomWithoutListMissingAndLockedTables) {
  Rig r(false);
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) std::filesystem::remove(r.s.room / (std::string("mainwkf") + ext));
  // Another workstation holds `folders` for itself.
  auto other = xbase::Table::open(r.s.room_table("folders"), xbase::OpenMode::Exclusive);

  r.host->open_close(r.room, "OPEN");
  for (const char* t : kOpened) {
    const bool expected = std::string(t) != "mainwkf" && std::string(t) != "folders";
    EXPECT_EQ(r.held().is_open(t), expected) << t;
  }
  EXPECT_EQ(r.events("E"),
            std::vector<std::string>{r.room + "|Unable to open file: folders (" + r.s.room_table("folders").string() +
                                     ": the table is in exclusive use elsewhere)"});

  // Without the room's list only the container's tables and the document
  // types go; a free table stays.
  r.hold_free_table("loose");
  ASSERT_NE(r.held().open("ddfdoc"), nullptr);
  r.host->open_close(r.room, "CLOSE");
  for (const char* t : kOpened) EXPECT_FALSE(r.held().is_open(t)) << t;
  EXPECT_FALSE(r.held().is_open("ddfdoc"));
  EXPECT_TRUE(r.held().is_open("loose"));
  EXPECT_TRUE(r.s.ws->holds_run_lock());
}

}  // namespace

namespace {

// A room whose accounting list table another workstation holds: the
// accounting task names it once a run, with the engine's reason, not in
// every cycle.
TEST(AccountingTask, ListTableHeldElsewhereIsNamedOnceARun) {
  Rig r;
  const auto& layout = records::qan_qb_list_layout();
  const auto file = r.s.room / (layout.name + ".dbf");
  if (!std::filesystem::exists(file)) xbase::Table::create(file, layout.fields);
  r.host->open_close(r.room, "open");
  provisioning::make_qb_fields(r.s.prog);
  engine::CycleOperations ops;
  r.host->connect_operations(ops);
  ASSERT_TRUE(ops.import_qb);
  // Another workstation's hold: this one lets the table go first.
  r.s.ws->own_tables().close(layout.name);
  auto other = xbase::Table::open(file, xbase::OpenMode::Exclusive);
  const std::string first = ops.import_qb();
  EXPECT_EQ(first.rfind("Unable to access QAN_QB_LIST (", 0), 0u) << first;
  EXPECT_EQ(ops.import_qb(), "");
  EXPECT_EQ(ops.import_qb(), "");
}

}  // namespace
