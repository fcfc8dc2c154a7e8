// RazevOdor end to end on built file rooms: scans split by page mode with a
// scripted engine, definitions filing what they recognise, and one page
// read, scored and filed by the real engine with a real barcode.

#include <gtest/gtest.h>

#include "../../filing/deferred/deferred_harness.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "filing/process_later.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "platform/barcode/barcode.h"
#include "platform/image/tiff.h"
#include "records/drawers_folders.h"
#include "recognition/razevodor.h"

namespace {

namespace fs = std::filesystem;
using fixture_room::RecognitionSpec;
using fixture_room::RuleSpec;

// A room with the RazevOdor drawers and one definition (so that the pass
// runs), scans filed into it, and the services of the pass.
class Razev {
 public:
  Razev() {
    for (const char* f : {"SINGLE PAGE", "MULTI-PAGE", "NATIVE"}) {
      h.builder.add_folder("RAZEVODOR", f);
      h.builder.add_folder("RAZEVODOR PROCESSED", f);
    }
    h.builder.add_folder("UNKNOWN", "UNKNOWN");
    h.imagedata();
    for (const char* t : {"scontrol", "ddfmaster", "accounts", "folders"}) h.room().open(t);
    // Both services capture this Razev by its address, so a test may change leader_choice or texts
    // after construction and the pass sees the new value. A Razev must therefore stay where it was
    // built and not be copied or moved.
    services.leader_choice = [this] { return leader_choice; };
    // The scripted engine ignores the file it is given and hands out texts in call order. Once the
    // script has run out it reads an empty page, so texts has to list the pages in the order the
    // pass asks for them.
    services.get_ocrtext = [this](const fs::path&) {
      return calls < texts.size() ? texts[calls++] : std::string();
    };
  }

  void add_definition(const RecognitionSpec& spec) { h.builder.add_recognition(spec); }
  // A definition whose one rule no page meets: the pass runs, nothing wins.
  void add_never_definition() {
    RecognitionSpec never{"NEVER", "X", "Y"};
    // The pass needs a definition to run at all, and this rule's text is in none of the scripts
    // that use it, so those scans go the way of unidentified documents.
    never.rules = {RuleSpec{1, 1, "NO PAGE SAYS THIS"}};
    add_definition(never);
  }
  // Files a scan of identical pages and returns its id. As the pages look alike, what sets them
  // apart in a scripted test is the engine's answer. The first scan is titled "Scan 1" with the
  // docname "scan1.tif".
  int add_scan(const std::string& folder, int pages, const platform::image::Bitmap& page = blank()) {
    const fs::path view = h.scratch.path() / ("scan" + std::to_string(++scans) + ".tif");
    EXPECT_EQ(fixtures::pages::write_tiff(view, std::vector<platform::image::Bitmap>(pages, page),
                                          {platform::image::Compression::CcittG4}),
              "");
    fixture_room::DocumentSpec d;
    d.drawer = "RAZEVODOR";
    d.folder = folder;
    d.title = "Scan " + std::to_string(scans);
    d.docname = "scan" + std::to_string(scans) + ".tif";
    d.raw_file = view;
    d.view_file = view;
    // The comments and the text are set to known values so that a test can tell what the pass
    // carried over from the scan and what it wrote itself.
    d.comments = "from the scanner";
    d.ocrtext = "scan text";
    return h.builder.add_document(d);
  }
  static platform::image::Bitmap blank() { return platform::image::Bitmap(400, 400, 1); }

  std::string run() { return recognition::razevodor(h.ctx, services); }

  xbase::Record row(int id) { return h.imagedata().read(h.recno_of(id)); }
  std::string field(int id, const char* name) { return records::field_text(row(id), name); }
  // Rows the pass added, in table order.
  std::vector<xbase::Record> new_rows(int after_id) {
    // Relies on added documents getting higher ids than the scan. The strict comparison keeps the
    // scan's own row out, so a scan refiled in place gives an empty list.
    std::vector<xbase::Record> out;
    h.imagedata().scan([&](const xbase::Record& r) {
      if (records::field_int(r, "id") > after_id) out.push_back(r);
      return true;
    });
    return out;
  }

