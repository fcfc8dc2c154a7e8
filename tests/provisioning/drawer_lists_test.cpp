/*
 * Runs the drawer-list sweep from end to end: a test writes list files into a definition's folder,
 * sweeps, and then checks the room's tables, the events, the main log and whether each file was
 * erased or stayed. `DrawerSweep` sets up the group, drawer type and definition, and
 * `ExistingDrawer` adds a drawer that is there before the sweep. Files have to be written before
 * `sweep()`, and rows are read after it, once it has closed the room's tables. A few tests call
 * `add_drawers` or the spreadsheet reader directly.
 */
#include "provisioning/drawer_lists.h"

#include <gtest/gtest.h>

#include <set>

#include "fixture_office/xls_writer.h"
#include "platform/office/xls.h"
#include "sweep_harness.h"
#include "test_support/holder_process.h"

namespace {

using records::value_int;
using records::value_text;
using provisioning_test::SweepHarness;
using provisioning_test::write_text;
using Row = SweepHarness::Row;
namespace fs = std::filesystem;

// Trims, so blanks around a stored value do not count. `at` throws on a field the row lacks, so a
// misspelt name or an empty Row fails the test and does not read as "".
std::string text_of(const Row& r, const std::string& field) { return records::trim(value_text(r.at(field))); }

struct DrawerSweep : SweepHarness {
  fs::path dir;
  int clients_type = 0;
  int g1 = 0;
  // Kept across the sweeps of one object, so a second `sweep()` acts as a later cycle of the same
  // run. The tests that expect a problem to be named once depend on it.
  std::set<std::string> told;  // the run's
  explicit DrawerSweep(bool overwrite = false, const std::string& category = "") {
    g1 = builder.add_group("Staff");
    clients_type = builder.add_drawer_type("Clients", "", {g1});
    // The definition says "clients" while the type was added as "Clients", so every sweep here
    // also shows that the type is found whatever its case.
    dir = add_definition(records::qan_auto_drawers_layout(), "lists",
                         {{"autofolder", xbase::Value{autofolder(category, "clients")}},
                          {"over_write", xbase::Value{overwrite}}});
  }
  // Runs one cycle. The answer is empty even when a file is refused; a refusal shows only as an
  // "E" event and a file that stays.
  std::string sweep() {
    provisioning::DrawerListSetup setup;
    setup.own_tables = &ws.own_tables();
    setup.layout_file = layout_file;
    setup.told = &told;
    std::string answer = provisioning::get_auto_drawers(ctx, setup);
    ctx.room.close_all();
    return answer;
  }
  std::string dir_text() const { return dir.string() + "/"; }
  Row drawer(const std::string& id) const {
    // Exactly one row must match, which also catches a drawer that was added twice. When none
    // matches, the empty Row makes a later `text_of` throw.
    auto rows = rows_where("folders", "folderid", id);
    EXPECT_EQ(rows.size(), 1u) << id;
    return rows.empty() ? Row{} : rows.front();
  }
};

TEST(DrawerListSweep, CsvAndTabTextFilesCreateDrawersAndAreErased) {
  DrawerSweep h;
  write_text(h.dir / "clients.csv", "smith & co,\"Doe, Jane\",555-1234\r\n\r\nBROWN,Bob\r\n");
  // Empty cells hold their places: "York" is the seventh cell and lands in the city, "10001" is
  // the ninth and lands in the zip.
  write_text(h.dir / "more.txt", "green\tGail\t\tg@example.com\t\t\tYork\tNY\t10001\textra\r\n");

  EXPECT_EQ(h.sweep(), "");

  EXPECT_FALSE(fs::exists(h.dir / "clients.csv"));
  EXPECT_FALSE(fs::exists(h.dir / "more.txt"));
  Row smith = h.drawer("SMITH & CO");
  EXPECT_EQ(text_of(smith, "contactname"), "Doe, Jane");  // the quoted comma stays in the value
  EXPECT_EQ(text_of(smith, "phone"), "555-1234");
  EXPECT_EQ(value_int(smith["drt_id"]), h.clients_type);
  EXPECT_EQ(text_of(smith, "dr_type"), "clients");  // as the definition writes it
  EXPECT_EQ(text_of(h.drawer("BROWN"), "contactname"), "Bob");
  Row green = h.drawer("GREEN");
  EXPECT_EQ(text_of(green, "email"), "g@example.com");
  EXPECT_EQ(text_of(green, "city"), "York");
  EXPECT_EQ(text_of(green, "zip"), "10001");
  // The new drawers carry the security rows of their type.
  auto sec = h.rows_where("fairies", "folderid", "SMITH & CO");
  ASSERT_EQ(sec.size(), 1u);
  EXPECT_EQ(value_int(sec[0]["groupid"]), h.g1);
  EXPECT_EQ(text_of(sec[0], "createdby"), "QAN");

  // The CSV file first, then the TXT file: one "W" event each.
  const std::string d = h.dir_text();
  EXPECT_EQ(h.event_texts("W"), (std::vector<std::string>{"Sweep dir=\"" + d + "\", , (Doc=\"CLIENTS.CSV\") ",
                                                          "Sweep dir=\"" + d + "\", , (Doc=\"MORE.TXT\") "}));
  EXPECT_TRUE(h.event_texts("E").empty());
  auto log = h.mainlog();
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  // The log names the drawer as the file writes it.
  EXPECT_TRUE(has("QAN4 Sweepdir: \"" + d + "\", Added drawer \"smith & co\"")) << testing::PrintToString(log);
  // This line writes the folder through `proper_case`, while the line for each drawer above has
  // the path as it stands.
  EXPECT_TRUE(has("QAN4 Sweepdir: \"" + records::proper_case(d) + "\", added drawers from \"CLIENTS.CSV\""));
}

// UTF-16 text as spreadsheet programs save "Unicode text": a byte-order
// mark, then little-endian units.
std::string utf16le(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    size_t n = 1;
    // The lead byte gives the length, three bytes from E0 and two from C0. The input must stay
    // within U+FFFF, because each character is written as a single unit.
    if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    // Each further byte adds six bits. For "é", bytes C3 A9, this gives 3 << 6 | 0x29 = 0xE9,
    // written as E9 00.
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    out.push_back(static_cast<char>(cp & 0xFF));
    out.push_back(static_cast<char>(cp >> 8));
  }
  return out;
}

