// The filing road end to end on real tables and archives: sweep, names,
// archive, row, logs, skips, side files, new-patient files, the customer
// step, and a process killed in the middle of a cycle.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "records/display_id.h"
#include "records/field_values.h"
#include "filing/filing.h"
#include "filing/process_later.h"
#include "records/text.h"
#include "filing/zolb_incoming.h"
#include "filing_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_pool.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "platform/zip/archive.h"
#include "test_support/holder_process.h"

namespace filing_test {
namespace {

using test_support::HolderProcess;
using xbase::Value;

// Gives the first match, or null. The pointer points into the caller's vector, so that vector must
// outlive it; with a temporary, only a comparison with null within the same statement will do.
const FilingHarness::Row* row_titled(const std::vector<FilingHarness::Row>& rows, const std::string& title) {
  for (const auto& r : rows)
    if (FilingHarness::text(r, "title") == title) return &r;
  return nullptr;
}

// Names are split at "+" into drawer, folder and title. "ACME+INVOICES+March.pdf" has all three;
// "plain.txt" has no pieces and "A++x.pdf" an empty folder, so both go to UNKNOWN / UNKNOWN.
// "A+B+C+D.pdf" uses the first three pieces, drops "D" and puts the extension back on the stored
// name.
TEST(FilingSweep, DocumentsFromNamesAreArchivedRegisteredLoggedAndErased) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in box", {});
  write_file(in / "ACME+INVOICES+March.pdf", whole_pdf("march"));
  write_file(in / "plain.txt", "no names here");
  write_file(in / "A++x.pdf", whole_pdf("x"));
  write_file(in / "A+B+C+D.pdf", whole_pdf("four pieces"));

  EXPECT_EQ(h.sweep(), "");

  for (const char* n : {"ACME+INVOICES+March.pdf", "plain.txt", "A++x.pdf", "A+B+C+D.pdf"})
    EXPECT_FALSE(fs::exists(in / n)) << n;
  auto docs = h.rows("imagedata");
  // title and docname differ only for the name with four pieces: its title is the bare "C", its
  // docname "C.pdf".
  struct Want {
    const char *title, *docname, *drawer, *folder;
  } wants[] = {{"March.pdf", "March.pdf", "ACME", "INVOICES"},
               {"plain.txt", "plain.txt", "UNKNOWN", "UNKNOWN"},
               {"x.pdf", "x.pdf", "UNKNOWN", "UNKNOWN"},
               {"C", "C.pdf", "A", "B"}};
  for (const Want& w : wants) {
    const auto* r = row_titled(docs, w.title);
    // Stops the test here, since the lines below dereference the row.
    ASSERT_NE(r, nullptr) << w.title;
    EXPECT_EQ(FilingHarness::text(*r, "docname"), w.docname);
    EXPECT_EQ(FilingHarness::text(*r, "folderid"), w.drawer) << w.title;
    EXPECT_EQ(FilingHarness::text(*r, "account"), w.folder) << w.title;
    int64_t id = FilingHarness::number(*r, "id");
    // The shown id is derived from the numeric one; the logs and the later queue name the document
    // by it.
    EXPECT_EQ(FilingHarness::text(*r, "dispname"), records::display_id(id));
    // No view could be made: the archive holds the raw copy alone.
    EXPECT_EQ(archive_entries(h.builder.archive_path(static_cast<int>(id))),
              std::vector<std::string>{std::to_string(id) + ".kvr"});
  }
  // The created pair exists, and no drawer or folder with an empty name.
  bool acme = false;
  // The folder's name may stand in either of two columns, account or accountid, so a match in one
  // of them is enough.
  for (const auto& r : h.rows("accounts")) {
    acme = acme || (FilingHarness::text(r, "folderid") == "ACME" && FilingHarness::text(r, "account") == "INVOICES") ||
           (FilingHarness::text(r, "folderid") == "ACME" && FilingHarness::text(r, "accountid") == "INVOICES");
    // Guards against "A++x.pdf" making a folder out of its empty middle piece.
    EXPECT_FALSE(FilingHarness::text(r, "accountid").empty());
  }
  EXPECT_TRUE(acme);
  for (const auto& r : h.rows("folders")) EXPECT_FALSE(FilingHarness::text(r, "folderid").empty());

  // The sweep's count, one "W" per document, the main log.
  EXPECT_TRUE(h.has_event("W", "SweepDir-"));
  for (const Event& e : h.events)
    if (e.text.rfind("SweepDir-", 0) == 0) {
      // All four files were listed, the misfiled ones included.
      EXPECT_EQ(e.count, 4);
    }
  // Needs no null check: the loop above has already stopped the test if this row is absent.
  const auto* march = row_titled(docs, "March.pdf");
  const std::string disp = FilingHarness::text(*march, "dispname");
  // The same sentence serves twice: after the sweep directory in the "W" event, and after "QAN4 "
  // in the main log.
  const std::string added = "Added \"March.pdf\" to Drawer \"ACME\", Folder \"INVOICES\" ID=\"" + disp + "\"";
  EXPECT_TRUE(h.has_event("W", "Sweep dir=\"" + records::with_trailing_separator(in).string() + "\", " + added));
  auto log = h.mainlog();
  EXPECT_NE(std::find(log.begin(), log.end(), "QAN4 " + added), log.end());