  deferred_test::RoomHarness h;
  recognition::RazevOdorServices services;
  std::vector<std::string> texts;
  size_t calls = 0;
  int leader_choice = 1;
  int scans = 0;
};

TEST(RazevOdor, ScansSplitByPageMode) {
  // The marker followed by text of its own is a leader page that leader_choice can keep (1) or
  // drop (2). The marker with nothing after it only separates: the "marker alone" case loses that
  // page even with choice 1.
  const std::string leader = "SSLEADERSSPAGESS ACME";
  struct Case {
    const char* name;
    const char* folder;
    std::vector<std::string> pages;
    int leader_choice;
    std::vector<int> documents;  // pages of each new document
    std::vector<std::string> first_texts;
  } cases[] = {
      {"single page, blank page 2", "SINGLE PAGE", {"alpha", "", "gamma"}, 1, {1, 1}, {"alpha", "gamma"}},
      {"multi, leader kept", "MULTI-PAGE", {"alpha", leader, "beta", "gamma"}, 1, {1, 3}, {"alpha", leader}},
      {"multi, leader dropped", "MULTI-PAGE", {"alpha", leader, "beta", "gamma"}, 2, {1, 2}, {"alpha", "beta"}},
      {"multi, marker alone", "MULTI-PAGE", {"alpha", "SSLEADERSSPAGESS", "beta"}, 1, {1, 1}, {"alpha", "beta"}},
      {"multi, page without text stays", "MULTI-PAGE", {"alpha", "", "gamma"}, 1, {3}, {"alpha"}},
      {"other folder is multi-page", "OTHER", {"alpha", "beta"}, 1, {2}, {"alpha"}},
  };
  // Each case gets a fresh room, so ids, events and the engine's call count start over. Traced for
  // "multi, leader kept": alpha is one document, and the leader opens a second one that runs to
  // the end of the scan, giving page counts 1 and 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Razev r;
    r.add_never_definition();
    r.h.builder.add_folder("RAZEVODOR", "OTHER");
    // One page per scripted text keeps the engine's calls and the pages of the scan in step.
    const int scan = r.add_scan(c.folder, static_cast<int>(c.pages.size()));
    r.texts = c.pages;
    r.leader_choice = c.leader_choice;
    EXPECT_EQ(r.run(), "");
    const auto rows = r.new_rows(scan);
    // The sizes must agree before the loop, because it indexes documents and first_texts by row.
    ASSERT_EQ(rows.size(), c.documents.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(records::field_int(rows[k], "num_pages"), c.documents[k]);
      EXPECT_EQ(records::field_text(rows[k], "folderid"), "UNKNOWN");
      const std::string text = records::value_text(rows[k].get("ocrtext"));
      // Page footers are numbered within the new document, not within the scan. With the leader
      // kept, the second document starts at scan page 2, yet its first footer says PAGE 1 and its
      // last says PAGE 3.
      EXPECT_TRUE(text.starts_with(c.first_texts[k] + "\r*** BOTTOM OF PAGE 1 ***")) << text;
      EXPECT_TRUE(text.ends_with("*** BOTTOM OF PAGE " + std::to_string(c.documents[k]) + " ***")) << text;
      EXPECT_TRUE(records::value_text(rows[k].get("comments"))
                      .starts_with("RAZEVODOR could not identify this document.\rfrom the scanner"));
      // Each new document has its own archive with its pages as the view.
      const int64_t id = records::field_int(rows[k], "id");
      // The archive's view is unpacked to props.temp_file, so that path is pointed at a scratch
      // file for the check and put back afterwards. All rows of a case share check.tif; the ASSERT
      // on the unpacking keeps a failed one from being counted by the previous row's file.
      r.h.props.temp_file = r.h.scratch.path() / "check.tif";
      ASSERT_TRUE(records::unzip_kvv(r.h.ctx, id));
      EXPECT_EQ(platform::image::tiff_page_count(r.h.props.temp_file), c.documents[k]);
      r.h.props.temp_file = r.h.props.work_dir / "temp_image.tif";
    }
    // The scan keeps its own row and only changes drawer; the split documents are additions.
    EXPECT_EQ(r.field(scan, "folderid"), "RAZEVODOR PROCESSED");
    EXPECT_EQ(r.h.event_texts("W").size(), rows.size() + 1);  // each document and the move
  }
}

