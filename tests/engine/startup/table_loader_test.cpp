// The table loader on real tables: what a new workstation and file room get,
// what repairs keep, and the look-up lists.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/event_log.h"
#include "records/event_log.h"
#include "records/lookup_list.h"
#include "engine/workstation.h"
#include "records/program_tables.h"
#include "engine/table_loader.h"
#include "platform/fs/names.h"
#include "station.h"

namespace startup_test {
namespace {

using engine::brova_qan_load_tables;
using xbase::FieldSpec;
using xbase::FieldType;
using xbase::OpenMode;

// An absent list comes back as the one entry "(missing)", so it can't pass for a list that exists
// but has no rows. Checks further down that expect an empty result therefore also prove that the
// list was made.
std::vector<std::string> texts(const engine::Workstation& ws, const char* list, const char* col) {
  auto* l = ws.list(list);
  return l ? l->texts(col) : std::vector<std::string>{"(missing)"};
}

// The empty second argument makes the loader fall back on the room the workstation remembers,
// which Station stored when it built the pair. The checks then go through the handles left open,
// the first settings row, the first drum row and the look-up lists.
TEST(TableLoader, NewWorkstationAndFileRoom) {
  Station s;
  brova_qan_load_tables(*s.ws, "");
  auto& ws = *s.ws;
  EXPECT_EQ(ws.qan_props.fileroom, dir_of(s.room));

  // Held as the rest of the program expects them.
  ASSERT_NE(ws.settings(), nullptr);
  // Shared mode lets a second handle read the table while this one stays open, as peek does in the
  // settings tests.
  EXPECT_EQ(ws.settings()->mode(), OpenMode::Shared);
  ASSERT_NE(ws.event_log(), nullptr);
  EXPECT_EQ(ws.event_log()->mode(), OpenMode::Exclusive);
  for (const char* t : {"newdirlist", "qan_auto_drawers", "qan_auto_index", "qan_qb_list"}) {
    auto* h = ws.own_tables().get(t);
    ASSERT_NE(h, nullptr) << t;
    EXPECT_EQ(h->mode(), OpenMode::Exclusive) << t;
    EXPECT_EQ(h->record_count(), 0u) << t;
  }
  EXPECT_EQ(ws.own_tables().get("qan_qb_list")->user_fields().size(), 41u);
  // Exactly one tag is expected on either table. Its name is compared without regard to case, so
  // the case in which the index stores it doesn't matter.
  for (auto [table, tag] : {std::pair{"qan_auto_drawers", "ad_windir"}, std::pair{"qan_auto_index", "ai_windir"}}) {
    auto tags = ws.own_tables().get(table)->tags();
    ASSERT_EQ(tags.size(), 1u) << table;
    EXPECT_TRUE(platform::fs::iequals(tags[0].name, tag)) << table;
  }

  auto r = ws.settings()->read(1);
  EXPECT_EQ(ws.settings()->record_count(), 1u);
  // A row made by the loader carries 180, while get_qan_props shows 600 for a closed table or an
  // empty field. The two defaults are separate, and changing one must not be taken to change the
  // other.
  EXPECT_EQ(std::get<int64_t>(r.get("sweepsecs")), 180);
  // Two choices share this number: the units digit is donotadd1 and the tens digit donotadd2. The
  // settings tests read 21 as donotadd1 = 1 and donotadd2 = 2, so 11 means 1 for both.
  EXPECT_EQ(std::get<int64_t>(r.get("do_not_add")), 11);
  EXPECT_EQ(r.text("fileroom"), dir_of(s.room));
  EXPECT_EQ(r.text("def_drawer"), "UNKNOWN");

  auto* drum = ws.tables().get("qan_drum");
  ASSERT_NE(drum, nullptr);
  // The first load enters the current room in the drum table under key 1, and the cur_qan_drum
  // list shows that same row.
  ASSERT_EQ(drum->record_count(), 1u);
  EXPECT_EQ(std::get<int64_t>(drum->get(1, "drum_key")), 1);
  EXPECT_EQ(texts(ws, "cur_qan_drum", "fileroom"), std::vector<std::string>{dir_of(s.room)});
  auto choices = texts(ws, "ocr_choices", "descrip");
  EXPECT_EQ(choices.size(), 7u);
  EXPECT_EQ(choices.back(), "LATER PAGES X THRU Y");
  // Compared with the layout and not with a fixed number, so a field added to newdirlist doesn't
  // break this check as long as o_record grows with it.
  EXPECT_EQ(ws.o_record.size(), records::newdirlist_layout().fields.size());
}

// The remembered directory exists but holds no tables. The loader must forget it both in memory
// and in the saved file, leave no table open, and stop before it makes a settings table.
TEST(TableLoader, SavedDirectoryWithoutContainerOpensNothing) {
  Station s(false);
  std::filesystem::create_directories(s.room);
  write_file(s.prog / "save_last_new_qan_fileroom.txt", dir_of(s.room));
  brova_qan_load_tables(*s.ws, "");
  EXPECT_EQ(s.ws->qan_props.fileroom, "");
  EXPECT_EQ(read_file(s.prog / "save_last_new_qan_fileroom.txt"), "");
  EXPECT_TRUE(s.ws->tables().open_aliases().empty());
  EXPECT_FALSE(std::filesystem::exists(s.prog_table("save_qan_settings")));
}

// The loader runs twice on one workstation. Between the runs the test adds what must survive (an
// event, a live sweep row, a changed setting) and what must go (a deleted sweep row and a tag).
TEST(TableLoader, SecondRunKeepsRowsAndDropsDeletedSweepRows) {
  Station s;
  brova_qan_load_tables(*s.ws, "");
  auto& ws = *s.ws;
  ws.event_log()->append({{"fileroom", std::string("X")}, {"wake_sleep", std::string("W")}});
  auto* ndl = ws.own_tables().get("newdirlist");
  ndl->append({{"ndl_key", int64_t{1}}, {"sweep_dir", std::string("/in/a/")}});
  ndl->append({{"ndl_key", int64_t{2}}, {"sweep_dir", std::string("/in/b/")}});
  ndl->mark_deleted(1);
  ndl->add_tag({"sweep_dir", "sweep_dir", ""});
  // 77 differs from the 180 of a new row, so a second run that made the row afresh would be
  // noticed.
  ws.settings()->replace(1, {{"sweepsecs", int64_t{77}}});

  brova_qan_load_tables(ws, dir_of(s.room));
  EXPECT_EQ(ws.event_log()->record_count(), 1u);
  // Fetched again because the handle obtained before the second load may no longer be the one the
  // workstation holds.
  ndl = ws.own_tables().get("newdirlist");
  ASSERT_NE(ndl, nullptr);
  ASSERT_EQ(ndl->record_count(), 1u);
  // The deleted row was physically removed: "/in/b/" was record 2 and is now record 1. Code that
  // keeps record numbers across a load would point at the wrong row.
  EXPECT_EQ(ndl->read(1).text("sweep_dir"), "/in/b/");
  EXPECT_TRUE(ndl->tags().empty());
  EXPECT_FALSE(platform::fs::has_name(s.room, "newdirlist.cdx"));
  EXPECT_EQ(std::get<int64_t>(ws.settings()->get(1, "sweepsecs")), 77);
}

// Tables with fewer fields than the present layouts are widened in place. Stored values stay, and
// the added settings fields get the values of a new row instead of blanks.
TEST(TableLoader, OlderTablesGetTheirMissingFields) {
  Station s;
  // A settings table from before the later fields, with stored values.
  {
    // The inner block closes this handle before the loader runs; left open, it could keep the
    // loader from altering the table.
    auto t = xbase::Table::create(s.prog_table("save_qan_settings"),
                                  {FieldSpec{"autostart", FieldType::Integer}, FieldSpec{"sweepsecs", FieldType::Integer},
                                   FieldSpec{"fileroom", FieldType::Char, 200}, FieldSpec{"qan_start", FieldType::Char, 5}});
    t->append({{"autostart", int64_t{1}}, {"sweepsecs", int64_t{300}}, {"fileroom", std::string("/old/")},
               {"qan_start", std::string("05:00")}});
  }
  // A sweep table without its later fields.
  {
    auto t = xbase::Table::create(s.room_table("newdirlist"),
                                  {FieldSpec{"ndl_key", FieldType::Integer}, FieldSpec{"sweep_dir", FieldType::Char, 150}});
    t->append({{"ndl_key", int64_t{4}}, {"sweep_dir", std::string("/in/")}});
  }
  brova_qan_load_tables(*s.ws, "");
  auto* set = s.ws->settings();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->record_count(), 1u);
  auto r = set->read(1);
  EXPECT_EQ(std::get<int64_t>(r.get("sweepsecs")), 300);
  EXPECT_EQ(std::get<int64_t>(r.get("autostart")), 1);
  EXPECT_EQ(r.text("qan_start"), "05:00");
  // The one stored value that isn't kept: "/old/" gives way to the room now in use.
  EXPECT_EQ(r.text("fileroom"), dir_of(s.room));
  EXPECT_EQ(std::get<int64_t>(r.get("do_not_add")), 11);
  EXPECT_EQ(std::get<int64_t>(r.get("priority")), 1);
  EXPECT_EQ(r.text("batch_ind"), "XXXYYZZ");
  EXPECT_EQ(r.text("def_folder"), "UNKNOWN");