  for (const char* t : {"imagedata", "folders", "accounts", "fairies", "wands", "mainloag"})
    EXPECT_EQ(h.problems(t), "") << t;
  // Each PDF is marked for the searchable-PDF step; the name with four
  // pieces too, since its stored name keeps the extension.
  std::set<std::string> marked;
  // Holds one row for each document that still has a step to come. Here the kind is "P"
  // throughout, because the directory's OCR choice is NO and its template is NONE.
  auto queue = xbase::Table::open(h.builder.dir() / "process_later.dbf", xbase::OpenMode::ReadOnly);
  queue->scan([&](const xbase::Record& r) {
    EXPECT_EQ(records::trim(r.text("o_t_later")), "P");
    // with the directory's OCR choice
    EXPECT_EQ(records::trim(r.text("ocr_desc")), "NO");
    marked.insert(records::trim(r.text("docid")));
    return true;
  });
  // March.pdf, x.pdf and C.pdf; plain.txt is no PDF and is not queued.
  EXPECT_EQ(marked.size(), 3u);
  EXPECT_TRUE(marked.count(disp));
  EXPECT_TRUE(marked.count(FilingHarness::text(*row_titled(docs, "C"), "dispname")));
  // Reads the column a second way, through dbfread_column instead of the harness's own row reader,
  // and expects the same id in it.
  auto peer = dbfread_column(h.builder.table_path("imagedata"), "dispname");
  EXPECT_NE(std::find(peer.begin(), peer.end(), disp), peer.end());
}

// With from_name 0 the directory's own pair is used, yet "X+Y+Report.pdf" still loses its first
// two pieces in the title. With a template, or an empty template name, the file name is not split
// at all. With "M" the name is split for the title, but a pair that does not exist is not created
// and the document goes to UNKNOWN. "newadm5.txt" is filed as a plain document, since only the
// upper-case form is taken as a new-patient file.
TEST(FilingSweep, DirectoryChoicesDecideDrawerFolderAndTitle) {
  struct Case {
    const char* what;
    int64_t from_name;
    const char* templ;
    const char* crt_mis;
    const char* file;
    const char *drawer, *folder, *title;
  } cases[] = {
      {"own pair, name pieces", 0, "NONE", "C", "X+Y+Report.pdf", "OWN", "PAIR", "Report.pdf"},
      {"own pair, plain name", 0, "NONE", "C", "Report.pdf", "OWN", "PAIR", "Report.pdf"},
      {"template dir", 1, "INVOICES", "C", "ACME+INV+a.pdf", "UNKNOWN", "UNKNOWN", "ACME+INV+a.pdf"},
      {"empty template name", 1, "", "C", "ACME+INV+a.pdf", "UNKNOWN", "UNKNOWN", "ACME+INV+a.pdf"},
      {"misfile choice", 1, "NONE", "M", "NEWD+NEWF+a.pdf", "UNKNOWN", "UNKNOWN", "a.pdf"},
      {"lower-case new-patient name", 1, "NONE", "C", "newadm5.txt", "UNKNOWN", "UNKNOWN", "newadm5.txt"},
  };
  for (const Case& c : cases) {
    // A room of its own for each case, so that no drawer made by one case can be found by the
    // next.
    FilingHarness h;
    // The own pair is given in all cases, also where from_name is 1, to show that it is not used
    // there. It is written in lower case and expected in upper case.
    fs::path in = h.add_sweep_dir("in", {{"from_name", Value{c.from_name}},
                                         {"templ_desc", Value{std::string(c.templ)}},
                                         {"crt_mis", Value{std::string(c.crt_mis)}},
                                         {"drawer", Value{std::string("own")}},
                                         {"folder", Value{std::string("pair")}}});
    write_file(in / c.file, "content");
    h.sweep();
    auto docs = h.rows("imagedata");
    const auto* r = row_titled(docs, c.title);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(FilingHarness::text(*r, "folderid"), c.drawer) << c.what;
    EXPECT_EQ(FilingHarness::text(*r, "account"), c.folder) << c.what;
    EXPECT_FALSE(fs::exists(in / c.file)) << c.what;
  }
}

// One sweep files at most 25 of a directory's files; the rest wait for a later one. The reported
// count still covers all 30.
TEST(FilingSweep, ThrottleLooksAtTwentyFiveEntriesAndCountsThemAll) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  for (int i = 0; i < 30; ++i) {
    char name[16];
    // Two digits with a leading zero make name order equal number order, so the first 25 are d00
    // to d24.
    std::snprintf(name, sizeof name, "d%02d.txt", i);
    write_file(in / name, "x");
  }
  h.sweep();
  EXPECT_EQ(h.rows("imagedata").size(), 25u);
  // The 25 fresh files take the readiness test's three readings together.
  EXPECT_EQ(h.clock.sleeps(), 3);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(in)) left.insert(e.path().filename().string());
  // The files left are the last five by name, which shows that the listing is worked through in
  // name order.
  EXPECT_EQ(left, (std::set<std::string>{"d25.txt", "d26.txt", "d27.txt", "d28.txt", "d29.txt"}));
  // The notice shows the directory as it is written, while the sweep event shows it in proper
  // case.
  const std::string dir = records::with_trailing_separator(in).string();
  int sweep_events = 0;
  for (const Event& e : h.events)
    if (e.code == "W" && e.text == "SweepDir-" + records::proper_case(dir)) {
      ++sweep_events;
      EXPECT_EQ(e.count, 30);
    }
  // One event for the directory, not one for each document filed from it.
  EXPECT_EQ(sweep_events, 1);
  // The notice names each entry's place among all that were listed.
  std::vector<std::string> processing;
  for (const auto& n : h.ui.notices())
    if (n.text.rfind("Processing document ", 0) == 0) processing.push_back(n.text);
  ASSERT_EQ(processing.size(), 25u);
  // The last notice still says "of 30", although only 25 documents are handled.
  EXPECT_EQ(processing.back(), "Processing document 25 of 30\rDocument: d24.txt\rSweep Directory: " + dir);
}

// One directory with a file for each way through the sweep: filed, used as side text, used as a
// new patient, refused, or passed over. A file that cannot be taken must not stop those after it.
TEST(FilingSweep, MixedDirectorySkipsRefusesAndUsesWhatItShould) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {{"ocr_ext", Value{std::string("HTM")}},
                                       {"drawer_typ", Value{int64_t{0}}}});
  write_file(in / "scan7.pdf", whole_pdf("scan"));
  // The extension matches ocr_ext, so this is text for scan7.pdf and gets no row of its own.
  write_file(in / "scan7.HTM", "words from the side file");
  write_file(in / "part.tmp", "half");
  // A file of no bytes is left where it is and not filed.
  write_file(in / "empty.pdf", "");
  write_file(in / "held.pdf", whole_pdf("held"));
  // A new-patient file: name, id, phone and e-mail on a line each.
  write_file(in / "NEWADM1.TXT", "Jane Roe\r\nroe01\r\n555-0101\r\njane@example.com\r\n");
  write_file(in / ".hidden.pdf", "not listed");
  // The leading blanks, the underscore and the blank before the dot are all removed from the
  // title, which becomes "doc.pdf".
  write_file(in / "  _doc .pdf", whole_pdf("groomed"));
  // Keeps held.pdf in use from another process. It must live until the sweep is over, so it stands
  // in the test's own scope.
  HolderProcess holder(in / "held.pdf");
  // If the file were not held, it would be filed like any other and the checks below would mean
  // nothing.
  ASSERT_TRUE(holder.holding());

  h.sweep();

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(in)) left.insert(e.path().filename().string());
  // What is gone was used: scan7.pdf and "  _doc .pdf" were filed, scan7.HTM became text and
  // NEWADM1.TXT became a drawer.
  EXPECT_EQ(left, (std::set<std::string>{"part.tmp", "empty.pdf", "held.pdf", ".hidden.pdf"}));
  auto docs = h.rows("imagedata");
  ASSERT_NE(row_titled(docs, "scan7.pdf"), nullptr);
  EXPECT_NE(row_titled(docs, "doc.pdf"), nullptr) << "a cleaned name is filed under it";
  EXPECT_EQ(row_titled(docs, "held.pdf"), nullptr);
  EXPECT_EQ(row_titled(docs, "scan7.HTM"), nullptr);
  EXPECT_NE(FilingHarness::text(*row_titled(docs, "scan7.pdf"), "ocrtext").find("words from the side file"),
            std::string::npos);
  EXPECT_TRUE(h.has_event("E", "Could not open file-"));
  // The new patient's drawer and its one security row; no folder.
  bool drawer = false;
  // The id "roe01" from the file is stored in upper case.
  for (const auto& r : h.rows("folders"))
    if (FilingHarness::text(r, "folderid") == "ROE01") {
      drawer = true;
      EXPECT_EQ(FilingHarness::text(r, "contactname"), "Jane Roe");
      EXPECT_EQ(FilingHarness::text(r, "phone"), "555-0101");
      EXPECT_EQ(FilingHarness::text(r, "email"), "jane@example.com");
    }
  EXPECT_TRUE(drawer);
  // Counts the drawer's security rows: a single one, for group 0 and the user DEFAULT.
  int security = 0;
  for (const auto& r : h.rows("fairies"))
    if (FilingHarness::text(r, "folderid") == "ROE01") {
      ++security;
      EXPECT_EQ(FilingHarness::text(r, "createdby"), "NEWADMIN");
      EXPECT_EQ(FilingHarness::number(r, "groupid"), 0);
      EXPECT_EQ(FilingHarness::text(r, "userid"), "DEFAULT");
    }
  EXPECT_EQ(security, 1);
  for (const auto& r : h.rows("accounts")) EXPECT_NE(FilingHarness::text(r, "folderid"), "ROE01");
  EXPECT_EQ(h.problems("imagedata"), "");
  EXPECT_EQ(h.problems("folders"), "");
}

