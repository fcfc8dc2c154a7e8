#include "records/auto_folders.h"

#include <gtest/gtest.h>

#include "records/field_values.h"
#include "records/drawers_folders.h"
#include "room_harness.h"

namespace {

using records::value_int;
using records::value_text;
using records_test::RoomHarness;
using Row = RoomHarness::Row;

// The search goes by folder name alone, whatever the drawer, so folder names must be unique within
// a test. The result is sorted because the order of the rows does not matter.
std::vector<int64_t> wands_groups(const RoomHarness& h, const std::string& folder) {
  std::vector<int64_t> out;
  for (const auto& r : h.rows("wands"))
    if (value_text(r.at("accountid")) == folder) out.push_back(value_int(r.at("groupid")));
  std::sort(out.begin(), out.end());
  return out;
}

// The drawer is in folderid and the folder in accountid. The comparison is exact, so callers must
// ask for the name as stored, in capitals. Gives the first match, or nothing.
std::optional<Row> account(const RoomHarness& h, const std::string& drawer, const std::string& folder) {
  for (const auto& r : h.rows("accounts"))
    if (value_text(r.at("folderid")) == drawer && value_text(r.at("accountid")) == folder) return r;
  return std::nullopt;
}

// The codes are raw bytes, one for each group number: "\x01\x03" allows groups 1 and 3.
fixture_room::AutoFolderSpec category_row(const std::string& category, const std::string& folder,
                                          const std::string& codes = "", const std::string& type = "") {
  fixture_room::AutoFolderSpec spec;
  spec.category = category;
  spec.folder = folder;
  spec.security_codes = codes;
  spec.folder_type = type;
  return spec;
}

// A drawer with security groups 1, 2 and 3 (all known).
struct Staffed : RoomHarness {
  int g1, g2, g3;
  // The tests write the codes as fixed bytes, so they rely on a fresh room numbering these groups
  // 1, 2 and 3 in the order they are added.
  Staffed() {
    g1 = builder.add_group("One");
    g2 = builder.add_group("Two");
    g3 = builder.add_group("Three");
    fixture_room::DrawerSpec d{"CLIENT"};
    d.groups = {g1, g2, g3};
    builder.add_drawer(d);
  }
};

TEST(AfUpdate, AddsMissingFoldersWithTheirAllowedGroups) {
  Staffed h;
  int letters = h.builder.add_folder_type("Letters");
  auto tax = category_row("TAX SET", "Returns", std::string("\x01\x03", 2), "Letters");
  tax.fields[0] = "Yearly returns";  // accountname
  tax.fields[10] = "12345";          // zip
  h.builder.add_autofolder(tax);
  h.builder.add_autofolder(category_row("TAX SET", "EXISTING", std::string("\x02", 1)));
  h.builder.add_autofolder(category_row("TAX SET", "", ""));  // no folder name: passed over
  // Stored in lower case with blanks around it: still the category.
  h.builder.add_autofolder(category_row("  tax set", "Notes", std::string("\x02", 1)));
  h.builder.add_autofolder(category_row("OTHER", "NOT MINE"));
  fixture_room::FolderSpec existing{"CLIENT", "EXISTING"};
  existing.security = false;
  h.builder.add_folder(existing);

  EXPECT_EQ(records::af_update(h.ctx, "  tax set ", "client"), "");
  h.ctx.room.close_all();

  auto returns = account(h, "CLIENT", "RETURNS");
  ASSERT_TRUE(returns);
  EXPECT_EQ(value_text((*returns)["accountname"]), "Yearly returns");
  EXPECT_EQ(value_text((*returns)["zip"]), "12345");
  EXPECT_EQ(value_int((*returns)["flt_id"]), letters);
  EXPECT_EQ(value_text((*returns)["fld_type"]), "Letters");
  EXPECT_EQ(wands_groups(h, "RETURNS"), (std::vector<int64_t>{h.g1, h.g3}));
  // The existing folder is not touched, not even given security.
  EXPECT_TRUE(wands_groups(h, "EXISTING").empty());
  EXPECT_FALSE(account(h, "CLIENT", "NOT MINE"));
  EXPECT_EQ(wands_groups(h, "NOTES"), (std::vector<int64_t>{h.g2}));
  EXPECT_EQ(h.rows("accounts").size(), 3u);

  std::vector<std::string> log = h.mainlog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "Added Folder: RETURNS for drawer: CLIENT");
  EXPECT_EQ(log[1].rfind("Added Folder security record ", 0), 0u);
  EXPECT_NE(log[1].find(" for drawer: CLIENT for folder: RETURNS for group: ONE by QAN"), std::string::npos);
  EXPECT_NE(log[2].find(" for group: THREE by QAN"), std::string::npos);
  EXPECT_EQ(log[3], "Added Folder: NOTES for drawer: CLIENT");
  ASSERT_EQ(h.events.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(h.events[i].code, "W");
    EXPECT_EQ(h.events[i].count, 1);
    EXPECT_EQ(h.events[i].text, log[i]);
  }
  // The record number in the text is the new security row's.
  auto recno_in = [](const std::string& line) { return line.substr(29, line.find(' ', 29) - 29); };
  EXPECT_EQ(recno_in(log[1]), "1");
  EXPECT_EQ(recno_in(log[4]), std::to_string(h.rows("wands").size()));
  for (const char* t : {"accounts", "wands"}) EXPECT_EQ(h.index_problems(t), "") << t;
  EXPECT_TRUE(std::filesystem::exists(h.props.prog_dir / "drwgrps.dbf"));
}