TEST(RazevOdor, NothingReadLeavesTheScanAndSaysSo) {
  Razev r;
  r.add_never_definition();
  const int scan = r.add_scan("SINGLE PAGE", 2);
  // With no engine the pass still answers with an empty string. The failure shows only in the
  // single error event, which names the scan by its display id, and in the scan staying in its
  // drawer.
  r.services.get_ocrtext = nullptr;  // no engine
  EXPECT_EQ(r.run(), "");
  EXPECT_TRUE(r.new_rows(scan).empty());
  EXPECT_EQ(r.field(scan, "folderid"), "RAZEVODOR");
  ASSERT_EQ(r.h.event_texts("E").size(), 1u);
  EXPECT_NE(r.h.event_texts("E")[0].find(records::display_id(scan)), std::string::npos);
}

TEST(RazevOdor, DroppedLeaderAloneFilesNothingAndMoves) {
  Razev r;
  r.add_never_definition();
  const int scan = r.add_scan("MULTI-PAGE", 1);
  // The only page is read and then dropped by choice 2, so no page is left to file. Unlike a scan
  // that could not be read, this one counts as processed and leaves the drawer.
  r.texts = {"SSLEADERSSPAGESS ACME"};
  r.leader_choice = 2;
  r.run();
  EXPECT_TRUE(r.new_rows(scan).empty());
  EXPECT_EQ(r.field(scan, "folderid"), "RAZEVODOR PROCESSED");
}

TEST(RazevOdor, NativeScanIsRefiledInPlaceByItsFirstPageWithText) {
  Razev r;
  RecognitionSpec def{"ACME", "ACME", "BILLS", "Acme bill"};
  def.rules = {RuleSpec{1, 1, "ACME"}};
  r.add_definition(def);
  // The folder is not called exactly NATIVE, which shows that a longer name also gets the native
  // treatment.
  r.h.builder.add_folder("RAZEVODOR", "NATIVE DOCS");
  const int scan = r.add_scan("NATIVE DOCS", 3);
  // Page 1 reads nothing, so page 2 is the one whose text leads to the definition.
  r.texts = {"", "ACME SUPPLY"};
  r.services.read_zones = [](const std::vector<fs::path>& files) {
    // A zone reader answers with one text per file, in the order of the files. Only the first is
    // filled here, which is zone 1, the zone the rule looks in.
    std::vector<std::string> out(files.size());
    out[0] = "ACME SUPPLY";
    return out;
  };
  r.run();
  EXPECT_TRUE(r.new_rows(scan).empty());
  EXPECT_EQ(r.field(scan, "folderid"), "ACME");
  EXPECT_EQ(r.field(scan, "account"), "BILLS");
  EXPECT_EQ(r.field(scan, "title"), "Acme bill");
  // The whole scan stays: its view's three pages, its own text.
  EXPECT_EQ(records::field_int(r.row(scan), "num_pages"), 3);
  // The text read during the pass served to recognise the scan and does not replace the text
  // already stored on its row.
  EXPECT_EQ(records::value_text(r.row(scan).get("ocrtext")), "scan text");
  EXPECT_TRUE(records::folder_exists(r.h.room(), "ACME", "BILLS"));
}