// Here ocr_ext has the same case as the file's extension, and the stored text carries a mark that
// says where the addition came from.
TEST(FilingSweep, SideFileTextIsStoredWithItsDocument) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {{"ocr_ext", Value{std::string("txt")}}});
  write_file(in / "scan7.pdf", whole_pdf("scan"));
  write_file(in / "scan7.txt", "words from the side file");
  h.sweep();
  EXPECT_FALSE(fs::exists(in / "scan7.txt"));
  auto docs = h.rows("imagedata");
  const auto* r = row_titled(docs, "scan7.pdf");
  ASSERT_NE(r, nullptr);
  std::string text = FilingHarness::text(*r, "ocrtext");
  EXPECT_NE(text.find("words from the side file"), std::string::npos) << text;
  // The mark is looked for without the rest of its text, which the test leaves open.
  EXPECT_NE(text.find(" (*** added from "), std::string::npos) << text;
}

// A document whose extension is the side-file extension in another case is
// never its own side file: it is filed once, as it was written.
TEST(FilingSweep, DocumentIsNeverItsOwnSideFile) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {{"ocr_ext", Value{std::string("TXT")}}});
  write_file(in / "letter.txt", "letter\n");
  h.sweep();
  EXPECT_FALSE(fs::exists(in / "letter.txt"));
  auto docs = h.rows("imagedata");
  // A single row: the letter was neither filed twice nor used up as text for itself.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_FALSE(h.has_event("E", "changed while it was being filed"));
  // The "added from" mark would show that the file's words had been joined to its own document.
  EXPECT_EQ(FilingHarness::text(docs[0], "ocrtext").find("added from"), std::string::npos);
}

// All three spellings of one sentence must come back as the same UTF-8 text. The bytes \x96 and
// \x80 tell Windows-1252 from Latin-1, where they are control characters and not a dash and a euro
// sign.
TEST(FilingSweep, SideFilesInWindowsOrUtf8KeepEveryLetter) {
  // What capture stations write: Windows-1252, UTF-8 with or without a
  // byte-order mark. Each is stored in the table's code page, letters whole.
  struct Case {
    const char* stem;
    std::string bytes;
  };
  // In the last entry the literal is split after \xBF on purpose: C, a and f are hex digits, so
  // "\xBFCaf" would be read as one long escape.
  const Case cases[] = {
      {"cp1252", "Caf\xE9 M\xFCller \x96 100 \x80"},
      {"utf8", "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 100 \xE2\x82\xAC"},
      {"utf8bom", "\xEF\xBB\xBF" "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 100 \xE2\x82\xAC"},
  };
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {{"ocr_ext", Value{std::string("txt")}}});
  for (const Case& c : cases) {
    write_file(in / (std::string(c.stem) + ".pdf"), whole_pdf("scan"));
    write_file(in / (std::string(c.stem) + ".txt"), c.bytes);
  }
  h.sweep();
  const auto docs = h.rows("imagedata");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto* r = row_titled(docs, std::string(c.stem) + ".pdf");
    ASSERT_NE(r, nullptr);
    const std::string text = FilingHarness::text(*r, "ocrtext");
    // rfind with position 0 tests the beginning only, so whatever follows the side text, such as
    // the "added from" mark, does not matter.
    EXPECT_EQ(text.rfind("Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 100 \xE2\x82\xAC", 0), 0u) << text;
  }
}

// Shows that the waits of the readiness test are spent on files from outside and not on the copy
// the program has just written itself.
TEST(FilingSweep, OwnRawCopyIsJudgedWholeAtOnce) {
  // A source that settled long ago: the only file just written is the
  // program's own copy of it, which nothing else is writing.
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "scan.pdf", whole_pdf("scan"));
  // An hour old, so the source counts as settled and needs no waiting of its own.
  fs::last_write_time(in / "scan.pdf", fs::file_time_type::clock::now() - std::chrono::hours(1));
  // File times come from the real clock but the program reads the fake one. Setting it to the
  // present makes the hour's difference hold.
  h.clock.set_wall(std::chrono::system_clock::now());
  h.sweep();
  ASSERT_NE(row_titled(h.rows("imagedata"), "scan.pdf"), nullptr);
  EXPECT_FALSE(fs::exists(in / "scan.pdf"));
  // This is time slept on the fake clock; the test itself does not wait.
  EXPECT_LT(h.clock.slept(), std::chrono::seconds(1));
}

// The second line is the drawer's id and must not be blank. A usable file creates the drawer or
// updates it and is then erased; one that cannot be used changes nothing and stays.
TEST(FilingSweep, NewPatientFilesCreateAndUpdateDrawers) {
  // The cases build on each other in this order. The second updates the drawer made by the first,
  // and having no fourth line it empties the e-mail. The last two are refused, so they expect the
  // values the second one left.
  struct Case {
    const char* what;
    const char* text;
    bool used;
    const char *contact, *phone, *email;
  } cases[] = {
      {"four lines, lower-case id", "Jane Roe\npatient 7\n555-0101\njane@example.com\n", true, "Jane Roe", "555-0101",
       "jane@example.com"},
      {"again with a new phone, no e-mail line", "Jane Roe\r\nPATIENT 7\r\n555-0199", true, "Jane Roe", "555-0199",
       ""},
      {"one line", "Jane Roe\n", false, "Jane Roe", "555-0199", ""},
      {"blank second line", "Someone else\n   \nx\n", false, "Jane Roe", "555-0199", ""},
  };
  // One harness for all cases, unlike most loops here, because an update needs the drawer from the
  // case before.
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  for (const Case& c : cases) {
    write_file(in / "NEWADM.TXT", c.text);
    h.sweep();
    // The file is gone exactly when it was used.
    EXPECT_EQ(fs::exists(in / "NEWADM.TXT"), !c.used) << c.what;
    int drawers = 0;
    for (const auto& r : h.rows("folders"))
      if (FilingHarness::text(r, "folderid") == "PATIENT 7") {
        ++drawers;
        EXPECT_EQ(FilingHarness::text(r, "contactname"), c.contact) << c.what;
        EXPECT_EQ(FilingHarness::text(r, "phone"), c.phone) << c.what;
        EXPECT_EQ(FilingHarness::text(r, "email"), c.email) << c.what;
      }
    // Still a single drawer after the repeated id: "patient 7" and "PATIENT 7" are the same one.
    EXPECT_EQ(drawers, 1) << c.what;
    int security = 0;
    // The comparison counts as 1 or 0, so this adds up the matching rows.
    for (const auto& r : h.rows("fairies")) security += FilingHarness::text(r, "folderid") == "PATIENT 7";
    EXPECT_EQ(security, 1) << c.what;
    EXPECT_TRUE(h.rows("imagedata").empty()) << c.what;
    // Clears away a refused file before the next case. Where the sweep has already erased it,
    // remove does nothing.
    fs::remove(in / "NEWADM.TXT");
  }
}