TEST(AfUpdate, CodesThatNameNoKnownGroupAllowEveryGroup) {
  RoomHarness h;
  // Groups 5 and 7 on the drawer; security knows 7 only.
  h.builder.append_row("elves", {{"groupid", xbase::Value{int64_t{7}}}, {"groupname", xbase::Value{std::string("SEVEN")}}});
  for (int64_t g : {5, 7})
    h.builder.append_row("fairies", {{"folderid", xbase::Value{std::string("D")}},
                                     {"groupid", xbase::Value{g}},
                                     {"userid", xbase::Value{"G" + std::to_string(g)}}});
  h.builder.add_drawer(fixture_room::DrawerSpec{"D", {}, "", {}, false});
  h.builder.add_autofolder(category_row("C", "F", std::string("\x05", 1)));
  EXPECT_EQ(records::af_update(h.ctx, "C", "D"), "");
  h.ctx.room.close_all();
  EXPECT_EQ(wands_groups(h, "F"), (std::vector<int64_t>{5, 7}));
}

TEST(AfUpdate, BadArguments) {
  RoomHarness h;
  EXPECT_EQ(records::af_update(h.ctx, "", "D"), "Bad paramater passed to AF_UPDATE");
  EXPECT_EQ(records::af_update(h.ctx, "C", " "), "Bad Drawer ID parameter passed to AF_UPDATE");
  EXPECT_EQ(records::af_update(h.ctx, "NO ROWS", "D"), "");
  h.ctx.room.close_all();
  std::filesystem::remove(h.builder.table_path("autofolders4"));
  EXPECT_EQ(records::af_update(h.ctx, "C", "D"), "Unable to load AUTOFOLDERS4");
}