  auto* ndl = s.ws->own_tables().get("newdirlist");
  ASSERT_NE(ndl, nullptr);
  // index_of gives a position from 0 upwards for a field that exists, so this asks whether the
  // field was added, wherever it stands.
  EXPECT_GE(ndl->schema().index_of("over_write"), 0);
  EXPECT_GE(ndl->schema().index_of("from_web"), 0);
  EXPECT_EQ(ndl->read(1).text("sweep_dir"), "/in/");
}

TEST(TableLoader, SettingsTableWithoutRowsGetsOne) {
  Station s;
  {
    const auto& l = records::save_qan_settings_layout();
    // The returned handle is dropped at once, which closes the table and leaves a file with the
    // full layout and no rows.
    xbase::Table::create(s.prog_table(l.name), l.fields);
  }
  brova_qan_load_tables(*s.ws, "");
  auto* set = s.ws->settings();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->record_count(), 1u);
  EXPECT_EQ(std::get<int64_t>(set->get(1, "sweepsecs")), 180);
  EXPECT_EQ(set->read(1).text("fileroom"), dir_of(s.room));
}

TEST(TableLoader, DamagedEventLogIsKeptAsideMadeAnewAndTold) {
  Station s;
  // Cut inside its header: no table can be read from it.
  write_file(s.prog_table("QAN_event_log"), std::string("\x30\x7e\x0c\x15", 4) + "garbage");
  brova_qan_load_tables(*s.ws, "");
  auto* log = s.ws->event_log();
  ASSERT_NE(log, nullptr) << "logging stays on";
  // The one row in the new log is the report of the damage to its predecessor.
  ASSERT_EQ(log->record_count(), 1u);
  auto ev = log->read(1);
  EXPECT_EQ(ev.text("wake_sleep"), "E");
  // rfind with position 0 matches at the very start or not at all, so it works as a "starts with"
  // test. The rest of the text may vary.
  EXPECT_EQ(ev.text("descrip").rfind("The event log was damaged", 0), 0u) << ev.text("descrip");
  bool kept = false;
  // The name of the kept copy is known just by its prefix, hence the search through the folder.
  // Skipping the first four bytes leaves the "garbage" written above, which shows that the old
  // contents were moved and not rewritten.
  for (auto& e : std::filesystem::directory_iterator(s.prog))
    if (e.path().filename().string().rfind("QAN_event_log_damaged_", 0) == 0)
      kept = read_file(e.path()).substr(4) == "garbage";
  EXPECT_TRUE(kept);
  const std::string errors = read_file(s.prog / std::string(engine::kErrorLogFile));
  EXPECT_NE(errors.find("THE EVENT LOG WAS DAMAGED; IT WAS KEPT AS"), std::string::npos)
      << errors;
  // Later events are written.
  engine::log_qan_event(*s.ws, "Room", "W", "after", 0);
  // One report plus the event just logged makes two, so the replacement log can be written through
  // the same handle.
  EXPECT_EQ(log->record_count(), 2u);
}