// A new drawer gets the type number and description of the sweep directory's row. Type 0 with an
// empty description is stored as "Default".
TEST(FilingSweep, NewPatientDrawerTakesTheDirectorysDrawerType) {
  struct Case {
    int64_t drawer_typ;
    const char* drt_desc;
    const char* dr_type;
  } cases[] = {{0, "", "Default"}, {3, "PATIENT", "PATIENT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dr_type);
    FilingHarness h;
    h.builder.add_drawer("OLD01");
    // Opens the room's tables again now that the builder has added a drawer.
    h.open_room();
    fs::path in = h.add_sweep_dir("in", {{"drawer_typ", Value{c.drawer_typ}},
                                         {"drt_desc", Value{std::string(c.drt_desc)}}});
    write_file(in / "NEWADM1.TXT", "New One\r\nnew01\r\n");
    write_file(in / "NEWADM2.TXT", "Old One\r\nold01\r\n");
    h.sweep();
    for (const auto& r : h.rows("folders")) {
      const std::string id = FilingHarness::text(r, "folderid");
      if (id == "NEW01") {
        EXPECT_EQ(FilingHarness::number(r, "drt_id"), c.drawer_typ);
        EXPECT_EQ(FilingHarness::text(r, "dr_type"), c.dr_type);
      } else if (id == "OLD01") {
        // An existing drawer keeps its type; only its contact data change.
        EXPECT_EQ(FilingHarness::text(r, "contactname"), "Old One");
        // The builder's drawer has a type that is neither "Default" nor "PATIENT", so this shows
        // that the sweep did not write the directory's type over it.
        EXPECT_NE(FilingHarness::text(r, "dr_type"), c.dr_type);
      }
    }
  }
}

// The source may be erased only once the row stands. An archive alone is not enough, because
// without its row nobody would find the document.
TEST(FilingSweep, DocumentWithoutRowStaysInItsDirectory) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "keep.pdf", whole_pdf("keep"));
  // A read-only document table: the archive can be written, the row cannot.
  h.ws.room().open("imagedata", xbase::OpenMode::ReadOnly);
  h.sweep();
  // The file must still be there for a later sweep to try again.
  EXPECT_TRUE(fs::exists(in / "keep.pdf"));
  EXPECT_TRUE(h.has_event("E", "(Doc: \"keep.pdf\")"));
  EXPECT_TRUE(h.has_event("E", "not imported"));
  EXPECT_TRUE(h.rows("imagedata").empty());
}

// The event must carry both the document's name and the reason the table was refused, so that the
// cause can be read from the log alone.
TEST(FilingSweep, DocumentTableThatWillNotOpenIsNamedWithTheEnginesReason) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "keep.pdf", whole_pdf("keep"));
  // Closed first, so that the next open reads the index from disk again.
  h.ws.room().close("imagedata");
  const fs::path cdx = h.builder.dir() / "imagedata.cdx";
  // A file of one repeated byte has no index header.
  write_file(cdx, std::string(1024, '\x5A'));
  // As the room's opening tries it: refused, and the reason kept.
  EXPECT_EQ(h.ws.room().open("imagedata"), nullptr);
  h.sweep();
  EXPECT_TRUE(fs::exists(in / "keep.pdf"));
  const std::string why = "Table \"imagedata.dbf\" (" + cdx.string() + ": not a compound index";
  bool named = false;
  // Both pieces must be in the same event, which two has_event calls could not show.
  for (const auto& e : h.events)
    named = named || (e.code == "E" && e.text.find(why) != std::string::npos &&
                      e.text.find("(Doc: \"keep.pdf\")") != std::string::npos);
  EXPECT_TRUE(named);
}

// Files in a directory with from_web set go to the process_web service instead of the normal
// filing road. An answer that is not empty is reported as an "E" event.
TEST(FilingSweep, WebReturnDirectoriesHandTheirFilesToWebReturns) {
  FilingHarness h;
  fs::path web = h.add_sweep_dir("QANWEB", {{"from_web", Value{int64_t{1}}},
                                            {"ocr_desc", Value{std::string("LATER ALL PAGES")}},
                                            {"page_x", Value{int64_t{2}}},
                                            {"page_y", Value{int64_t{5}}}});
  write_file(web / "DOC600.KVW", "replacement");
  std::vector<std::string> handed;
  // Stands in for the real handler and records what it is given.
  h.services.process_web = [&](records::RoomContext&, const filing::SweepDirectory& row, const std::string&,
                               const std::string& name) {
    // The joined text shows that the OCR choice and the page range of the directory's row reach
    // the handler unchanged: "LATER ALL PAGES" and 2-5.
    handed.push_back(name + "|" + row.ocr_desc + "|" + std::to_string(row.page_x) + "-" + std::to_string(row.page_y));
    return std::string("left for later");
  };
  h.sweep();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], "DOC600.KVW|LATER ALL PAGES|2-5");
  // Not filed as a new document, and its answer becomes the sweep's event.
  EXPECT_TRUE(h.rows("imagedata").empty());
  EXPECT_TRUE(h.has_event("E", "left for later"));
  // The sweep does not erase the file itself; this handler left it alone, so it stays.
  EXPECT_TRUE(fs::exists(web / "DOC600.KVW"));
}

// When the pair in the name cannot be made, the document is still filed, under UNKNOWN / UNKNOWN,
// and keeps the title from its name.
TEST(FilingSweep, FailedDrawerCreationMisfilesTheDocument) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "NEWD+NEWF+a.pdf", whole_pdf("a"));
  // Without its security table a drawer cannot be made.
  h.ws.room().close("wands");
  for (const auto& e : fs::directory_iterator(h.builder.dir())) {
    std::string n = e.path().filename().string();
    // Lower-cased so that the files are found however their names are written. The cast is needed
    // because tolower is undefined for negative char values.
    for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The dot is part of the prefix, so the table goes together with its companion files, but no
    // other table whose name merely begins alike.
    if (n.rfind("wands.", 0) == 0) fs::remove(e.path());
  }
  h.sweep();
  auto docs = h.rows("imagedata");
  const auto* r = row_titled(docs, "a.pdf");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FilingHarness::text(*r, "folderid"), "UNKNOWN");
  EXPECT_EQ(FilingHarness::text(*r, "account"), "UNKNOWN");
}

// Unlike the test above, the tables are all there and it is the insert of the drawer row that is
// refused. The refusal must be reported, and the document must still find a place.
TEST(FilingSweep, RefusedDrawerInsertMisfilesTheDocumentWithAnEvent) {
  FilingHarness h;
  // The fallback pair has to exist beforehand: with the drawer table read-only it could not be
  // made during the sweep.
  h.builder.add_folder("UNKNOWN", "UNKNOWN");
  fs::path in = h.add_sweep_dir("in", {});
  write_file(in / "NEWD+NEWF+a.pdf", whole_pdf("a"));
  // The drawer table takes no new row; the folder table would.
  h.ws.room().close("folders");
  // Asserted, because without an open table this would test a different failure.
  ASSERT_NE(h.ws.room().open("folders", xbase::OpenMode::ReadOnly), nullptr);
  h.sweep();
  auto docs = h.rows("imagedata");
  const auto* r = row_titled(docs, "a.pdf");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FilingHarness::text(*r, "folderid"), "UNKNOWN");
  EXPECT_EQ(FilingHarness::text(*r, "account"), "UNKNOWN");
  EXPECT_TRUE(h.has_event("E", "drawer 'NEWD' could not be added"));
  EXPECT_TRUE(h.has_event("E", "filed under UNKNOWN / UNKNOWN"));
  // The folder table could be written, yet no folder may appear for a drawer that was never made.
  for (const auto& a : h.rows("accounts")) EXPECT_NE(FilingHarness::text(a, "folderid"), "NEWD");
}