TEST(CreateDf, CategoryOfTheDrawerTypeComesFirstUnlessChecking) {
  for (const char* tag : {"SWEEP", "CHECK DF"}) {
    SCOPED_TRACE(tag);
    RoomHarness h;
    h.builder.add_drawer_type("Patient", "CHART");
    h.builder.add_autofolder(category_row("CHART", "LABS"));
    h.builder.add_autofolder(category_row("CHART", "NOTES"));
    ASSERT_TRUE(records::create_df(h.ctx, "SMITH", "LABS", tag, "Patient", ""));
    h.ctx.room.close_all();
    std::vector<std::string> log = h.mainlog();
    if (std::string(tag) == "SWEEP") {
      EXPECT_EQ(h.rows("accounts").size(), 2u);
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[0], "QAN4 SWEEP added new drawer 'SMITH'");
      EXPECT_EQ(log[1], "Added Folder: LABS for drawer: SMITH");
      // The requested folder was made by the category: no second line for it.
      for (const auto& line : log) EXPECT_EQ(line.find("added new folder"), std::string::npos) << line;
    } else {
      EXPECT_EQ(h.rows("accounts").size(), 1u);
      EXPECT_EQ(log, (std::vector<std::string>{"QAN4 CHECK DF added new drawer 'SMITH'",
                                               "QAN4 CHECK DF added new folder 'LABS' in drawer 'SMITH'"}));
    }
  }
}

TEST(AddAutofolders, OverWriteRuleAndDefaultType) {
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "over-write on" : "over-write off");
    Staffed h;
    {
      auto fldtmast = h.builder.open("fldtmast");
      fldtmast->replace(1, {{"flt_desc", xbase::Value{std::string("Standard")}}});
    }
    h.builder.add_folder_type("Letters");
    auto row = category_row("SET", "KNOWN", "", "Default");
    row.fields[2] = "";          // phone1 empty in the category row
    row.fields[8] = "Springfield";  // city
    h.builder.add_autofolder(row);
    h.builder.add_autofolder(category_row("SET", "FRESH", std::string("\x02", 1), "letters"));
    fixture_room::FolderSpec known{"CLIENT", "KNOWN"};
    known.fields[2] = "555-0100";  // phone1 filled
    known.type = "Letters";
    h.builder.add_folder(known);

    EXPECT_EQ(records::add_autofolders(h.ctx, h.room_dir().string(), "client", "AUTO_DRAWERS",
                                            records::AutofolderRoute{"set", overwrite}),
              "");
    h.ctx.room.close_all();
    auto k = account(h, "CLIENT", "KNOWN");
    ASSERT_TRUE(k);
    EXPECT_EQ(value_text((*k)["city"]), "Springfield");
    EXPECT_EQ(value_text((*k)["phone1"]), overwrite ? "" : "555-0100");
    EXPECT_EQ(value_int((*k)["flt_id"]), overwrite ? 0 : 1);
    EXPECT_EQ(value_text((*k)["fld_type"]), overwrite ? "Standard" : "Letters");
    auto fresh = account(h, "CLIENT", "FRESH");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(value_text((*fresh)["fld_type"]), "Letters");
    // Every group of the drawer: the codes are not applied here.
    EXPECT_EQ(wands_groups(h, "FRESH"), (std::vector<int64_t>{h.g1, h.g2, h.g3}));
    EXPECT_TRUE(h.mainlog().empty());
    EXPECT_TRUE(h.events.empty());
  }
}

TEST(AddAutofolders, Arguments) {
  RoomHarness h;
  EXPECT_EQ(records::add_autofolders(h.ctx, "", "D", "AUTO_DRAWERS", records::AutofolderRoute{"C", false}),
            "Missing parameter in ADD_AUTOFOLDERS()");
  EXPECT_EQ(records::add_autofolders(h.ctx, h.room_dir().string(), "D", "", std::nullopt),
            "CUR_AUTO_DRAWERS not open in ADD_AUTOFOLDERS()");
  EXPECT_EQ(records::add_autofolders(h.ctx, h.room_dir().string(), "D", "AUTO_INDEX", std::nullopt), "");
  h.ctx.room.close_all();
  std::filesystem::remove(h.builder.table_path("autofolders4"));
  EXPECT_EQ(records::add_autofolders(h.ctx, h.room_dir().string(), "D", "AUTO_DRAWERS",
                                          records::AutofolderRoute{"C", false}),
            "");
}

}  // namespace
