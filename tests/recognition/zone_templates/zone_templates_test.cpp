// Zone templates applied to stored documents: a rendered form read by the
// real engine, the create rule, the drawer and folder decision, purge dates.

#include <gtest/gtest.h>

#include "../../filing/deferred/deferred_harness.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "records/drawers_folders.h"
#include "recognition/retention.h"
#include "recognition/zone_templates.h"

namespace {

namespace fs = std::filesystem;
using fixture_room::TemplateSpec;
using fixture_room::TemplateZone;
using fixtures::pages::TextLine;

// The form of the tests: five values printed where the template's zones 1,
// 2, 3, 11 and 12 lie on a US Letter page at 300 dpi.
const TemplateZone kDrawerZone{150, 150, 1000, 300, ""};
// The numbers are left, top, right and bottom in pixels. The last member is the stored text, empty
// here so that the value has to come from reading the page.
const TemplateZone kFolderZone{150, 400, 1000, 550, ""};
const TemplateZone kTitleZone{150, 650, 1400, 800, ""};
const TemplateZone kDateZone{1500, 150, 2400, 300, ""};
const TemplateZone kAmountZone{1500, 400, 2400, 550, ""};

platform::image::Bitmap form_page() {
  fixtures::pages::PageSpec spec;
  // Each value starts 50 pixels right of its zone's left edge and 40 below its top: SMITH at 200,
  // 190 lies in the zone that begins at 150, 150.
  spec.lines = {TextLine{"SMITH", 200, 190, 20}, TextLine{"TAXES", 200, 440, 20},
                TextLine{"W2 2006", 200, 690, 20}, TextLine{"3/7/08", 1550, 190, 20},
                TextLine{"125.50", 1550, 440, 20}};
  return fixtures::pages::render_page(spec, 1);
}

class Templates : public ::testing::Test {
 protected:
  Templates() {
    view = h.scratch.path() / "view.tif";
    EXPECT_EQ(fixtures::pages::write_tiff(view, {form_page()}, {platform::image::Compression::CcittG4}), "");
    h.room().open("accounts");
    h.room().open("ddfmaster");
  }

  // A stored document with the form as its view.
  int add_form_document(const std::string& drawer = "UNKNOWN", const std::string& folder = "UNKNOWN") {
    fixture_room::DocumentSpec d;
    d.drawer = drawer;
    d.folder = folder;
    d.title = "scan.tif";
    d.docname = "scan.tif";
    // Only the view is a real image. The raw part is a plain word, so zones can be cut from
    // nothing but the view.
    d.raw = "raw";
    d.view_file = view;
    return h.builder.add_document(d);
  }

  // The form's template; `zones` says which of the five are used.
  void add_form_template(const std::string& name, bool with_zones = true, int workflow = 0, int retention = 0) {
    TemplateSpec t;
    t.name = name;
    if (with_zones) {
      // A zone's number is its index plus one, so the date and amount zones, 11 and 12, go to
      // places 10 and 11.
      t.zones[0] = kDrawerZone;
      t.zones[1] = kFolderZone;
      t.zones[2] = kTitleZone;
      t.zones[10] = kDateZone;
      t.zones[11] = kAmountZone;
    }
    t.workflow = workflow;
    t.retention = retention;
    h.builder.add_template(t);
  }

  // Runs the template over document `id` with zones reading `texts` (in the
  // order of the used zones), `crt_pwt` as the settings' flag.
  std::string run(int id, const std::string& name, const std::string& choice, std::vector<std::string> texts,
                  int crt_pwt = 0) {
    recognition::TemplateServices s;
    // The texts are captured by value because the reader outlives this statement inside the
    // services. Resizing to the number of zone files pads a short list with empty texts, so
    // passing {} means that no zone read anything.
    s.read_zones = [texts](const std::vector<fs::path>& files) {
      std::vector<std::string> out = texts;
      out.resize(files.size());
      return out;
    };
    s.crt_pwt = [crt_pwt] { return crt_pwt; };
    const uint32_t recno = h.recno_of(id);
    // The caller holds the row's lock while process_template runs and releases it afterwards.
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(h.imagedata().lock_record(recno));
    std::string answer = recognition::process_template(h.ctx, s, recno, id, name, choice);
    h.imagedata().unlock_record(recno);
    return answer;
  }