// With a converter in place the archive holds two entries: the raw copy ending in .kvr and the
// view ending in .kvv. Without one, as in the first sweep test, there is only the raw copy.
TEST(FilingSweep, TiffDocumentGetsItsView) {
  FilingHarness h;
  // The service below holds this by reference, so it must stay alive until the sweep returns.
  imaging::DocPrint doc_print(h.ui);
  h.services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
  fs::path in = h.add_sweep_dir("in", {});
  auto page = fixtures::pages::render_page(fixtures::pages::text_page({"INVOICE 42"}), 1);
  // write_tiff answers with an error text, empty when the file was written.
  ASSERT_EQ(fixtures::pages::write_tiff(in / "ACME+INVOICES+scan.tif", {page, page}, {}), "");
  h.sweep();
  auto docs = h.rows("imagedata");
  const auto* r = row_titled(docs, "scan.tif");
  ASSERT_NE(r, nullptr);
  int64_t id = FilingHarness::number(*r, "id");
  EXPECT_EQ(archive_entries(h.builder.archive_path(static_cast<int>(id))),
            (std::vector<std::string>{std::to_string(id) + ".kvr", std::to_string(id) + ".kvv"}));
  EXPECT_FALSE(fs::exists(in / "ACME+INVOICES+scan.tif"));
  // The work directory is emptied after the document.
  EXPECT_TRUE(fs::is_empty(h.props.work_dir));
}

// Whatever the moment of death, each document must be either still in the directory or both
// archived and registered. Being in both places is allowed; being in neither is a loss.
TEST(FilingSweep, ProcessKilledDuringACycleLosesNoDocument) {
  for (int round = 0; round < 4; ++round) {
    FilingHarness h;
    fs::path in = h.add_sweep_dir("in", {});
    std::vector<std::string> names;
    // More documents than the child can file before the kill comes, even
    // on a busy machine.
    for (int i = 0; i < 60; ++i) {
      names.push_back("ACME+INV+doc" + std::to_string(i) + ".pdf");
      // The filler byte is 'a' + i, so no two files have the same content.
      write_file(in / names.back(), whole_pdf("") + std::string(2000, char('a' + i)));
    }
    // From here the child has its own copy of the harness in memory, and the two processes share
    // only the files on disk. The parent therefore judges by the disk and not by events.
    pid_t pid = ::fork();
    if (pid == 0) {
      // A fresh workstation of its own, as a second program would be.
      FilingHarness* child = &h;
      child->open_room();
      // The child then leaves through _exit, which runs no destructors, so its copy of the harness
      // is not torn down over the files the parent still needs.
      child->sweep();
      ::_exit(0);
    }
    // Killed as soon as the child has filed a few documents, a different
    // number each round, so that it dies in the middle of some document.
    auto left_now = [&] {
      // Counts the sources not yet erased, which is the only progress the parent can see.
      int n = 0;
      for (const std::string& name : names) n += fs::exists(in / name);
      return n;
    };
    // Gives 59, 55, 51 and 47 for rounds 0 to 3, so the kill comes once at least 1, 5, 9 or 13
    // documents are gone.
    const int kill_below = 60 - (1 + round * 4);
    // The bound keeps a child that makes no progress from hanging the test: 20000 waits of 100
    // microseconds are at least two seconds.
    for (int wait = 0; wait < 20000 && left_now() > kill_below; ++wait) ::usleep(100);
    ::kill(pid, SIGKILL);
    // Waiting for the child's end matters: before that it might still be writing to the tables
    // read below.
    int status = 0;
    ::waitpid(pid, &status, 0);

    // If all files were gone, the kill would have come too late to prove anything.
    EXPECT_GT(left_now(), 0) << "the child finished before it was killed";
    // The next program to open the tables for writing repairs a row the
    // child wrote but had not yet counted.
    for (const char* t : {"imagedata", "accounts"}) xbase::Table::open(h.builder.table_path(t), xbase::OpenMode::Shared);
    // Tables are reread from disk: each source is still there, or archived
    // and registered.
    auto docs = h.rows("imagedata");
    for (const std::string& n : names) {
      // A source that is still there is not lost, whatever else was written for it.
      if (fs::exists(in / n)) continue;
      // Takes the part after the last "+", as the sweep does for the title: "ACME+INV+doc7.pdf"
      // gives "doc7.pdf".
      std::string title = n.substr(n.rfind('+') + 1);
      const auto* r = row_titled(docs, title);
      ASSERT_NE(r, nullptr) << n << " lost in round " << round;
      EXPECT_TRUE(fs::exists(h.builder.archive_path(static_cast<int>(FilingHarness::number(*r, "id"))))) << n;
    }
    EXPECT_EQ(h.problems("imagedata"), "") << "round " << round;
    EXPECT_EQ(h.problems("accounts"), "") << "round " << round;
  }
}

// Reads the rows waiting in the later queue. A room in which nothing was queued may have no such
// table, and that counts as an empty queue.
std::vector<records::LaterRow> queued_rows(const FilingHarness& h) {
  std::vector<records::LaterRow> out;
  const fs::path file = h.builder.dir() / "process_later.dbf";
  if (!fs::exists(file)) return out;
  auto t = xbase::Table::open(file, xbase::OpenMode::ReadOnly);
  // Record numbers are gathered first and the rows read afterwards, so read_later_row does not run
  // inside the scan.
  std::vector<uint32_t> recs;
  t->scan([&](const xbase::Record& r) {
    recs.push_back(r.recno());
    return true;
  });
  for (uint32_t rec : recs) out.push_back(records::read_later_row(*t, rec));
  return out;
}

// The 1-based pages whose text a stored OCR text holds, by their markers.
std::vector<int> pages_in(const std::string& ocrtext) {
  // Keeps the order of the text, so comparing the result with a list checks the order of the pages
  // as well as which ones are there.
  std::vector<int> pages;
  const std::string mark = "*** BOTTOM OF PAGE ";
  for (size_t at = ocrtext.find(mark); at != std::string::npos; at = ocrtext.find(mark, at + 1))
    pages.push_back(std::atoi(ocrtext.c_str() + at + mark.size()));
  // For a text with "*** BOTTOM OF PAGE 8" and then "*** BOTTOM OF PAGE 9" this is {8, 9}; atoi
  // stops at the first character that is no digit.
  return pages;
}

// A small blank TIFF of `pages` pages: enough of a view for the page rules.
void write_small_tiff(const fs::path& file, int pages) {
  // Returns nothing because ASSERT_EQ needs a void function. A failure there ends this helper
  // only, not the test that called it.
  fixtures::pages::PageSpec spec;
  spec.width = 240;
  spec.height = 160;
  auto page = fixtures::pages::render_page(spec, 1);
  ASSERT_EQ(fixtures::pages::write_tiff(file, std::vector<platform::image::Bitmap>(pages, page), {}), "");
}