// A room table the engine mends on opening for writing (a count past the
// rows on disk, a partial row) and one whose structural index is missing:
// each reaches the error log and an "E" event naming the table, the missing
// index with `xbase repair`.
TEST(TableLoader, RepairsOnOpenAndAMissingIndexAreLoggedAndTold) {
  Station s;
  brova_qan_load_tables(*s.ws, "");
  auto& ws = *s.ws;
  // The first load may still hold room tables. They have to be released before the test opens one
  // exclusively and rewrites its bytes.
  ws.room().close_all();
  {
    auto t = xbase::Table::open(s.room_table("imagedata"), OpenMode::Exclusive);
    ASSERT_EQ(t->record_count(), 0u);
    t->append({{"id", int64_t{1}}});
    t->append({{"id", int64_t{2}}});
  }
  {
    // The header counts three rows; the third was cut short.
    std::string bytes = read_file(s.room_table("imagedata"));
    // In a DBF header the record count starts at byte 4, low byte first. Setting it to 3 claims
    // one row more than the two just appended.
    bytes[4] = 3;
    // The last byte, where a DBF file normally has its end mark, becomes a space, the flag of a
    // row that isn't deleted. With "partial" after it, the file now ends in the beginning of a
    // third row.
    bytes.back() = ' ';
    bytes += "partial";
    write_file(s.room_table("imagedata"), bytes);
  }
  std::filesystem::remove(s.room / "folders.cdx");
  // Taken before the tables are reopened, so that the events examined below are just those the
  // reopening causes.
  const uint32_t events_before = ws.event_log()->record_count();

  ws.room().set_path(s.room);
  ASSERT_NE(ws.room().open("imagedata", OpenMode::Shared), nullptr) << ws.room().open_problem("imagedata");
  ASSERT_NE(ws.room().open("folders", OpenMode::Shared), nullptr) << ws.room().open_problem("folders");
  EXPECT_EQ(ws.room().get("imagedata")->record_count(), 2u);

  std::vector<std::string> told;
  // Record numbers start at 1 and the count is itself the last number. The first new event is
  // therefore events_before + 1, and the loop includes the upper end.
  for (uint32_t r = events_before + 1; r <= ws.event_log()->record_count(); ++r) {
    auto ev = ws.event_log()->read(r);
    EXPECT_EQ(ev.text("wake_sleep"), "E");
    told.push_back(ev.text("descrip"));
  }
  // Both fragments must occur in the same event, so a table name in one and a repair text in
  // another don't count. Case is ignored; the cast to unsigned char is needed because toupper is
  // undefined for negative values.
  auto told_of = [&](const std::string& a, const std::string& b) {
    return std::any_of(told.begin(), told.end(), [&](const std::string& t) {
      std::string u = t;
      for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
      std::string ua = a, ub = b;
      for (auto& c : ua) c = char(std::toupper(static_cast<unsigned char>(c)));
      for (auto& c : ub) c = char(std::toupper(static_cast<unsigned char>(c)));
      return u.find(ua) != std::string::npos && u.find(ub) != std::string::npos;
    });
  };
  std::string all;
  for (const auto& t : told) all += t + "\n";
  EXPECT_TRUE(told_of("imagedata.dbf", "the count was set to 2")) << all;
  EXPECT_TRUE(told_of("imagedata.dbf", "partial row")) << all;
  EXPECT_TRUE(told_of("folders.cdx", "xbase repair")) << all;
  std::string errors = read_file(s.prog / std::string(engine::kErrorLogFile));
  for (auto& c : errors) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(errors.find("THE COUNT WAS SET TO 2"), std::string::npos) << errors;
  EXPECT_NE(errors.find("STRUCTURAL INDEX IS MISSING"), std::string::npos) << errors;
}

