/*
 * Builds file rooms and workstations in temporary directories and reads them back to prove that
 * the fixtures are sound. Most tests create a room, add drawers, folders, documents or types
 * through the builder, then open the tables and compare rows, index keys and counters. A second
 * reader, Python's dbfread, goes over the same tables so that the project's own table code is not
 * its only witness. The last test runs the mkroom command line tool and looks at its exit codes
 * and the files it leaves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <algorithm>
#include <sys/wait.h>

#include "fixture_room/file_room_builder.h"
#include "fixture_room/korvane_tables.h"
#include "fixture_room/workstation_builder.h"
#include "platform/zip/archive.h"
#include "test_support/command.h"
#include "test_support/temp_dir.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using namespace fixture_room;

namespace {

using test_support::TempDir;

std::string run(const std::string& command, int* status = nullptr) {
  const test_support::CommandRun r = test_support::run_command(command);
  if (status) *status = r.status;
  return r.out;
}

// Starts from -1, which none of the tests expects, and drops stderr so that the messages of an
// expected refusal stay out of the test log.
int exit_status(const std::string& command) {
  int status = -1;
  run(command + " 2>/dev/null", &status);
  return status;
}

// Character fields come back padded with blanks to their full width. A value that is not text
// gives an empty string, so a wrong field type fails the comparison with the expected text.
std::string trimmed(const xbase::Value& v) {
  std::string s = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The cast to unsigned char matters: toupper on a negative char is undefined behaviour.
std::string upper(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Numbers may arrive as integers or doubles, and a double is cut towards zero. The -999 matches no
// expected value here, so a field of another type fails its check.
int64_t integer(const xbase::Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return -999;
}

// Row counts of every .dbf in a folder as a peer reader sees them, memos read.
std::map<std::string, int> peer_counts(const fs::path& dir) {
  // Iterating over the table makes the reader decode each row, and strict decoding raises an error
  // on a bad character instead of replacing it.
  const std::string script =
      "import sys, glob, os\n"
      "from dbfread import DBF\n"
      "for p in sorted(glob.glob(os.path.join(sys.argv[1], '*.dbf'))):\n"
      "    t = DBF(p, load=False, char_decode_errors='strict')\n"
      "    n = sum(1 for r in t)\n"
      "    print(os.path.basename(p)[:-4], n)\n";
  const fs::path py = dir / "peer_read.py";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before Python starts.
  std::ofstream(py) << script;
  // Error text shares the stream with the counts and stops the parse below: in "Traceback (most
  // recent" the second word is not a number. Tables not parsed by then are absent from the map,
  // which callers must treat as a failure.
  std::istringstream out(run("/usr/bin/python3 '" + py.string() + "' '" + dir.string() + "' 2>&1"));
  fs::remove(py);
  std::map<std::string, int> counts;
  std::string name;
  int n;
  while (out >> name >> n) counts[name] = n;
  return counts;
}

}  // namespace

// Compares the definitions in korvane_tables() with what the table reader finds on disk, field by
// field and tag by tag.
TEST(FileRoom, EveryTableOpensThroughTheContainerWithItsFieldsAndTags) {
  TempDir tmp;
  FileRoomBuilder room(tmp.path() / "room");
  room.create();
  EXPECT_TRUE(fs::is_directory(room.dir() / "data"));
  EXPECT_TRUE(fs::exists(room.dir() / "mainscan.dbc"));
  for (const auto& def : korvane_tables()) {
    SCOPED_TRACE(def.name);
    auto t = xbase::Table::open(room.table_path(def.name), xbase::OpenMode::ReadOnly);
    EXPECT_FALSE(t->database_path().empty()) << "not bound to its container";
    for (const auto& f : def.fields) {
      const int at = t->schema().index_of(f.name);
      // index_of gives a negative number for an unknown field, so this must stop the test before
      // the cast below turns it into a huge index.
      ASSERT_GE(at, 0) << f.name;
      const auto& field = t->schema().fields[static_cast<size_t>(at)];
      EXPECT_EQ(static_cast<char>(field.type), f.type) << f.name;
      EXPECT_EQ(field.length, f.length) << f.name;
      EXPECT_EQ(field.decimals, f.decimals) << f.name;
      // A long name lives in the container; the descriptor holds ten characters.
      EXPECT_EQ(field.long_name.empty() ? field.name.size() : field.long_name.size(), f.name.size()) << f.name;
      EXPECT_LE(field.name.size(), 10u) << f.name;
    }
    std::map<std::string, std::string> tags;
    // Tag names are matched without regard to case. Two tags differing only in case would share
    // one entry here, and the size check below would then fail.
    for (const auto& tag : t->tags()) tags[upper(tag.name)] = tag.key;
    ASSERT_EQ(tags.size(), def.tags.size());
    for (const auto& tag : def.tags) {
      auto it = tags.find(upper(tag.name));
      ASSERT_NE(it, tags.end()) << tag.name;
    }
    // A table defined without tags need not have an index at all. For the others, check returns an
    // empty string when the index agrees with the rows.
    if (!def.tags.empty()) {
      ASSERT_NE(t->index(), nullptr);
      EXPECT_EQ(t->index()->check(*t), "");
    }
  }
}

TEST(FileRoom, SeedRowsOfAFreshRoom) {
  TempDir tmp;
  FileRoomBuilder room(tmp.path() / "room");
  room.create();
  auto counter = room.open("scontrol");
  ASSERT_EQ(counter->record_count(), 1u);
  // These counters hold the next number to hand out, so the first one given is 1.
  for (const char* f : {"next_id", "groupid", "wkf_key", "act_key", "ss_key"}) EXPECT_EQ(integer(counter->get(1, f)), 1) << f;
  EXPECT_EQ(integer(counter->get(1, "logid")), 0);

  struct Seed {
    const char* table;
    const char* id_field;
    const char* text_field;
    const char* text;
  };
  // Row 0 of each kind is the DEFAULT entry. Since the counters start at 1, the first added group
  // or type does not collide with it.
  for (const Seed& s : {Seed{"elves", "groupid", "groupname", "DEFAULT"}, Seed{"drtmast", "drt_id", "drt_desc", "DEFAULT"},
                        Seed{"fldtmast", "flt_id", "flt_desc", "DEFAULT"}, Seed{"ddfmaster", "ddf_id", "ddf_doc", "DEFAULT"}}) {
    auto t = room.open(s.table);
    ASSERT_EQ(t->record_count(), 1u) << s.table;
    EXPECT_EQ(integer(t->get(1, s.id_field)), 0) << s.table;
    EXPECT_EQ(trimmed(t->get(1, s.text_field)), s.text) << s.table;
  }
  auto flags = room.open("dflags");
  ASSERT_EQ(flags->record_count(), 1u);
  EXPECT_EQ(integer(flags->get(1, "groupid")), 0);
  EXPECT_EQ(flags->get(1, "p_view"), xbase::Value{true});
  EXPECT_EQ(flags->get(1, "p_delete"), xbase::Value{false});

  // The default field templates name real fields of the drawer and folder tables.
  for (auto [tmpl, id_field, name_field, target, type_field] :
       {std::tuple{"drttmplt", "dtt_id", "dtt_udfld", "folders", "DR_TYPE"},
        std::tuple{"fldttmplt", "flt_id", "flt_udfld", "accounts", "FLD_TYPE"}}) {
    auto t = room.open(tmpl);
    auto target_table = room.open(target);
    int rows = 0;
    // The callback returns true to go on to the next row.
    t->scan([&](const xbase::Record& r) {
      ++rows;
      EXPECT_EQ(integer(r.get(id_field)), 0);
      const std::string name = trimmed(r.get(name_field));
      EXPECT_GE(target_table->schema().index_of(name), 0) << tmpl << " names " << name;
      return true;
    });
    // Without this count a scan that visited no rows would pass, since the checks inside the
    // callback would not have run.
    EXPECT_GT(rows, 8) << tmpl;
    (void)type_field;
  }
  EXPECT_EQ(room.open("imagedata")->record_count(), 0u);
  EXPECT_GT(room.open("filestruc")->record_count(), 20u);
}

TEST(FileRoom, PeerReaderReadsEveryTable) {
  TempDir tmp;
  FileRoomBuilder room(tmp.path() / "room");
  room.create();
  room.add_folder("SMITH", "TAXES");
  // A folder and a document with text and a comment are added so that the peer reader meets filled
  // fields as well as the seed rows.
  DocumentSpec doc;
  doc.ocrtext = "some text\r*** BOTTOM OF PAGE 1 ***\r";
  doc.comments = "a comment";
  room.add_document(doc);
  const auto counts = peer_counts(room.dir());
  for (const auto& def : korvane_tables()) {
    SCOPED_TRACE(def.name);
    auto it = counts.find(def.name);
    ASSERT_NE(it, counts.end()) << "peer reader failed on " << def.name;
    EXPECT_EQ(static_cast<uint32_t>(it->second), room.open(def.name)->record_count());
  }
}

TEST(FileRoom, StoredDocumentHasItsRowAndArchive) {
  TempDir tmp;
  FileRoomBuilder room(tmp.path() / "room");
  room.create();
  room.add_folder("SMITH", "TAXES");

  struct Case {
    std::string raw, view;
    bool archive;
  };
  // One document with an original and a view, one with the original only, and one that gets a row
  // but no archive file.
  const std::vector<Case> cases{{"%PDF-1.4 raw bytes", "II*\0view", true}, {"raw only", "", true}, {"no archive", "", false}};
  int expected_id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    DocumentSpec doc;
    // The odd case and trailing blank are deliberate input: the row must come out as SMITH and
    // TAXES, the spelling under which the folder was added.
    doc.drawer = "smith ";
    doc.folder = "Taxes";
    doc.title = "scan.pdf";
    doc.raw = c.raw;
    doc.view = c.view;
    doc.archive = c.archive;
    const int id = room.add_document(doc);
    EXPECT_EQ(id, expected_id++);
    auto img = room.open("imagedata");
    // Rows are numbered from 1 and new ones go at the end, so the record count is the number of
    // the row just added.
    const auto row = img->read(img->record_count());
    EXPECT_EQ(integer(row.get("id")), id);
    EXPECT_EQ(trimmed(row.get("folderid")), "SMITH");
    EXPECT_EQ(trimmed(row.get("account")), "TAXES");
    EXPECT_EQ(trimmed(row.get("dispname")), FileRoomBuilder::display_id(id));
    EXPECT_EQ(trimmed(row.get("doc_type")), "DEFAULT");

    const fs::path kvz = room.dir() / "data" / (std::to_string(id) + ".kvz");
    ASSERT_EQ(fs::exists(kvz), c.archive);
    if (!c.archive) continue;
    platform::zip::Archive zip;
    ASSERT_EQ(zip.open(kvz, false), "");
    std::string bytes;
    EXPECT_EQ(zip.read(std::to_string(id) + ".kvr", bytes), "");
    EXPECT_EQ(bytes, c.raw);
    // find gives a negative number when the archive has no such entry.
    const bool has_view = zip.find(std::to_string(id) + ".kvv") >= 0;
    EXPECT_EQ(has_view, !c.view.empty());
    if (has_view) {
      EXPECT_EQ(zip.read(std::to_string(id) + ".kvv", bytes), "");
      EXPECT_EQ(bytes, c.view);
    }
    // Counting the entries as well catches a stray one that the reads by name would miss.
    EXPECT_EQ(zip.entries().size(), has_view ? 2u : 1u);
  }
  // The counter stands one above the last id handed out.
  EXPECT_EQ(room.counter("next_id"), expected_id);
  // The display id is not the bare id: document 1 shows as DOC556.
  EXPECT_EQ(FileRoomBuilder::display_id(1), "DOC556");
}

// Follows access rights from a drawer type's groups down to the rows for each drawer (fairies) and
// each folder (wands).
TEST(FileRoom, DrawerAndFolderSecurityFollowTheTypeGroups) {
  TempDir tmp;
  FileRoomBuilder room(tmp.path() / "room");
  room.create();
  const int g1 = room.add_group("clerks", {{"p_edit", false}});
  const int g2 = room.add_group("managers", {{"p_delete", true}});
  room.add_drawer_type("Client", "", {g1, g2, 77});  // 77: a group the room does not know
  DrawerSpec d{"acme"};
  // The type is found whatever its case, and the drawer row keeps the spelling the type was
  // created with, Client.
  d.type = "CLIENT";
  room.add_drawer(d);
  room.add_folder("ACME", "2024");
  // No drawer named plain was added before; add_folder creates it, which is why two drawers are
  // counted below.
  room.add_folder("plain", "one");  // default type: group 0

  auto drawers = room.open("folders");
  ASSERT_EQ(drawers->record_count(), 2u);
  EXPECT_EQ(integer(drawers->get(1, "drt_id")), 1);
  EXPECT_EQ(trimmed(drawers->get(1, "dr_type")), "Client");

  std::map<std::string, std::vector<int64_t>> fairies;
  auto fa = room.open("fairies");
  fa->scan([&](const xbase::Record& r) {
    // One row per drawer and group, gathered in table order, so the comparison below checks the
    // order of the groups too.
    fairies[trimmed(r.get("folderid"))].push_back(integer(r.get("groupid")));
    if (integer(r.get("groupid")) == g1) {
      EXPECT_EQ(trimmed(r.get("userid")), "CLERKS");
      EXPECT_EQ(r.get("p_edit"), xbase::Value{false});
    }
    if (integer(r.get("groupid")) == g2) {
      EXPECT_EQ(r.get("p_delete"), xbase::Value{true});
    }
    return true;
  });
  // Group 77 leaves no row. Indexing the map with a missing drawer gives an empty list, which
  // fails the comparison rather than crashing.
  EXPECT_EQ(fairies["ACME"], (std::vector<int64_t>{g1, g2}));
  EXPECT_EQ(fairies["PLAIN"], (std::vector<int64_t>{0}));

  std::map<std::string, int> wands;
  room.open("wands")->scan([&](const xbase::Record& r) {
    ++wands[trimmed(r.get("folderid")) + " " + trimmed(r.get("accountid"))];
    return true;
  });
  // Folder rows multiply by group in the same way: two for the drawer with g1 and g2, one for the
  // drawer with group 0 only.
  EXPECT_EQ(wands["ACME 2024"], 2);
  EXPECT_EQ(wands["PLAIN ONE"], 1);

  // The folder key tag finds the folder.
  auto acc = room.open("accounts");
  // The key is the drawer, a blank and the folder, in upper case.
  EXPECT_TRUE(acc->seek("foldacct", std::string("ACME 2024")).has_value());
}

TEST(FileRoom, WorkflowsTypesTemplatesAndRecognition) {
  TempDir tmp;
  FileRoomBuilder room(tmp.path() / "room");
  room.create();
  // Steps are numbered by position. BOSS is the second step, so the search below finds it under 2
  // although its own number is 5.
  const int wf = room.add_workflow("approval", {{2, "CLERK"}, {5, "BOSS"}});
  EXPECT_EQ(wf, 1);
  auto steps = room.open("wkfdetail");
  ASSERT_EQ(steps->record_count(), 2u);
  // Workflow 1, step 2 keyed as two right-aligned four-character numbers.
  auto hit = steps->seek("idseq", std::string("   1   2"));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(trimmed(steps->get(*hit, "userid")), "BOSS");
  EXPECT_EQ(room.counter("wkf_key"), 2);

  const int type = room.add_document_type("Invoice", {{"user1", "Policy No"}});
  EXPECT_EQ(type, 1);
  auto labels = room.open("ddftmplt");
  ASSERT_EQ(labels->record_count(), 1u);
  EXPECT_EQ(trimmed(labels->get(1, "dt_fld_nam")), "Policy No");

  TemplateSpec tpl;
  tpl.name = "Invoice Form";
  // Zones count from 0 and their columns from 1, so zones[11] lands in textfield12 and endy12, the
  // latter taking the fourth number.
  tpl.zones[11] = {1, 2, 3, 4, "12.50"};
  room.add_template(tpl);
  auto templates = room.open("templates");
  // The tag holds the name in upper case, so the search text must be upper case as well.
  auto found = templates->seek("tnameup", std::string("INVOICE FORM"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(trimmed(templates->get(*found, "textfield12")), "12.50");
  EXPECT_EQ(integer(templates->get(*found, "endy12")), 4);

  RecognitionSpec def;
  def.description = "Bills";
  // Each rule becomes a row of its own in smartrules, hence two rows for one definition.
  def.rules = {{1, 1, "INVOICE"}, {3, 2, "AAA-99"}};
  EXPECT_EQ(room.add_recognition(def), 1);
  EXPECT_EQ(room.open("smartrules")->record_count(), 2u);
}

// With format40 off, the type columns are absent from the drawer and folder tables, the type
// tables have no files, and adding a folder must work without them.
TEST(FileRoom, OlderFormatHasNoTypes) {
  TempDir tmp;
  RoomOptions o;
  o.format40 = false;
  FileRoomBuilder room(tmp.path() / "room", o);
  room.create();
  room.add_folder("A", "B");
  EXPECT_LT(room.open("folders")->schema().index_of("drt_id"), 0);
  EXPECT_LT(room.open("accounts")->schema().index_of("flt_id"), 0);
  for (const char* missing : {"drtmast", "fldtmast", "drttmplt", "fldttmplt", "drtypgrp"})
    EXPECT_FALSE(fs::exists(room.table_path(missing))) << missing;
}

TEST(FileRoom, RoomMadeWithoutTagsGetsThemInOneCall) {
  TempDir tmp;
  RoomOptions o;
  o.index_tags = false;
  FileRoomBuilder room(tmp.path() / "room", o);
  room.create();
  // The row goes in before the tags exist, so add_index_tags has to index rows already present and
  // not just prepare an empty index.
  room.add_folder("SMITH", "TAXES");
  EXPECT_FALSE(fs::exists(room.dir() / "accounts.cdx"));
  room.add_index_tags();
  auto acc = room.open("accounts");
  ASSERT_NE(acc->index(), nullptr);
  EXPECT_EQ(acc->index()->check(*acc), "");
  EXPECT_TRUE(acc->seek("foldacct", std::string("SMITH TAXES")).has_value());
  auto fa = room.open("fairies");
  // The key reads as the drawer followed by the group number right-aligned in four characters, so
  // group 0 becomes three blanks and a 0.
  EXPECT_TRUE(fa->seek("foldgrp", std::string("SMITH   0")).has_value());
}

TEST(Workstation, ControlTableLayoutListAndSavedRoom) {
  TempDir tmp;
  WorkstationOptions o;
  o.compname = "ZOLB Clinic";
  o.ocrone = true;
  o.signature = "Filing Plus";
  o.fileroom = tmp.path() / "room";
  WorkstationBuilder ws(tmp.path() / "ws", o);
  ws.create();

  auto control = xbase::Table::open(ws.dir() / "control.dbf", xbase::OpenMode::ReadOnly);
  ASSERT_EQ(control->record_count(), 1u);
  EXPECT_EQ(trimmed(control->get(1, "compname")), "ZOLB Clinic");
  // The options above never set ocr; true is what the builder writes by default.
  EXPECT_EQ(control->get(1, "ocr"), xbase::Value{true});
  EXPECT_EQ(control->get(1, "ocrone"), xbase::Value{true});

  std::ifstream layout(ws.dir() / WorkstationBuilder::layout_list_name());
  std::string line;
  std::vector<std::string> names;
  while (std::getline(layout, line)) {
    // Two tabs mean three columns to a line; the name is the first.
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    names.push_back(line.substr(0, line.find('\t')));
  }
  // Must stop the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "key_id");
  for (const char* needed : {"drawerid", "d2_data", "d9_data", "dtype_desc", "amount", "purge_date", "dateposted"})
    EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;

  std::ifstream sig(ws.dir() / "korvane.sig");
  std::getline(sig, line);
  EXPECT_EQ(line, "Filing Plus");
  std::ifstream saved(ws.dir() / WorkstationBuilder::saved_fileroom_name());
  std::getline(saved, line);
  // The saved path carries a trailing slash that the option did not have.
  EXPECT_EQ(line, (tmp.path() / "room").string() + "/");

  const auto counts = peer_counts(ws.dir());
  EXPECT_EQ(counts.at("control"), 1);
  EXPECT_GT(counts.at("dyna_grids4"), 0);
}

TEST(MkroomTool, SampleMakesAWorkstationAndAFileRoom) {
  TempDir tmp;
  // QAN_MKROOM is a macro holding the command to run; the arguments are appended to it, with paths
  // in single quotes.
  const std::string mkroom = QAN_MKROOM;
  ASSERT_EQ(exit_status(mkroom + " sample '" + (tmp.path() / "s").string() + "'"), 0);
  EXPECT_TRUE(fs::exists(tmp.path() / "s" / "workstation" / "control.dbf"));
  EXPECT_TRUE(fs::exists(tmp.path() / "s" / "fileroom" / "mainscan.dbc"));
  EXPECT_TRUE(fs::exists(tmp.path() / "s" / "fileroom" / "data" / "1.kvz"));
  // A second run into the same place refuses rather than overwriting.
  EXPECT_EQ(exit_status(mkroom + " sample '" + (tmp.path() / "s").string() + "'"), 1);

  const std::string room = (tmp.path() / "r").string();
  // Two drawers result: smith from its own option, and JONES because the folder JONES/TAXES needs
  // it.
  EXPECT_EQ(exit_status(mkroom + " fileroom '" + room + "' --drawer smith --folder JONES/TAXES"), 0);
  EXPECT_EQ(xbase::Table::open(fs::path(room) / "folders.dbf", xbase::OpenMode::ReadOnly)->record_count(), 2u);
  // The bad option comes after a valid one, so the tool must read the whole command line before it
  // creates anything. Exit code 2 marks a bad command line, 1 a refused target.
  EXPECT_EQ(exit_status(mkroom + " fileroom '" + room + "-x' --drawer A --bogus"), 2);
  EXPECT_FALSE(fs::exists(room + "-x")) << "a refused command line makes nothing";
}