TEST(RazevOdor, DefinitionValuesPurgeByPositionAndQueuedTemplate) {
  Razev r;
  // Categories in record order; the definition names the third by position.
  r.h.builder.add_retention_category(90, 'D', 1);
  r.h.builder.add_retention_category(91, 'D', 2);
  r.h.builder.add_retention_category(5, 'D', 30);
  const int wkf = r.h.builder.add_workflow("CHECK", {{1, "ANN"}});
  RecognitionSpec def{"ACME", "", "BILLS", "Acme bill", "From Acme"};
  def.amount = 12.5;
  // Position 3 is the category numbered 5, which adds 30 days: 1 May 2024 becomes 31 May. Taken in
  // order of their numbers, the third would be 91 and the date 3 May, so the odd numbering tells
  // the two readings apart.
  def.purge = 3;
  def.workflow = wkf;
  def.run_template = true;
  def.template_name = "ACME FORM";
  def.create_choice = "CREATE LATER";
  def.rules = {RuleSpec{1, 1, "ACME"}};
  r.add_definition(def);
  const int scan = r.add_scan("SINGLE PAGE", 1);
  r.texts = {"ACME SUPPLY"};
  r.services.read_zones = [](const std::vector<fs::path>& files) { return std::vector<std::string>(files.size(), "ACME"); };
  // With the window closed the template is queued instead of run, which is what puts the row
  // checked below into process_later.
  r.h.props.check_times = {true, true, false};  // batch window closed
  r.h.clock.set_local({2024, 5, 1, 10, 0, 0});
  r.run();
  const auto rows = r.new_rows(scan);
  ASSERT_EQ(rows.size(), 1u);
  const xbase::Record& d = rows[0];
  EXPECT_EQ(records::field_text(d, "folderid"), "UNKNOWN");  // the definition names no drawer
  EXPECT_EQ(records::field_text(d, "account"), "BILLS");
  EXPECT_TRUE(records::folder_exists(r.h.room(), "UNKNOWN", "BILLS"));
  EXPECT_EQ(records::field_text(d, "title"), "Acme bill");
  // The definition's comments stand alone here, without the scanner's comments that an
  // unidentified document keeps after its notice.
  EXPECT_EQ(records::value_text(d.get("comments")), "From Acme");
  EXPECT_DOUBLE_EQ(std::get<double>(d.get("amount")), 12.5);
  EXPECT_EQ(std::get<xbase::Date>(d.get("purgedate")), (xbase::Date{2024, 5, 31}));
  EXPECT_EQ(records::field_int(d, "wkfid"), wkf);
  EXPECT_EQ(records::field_text(d, "docname"), "scan1.tif");
  const int64_t id = records::field_int(d, "id");
  EXPECT_EQ(records::field_text(d, "dispname"), records::display_id(id));
  auto queue = xbase::Table::open(r.h.room_dir() / "process_later.dbf", xbase::OpenMode::ReadOnly);
  ASSERT_EQ(queue->record_count(), 1u);
  const records::LaterRow s = records::read_later_row(*queue, 1);
  EXPECT_EQ(s.kind, "S");
  EXPECT_EQ(s.docid, records::display_id(id));
  EXPECT_EQ(s.templ_desc, "ACME FORM");
  // The create choice travels in the ocr_desc column of the queued row, next to the template's
  // name in templ_desc.
  EXPECT_EQ(s.ocr_desc, "CREATE LATER");
  EXPECT_NE(r.h.mainlog.back().find("RAZEVODOR Moved"), std::string::npos);
}

// A native scan is filed as its own row: running the definition's template
// at once leaves the pass's lock on that row standing.
TEST(RazevOdor, TemplateAtOnceOnANativeScanKeepsThePassLock) {
  Razev r;
  RecognitionSpec def{"ACME", "ACME", "BILLS", "Acme bill"};
  def.run_template = true;
  def.template_name = "ACME FORM";
  def.rules = {RuleSpec{1, 1, "ACME"}};
  const int defid = r.h.builder.add_recognition(def);
  r.h.builder.add_folder("RAZEVODOR", "NATIVE DOCS");
  const int scan = r.add_scan("NATIVE DOCS", 2);
  r.h.props.check_times = {true, true, true};  // batch window open: the template runs at once
  int crt_calls = 0;
  // Counts its calls and then answers 0 through the comma operator. The count is the test's proof
  // that the template really ran, without which the lock checks would show nothing.
  r.services.templates.crt_pwt = [&] { return ++crt_calls, 0; };
  // This test calls the steps of the pass one by one instead of through run(), so it opens these
  // two tables itself and takes the row lock before the first step.
  for (const char* t : {"razevodor", "smartrules"}) r.h.room().open(t);
  xbase::Table& img = r.h.imagedata();
  const uint32_t recno = r.h.recno_of(scan);
  ASSERT_TRUE(img.lock_record(recno));
  ASSERT_TRUE(recognition::ss_getkvv(r.h.ctx, r.services, recno, scan));
  recognition::RazevOdorDocument doc;
  // The definition is named directly, so no scoring takes part in this test.
  doc.defid = defid;
  doc.ocr = "ACME SUPPLY";
  EXPECT_TRUE(recognition::ss_save(r.h.ctx, r.services, recno, 1, doc));
  EXPECT_GT(crt_calls, 0);  // the template ran
  EXPECT_EQ(r.field(scan, "folderid"), "ACME");
  EXPECT_TRUE(img.record_locked(recno));
  auto other = xbase::Table::open(r.h.room_dir() / "imagedata.dbf", xbase::OpenMode::Shared);
  // record_locked tells what this handle believes; a second handle tries for the lock itself. The
  // zero timeout makes it a single attempt without waiting.
  EXPECT_FALSE(other->lock_record(recno, std::chrono::milliseconds(0)));  // still the pass's
  img.unlock_record(recno);
  // The same attempt succeeds once the lock is released, so the refusal above came from the pass's
  // lock and not from an unusable second handle.
  EXPECT_TRUE(other->lock_record(recno, std::chrono::milliseconds(0)));
  other->unlock_record(recno);
}