// Lists as other programs save them: each is read in its own encoding and
// no NUL byte reaches the drawer table.
TEST(DrawerListSweep, ListsAreReadInTheEncodingTheyWereSavedIn) {
  DrawerSweep h;
  struct Case {
    const char* file;
    std::string bytes;
    const char* drawer;
  };
  // The digit in each name keeps the drawers apart, so every file is checked by its own drawer.
  // The ids are expected in upper case, accented letters included. The last file is in the
  // one-value-per-line form.
  const Case cases[] = {
      {"utf8.csv", "Jos\u00e9 M\u00fcller 1,Zo\u00eb\n", "JOS\u00c9 M\u00dcLLER 1"},  // UTF-8, no mark
      {"marked.csv", "\xEF\xBB\xBFJos\u00e9 M\u00fcller 2,Zo\u00eb\r\n", "JOS\u00c9 M\u00dcLLER 2"},
      {"unicode.txt", utf16le("Jos\u00e9 M\u00fcller 3\tZo\u00eb\r\n"), "JOS\u00c9 M\u00dcLLER 3"},
      {"ansi.csv", "Jos\xE9 M\xFCller 4,Zo\xEB\r\n", "JOS\u00c9 M\u00dcLLER 4"},  // Windows-1252
      {"listtype_u.txt", utf16le("Jos\u00e9 M\u00fcller 5\r\nZo\u00eb\r\n"), "JOS\u00c9 M\u00dcLLER 5"},
  };
  for (const Case& c : cases) write_text(h.dir / c.file, c.bytes);
  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(h.event_texts("E").empty()) << testing::PrintToString(h.event_texts("E"));
  for (const Case& c : cases) {
    EXPECT_FALSE(fs::exists(h.dir / c.file)) << c.file;
    EXPECT_EQ(text_of(h.drawer(c.drawer), "contactname"), "Zo\u00eb") << c.file;
  }
  // One drawer for each file. A byte-order mark or a stray byte taken for a row of its own would
  // raise the count.
  EXPECT_EQ(h.rows("folders").size(), std::size(cases));
  for (const char* table : {"folders", "fairies"})
    for (const Row& r : h.rows(table))
      for (const auto& [field, value] : r)
        EXPECT_EQ(value_text(value).find('\0'), std::string::npos) << table << "." << field;
}