  std::string field(int id, const std::string& name) {
    return records::field_text(h.imagedata().read(h.recno_of(id)), name);
  }
  xbase::Value value(int id, const std::string& name) { return h.imagedata().get(h.recno_of(id), name); }

  deferred_test::RoomHarness h;
  fs::path view;
};

TEST_F(Templates, RealEngineReadsTheFormAndRefilesTheDocument) {
  imaging::OcrEngines engines(h.clock, h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  h.builder.add_folder("SMITH", "TAXES");
  add_form_template("W2 FORM");
  const int id = add_form_document();

  recognition::TemplateServices s;
  s.read_zones = recognition::serial_zone_reader([&](const fs::path& f) { return engines.get_ocrtext(f); });
  s.crt_pwt = [] { return 0; };
  const uint32_t recno = h.recno_of(id);
  ASSERT_TRUE(h.imagedata().lock_record(recno));
  // The name is given in lower case with trailing blanks and still finds "W2 FORM". The log line
  // checked below repeats it exactly as it was given.
  EXPECT_EQ(recognition::process_template(h.ctx, s, recno, id, "w2 form  ", "MISFILE"), "");
  h.imagedata().unlock_record(recno);

  EXPECT_EQ(field(id, "folderid"), "SMITH");
  EXPECT_EQ(field(id, "account"), "TAXES");
  EXPECT_EQ(field(id, "title"), "W2 2006");
  // "3/7/08" is read month first, and the year 08 becomes 2008. The scan date gets the same day
  // with a time of zero.
  EXPECT_EQ(std::get<xbase::Date>(value(id, "acctdate")), (xbase::Date{2008, 3, 7}));
  EXPECT_EQ(std::get<xbase::DateTime>(value(id, "scandate")), (xbase::DateTime{{2008, 3, 7}, 0}));
  EXPECT_DOUBLE_EQ(std::get<double>(value(id, "amount")), 125.50);
  const std::string log = "Template: \"w2 form  \", Old Title: \"scan.tif\", New: \"W2 2006\",  Drawer: \"SMITH\", "
                          "Folder: \"TAXES\", ID=\"" + records::display_id(id) + "\"";
  // Comparing whole lists also proves that the run logs this one line and no other, in the events
  // as well as in the main log.
  EXPECT_EQ(h.event_texts("W"), std::vector<std::string>{log});
  EXPECT_EQ(h.mainlog, std::vector<std::string>{log});
  // The run leaves no work files behind.
  EXPECT_TRUE(fs::is_empty(h.props.work_dir));
}

// Where the document goes, by the kind of call, the create choice, the
// settings' flag and whether the pair read exists.
TEST_F(Templates, CreateRuleDecidesBetweenNewPairAndHoldingPair) {
  // When the pair is missing, a sweep call goes by the create choice and ignores the flag, and a
  // deferred call goes by the flag and ignores the choice. So a sweep with MISFILE and flag 1 is
  // held, while a deferred MISFILE with flag 1 makes the pair. An existing pair is used either
  // way.
  struct Case {
    const char* name;
    bool sweep_call;
    const char* choice;
    int crt_pwt;
    bool pair_exists;
    const char* drawer;  // where the document ends
  } cases[] = {
      {"pair exists, deferred, flag 0", false, "MISFILE", 0, true, "SMITH"},
      {"pair exists, sweep, MISFILE", true, "MISFILE", 0, true, "SMITH"},
      {"missing, sweep, CREATE", true, "CREATE", 0, false, "SMITH"},
      {"missing, sweep, MISFILE, flag 1", true, "MISFILE", 1, false, "TEMPLATES TBF"},
      {"missing, deferred, CREATE, flag 0", false, "CREATE", 0, false, "TEMPLATES TBF"},
      {"missing, deferred, MISFILE, flag 1", false, "MISFILE", 1, false, "SMITH"},
      {"missing, deferred, odd choice, flag 1", false, "maybe", 1, false, "SMITH"},
  };
  add_form_template("W2");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has a folder of its own, TAXES0, TAXES1 and so on. A pair made by one case would
    // otherwise exist for the next one that needs it missing.
    const std::string folder = "TAXES" + std::to_string(n++);
    if (c.pair_exists) h.builder.add_folder("SMITH", folder);
    const int id = add_form_document();
    // The call counts as a sweep when title_from_name holds this document's name; an empty name
    // makes it a deferred call.
    h.props.title_from_name = c.sweep_call ? "scan.tif" : "";
    h.events.clear();
    EXPECT_EQ(run(id, "W2", c.choice, {"smith", folder, "", "", ""}, c.crt_pwt), "");
    EXPECT_EQ(field(id, "folderid"), c.drawer);
    const bool held = std::string(c.drawer) == "TEMPLATES TBF";
    // A held document changes both halves of its place: the drawer and the folder are each
    // TEMPLATES TBF, and the folder name that was read is not kept.
    EXPECT_EQ(field(id, "account"), held ? "TEMPLATES TBF" : folder);
    EXPECT_TRUE(records::folder_exists(h.room(), field(id, "folderid"), field(id, "account")));
  }
}

TEST_F(Templates, NoDrawerReadKeepsAnOrdinaryPairAndHoldsUnknownOnes) {
  add_form_template("EMPTY ZONES");
  h.builder.add_folder("JONES", "BILLS");
  const int unknown = add_form_document();
  const int ordinary = add_form_document("JONES", "BILLS");
  // The create choice and the flag both allow a new pair, but with no drawer read there is none to
  // make. What counts is where the document already lies: UNKNOWN goes to the holding pair, JONES
  // / BILLS stays.
  EXPECT_EQ(run(unknown, "EMPTY ZONES", "CREATE", {}, 1), "");
  EXPECT_EQ(field(unknown, "folderid"), "TEMPLATES TBF");
  EXPECT_EQ(run(ordinary, "EMPTY ZONES", "CREATE", {}, 1), "");
  EXPECT_EQ(field(ordinary, "folderid"), "JONES");
  EXPECT_EQ(field(ordinary, "account"), "BILLS");
  // Zone 3 read nothing and the template stores no title: the title stays.
  EXPECT_EQ(field(ordinary, "title"), "scan.tif");
  // With the title unchanged the log line has a single Title part instead of the old and new ones.
  EXPECT_NE(h.event_texts("W").back().find(", Title: \"scan.tif\",  Drawer: \"JONES\""), std::string::npos);
}

TEST_F(Templates, StoredValuesWorkflowTypeAndPurgeDateWithoutZones) {
  const int wkf = h.builder.add_workflow("REVIEW", {{1, "ANN"}});
  const int type = h.builder.add_document_type("W2 FORMS");
  h.builder.add_retention_category(3, 'Y', 7);
  TemplateSpec t;
  t.name = "STORED";
  // These zones have a text and no area, so their values are used without reading the page.
  t.zones[0].text = "SMITH";
  t.zones[1].text = "TAXES";
  t.zones[2].text = "Stored title";
  // Zone 4's stored text must not reach the row, so the comments are expected to stay empty, while
  // zone 5's text lands in user1.
  t.zones[3].text = "never the comments";
  t.zones[4].text = "U1";
  t.workflow = wkf;
  t.ddf_id = type;
  t.retention = 3;
  h.builder.add_template(t);
  h.builder.add_folder("SMITH", "TAXES");
  const int id = add_form_document();
  h.clock.set_wall(platform::to_wall(platform::LocalDateTime{2024, 1, 10, 9, 30, 0}));

  EXPECT_EQ(run(id, "stored", "MISFILE", {}), "");
  EXPECT_EQ(field(id, "folderid"), "SMITH");
  EXPECT_EQ(field(id, "title"), "Stored title");
  EXPECT_EQ(field(id, "comments"), "");
  EXPECT_EQ(field(id, "user1"), "U1");
  EXPECT_EQ(records::value_int(value(id, "wkfid")), wkf);
  EXPECT_EQ(records::value_int(value(id, "wkfseq")), 1);
  EXPECT_EQ(std::get<xbase::Date>(value(id, "wkfstepstart")), (xbase::Date{2024, 1, 10}));
  EXPECT_EQ(records::value_int(value(id, "ddf_id")), type);
  EXPECT_EQ(field(id, "doc_type"), "W2 FORMS");
  // No date was read from the page, so the account date falls back to the clock's day.
  EXPECT_EQ(std::get<xbase::Date>(value(id, "acctdate")), (xbase::Date{2024, 1, 10}));
  // Seven years: 7 x 365 + 1 days.
  EXPECT_EQ(std::get<xbase::Date>(value(id, "purgedate")).julian(), (xbase::Date{2024, 1, 10}.julian() + 2556));
  // The workflow's first activity.
  auto activity = h.builder.open("activity");
  EXPECT_EQ(activity->record_count(), 1u);
}

TEST_F(Templates, FailuresLeaveTheRowAlone) {
  add_form_template("W2");
  const int id = add_form_document("JONES", "BILLS");
  EXPECT_EQ(run(id, "NO SUCH", "CREATE", {"SMITH", "TAXES"}),
            "NO SUCH not found in Templates.DBF in PROCESS_TEMPLATE()");
  // The event has a wording of its own, closing blank included, separate from the message handed
  // back to the caller.
  EXPECT_EQ(h.event_texts("E"), std::vector<std::string>{"Template \"NO SUCH\" not found. "});

  fixture_room::DocumentSpec no_view;
  no_view.title = "x";
  no_view.raw = "raw";
  const int bare = h.builder.add_document(no_view);
  EXPECT_EQ(run(bare, "W2", "CREATE", {"SMITH", "TAXES"}),
            "NO KVV for DOCID = " + std::to_string(bare + 555) + " in PROCESS_TEMPLATE()");
  EXPECT_EQ(run(0, "W2", "CREATE", {}), "Missing parameter in PROCESS_TEMPLATE");
  // The first document is still in JONES / BILLS although the reader had SMITH and TAXES ready: a
  // failed run must not move it.
  EXPECT_EQ(field(id, "folderid"), "JONES");
  EXPECT_EQ(field(bare, "folderid"), "UNKNOWN");
}

TEST_F(Templates, QueuedRowIsADeferredCallWhateverTheSweepLeftBehind) {
  add_form_template("W2");
  const int id = add_form_document();
  // The sweep's last name happens to be this document's: the queued row is
  // still judged by the settings' flag (0), so the missing pair is not made.
  h.props.title_from_name = "scan.tif";
  recognition::TemplateServices s;
  s.read_zones = [](const std::vector<fs::path>& files) {
    std::vector<std::string> out{"SMITH", "TAXES"};
    out.resize(files.size());
    return out;
  };
  s.crt_pwt = [] { return 0; };
  auto work = recognition::template_later_work(s);
  // Unlike run(), the test takes no lock before calling the queued work.
  const uint32_t recno = h.recno_of(id);
  records::LaterRow row{records::display_id(id), "T", "CREATE", 0, 0, "W2", false};
  EXPECT_EQ(work(h.ctx, recno, id, row), "");
  EXPECT_EQ(field(id, "folderid"), "TEMPLATES TBF");
  // The sweep's name is shared state, so the queued call has to leave it as it found it.
  EXPECT_EQ(h.props.title_from_name, "scan.tif");
}

TEST(PurgeDate, CountsDaysMonthsAndYears) {
  struct Case {
    const char* unit;
    int add;
    xbase::Date today, expected;
  } cases[] = {
      {"D", 10, {2024, 1, 25}, {2024, 2, 4}},
      {"M", 1, {2024, 1, 31}, {2024, 2, 29}},
      {"M", 13, {2023, 3, 31}, {2024, 4, 30}},
      {"m", 2, {2024, 11, 15}, {2025, 1, 15}},
      {"Y", 4, {2024, 3, 1}, {2028, 3, 1}},
      {"X", 4, {2024, 3, 1}, {}},
  };
  // Months keep the day where they can and otherwise stop at the month's end: 31 January plus 1
  // month is 29 February 2024, and 31 March 2023 plus 13 months is 30 April 2024. The unit may be
  // in either case, and an unknown one gives an empty date.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.add));
    EXPECT_EQ(recognition::purge_date(c.unit, c.add, c.today), c.expected);
  }
}

// The length 12 is spelled out and the null appended separately, since a plain literal would end
// at the null. CR and LF each turn into a blank, hence the two blanks inside the result, while
// whatever stands at the ends is trimmed away.
TEST(ZoneText, CleanedAndAmountsRead) {
  EXPECT_EQ(recognition::clean_zone_text(std::string("  SMITH\r\nJR\x0F", 12) + std::string(1, '\0') + " "),
            "SMITH  JR");
  // Reading skips leading blanks and stops at the first character that cannot belong to a number.
  // "$12" begins with such a character and so gives 0.
  EXPECT_DOUBLE_EQ(recognition::amount_value(" 125.50 USD"), 125.5);
  EXPECT_DOUBLE_EQ(recognition::amount_value("-3.5"), -3.5);
  EXPECT_DOUBLE_EQ(recognition::amount_value("$12"), 0);
}

}  // namespace