// Every case uses a ten-page document. The plain choices read at once, even with the OCR window
// shut; the LATER ones read at once only while it is open and otherwise leave an "O" row with the
// range for another run. Pages are never both read and queued.
TEST(ProcessDoc, OcrChoiceReadsNowOrQueuesTheRange) {
  struct Case {
    const char* choice;
    // A 0 leaves that end open: 0 to 3 reads pages 1 to 3, and 0 to 0 with ALL PAGES reads all
    // ten. An end past the last page is cut, so 8 to 40 reads 8, 9 and 10, while 5 to 2 reads
    // nothing. FIRST PAGE ONLY ignores its 4 and 6. An empty choice reads page 1.
    int page_x, page_y;
    bool ocr_window_open;
    std::vector<int> pages_read;
    bool queued;  // an "O" row with the choice in upper case and the pages
  } cases[] = {
      {"", 0, 0, false, {1}, false},
      {"NO", 0, 0, true, {}, false},
      {"FIRST PAGE ONLY", 4, 6, false, {1}, false},
      {"ALL PAGES", 0, 0, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {"ALL PAGES", 0, 3, false, {1, 2, 3}, false},
      {"PAGES X THRU Y", 0, 2, false, {1, 2}, false},
      {"PAGES X THRU Y", 8, 40, false, {8, 9, 10}, false},
      {"PAGES X THRU Y", 5, 2, false, {}, false},
      {"LATER ALL PAGES", 0, 0, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {"LATER ALL PAGES", 2, 4, false, {}, true},
      {" later pages x thru y ", 2, 3, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.choice + "\"");
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    h.services.convert_image = [&](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
    // Returns the same word for every page; the page marks that pages_in looks for come from the
    // code under test.
    h.services.get_ocrtext = [](const fs::path&) { return std::string("words"); };
    // Entry 1 decides whether a LATER choice may be read now.
    h.props.check_times[1] = c.ocr_window_open;
    fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string(c.choice)}},
                                         {"page_x", Value{int64_t{c.page_x}}},
                                         {"page_y", Value{int64_t{c.page_y}}},
                                         {"over_write", Value{true}}});
    // A TIFF and not a PDF, since a PDF would add a "P" row of its own and upset the count of
    // queued rows.
    write_small_tiff(in / "scan.tif", 10);
    h.sweep();
    auto docs = h.rows("imagedata");
    const auto* r = row_titled(docs, "scan.tif");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pages_in(FilingHarness::text(*r, "ocrtext")), c.pages_read);
    auto later = queued_rows(h);
    ASSERT_EQ(later.size(), c.queued ? 1u : 0u);
    if (c.queued) {
      EXPECT_EQ(later[0].kind, "O");
      EXPECT_EQ(later[0].docid, FilingHarness::text(*r, "dispname"));
      // The stored choice is trimmed and in upper case: " later pages x thru y " becomes "LATER
      // PAGES X THRU Y".
      EXPECT_EQ(later[0].ocr_desc, records::upper(records::trim(c.choice)));
      EXPECT_EQ(later[0].page_x, c.page_x);
      EXPECT_EQ(later[0].page_y, c.page_y);
      EXPECT_TRUE(later[0].over_write);
    }
  }
}

// With the run's pool of engine instances, a document's pages are read on
// every lane side by side, and stored in page order as one reader gives them.
TEST(ProcessDoc, PagesAreReadOnThePoolsLanesSideBySide) {
  // The lanes run on threads of their own, so what they share with the test has to be locked.
  FilingHarness h;
  imaging::DocPrint doc_print(h.ui);
  h.services.convert_image = [&](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
  // The single reader answers with words of its own, so their absence at the end proves that the
  // pool was used for every page.
  h.services.get_ocrtext = [](const fs::path&) { return std::string("one lane"); };
  std::mutex seen_mutex;
  std::set<int> lanes_used;
  // Each lane captures its number by value and the shared set by reference. By reference, the loop
  // variable would be gone by the time the lanes run.
  std::vector<imaging::PageReader> lanes;
  for (int lane = 0; lane < 3; ++lane)
    lanes.push_back([&, lane](const fs::path&) {
      {
        std::lock_guard lock(seen_mutex);
        lanes_used.insert(lane);
      }
      // Long enough that the other lanes take up the next pages meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      return imaging::PageRead{"words", false};
    });
  h.services.ocr_pool = std::make_shared<imaging::OcrPool>(lanes);
  fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string("ALL PAGES")}}, {"over_write", Value{true}}});
  write_small_tiff(in / "scan.tif", 6);
  h.sweep();
  auto docs = h.rows("imagedata");
  const auto* r = row_titled(docs, "scan.tif");
  ASSERT_NE(r, nullptr);
  const std::string text = FilingHarness::text(*r, "ocrtext");
  // The pages must come out in order although the lanes may finish them in another.
  EXPECT_EQ(pages_in(text), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(text.find("one lane"), std::string::npos);
  // More than one and not exactly three: the thread scheduler decides how many lanes get a page.
  EXPECT_GT(lanes_used.size(), 1u);
}

// With over_write the side file's text takes the place of the text just read by OCR. Without it
// both are kept, the OCR text first and the side text after it.
TEST(ProcessDoc, SideFileTextReplacesOrFollowsTheTextJustRead) {
  for (bool over_write : {true, false}) {
    SCOPED_TRACE(over_write ? "over-write" : "add");
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    h.services.convert_image = [&](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
    h.services.get_ocrtext = [](const fs::path&) { return std::string("read by ocr"); };
    fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string("FIRST PAGE ONLY")}},
                                         {"ocr_ext", Value{std::string("TXT")}},
                                         {"over_write", Value{over_write}}});
    write_small_tiff(in / "scan.tif", 1);
    write_file(in / "scan.TXT", "from the side file");
    h.sweep();
    auto docs = h.rows("imagedata");
    const auto* r = row_titled(docs, "scan.tif");
    ASSERT_NE(r, nullptr);
    const std::string text = FilingHarness::text(*r, "ocrtext");
    const size_t side = text.find("from the side file");
    const size_t ocr = text.find("read by ocr");
    // Checked before the branch, since the order test below compares this position.
    ASSERT_NE(side, std::string::npos) << text;
    if (over_write) {
      EXPECT_EQ(ocr, std::string::npos) << text;
    } else {
      ASSERT_NE(ocr, std::string::npos) << text;
      EXPECT_LT(ocr, side) << text;
    }
    // The side file is used up in both cases.
    EXPECT_FALSE(fs::exists(in / "scan.TXT"));
  }
}