// A quoted cell is one cell, line breaks and all, as spreadsheet programs
// write them.
TEST(DrawerListSweep, QuotedCellsHoldLineBreaks) {
  DrawerSweep h;
  // A doubled quote inside a quoted cell stands for one quote, and a comma or line break there
  // ends neither cell nor row.
  write_text(h.dir / "cells.csv",
             "\"MULTI\nLINE\",Ann\r\n"
             "NEXT,\"first line\r\nsecond, \"\"quoted\"\"\",555\r\n"
             "LAST,\"\"\r\n");
  EXPECT_EQ(h.sweep(), "");
  // The file has five physical lines but only three rows.
  EXPECT_EQ(h.rows("folders").size(), 3u);
  EXPECT_EQ(text_of(h.drawer("MULTI\nLINE"), "contactname"), "Ann");
  Row next = h.drawer("NEXT");
  EXPECT_EQ(text_of(next, "contactname"), "first line\r\nsecond, \"quoted\"");
  EXPECT_EQ(text_of(next, "phone"), "555");
  EXPECT_EQ(text_of(h.drawer("LAST"), "contactname"), "");
}

// An id longer than the drawer field finds the drawer it made before, in
// either kind of list.
TEST(DrawerListSweep, AnIdLongerThanTheFieldFindsItsDrawer) {
  DrawerSweep h;
  const std::string id(80, 'L');
  // The ids have 80 and 81 characters but agree in the first 60, which is all the field holds.
  // Both rows therefore mean one drawer, and the second must update it and not add another.
  write_text(h.dir / "first.csv", id + "," + "Ann\r\n" + id + "x,,555\r\n");
  EXPECT_EQ(h.sweep(), "");
  // The two `""` lines stand for contact and phone, which puts the address on the fourth line, the
  // email. Being empty, they leave "Ann" and "555" alone.
  write_text(h.dir / "listtype_again.txt", id + "\r\n\"\"\r\n\"\"\r\nann@example.com\r\n");
  EXPECT_EQ(h.sweep(), "");
  const auto folders = h.rows("folders");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(text_of(folders[0], "folderid"), std::string(60, 'L'));
  EXPECT_EQ(text_of(folders[0], "contactname"), "Ann");
  EXPECT_EQ(text_of(folders[0], "phone"), "555");  // the second row filled an empty field
  EXPECT_EQ(text_of(folders[0], "email"), "ann@example.com");
  // One security row shows that the drawer was created once and only updated afterwards.
  EXPECT_EQ(h.rows("fairies").size(), 1u);
}

TEST(DrawerListSweep, ListTypeFileHoldsOneValuePerLine) {
  DrawerSweep h;
  // The start of the file name selects this form, in mixed case here and in lower case in other
  // tests. A blank line ends a drawer, so BETA may stop after three values. The last group has an
  // empty id and must add nothing, although a value follows.
  write_text(h.dir / "ListType_new.txt",
             "acme\r\nAnn\t(tab kept)\r\n\"\"\r\nann@acme.example\r\n\r\n"
             "BETA\r\nBen\r\n555-2\r\n\r\n"
             "\"\"\r\nignored\r\n");
  EXPECT_EQ(h.sweep(), "");
  EXPECT_FALSE(fs::exists(h.dir / "ListType_new.txt"));
  Row acme = h.drawer("ACME");
  EXPECT_EQ(text_of(acme, "contactname"), "Ann\t(tab kept)");
  EXPECT_EQ(text_of(acme, "phone"), "");  // "" leaves its field empty and counts as a line
  EXPECT_EQ(text_of(acme, "email"), "ann@acme.example");
  Row beta = h.drawer("BETA");
  EXPECT_EQ(text_of(beta, "contactname"), "Ben");
  EXPECT_EQ(text_of(beta, "phone"), "555-2");
  EXPECT_EQ(h.rows("folders").size(), 2u);
  EXPECT_TRUE(h.rows_where("folders", "folderid", "IGNORED").empty());
}