// Two reasons why settings can't be opened, with opposite outcomes: an unreadable file is renamed
// and replaced, while a readable one in use elsewhere must be neither renamed nor reset.
TEST(TableLoader, DamagedSettingsAreKeptAsideLockedOnesAreLeftAlone) {
  // A file that is no table: kept under another name, then made anew.
  {
    Station s;
    write_file(s.prog_table("save_qan_settings"), "not a table at all");
    brova_qan_load_tables(*s.ws, "");
    ASSERT_NE(s.ws->settings(), nullptr);
    EXPECT_EQ(std::get<int64_t>(s.ws->settings()->get(1, "sweepsecs")), 180);
    bool kept = false;
    for (auto& e : std::filesystem::directory_iterator(s.prog)) {
      if (e.path().filename().string().rfind("save_qan_settings_damaged_", 0) == 0) {
        kept = read_file(e.path()) == "not a table at all";
      }
    }
    EXPECT_TRUE(kept);
    // Told in the event log, which at start-up opens only after the settings.
    auto* log = s.ws->event_log();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->record_count(), 1u);
    auto ev = log->read(1);
    EXPECT_EQ(ev.text("wake_sleep"), "E");
    // The text is matched up to the fixed part of the new file name, since what follows "damaged_"
    // differs from run to run.
    EXPECT_EQ(ev.text("descrip").rfind("The settings table was damaged; it was kept as \"save_qan_settings_damaged_", 0), 0u);
  }
  // A sound table that another holder keeps to itself: stored settings stay.
  {
    Station s;
    const auto& l = records::save_qan_settings_layout();
    // This handle stays open during the load and is what keeps the loader out.
    auto held = xbase::Table::create(s.prog_table(l.name), l.fields);
    auto row = records::new_settings_row("/x/");
    // The index relies on the order of the fields in new_settings_row, where sweepsecs comes
    // second. Reordering them would silently change another field here.
    row[1].second = int64_t{33};  // sweepsecs
    held->append(row);
    brova_qan_load_tables(*s.ws, "");
    // The load carries on without settings, so code that runs after it must be ready for a null
    // pointer.
    EXPECT_EQ(s.ws->settings(), nullptr);
    // The holder has to let go before peek can open the same file.
    held.reset();
    auto t = peek(s.prog_table(l.name));
    ASSERT_EQ(t->record_count(), 1u);
    // Still 33 and still a single row: the loader neither put 180 in its place nor added a row of
    // its own.
    EXPECT_EQ(std::get<int64_t>(t->get(1, "sweepsecs")), 33);
  }
}