// A template runs during the sweep only if the document has a view, the batch window is open and
// the directory does not ask for later. If only the window or the setting stands in the way, a "T"
// row is queued. Without a view or a template, nothing runs and nothing is queued.
TEST(ProcessDoc, TemplateRunsNowOnlyInItsWindowElseQueues) {
  // The template name is trimmed and put in upper case, so " inv " arrives as "INV". The
  // directory's "C" is passed on as CREATE and its "M" as MISFILE.
  struct Case {
    const char* what;
    const char *templ, *later, *crt_mis;
    bool batch_window_open, view;
    bool runs_now;
    const char* queued_choice;  // "T" row's create-or-misfile; null: none
  } cases[] = {
      {"now", " inv ", "NO", "C", true, true, true, nullptr},
      {"window closed", "INV", "NO", "C", false, true, false, "CREATE"},
      {"later setting", "INV", "YES", "M", true, true, false, "MISFILE"},
      {"no view", "INV", "NO", "C", true, false, false, nullptr},
      {"no template", "NONE", "NO", "C", true, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    // Without a converter the document gets no view, which is what the "no view" case needs.
    if (c.view)
      h.services.convert_image = [&](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
    std::vector<std::string> ran;
    // Records each call and answers with a text, so the test can see both the arguments and what
    // becomes of the answer.
    h.services.process_template = [&](records::RoomContext&, uint32_t, int64_t, const std::string& name,
                                      const std::string& choice) {
      ran.push_back(name + "/" + choice);
      return std::string("template said no");
    };
    // Entry 2 decides whether templates may run now.
    h.props.check_times[2] = c.batch_window_open;
    fs::path in = h.add_sweep_dir("in", {{"templ_desc", Value{std::string(c.templ)}},
                                         {"tmplt_ltr", Value{std::string(c.later)}},
                                         {"crt_mis", Value{std::string(c.crt_mis)}},
                                         {"over_write", Value{true}}});
    write_small_tiff(in / "scan.tif", 1);
    h.sweep();
    auto docs = h.rows("imagedata");
    const auto* r = row_titled(docs, "scan.tif");
    ASSERT_NE(r, nullptr);
    // An empty list is expected in four of the five cases, so a stray run shows up as well.
    EXPECT_EQ(ran, c.runs_now ? std::vector<std::string>{"INV/CREATE"} : std::vector<std::string>{});
    // The template's answer is the "E" event's text.
    EXPECT_EQ(h.has_event("E", "template said no"), c.runs_now);
    auto later = queued_rows(h);
    ASSERT_EQ(later.size(), c.queued_choice ? 1u : 0u);
    if (c.queued_choice) {
      EXPECT_EQ(later[0].kind, "T");
      EXPECT_EQ(later[0].docid, FilingHarness::text(*r, "dispname"));
      EXPECT_EQ(later[0].ocr_desc, c.queued_choice);
      EXPECT_EQ(later[0].templ_desc, "INV");
      EXPECT_EQ(later[0].page_x, 0);
      // A template row carries no page range.
      EXPECT_EQ(later[0].page_y, 0);
      EXPECT_TRUE(later[0].over_write);
    }
  }
}

// A document that gets no archive must leave no trace: source and side file stay as they were,
// with no row and nothing queued. The failure is told in three events and a notice.
TEST(ProcessDoc, DocumentWithoutArchiveLeavesEverythingInPlace) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {{"ocr_ext", Value{std::string("TXT")}}});
  write_file(in / "keep.pdf", whole_pdf("keep"));
  write_file(in / "keep.TXT", "side text");
  // Without the counter table no id, and so no archive, can be had.
  h.ws.room().close("scontrol");
  h.sweep();

  // The content is compared, not just the presence, so a file cut short or rewritten would be
  // noticed too.
  EXPECT_EQ(read_file(in / "keep.pdf"), whole_pdf("keep"));
  EXPECT_EQ(read_file(in / "keep.TXT"), "side text");
  EXPECT_TRUE(h.rows("imagedata").empty());
  EXPECT_TRUE(queued_rows(h).empty());
  const std::string dir = records::with_trailing_separator(in).string();
  const std::string fileroom = records::proper_case(h.ws.room().path_text());
  // Stricter than has_event: the whole text must match, the count must be 0 and the event must
  // name this room.
  auto has_exact = [&](const std::string& code, const std::string& text) {
    for (const Event& e : h.events)
      if (e.code == code && e.text == text && e.count == 0 && e.fileroom == fileroom) return true;
    return false;
  };
  // The directory is in proper case here but as written in the second event, and the third has it
  // both ways. The file name keeps its own case in all of them.
  EXPECT_TRUE(has_exact("E", "\"" + records::proper_case(dir) + "keep.pdf\" not converted to TIFF by QAN CONVERTER. "));
  EXPECT_TRUE(has_exact("E", "Sweep dir=\"" + dir + "\", (Doc: \"keep.pdf\") "));
  EXPECT_TRUE(
      has_exact("E", " Document \"" + dir + "keep.pdf\" not imported.  - \"" + records::proper_case(dir) + "keep.pdf\""));
  bool notice = false;
  for (const auto& n : h.ui.notices()) notice = notice || n.text == " Document \"keep.pdf\" not imported. ";
  EXPECT_TRUE(notice);
}

// OCR comes after the document has been filed, so an error there must not claim that the import
// failed. The sources are gone and both rows stand; only the reader's own message is reported.
TEST(ProcessDoc, FailureAfterFilingIsNotReportedAsNotImported) {
  FilingHarness h;
  imaging::DocPrint doc_print(h.ui);
  h.services.convert_image = [&](records::RoomContext& ctx) { return imaging::convert_image(ctx, doc_print); };
  // Throws instead of returning, the hardest way for a service to fail.
  h.services.get_ocrtext = [](const fs::path&) -> std::string { throw std::runtime_error("reader gone"); };
  fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string("ALL PAGES")}}});
  write_small_tiff(in / "a.tif", 1);
  // A second document shows that the sweep goes on after the first one's error.
  write_small_tiff(in / "b.tif", 1);
  h.sweep();
  auto docs = h.rows("imagedata");
  for (const char* n : {"a.tif", "b.tif"}) {
    EXPECT_NE(row_titled(docs, n), nullptr) << n;
    EXPECT_FALSE(fs::exists(in / n)) << n;
  }
  EXPECT_TRUE(h.has_event("E", "reader gone"));
  EXPECT_FALSE(h.has_event("E", "not imported"));
  // The error must not leave files in the work directory, where the next document is prepared.
  EXPECT_TRUE(fs::is_empty(h.props.work_dir));
}

// The failing file must come first to prove anything: "NEWADM1.TXT" sorts before "zz.pdf".
TEST(FilingSweep, OneFileFailingDoesNotHoldBackTheNext) {
  FilingHarness h;
  // The pair exists beforehand, so zz.pdf needs no new row in the drawer table that is made
  // read-only below.
  h.builder.add_folder("OWN", "PAIR");
  fs::path in = h.add_sweep_dir("in", {{"from_name", Value{int64_t{0}}},
                                       {"drawer", Value{std::string("OWN")}},
                                       {"folder", Value{std::string("PAIR")}}});
  write_file(in / "NEWADM1.TXT", "Jane Roe\r\nROE01\r\n");
  // Listed after the new-patient file.
  write_file(in / "zz.pdf", whole_pdf("zz"));
  // The new patient's drawer cannot be written.
  h.open_room();
  h.ws.room().open("folders", xbase::OpenMode::ReadOnly);
  h.sweep();
  // Only the fixed beginning is checked, since the rest depends on the error.
  EXPECT_TRUE(h.has_event("E", "IMPORT_DOCS(): "));
  // A new-patient file that could not be used stays, as a document without a row does.
  EXPECT_TRUE(fs::exists(in / "NEWADM1.TXT"));
  EXPECT_NE(row_titled(h.rows("imagedata"), "zz.pdf"), nullptr);
  EXPECT_FALSE(fs::exists(in / "zz.pdf"));
}