TEST(DrawerListSweep, SpreadsheetCellsBecomeText) {
  DrawerSweep h;
  using fixture_office::XlsDate;
  using fixture_office::XlsEmpty;
  fixture_office::write_xls(h.dir / "book.xls",
                            {
                                {std::string("  mixed Case "), 12.5, XlsDate{2024, 3, 7}, true, false, std::string("x")},
                                {4711.0, std::string("number drawer")},
                                {XlsEmpty{}, std::string("no drawer")},
                                {std::string("LAST"), 2.4},
                            });
  EXPECT_EQ(h.sweep(), "");
  EXPECT_FALSE(fs::exists(h.dir / "book.xls"));
  Row mixed = h.drawer("MIXED CASE");
  // Numbers become whole: 12.5 goes up to 13, and 2.4 in the last row goes down to 2.
  EXPECT_EQ(text_of(mixed, "contactname"), "13");
  EXPECT_EQ(text_of(mixed, "phone"), "03/07/2024");
  EXPECT_EQ(text_of(mixed, "email"), "TRUE");
  EXPECT_EQ(text_of(mixed, "addr1"), "FALSE");
  // Text cells of a spreadsheet are stored in upper case, here "x" as "X". Values from CSV and
  // text files keep their case, as "Doe, Jane" does.
  EXPECT_EQ(text_of(mixed, "addr2"), "X");
  EXPECT_EQ(text_of(h.drawer("4711"), "contactname"), "NUMBER DRAWER");
  EXPECT_EQ(text_of(h.drawer("LAST"), "contactname"), "2");
  EXPECT_EQ(h.rows("folders").size(), 3u);  // the row without column A added nothing
  // One "W" event and one main-log line per drawer.
  EXPECT_EQ(h.event_texts("W").size(), 3u);
  auto log = h.mainlog();
  // For a spreadsheet the line for a drawer has the folder through `proper_case`; for a text list
  // the same line has the plain path.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "QAN4 Sweepdir: \"" + records::proper_case(h.dir_text()) + "\", Added drawer \"4711\""),
            log.end());
}