// A directory that can't be found counts as gone just when its volume can be reached. Rows on a
// volume that isn't mounted are kept, because the directory may return with it.
TEST(TableLoader, AutomationRowsStayWhileTheirDriveIsAway) {
  Station s;
  const std::filesystem::path share = "/mnt/qan-share";
  // The replaced hook reports paths under the share as not mounted and others as reachable, so the
  // test needs no real mount.
  s.ws->volume_state = [&](const std::filesystem::path& p) {
    return p.string().rfind(share.string(), 0) == 0 ? platform::fs::VolumeState::NotMounted
                                                    : platform::fs::VolumeState::Reachable;
  };
  // "present" is created and "gone" never is. Both lie on a volume reported as reachable, so the
  // existence of the directory alone decides between them.
  std::filesystem::create_directories(s.scratch.path() / "present");
  {
    const auto& l = records::qan_auto_drawers_layout();
    auto t = xbase::Table::create(s.room_table(l.name), l.fields);
    t->append({{"ad_windir", (share / "lists/").string()}});           // drive away: stays
    t->append({{"ad_windir", dir_of(s.scratch.path() / "gone")}});     // gone: dropped
    t->append({{"ad_windir", dir_of(s.scratch.path() / "present")}});  // there: stays
  }
  {
    const auto& l = records::qan_drum_layout();
    auto t = xbase::Table::create(s.prog_table(l.name), l.fields);
    t->append({{"drum_key", int64_t{5}}, {"fileroom", (share / "room/").string()}});         // stays
    t->append({{"drum_key", int64_t{9}}, {"fileroom", dir_of(s.scratch.path() / "gone")}});  // marked deleted
  }
  brova_qan_load_tables(*s.ws, "");

  auto* ad = s.ws->own_tables().get("qan_auto_drawers");
  ASSERT_NE(ad, nullptr);
  std::vector<std::string> dirs;
  ad->scan([&](const xbase::Record& r) {
    dirs.push_back(r.text("ad_windir"));
    return true;
  });
  EXPECT_EQ(dirs, (std::vector<std::string>{(share / "lists/").string(), dir_of(s.scratch.path() / "present")}));

  auto* drum = s.ws->tables().get("qan_drum");
  ASSERT_NE(drum, nullptr);
  long long key = 0;
  drum->scan([&](const xbase::Record& r) {
    if (r.text("fileroom") == dir_of(s.room)) key = std::get<int64_t>(r.get("drum_key"));
    // Keys 5 and 9 are on file and 9 gets deleted; the new key is 9 + 1 = 10, not 5 + 1 = 6.
    return true;
  });
  // The current room joins one above the highest key, deleted rows included.
  EXPECT_EQ(key, 10);
  // Sorted here because the list comes in order of path, and where the scratch folder falls
  // relative to the share depends on the system's temporary path.
  std::vector<std::string> expected{(share / "room/").string(), dir_of(s.room)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts(*s.ws, "cur_qan_drum", "fileroom"), expected);
}