// Works on documents already filed under INCOMING / NEW. The third user field names the drawer and
// the fourth holds a code that chooses the folder; a document whose code has no folder stays where
// it is.
TEST(CustomerStep, IndexedDocumentsLeaveIncomingForTheirCodesFolder) {
  FilingHarness h;
  h.builder.add_folder("INCOMING", "NEW");
  h.builder.add_folder("SMITH", "LEGAL");
  // user3 and user4 are what is put in, drawer and folder what is expected. "  jones " with "pa"
  // goes to JONES / ENROLLMENT, while the single letters "A" and "P" and the empty code leave the
  // document in INCOMING / NEW.
  struct Doc {
    const char *title, *user3, *user4;
    const char *drawer, *folder;
  } docs[] = {
      {"enrol", "  jones ", "pa", "JONES", "ENROLLMENT"},
      {"enrol2", "JONES", "UN", "JONES", "ENROLLMENT"},
      {"legal", "smith", "DE", "SMITH", "LEGAL"},
      {"letter-a", "smith", "A", "INCOMING", "NEW"},
      {"letter-p", "smith", "P", "INCOMING", "NEW"},
      {"no code", "smith", "", "INCOMING", "NEW"},
      {"retiree", "brown", "mm", "BROWN", "RETIREE"},
      {"status", "Smith", "ss", "SMITH", "STUDENT STATUS"},
  };
  auto security_rows = [&](const std::string& drawer) {
    int n = 0;
    for (const auto& r : h.rows("fairies")) n += FilingHarness::text(r, "folderid") == drawer;
    return n;
  };
  // Taken before the step runs, because the builder decides how many security rows an existing
  // drawer has; the test only asks that the number stays the same.
  const int smith_security = security_rows("SMITH");
  for (const Doc& d : docs) {
    fixture_room::DocumentSpec spec;
    spec.drawer = "INCOMING";
    spec.folder = "NEW";
    spec.title = d.title;
    spec.raw = "x";
    // The array counts from 0, so index 2 is the third user field.
    spec.user[2] = d.user3;
    spec.user[3] = d.user4;
    h.builder.add_document(spec);
  }
  h.open_room();
  records::RoomContext c = h.ctx();
  // Called directly, without a sweep, so nothing else can move the documents.
  filing::zolb_incoming(c, h.ws.qan_props.fileroom);

  auto rows = h.rows("imagedata");
  for (const Doc& d : docs) {
    const auto* r = row_titled(rows, d.title);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FilingHarness::text(*r, "folderid"), d.drawer) << d.title;
    EXPECT_EQ(FilingHarness::text(*r, "account"), d.folder) << d.title;
  }
  // One map counts two tables each: the "sec " prefix keeps the security rows apart from the
  // drawer or folder rows of the same name.
  std::map<std::string, int> drawer_rows, folder_rows;
  for (const auto& r : h.rows("folders")) ++drawer_rows[FilingHarness::text(r, "folderid")];
  for (const auto& r : h.rows("fairies")) ++drawer_rows["sec " + FilingHarness::text(r, "folderid")];
  for (const auto& r : h.rows("accounts"))
    ++folder_rows[FilingHarness::text(r, "folderid") + "/" + FilingHarness::text(r, "accountid")];
  for (const auto& r : h.rows("wands"))
    ++folder_rows["sec " + FilingHarness::text(r, "folderid") + "/" + FilingHarness::text(r, "accountid")];
  // Two documents lead to JONES, written "  jones " and "JONES", and must share one drawer and one
  // folder, each with one security row.
  EXPECT_EQ(drawer_rows["JONES"], 1);
  EXPECT_EQ(drawer_rows["sec JONES"], 1);
  EXPECT_EQ(folder_rows["JONES/ENROLLMENT"], 1);
  EXPECT_EQ(folder_rows["sec JONES/ENROLLMENT"], 1);
  EXPECT_EQ(drawer_rows["SMITH"], 1);
  // SMITH / LEGAL existed beforehand and must be used, not made a second time.
  EXPECT_EQ(folder_rows["SMITH/LEGAL"], 1);
  EXPECT_EQ(folder_rows["BROWN/RETIREE"], 1);
  // In a drawer that exists only the folder and its security row are made.
  EXPECT_EQ(folder_rows["SMITH/STUDENT STATUS"], 1);
  EXPECT_EQ(folder_rows["sec SMITH/STUDENT STATUS"], 1);
  EXPECT_EQ(security_rows("SMITH"), smith_security);
  for (const char* t : {"imagedata", "folders", "accounts", "fairies", "wands"}) EXPECT_EQ(h.problems(t), "") << t;
}

// A code is trimmed and compared without regard to case, so " pa " is PA. Parts such as "A" or
// "P", and pieces with a dot such as "PA.UN" or ".", must not match. An empty answer means that
// the code has no folder.
TEST(CustomerStep, CodesMatchWholeEntriesOnly) {
  struct Case {
    const char *code, *folder;
  } cases[] = {{"PA", "ENROLLMENT"}, {" pa ", "ENROLLMENT"}, {"AP", "LEGAL"}, {"SS", "STUDENT STATUS"},
               {"W9", "PROVIDER"},   {"ME", "RETIREE"},       {"A", ""},      {"P", ""},
               {"PA.UN", ""},        {".", ""},               {"", ""},       {"XX", ""}};
  for (const Case& c : cases) EXPECT_EQ(filing::zolb_folder_for_code(c.code), c.folder) << c.code;
}

// Tests the listing made through a text file, which gives the name and size of each file and cuts
// names to 32 characters.
TEST(FallbackListing, ListsExistingFilesAndCutsLongNames) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("big", {});
  // 40 characters in all. Cut to 32, only the letters are left and the extension is lost.
  const std::string long_name = std::string(36, 'n') + ".pdf";
  write_file(in / "short.pdf", "12345");
  write_file(in / long_name, "x");
  const fs::path listing = h.props.prog_dir / "dcctr.txt";
  records::RoomContext c = h.ctx();
  auto rows = filing::countdocs(c, in, listing);
  std::map<std::string, uintmax_t> got;
  for (const auto& r : rows) got[r.flname] = r.flsize;
  // The long name is listed, cut to 32 characters: the sweep then finds no
  // such file and passes it over with its notice.
  EXPECT_EQ(got, (std::map<std::string, uintmax_t>{{"short.pdf", 5}, {long_name.substr(0, 32), 1}}));
  // The listing file is only a step on the way and is removed once it has been read.
  EXPECT_FALSE(fs::exists(listing));
  bool notice = false;
  for (const auto& n : h.ui.notices()) notice = notice || n.text == "Counting large number of files";
  EXPECT_TRUE(notice);
}

// A name ends after a dot and exactly three more characters at a word's end, so several names can
// share a line. Blanks before a name are dropped and those inside it kept: "  a.pdf   b c.tif  "
// gives "a.pdf" and "b c.tif". In "a.b.pdf" the first dot ends nothing.
TEST(FallbackListing, LinesYieldNamesByTheirThreeLetterExtensions) {
  struct Case {
    const char* line;
    std::vector<std::string> names;
  } cases[] = {
      {"scan.pdf", {"scan.pdf"}},
      {"  a.pdf   b c.tif  ", {"a.pdf", "b c.tif"}},
      // Longer extensions end no name of their own: what comes out names
      // no file and fails the existence test.
      {"report.docx notes.txtx", {"report.docx notes.txt"}},
      {"no dot here", {}},
      {"a.b.pdf", {"a.b.pdf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(filing::names_in_listing_line(c.line), c.names) << c.line;
}

}  // namespace
}  // namespace filing_test