TEST(RazevOdor, TwentyFiveScansAPass) {
  Razev r;
  r.add_never_definition();
  for (int k = 0; k < 27; ++k) r.add_scan("SINGLE PAGE", 1);
  // A constant answer replaces the script, so that no scan stays behind for want of text and the
  // limit alone decides how many are left.
  r.services.get_ocrtext = [](const fs::path&) { return std::string("page"); };
  r.run();
  int left = 0;
  r.h.imagedata().scan([&](const xbase::Record& row) {
    left += records::field_text(row, "folderid") == "RAZEVODOR";
    return true;
  });
  // 27 scans less the 25 of one pass leave 2 in the drawer.
  EXPECT_EQ(left, 2);
}

TEST(RazevOdor, RealEngineReadsScoresAndFilesByBarcode) {
  Razev r;
  const int type = r.h.builder.add_drawer_type("CUSTOMER");
  // The drawer is left empty on purpose: it has to come from the barcode, while folder and title
  // come from the definition.
  RecognitionSpec def{"ACME INVOICE", "", "INVOICES", "Acme invoice"};
  def.barcode_field = 1;
  def.barcode_type = type;
  // Both texts stand in the top-left quarter (zone 6).
  def.rules = {RuleSpec{6, 1, "ACME SUPPLY"}, RuleSpec{6, 1, "INVOICE", 1, 1, "NUMBER", 3, 2}};
  r.add_definition(def);
  RecognitionSpec other{"OTHER", "X", "Y"};
  other.rules = {RuleSpec{6, 1, "CREDIT NOTE"}};
  r.add_definition(other);

  fixtures::pages::PageSpec spec;
  spec.lines = {{"ACME SUPPLY COMPANY", 150, 150, 16}, {"INVOICE NUMBER 4711", 150, 300, 16}};
  platform::image::Bitmap page = fixtures::pages::render_page(spec, 1);
  // The barcode is drawn in the lower right of the page, away from the quarter the rules read. Its
  // value is lower case and the drawer is expected in upper case.
  platform::barcode::draw(page, platform::barcode::make_barcode("smith", platform::barcode::Format::Code128, 4),
                          1500, 2600);
  const int scan = r.add_scan("SINGLE PAGE", 1, page);

  imaging::OcrEngines engines(r.h.clock, r.h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  r.services.get_ocrtext = [&](const fs::path& f) { return engines.get_ocrtext(f); };
  // Set after get_ocrtext has been replaced, so that the zones are read by the real engine and not
  // by the fixture's script.
  r.services.read_zones = recognition::serial_zone_reader(r.services.get_ocrtext);
  EXPECT_EQ(r.run(), "");
  const auto rows = r.new_rows(scan);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(records::field_text(rows[0], "folderid"), "SMITH");
  EXPECT_EQ(records::field_text(rows[0], "account"), "INVOICES");
  EXPECT_EQ(records::field_text(rows[0], "title"), "Acme invoice");
  EXPECT_NE(records::value_text(rows[0].get("ocrtext")).find("ACME SUPPLY"), std::string::npos);
  // The new drawer has the type the definition names for barcode drawers.
  auto folders = r.h.builder.open("folders");
  // Starts out false, so a SMITH drawer that was never made fails the test just as one with
  // another type does.
  bool typed = false;
  folders->scan([&](const xbase::Record& f) {
    if (records::field_text(f, "folderid") == "SMITH") typed = records::field_int(f, "drt_id") == type;
    return true;
  });
  EXPECT_TRUE(typed);
  EXPECT_TRUE(r.h.event_texts("E").empty());
}

}  // namespace