// A spreadsheet that cannot be read stays for the next cycle and is named
// once a run with the reader's reason.
TEST(DrawerListSweep, AnUnreadableSpreadsheetStaysAndIsNamedOnceARun) {
  DrawerSweep h;
  write_text(h.dir / "book.xls", std::string(4096, '\x5A'));
  EXPECT_EQ(h.sweep(), "");
  EXPECT_EQ(h.sweep(), "");
  const auto errors = h.event_texts("E");
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 can match only at the very start. The reason in the
  // brackets is the reader's own wording and is not compared.
  EXPECT_EQ(errors[0].rfind("Unable to read the spreadsheet (", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("BOOK.XLS\""), std::string::npos) << errors[0];
  EXPECT_TRUE(fs::exists(h.dir / "book.xls"));
  EXPECT_TRUE(h.rows("folders").empty());
}

TEST(DrawerListSweep, LongerExtensionsAreReportedAndStay) {
  DrawerSweep h;
  // Both names begin with an extension the sweep does take, `.xls` and `.csv`, so comparing only
  // the first three letters would let them in.
  write_text(h.dir / "new.xlsx", "not ours");
  write_text(h.dir / "list.csvold", "OLD\r\n");
  for (int cycle = 0; cycle < 2; ++cycle) {
    // Cleared for each cycle, because these files are reported again every time, unlike an
    // unreadable spreadsheet. The two messages differ in wording, one with a dash and one without,
    // and are compared exactly.
    h.events.clear();
    EXPECT_EQ(h.sweep(), "");
    const std::string shown = records::proper_case(h.dir_text());
    EXPECT_EQ(h.event_texts("E"), (std::vector<std::string>{"Wrong Extension - \"" + shown + "LIST.CSVOLD\"",
                                                            "Wrong Extension\"" + shown + "NEW.XLSX\""}));
  }
  EXPECT_TRUE(fs::exists(h.dir / "new.xlsx"));
  EXPECT_TRUE(fs::exists(h.dir / "list.csvold"));
  EXPECT_TRUE(h.rows_where("folders", "folderid", "OLD").empty());
}

TEST(DrawerListSweep, LinkedListsAreNeverReadAndNamedOnceARun) {
  DrawerSweep h;
  const fs::path outside = h.dir.parent_path() / "outside.csv";
  write_text(outside, "SECRET\r\n");
  // The target holds a usable list and the link has a `.csv` name, so nothing but its being a link
  // keeps SECRET out of the room. Link and target must both still exist afterwards.
  fs::create_symlink(outside, h.dir / "linked.csv");
  for (int cycle = 0; cycle < 2; ++cycle) EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(fs::is_symlink(h.dir / "linked.csv"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(h.rows_where("folders", "folderid", "SECRET").empty());
  int named = 0;
  // Adds 1 for each event that names the link, over both cycles together.
  for (const std::string& e : h.event_texts("E")) named += e.find("\"linked.csv\" is a symbolic link") != std::string::npos;
  EXPECT_EQ(named, 1);
}

TEST(DrawerListSweep, WithoutLayoutForTheDrawerFieldsTheFileStays) {
  DrawerSweep h;
  write_text(h.dir / "clients.csv", "KEPT\r\n");
  fixture_office::write_xls(h.dir / "book.xls", {{std::string("KEPT TOO")}});
  // The sweep learns the drawer fields from this file. Without them it can store nothing, and
  // erasing the lists would lose their rows, so each file gives one "E" event and stays.
  fs::remove(h.layout_file);
  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(fs::exists(h.dir / "clients.csv"));
  EXPECT_TRUE(fs::exists(h.dir / "book.xls"));
  EXPECT_EQ(h.event_texts("E").size(), 2u);
  EXPECT_TRUE(h.rows_where("folders", "folderid", "KEPT").empty());
  // A layout list that names no drawer field keeps it too.
  write_text(h.layout_file, "key_id\tI\t4\r\nother\tC\t10\r\n");
  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(fs::exists(h.dir / "clients.csv"));
}

TEST(DrawerListSweep, FileOpenElsewhereStays) {
  DrawerSweep h;
  write_text(h.dir / "clients.csv", "HELD\r\n");
  test_support::HolderProcess holder(h.dir / "clients.csv");
  // Checked before the sweep, since a file that nobody holds would simply be imported. The holder
  // lives until the end of the test and so covers the whole sweep.
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(h.sweep(), "");
  EXPECT_TRUE(fs::exists(h.dir / "clients.csv"));
  auto errors = h.event_texts("E");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "File is Open - cannot import. - \"" + records::proper_case(h.dir_text()) + "CLIENTS.CSV\""),
            errors.end());
  EXPECT_TRUE(h.rows_where("folders", "folderid", "HELD").empty());
}

// A drawer with phone 111 that is there before the sweep, and a list that names it in lower case
// with phone 222. The tests using it differ only in `over_write`.
struct ExistingDrawer : DrawerSweep {
  explicit ExistingDrawer(bool overwrite) : DrawerSweep(overwrite) {
    fixture_room::DrawerSpec d{"OLD CLIENT"};
    d.fields[1] = "111";  // phone
    builder.add_drawer(d);
    // Stored as the filing product leaves an untyped drawer.
    auto t = builder.open("folders");
    for (uint32_t rec : t->record_numbers())
      if (records::trim(t->read(rec).text("folderid")) == "OLD CLIENT")
        t->replace(rec, {{"dr_type", xbase::Value{std::string("default")}}, {"drt_id", xbase::Value{int64_t{0}}}});
    write_text(dir / "update.csv", "old client,New Contact,222,,,,Paris\r\n");
  }
};

TEST(DrawerListSweep, OverWriteOffFillsOnlyEmptyFields) {
  ExistingDrawer h(false);
  EXPECT_EQ(h.sweep(), "");
  Row d = h.drawer("OLD CLIENT");
  EXPECT_EQ(text_of(d, "phone"), "111");
  EXPECT_EQ(text_of(d, "contactname"), "New Contact");
  EXPECT_EQ(text_of(d, "city"), "Paris");
  // The type is replaced with `over_write` off, although "default" is not an empty text: a drawer
  // without a type takes the one of the definition.
  EXPECT_EQ(text_of(d, "dr_type"), "clients");
  EXPECT_EQ(value_int(d["drt_id"]), h.clients_type);
  // An existing drawer gets no new security rows.
  EXPECT_EQ(h.rows_where("fairies", "folderid", "OLD CLIENT").size(), 1u);
}

TEST(DrawerListSweep, OverWriteOnReplacesEveryField) {
  ExistingDrawer h(true);
  EXPECT_EQ(h.sweep(), "");
  Row d = h.drawer("OLD CLIENT");
  // This is where the two settings part: the phone stays 111 with `over_write` off. Contact and
  // city were empty before and are filled either way.
  EXPECT_EQ(text_of(d, "phone"), "222");
  EXPECT_EQ(text_of(d, "contactname"), "New Contact");
  EXPECT_EQ(text_of(d, "city"), "Paris");
  EXPECT_EQ(text_of(d, "dr_type"), "clients");
}

TEST(DrawerListSweep, SameDrawerTwiceUpdatesByTheRule) {
  DrawerSweep h(false);
  // The first row creates the drawer, so the second already meets an existing one. The contact
  // keeps "First", and the phone, still empty, takes 555.
  write_text(h.dir / "twice.csv", "TWICE,First,\r\nTWICE,Second,555\r\n");
  EXPECT_EQ(h.sweep(), "");
  Row d = h.drawer("TWICE");
  EXPECT_EQ(text_of(d, "contactname"), "First");
  EXPECT_EQ(text_of(d, "phone"), "555");
}

TEST(AddDrawers, NewDrawerWithoutKnownGroupsGetsOneGroupZeroRow) {
  SweepHarness h;
  // A type whose only group `elves` lacks.
  h.builder.add_drawer_type("Orphans", "", {77});
  provisioning::IncomingRow row;
  // Stored as "LONELY": the blanks go and the letters are raised, just as for a row from a file.
  row.values["drawerid"] = "  lonely ";
  provisioning::DrawerRoute route{"AUTO_DRAWERS", "Orphans", "", false};
  EXPECT_EQ(provisioning::add_drawers(h.ctx, h.ctx.fileroom_as_held(), row, route), "");
  // A row without `drawerid` is answered with a message, where success is the empty string.
  provisioning::IncomingRow unnamed;
  EXPECT_EQ(provisioning::add_drawers(h.ctx, h.ctx.fileroom_as_held(), unnamed, route),
            "Missing DRAWER NAME in ADD_DRAWERS method");
  // `sweep()` is not used here, so the test closes the tables itself before it reads them.
  h.ctx.room.close_all();
  auto sec = h.rows_where("fairies", "folderid", "LONELY");
  ASSERT_EQ(sec.size(), 1u);
  // With no known group the drawer still gets a security row, under group 0, and is not left
  // without one.
  EXPECT_EQ(value_int(sec[0]["groupid"]), 0);
  EXPECT_EQ(text_of(sec[0], "createdby"), "QAN");
  EXPECT_FALSE(text_of(sec[0], "userid").empty());  // group 0's name
}

TEST(AddDrawers, DefinitionCategoryMakesItsFoldersUnlessNoAutofolders) {
  // Both categories get an auto folder of their own below. "NEVER" therefore stays out because of
  // the category's name, not because there was nothing to make.
  for (const char* category : {"TAX SET", "no autofolders"}) {
    DrawerSweep h(false, category);
    fixture_room::AutoFolderSpec spec;
    spec.category = "TAX SET";
    spec.folder = "RETURNS";
    h.builder.add_autofolder(spec);
    spec.category = "NO AUTOFOLDERS";
    spec.folder = "NEVER";
    h.builder.add_autofolder(spec);
    write_text(h.dir / "one.csv", "TAXED\r\n");
    EXPECT_EQ(h.sweep(), "");
    auto folders = h.rows_where("accounts", "folderid", "TAXED");
    if (std::string(category) == "TAX SET") {
      ASSERT_EQ(folders.size(), 1u);
      EXPECT_EQ(text_of(folders[0], "accountid"), "RETURNS");
    } else {
      EXPECT_TRUE(folders.empty()) << category;
    }
  }
}

TEST(XlsReader, LogicalCellsAreToldFromNumbers) {
  test_support::TempDir d;
  // TRUE stands beside 1 and FALSE beside 0, so a reader that looked only at the value could not
  // tell them apart.
  fixture_office::write_xls(d.path() / "b.xls", {{true, 1.0, false, 0.0}});
  platform::office::Sheet sheet;
  ASSERT_EQ(platform::office::read_first_sheet(d.path() / "b.xls", sheet), "");
  ASSERT_EQ(sheet.rows.size(), 1u);
  using K = platform::office::Cell::Kind;
  const auto& r = sheet.rows[0];
  EXPECT_EQ(r[0].kind, K::Boolean);
  EXPECT_EQ(r[0].as_text(), "TRUE");
  EXPECT_NE(r[1].kind, K::Boolean);
  EXPECT_EQ(r[2].as_text(), "FALSE");
  EXPECT_NE(r[3].kind, K::Boolean);
  EXPECT_EQ(sheet.name, "Drawers");
}

// Formula cells of a file LibreOffice saved read as the results it saved
// with them; freexl alone leaves them empty.
TEST(XlsReader, FormulaCellsReadAsTheirSavedResults) {
  test_support::TempDir d;
  using fixture_office::XlsFormula;
  using K = platform::office::Cell::Kind;
  std::string e5000;
  for (int i = 0; i < 5000; ++i) e5000 += "\u00e9";
  struct Case {
    fixture_office::OfficeCell cell;
    K kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {XlsFormula{"\"doc\"&\"566\""}, K::Text, "doc566"},
      {XlsFormula{"1+1.5"}, K::Number, "2.5"},
      {XlsFormula{"1=1"}, K::Boolean, "TRUE"},
      {XlsFormula{"1=2"}, K::Boolean, "FALSE"},
      {XlsFormula{"1/0"}, K::Empty, ""},  // an error
      {XlsFormula{"\"\""}, K::Empty, ""},
      {XlsFormula{"\"Jos\u00e9 \"&\"M\u00fcller\""}, K::Text, "Jos\u00e9 M\u00fcller"},
      // Wide text past one record goes on in CONTINUE records.
      {XlsFormula{"REPT(\"\u00e9\";5000)"}, K::Text, e5000},
      {7.0, K::Integer, "7"},
  };
  fixture_office::OfficeRow row;
  for (const Case& c : cases) row.push_back(c.cell);
  // Saved by the office program and not by `write_xls`, because the reader needs the calculated
  // results stored with the formulas.
  fixture_office::write_xls_by_office(d.path() / "f.xls", {row});
  platform::office::Sheet sheet;
  ASSERT_EQ(platform::office::read_first_sheet(d.path() / "f.xls", sheet), "");
  ASSERT_EQ(sheet.rows.size(), 1u);
  const auto& r = sheet.rows[0];
  // The cells stand in the order of `cases`, so one index serves both. The size must match before
  // the loop, or a short row would be read past its end.
  ASSERT_EQ(r.size(), cases.size());
  for (size_t c = 0; c < cases.size(); ++c) {
    EXPECT_EQ(r[c].kind, cases[c].kind) << c;
    EXPECT_EQ(r[c].as_text(), cases[c].text) << c;
  }
}

TEST(DrawerListSweep, FormulaCellsGiveTheirResults) {
  DrawerSweep h;
  using fixture_office::XlsFormula;
  // Formulas may supply the drawer id as well as its values. `[.B1]` takes the result of the
  // formula in the row above, so both drawers get the same contact, in upper case like any text
  // cell.
  fixture_office::write_xls_by_office(h.dir / "book.xls",
                                      {{std::string("plain"), XlsFormula{"\"Ann \"&\"Lee\""}},
                                       {XlsFormula{"\"doc\"&\"566\""}, XlsFormula{"[.B1]"}, XlsFormula{"6*7"}}});
  EXPECT_EQ(h.sweep(), "");
  EXPECT_FALSE(fs::exists(h.dir / "book.xls"));
  EXPECT_EQ(text_of(h.drawer("PLAIN"), "contactname"), "ANN LEE");
  Row doc = h.drawer("DOC566");
  EXPECT_EQ(text_of(doc, "contactname"), "ANN LEE");
  EXPECT_EQ(text_of(doc, "phone"), "42");
  EXPECT_EQ(h.event_texts("W").size(), 2u);
}

}  // namespace