// Three kinds of source are tried in turn: a room without type tables, a directory without any
// tables, and a full room. A source that is absent gives fixed rows, while one that exists without
// rows gives an empty list.
TEST(TableLoader, LookUpListsFixedFormsAndSources) {
  // A room of the older format has no type tables: fixed forms.
  {
    Scratch dir;
    fixture_room::RoomOptions o;
    o.format40 = false;
    fixture_room::FileRoomBuilder(dir.path() / "room", o).create();
    platform::FakeClock clock;
    platform::ScriptedUi ui;
    std::filesystem::create_directories(dir.path() / "ws");
    engine::Workstation ws(dir.path() / "ws", clock, ui);
    // The room is passed explicitly because this bare workstation folder remembers none.
    brova_qan_load_tables(ws, dir_of(dir.path() / "room"));
    EXPECT_EQ(texts(ws, "drawertypes_curs", "drt_desc"), std::vector<std::string>{"DEFAULT"});
    EXPECT_EQ(texts(ws, "foldertypes_curs", "flt_desc"), std::vector<std::string>{"DEFAULT"});
    auto drw = texts(ws, "qb_drw_list_curs", "kv_fld");
    ASSERT_EQ(drw.size(), 9u);
    EXPECT_EQ(drw.front(), "Drawer ID");
    EXPECT_EQ(drw.back(), "Field 9");
    EXPECT_EQ(texts(ws, "qb_fld_list_curs", "kv_fld").size(), 14u);
    // Rows count from 0 and fnum from 1, so the fourteenth and last row is row 13 with fnum 14.
    EXPECT_EQ(ws.list("qb_fld_list_curs")->number(13, "fnum"), 14);
  }
  // No file room tables at all (a bare directory).
  {
    Scratch dir;
    platform::FakeClock clock;
    platform::ScriptedUi ui;
    engine::Workstation ws(dir.path(), clock, ui);
    // The same directory serves as workstation and as room, and the room is given without its
    // trailing separator.
    brova_qan_load_tables(ws, dir.path().string());
    // The blank entry at the end is part of the list; it also follows the real categories further
    // down.
    EXPECT_EQ(texts(ws, "autofolders_curs", "category"), (std::vector<std::string>{"NO AUTOFOLDERS FILE", ""}));
    EXPECT_EQ(texts(ws, "QB_folders_curs", "folderid"), std::vector<std::string>{"NO FOLDERS ON FILE"});
    EXPECT_EQ(texts(ws, "cur_ddfmaster", "ddf_doc"), std::vector<std::string>{"DEFAULT"});
    EXPECT_TRUE(texts(ws, "field_list_curs", "f1").empty());
  }
  // Sources present: their rows, ordered; an empty type table gives an empty list.
  {
    Station s;
    {
      auto drt = xbase::Table::open(s.room_table("drtmast"), OpenMode::Exclusive);
      // The table stays in place with its rows marked deleted. That must lead to an empty list,
      // not to the "DEFAULT" row used when the table is absent.
      for (uint32_t r : drt->record_numbers()) drt->mark_deleted(r);
    }
    {
      auto af = xbase::Table::open(s.room_table("autofolders4"));
      af->append({{"category", std::string("zeta")}});
      af->append({{"category", std::string("ALPHA")}});
      af->append({{"category", std::string("zeta")}});
    }
    {
      auto f = xbase::Table::open(s.room_table("folders"));
      f->append({{"folderid", std::string("SMITH")}});
      f->append({{"folderid", std::string("ADAMS")}});
    }
    brova_qan_load_tables(*s.ws, dir_of(s.room));
    EXPECT_TRUE(texts(*s.ws, "drawertypes_curs", "drt_desc").empty());
    // The rows zeta, ALPHA, zeta come out as ALPHA, zeta and the closing blank: sorted, with the
    // duplicate listed once.
    EXPECT_EQ(texts(*s.ws, "autofolders_curs", "category"), (std::vector<std::string>{"ALPHA", "zeta", ""}));
    auto folders = texts(*s.ws, "QB_folders_curs", "folderid");
    // Just a lower bound and the order are checked, so further folders in the room do no harm.
    ASSERT_GE(folders.size(), 2u);
    EXPECT_TRUE(std::is_sorted(folders.begin(), folders.end()));
    // The seeded default templates of type 0, by field number.
    auto* drw = s.ws->list("qb_drw_list_curs");
    ASSERT_NE(drw, nullptr);
    ASSERT_FALSE(drw->rows.empty());
    // Starts at 1 because each row is compared with the one before it. The strict comparison also
    // rules out two rows with the same field number.
    for (size_t i = 1; i < drw->rows.size(); ++i) EXPECT_LT(drw->number(i - 1, "fnum"), drw->number(i, "fnum"));
    EXPECT_EQ(drw->text(0, "qb_fld"), "");
  }
}

// A source table that is there but cannot be read leaves its list empty, not
// holding the rows of the file room loaded before.
TEST(TableLoader, UnreadableSourceEmptiesItsList) {
  Station s;
  brova_qan_load_tables(*s.ws, dir_of(s.room));
  // Without rows from the first load, the empty list at the end would prove nothing.
  ASSERT_FALSE(texts(*s.ws, "drawertypes_curs", "drt_desc").empty());
  // Releases the room's handles so that the file can be overwritten and the next load has to open
  // it again.
  s.ws->room().close_all();
  write_file(s.room_table("drtmast"), "not a table at all");
  brova_qan_load_tables(*s.ws, dir_of(s.room));
  EXPECT_TRUE(texts(*s.ws, "drawertypes_curs", "drt_desc").empty());
  // The emptied list keeps its columns, with drt_id still at position 1, so look-ups by column
  // name go on working.
  EXPECT_EQ(s.ws->list("drawertypes_curs")->column("drt_id"), 1);
}

}  // namespace
}  // namespace startup_test
