// Leader-page batch splitting and batch part filing: a rendered batch read
// by the real engine, the cutting rules and the leader-page index text with
// a scripted engine, and the faults of a batch that cannot be fully filed.

#include <gtest/gtest.h>

#include <map>

#include "../filing/deferred/deferred_harness.h"
#include "records/display_id.h"
#include "records/document_archive.h"
#include "records/field_values.h"
#include "fixtures/pages/pages.h"
#include "imaging/ocr_engines.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "recognition/batch.h"
#include "recognition/leader_text.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::image;
using records::field_text;
using records::trim;

// The image grid's columns in the program directory: the fields a leader
// page may fill.
void make_grid(const fs::path& prog_dir, const std::vector<std::string>& columns) {
  // The test creates the table itself, so the program folder must exist and hold no use for an
  // older one. Each column becomes a row under the grid name "imagedata".
  auto t = xbase::Table::create(prog_dir / "dyna_grids4.dbf",
                                {{"gridname", xbase::FieldType::Char, 20}, {"col_name", xbase::FieldType::Char, 20}});
  for (const auto& c : columns) t->append({{"gridname", std::string("imagedata")}, {"col_name", c}});
}

// Contains "docname", "dispname" and "doc_type" on purpose: LeaderTextRules expects these three to
// be left out of the offered fields although the grid lists them.
const std::vector<std::string> kGrid = {"title", "docname", "dispname", "doc_type", "acctdate", "amount",
                                        "custom1", "user1", "user2", "user3", "user4", "user5"};

// What the tests compare of a filed part. The page count stays 0 when the part's view cannot be
// unpacked.
struct Part {
  std::string drawer, folder, title, text;
  int pages = 0;
};

// Fixture for batch runs. A test adds a batch, calls run() as often as it needs, and reads the
// filed parts back from the tables and archives; the scripted texts and the settings are shared
// with the service lambdas and can change between runs.
class Batches : public ::testing::Test {
 protected:
  Batches() {
    // The grid table is created inside this folder, so the folder comes first.
    fs::create_directories(h.props.prog_dir);
    make_grid(h.props.prog_dir, kGrid);
    for (const char* t : {"imagedata", "scontrol", "accounts", "folders", "ddfmaster"}) h.room().open(t);
    h.props.new_file = h.props.work_dir / "batch.tif";
  }

  // A batch document of blank pages told apart by their width, read by a
  // scripted engine of three instances: page k reads texts[k].
  int add_scripted_batch(const std::vector<std::string>& texts, const std::string& drawer = "BATCH",
                         const std::string& folder = "BATCH") {
    std::vector<img::Bitmap> pages;
    // The width carries the page index: page 0 is 1000 wide, page 2 is 1200. It survives the
    // splitting of the batch into page files, so a lane can find its text in any order of reading.
    for (size_t k = 0; k < texts.size(); ++k) pages.push_back(img::Bitmap(1000 + 100 * static_cast<int>(k), 300, 1));
    // Replaces the texts of the batch before, so a batch has to be run before the next scripted
    // one is added.
    scripted = texts;
    return add_batch(pages, drawer, folder);
  }
  int add_batch(const std::vector<img::Bitmap>& pages, const std::string& drawer = "BATCH",
                const std::string& folder = "BATCH") {
    const fs::path view = h.scratch.path() / "batch-view.tif";
    img::PageFormat lzw;
    lzw.compression = img::Compression::Lzw;
    EXPECT_EQ(fixtures::pages::write_tiff(view, pages, lzw), "");
    fixture_room::DocumentSpec d;
    d.drawer = drawer;
    d.folder = folder;
    d.title = "scan0001.pdf";
    d.docname = "scan0001.pdf";
    // Only the view holds real pages; the raw copy is a placeholder text.
    d.raw = "raw";
    d.view_file = view;
    // A value of the batch row that must not reach the parts; PartsFollowParentAndChildLeaderPages
    // checks for it.
    d.comments = "from the batch";
    return h.builder.add_document(d);
  }

  // Services with three reader lanes over the scripted texts. The lambdas refer to this fixture
  // and read its state when called.
  recognition::BatchServices scripted_services() {
    std::vector<imaging::PageReader> lanes;
    for (int lane = 0; lane < 3; ++lane)
      lanes.push_back([this](const fs::path& page) {
        // Turns the width back into the index: (1200 - 1000) / 100 = 2. An index past the end of
        // the list reads as an empty page.
        const size_t k = static_cast<size_t>((img::read_tiff_page(page, 0).width() - 1000) / 100);
        return imaging::PageRead{k < scripted.size() ? scripted[k] : "", false};
      });
    auto pool = std::make_shared<imaging::OcrPool>(lanes);
    recognition::BatchServices s;
    // The closure owns the pool, so each request gets the same one and it lives as long as the
    // services do.
    s.ocr_pool = [pool] { return pool; };
    // Hands out the settings as they stand at the call, so changing the member before run() is
    // enough.
    s.settings = [this] { return settings; };
    return s;
  }

  std::string run(int id, const recognition::BatchServices& s) {
    const uint32_t recno = h.recno_of(id);
    // The batch row is locked for the whole call and released afterwards, so the tests can read
    // and change rows freely between runs.
    EXPECT_TRUE(h.imagedata().lock_record(recno));
    std::string answer = recognition::batch_proc(h.ctx, s, recno, id);
    h.imagedata().unlock_record(recno);
    return answer;
  }

  // The documents filed besides the batch, in id order.
  std::vector<Part> parts(int batch_id) {
    // Ids rise as documents are added, so a higher id than the batch's means a document filed
    // after it. Documents set up earlier and deleted rows are passed over.
    std::vector<Part> out;
    for (uint32_t r : h.imagedata().record_numbers()) {
      const xbase::Record rec = h.imagedata().read(r);
      const int64_t id = records::field_int(rec, "id");
      if (id == batch_id || rec.deleted() || id <= batch_id) continue;
      Part p{trim(field_text(rec, "folderid")), trim(field_text(rec, "account")), trim(field_text(rec, "title")),
             imaging::stored_ocrtext(h.ctx, r)};
      // The view is unpacked to the shared temporary file, so its pages are counted at once,
      // before the next part overwrites it.
      if (records::unzip_kvv(h.ctx, id)) p.pages = img::tiff_page_count(h.props.temp_file);
      out.push_back(p);
    }
    return out;
  }
  std::string batch_field(int id, const std::string& f) { return trim(field_text(h.imagedata().read(h.recno_of(id)), f)); }

  deferred_test::RoomHarness h;
  std::vector<std::string> scripted;
  recognition::BatchSettings settings;
};

// The line that closes each page in a stored text; the number counts pages within the part.
std::string marker(int page) { return "*** BOTTOM OF PAGE " + std::to_string(page) + " ***"; }

TEST_F(Batches, FivePageBatchReadByTheRealEngineKeepingAndDroppingLeaderPages) {
  // The test needs real language data for the engine, so it stops here when none is installed.
  ASSERT_FALSE(platform::ocr::system_tessdata_dir().empty());
  using fixtures::pages::text_page;
  // Pages 1 and 4 are leaders. The second one is in lower case, has blanks around the equals sign
  // and names only a folder, so its drawer has to come from the first.
  const std::vector<img::Bitmap> pages = {
      fixtures::pages::render_page(text_page({"XXXYYZZ", "DRAWER=*SMITH*", "FOLDER=*TAXES*", "TITLE=*W2 2006*"}, 20), 8),
      fixtures::pages::render_page(text_page({"Wage and tax statement"}, 16), 1),
      fixtures::pages::render_page(text_page({"Employer copy"}, 16), 1),
      fixtures::pages::render_page(text_page({"xxxyyzz", "FOLDER = *MEDICAL*"}, 20), 1),
      fixtures::pages::render_page(text_page({"Clinic invoice"}, 16), 1)};
  imaging::OcrEngines engines(platform::system_clock(), h.props.prog_dir);
  ASSERT_NE(engines.set_ocr_engine(nullptr), 0);
  engines.set_pool_size(3);
  recognition::BatchServices s;
  s.ocr_pool = [&] { return engines.pool(); };
  s.settings = [this] { return settings; };
  // This test adds no drawer or folder of its own and expects the parts under the names on the
  // leader pages. With the default setting, PartsFollowParentAndChildLeaderPages sees an unknown
  // folder end in UNKNOWN/UNKNOWN instead.
  settings.crt_pwt = 1;

  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "leader pages dropped" : "leader pages kept");
    settings.drop_leader_pages = drop;
    // Each round splits a batch of its own, because one that is already processed would file
    // nothing.
    const int id = add_batch(pages);
    // The event counts below are for this round alone.
    h.events.clear();
    EXPECT_EQ(run(id, s), "");
    const auto got = parts(id);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].drawer + "/" + got[0].folder, "SMITH/TAXES");
    EXPECT_EQ(got[0].title, "W2 2006");
    // The first part covers pages 1 to 3: three with its leader, two without. The second covers
    // pages 4 and 5, so two or one.
    EXPECT_EQ(got[0].pages, drop ? 2 : 3);
    EXPECT_EQ(got[1].drawer + "/" + got[1].folder, "SMITH/MEDICAL");
    // The second leader has no title, so the part takes the batch's title and not the one of the
    // part before it.
    EXPECT_EQ(got[1].title, "scan0001.pdf");
    EXPECT_EQ(got[1].pages, drop ? 1 : 2);
    // Markers are numbered after the cut: the statement page is page 1 of the part when the leader
    // is dropped and page 2 when it is kept.
    EXPECT_NE(got[0].text.find("Wage and tax statement\r" + marker(drop ? 1 : 2) + "\r\n"), std::string::npos)
        << got[0].text;
    // The leader's own words belong to the part's text exactly when the leader page stays in it.
    EXPECT_EQ(got[0].text.find("DRAWER") != std::string::npos, !drop) << got[0].text;
    EXPECT_TRUE(got[1].text.ends_with("Clinic invoice\r" + marker(drop ? 1 : 2) + "\r\n")) << got[1].text;
    EXPECT_EQ(batch_field(id, "title"), "Processed - scan0001.pdf");
    EXPECT_EQ(batch_field(id, "folderid") + "/" + batch_field(id, "account"), "BATCHES PROCESSED/PROCESSED");
    EXPECT_EQ(h.event_texts("E"), std::vector<std::string>{});
    EXPECT_EQ(h.event_texts("W").size(), 2u);
    // Split once only: the next pass moves it and files nothing.
    EXPECT_EQ(run(id, s), "");
    // Still the two parts of the first run.
    EXPECT_EQ(parts(id).size(), 2u);
    // The parts of this batch are gone from the next run's count.
    for (uint32_t r : h.imagedata().record_numbers())
      if (records::field_int(h.imagedata().read(r), "id") > id) h.imagedata().mark_deleted(r);
  }
}

// The cutting rule: where parts begin and end, with leader pages kept and
// dropped.
TEST_F(Batches, CuttingRules) {
  // One batch and its expected cut; the pages are given as the texts the scripted engine reads.
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    bool drop;
    // An empty list means that nothing is filed.
    std::vector<int> part_pages;  // pages of each filed part
    std::string mark;
  } cases[] = {
      {"one leader page alone, dropping asked", {"XXXYYZZ"}, true, {1}, "Processed - "},
      {"L a b dropped", {"XXXYYZZ", "a", "b"}, true, {2}, "Processed - "},
      {"L a b kept", {"XXXYYZZ", "a", "b"}, false, {3}, "Processed - "},
      {"two leaders in a row dropped", {"XXXYYZZ", "XXXYYZZ", "a"}, true, {1}, "Processed - "},
      {"two leaders in a row kept", {"XXXYYZZ", "XXXYYZZ", "a"}, false, {1, 2}, "Processed - "},
      {"last page a leader, dropped", {"XXXYYZZ", "a", "XXXYYZZ"}, true, {1}, "Processed - "},
      {"last page a leader, kept", {"XXXYYZZ", "a", "XXXYYZZ"}, false, {2, 1}, "Processed - "},
      {"indicator in lower case", {"here xxxyyzz", "a", "xXxYyZz", "b"}, false, {2, 2}, "Processed - "},
      {"indicator split over two lines", {"XXXYYZZ", "XXX\nYYZZ"}, false, {2}, "Processed - "},
      {"no leader page first", {"a", "XXXYYZZ"}, false, {}, "NO LDR PG-"},
  };
  // Dropping leaders can leave a part without pages, and such a part is not filed: leader, leader,
  // "a" gives one part when dropping and parts of 1 and 2 pages when keeping. A batch made of one
  // leader page is the exception and keeps it. An indicator broken over two lines does not start a
  // part, so that batch stays one part of two pages.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.drop_leader_pages = c.drop;
    const int id = add_scripted_batch(c.pages);
    EXPECT_EQ(run(id, scripted_services()), "");
    std::vector<int> got;
    for (const Part& p : parts(id)) got.push_back(p.pages);
    EXPECT_EQ(got, c.part_pages);
    // The mark goes in front of the title, and it is also what keeps a later run from splitting
    // the batch again.
    EXPECT_EQ(batch_field(id, "title"), c.mark + "scan0001.pdf");
    // A batch whose first page is no leader is not cut at all, even with a leader further on, and
    // gets a folder of its own.
    EXPECT_EQ(batch_field(id, "account"), c.mark == "NO LDR PG-" ? "NO LEADER PAGE" : "PROCESSED");
    for (uint32_t r : h.imagedata().record_numbers())
      if (records::field_int(h.imagedata().read(r), "id") > id) h.imagedata().mark_deleted(r);
  }
}

// The leader-page index text: keys, labels, parents and children, types,
// workflows, dates.
TEST_F(Batches, LeaderTextRules) {
  const int invoices = h.builder.add_document_type("Invoices", {{"user1", "Policy No"}});
  h.builder.add_folder("SMITH", "TAXES");
  h.builder.add_folder("D", "X");
  const int approval = h.builder.add_workflow("APPROVAL", {fixture_room::WorkflowStep{}});
  const int id = add_scripted_batch({"XXXYYZZ"});
  // The batch row supplies the values a leader page does not give; its title "scan0001.pdf" shows
  // up in the cases below.
  const xbase::Record batch = h.imagedata().read(h.recno_of(id));
  // A fixed day, so the cases that fall back to the current date have a known result.
  const xbase::Date today{2026, 12, 21};
  const auto offered = recognition::offered_fields(h.props.prog_dir);
  // The grid's order is kept, three of its columns are left out, and "comments" is added at the
  // end.
  EXPECT_EQ(offered, (std::vector<std::string>{"title", "acctdate", "amount", "custom1", "user1", "user2", "user3",
                                               "user4", "user5", "comments"}));

  // One leader text with the drawer and folder it must give. The check is optional, and the last
  // two values are the drawer and folder in force before the page is read.
  struct Case {
    std::string text;
    std::string drawer, folder;  // after the page
    std::function<void(const recognition::LeaderIndex&)> check;
    // Show what a page inherits: from D/OLD, a page naming only folder X gives D/X, and one naming
    // only drawer JONES gives JONES/OLD.
    std::string start_drawer = "", start_folder = "";
  } cases[] = {
      {"XXXYYZZ drawer = *smith* folder= *taxes*", "SMITH", "TAXES", nullptr},
      {"XXXYYZZ FOLDER=*X*", "D", "X", nullptr, "D", "OLD"},
      {"XXXYYZZ DRAWER=*JONES*", "JONES", "OLD", nullptr, "D", "OLD"},
      {"XXXYYZZ DOCTYPE=*" + std::to_string(invoices) + "* Invoices POLICY NO = *A-77* user1=*x*", "", "",
       [&](const recognition::LeaderIndex& i) {
         // The type is given by number here, which makes its label "Policy No" a name for user1.
         EXPECT_EQ(i.ddf_id, invoices);
         EXPECT_EQ(i.doc_type, "Invoices");
         // Label and column name both occur in the text, and the value behind the label is the one
         // kept.
         EXPECT_EQ(i.texts.at("user1"), "A-77");
       }},
      {"XXXYYZZ DOCTYPE=*Invoices* user1=*x*", "", "",
       [&](const recognition::LeaderIndex& i) {
         // Given by name, the type is not linked to its definition, so user1 is filled through its
         // column name.
         EXPECT_EQ(i.ddf_id, 0);
         EXPECT_EQ(i.texts.at("user1"), "x");
       }},
      {"XXXYYZZ SUBTITLE=*Lease* TITLE=*second*", "", "",
       [](const recognition::LeaderIndex& i) { EXPECT_EQ(i.title, "Lease"); }},
      {"XXXYYZZ TITLE=*no end", "", "",
       [](const recognition::LeaderIndex& i) { EXPECT_EQ(i.title, "scan0001.pdf"); }},
      {"XXXYYZZ WF=*Approval* PURGEDATE=*12/31/2030* ACCTDATE=*3/7/08* AMOUNT=*125.50 EUR*", "", "",
       [&](const recognition::LeaderIndex& i) {
         // The workflow is found although its name is written in another case, and it starts at
         // step 1 on the given day.
         EXPECT_EQ(i.wkfid, approval);
         EXPECT_EQ(i.wkfseq, 1);
         EXPECT_EQ(i.wkfstepstart, today);
         EXPECT_EQ(i.purgedate, (xbase::Date{2030, 12, 31}));
         // Month comes first and a two-digit year is accepted: 3/7/08 is 7 March 2008.
         EXPECT_EQ(i.acctdate, (xbase::Date{2008, 3, 7}));
         // The number is read up to the currency text behind it.
         EXPECT_DOUBLE_EQ(*i.amount, 125.5);
       }},
      {"XXXYYZZ WF=*999* PURGEDATE=*soon* ACCTDATE=*later*", "", "",
       [&](const recognition::LeaderIndex& i) {
         // Values that cannot be used do not stop the page: an unknown workflow gives 0, an
         // unreadable purge date stays empty, and an unreadable account date becomes the current
         // day.
         EXPECT_EQ(i.wkfid, 0);
         EXPECT_TRUE(i.purgedate.empty());
         EXPECT_EQ(i.acctdate, today);
       }},
      {"XXXYYZZ MIE=*note* ", "", "",
       [](const recognition::LeaderIndex& i) { EXPECT_EQ(i.texts.at("comments"), "note"); }},
      {"XXXYYZZ COMMENTS=*first* MIE=*note* ", "", "",
       [](const recognition::LeaderIndex& i) { EXPECT_EQ(i.texts.at("comments"), "first"); }},
  };
  // The other rows fix how keys are found: TITLE also matches inside SUBTITLE and the first hit
  // counts, a value without its closing asterisk is ignored, and MIE fills the comments only when
  // COMMENTS has not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Made anew for each case, so no drawer or folder leaks from one case into the next.
    recognition::CurrentDrawer current{c.start_drawer, c.start_folder};
    const auto index = recognition::read_leader_page(h.ctx, c.text, batch, current, offered, today);
    EXPECT_EQ(index.drawer, c.drawer);
    EXPECT_EQ(index.folder, c.folder);
    if (c.check) c.check(index);
  }
  // A field the image grid leaves out is not read.
  const auto index = recognition::read_leader_page(h.ctx, "XXXYYZZ user1=*x* TITLE=*T*", batch,
                                                   *std::make_unique<recognition::CurrentDrawer>(),
                                                   {"comments"}, today);
  EXPECT_EQ(index.texts.count("user1"), 0u);
  // The title was not offered either, so the batch's own title stands in spite of the text on the
  // page.
  EXPECT_EQ(index.title, "scan0001.pdf");
}

// Parent and child leader pages through a whole batch, and the create flag.
TEST_F(Batches, PartsFollowParentAndChildLeaderPages) {
  // JONES gets only MEDICAL, so the later request for JONES/NEW meets a folder that does not
  // exist.
  h.builder.add_folder("SMITH", "TAXES");
  h.builder.add_folder("SMITH", "MEDICAL");
  h.builder.add_folder("JONES", "MEDICAL");
  settings.drop_leader_pages = true;
  // Leader and content pages alternate, so with leaders dropped there are five parts of one page
  // each.
  const int id = add_scripted_batch({"XXXYYZZ DRAWER=*SMITH* FOLDER=*TAXES*", "a", "XXXYYZZ TITLE=*W2 2006*", "b",
                                     "XXXYYZZ FOLDER=*MEDICAL*", "c", "XXXYYZZ DRAWER=*JONES*", "d",
                                     "XXXYYZZ FOLDER=*NEW*", "e"});
  EXPECT_EQ(run(id, scripted_services()), "");
  std::vector<std::string> got;
  for (const Part& p : parts(id)) got.push_back(p.drawer + "/" + p.folder + " " + p.title);
  // Each leader changes only what it names. The second keeps SMITH/TAXES, the third changes the
  // folder, the fourth keeps MEDICAL under JONES, and the fifth ends in UNKNOWN. The title is not
  // handed on: after "W2 2006" the batch's title returns.
  EXPECT_EQ(got, (std::vector<std::string>{"SMITH/TAXES scan0001.pdf", "SMITH/TAXES W2 2006",
                                           "SMITH/MEDICAL scan0001.pdf", "JONES/MEDICAL scan0001.pdf",
                                           "UNKNOWN/UNKNOWN scan0001.pdf"}));
  // Parts keep the batch row's other values and get names of their own.
  for (uint32_t r : h.imagedata().record_numbers()) {
    const xbase::Record rec = h.imagedata().read(r);
    if (records::field_int(rec, "id") <= id) continue;
    // A part is stored as a TIFF, so the batch's name keeps its stem and changes its ending.
    EXPECT_EQ(trim(field_text(rec, "docname")), "scan0001.TIF");
    EXPECT_EQ(trim(field_text(rec, "dispname")), records::display_id(records::field_int(rec, "id")));
    EXPECT_EQ(trim(field_text(rec, "comments")), "");
    EXPECT_EQ(records::field_int(rec, "num_pages"), 1);
  }
}

// A batch stored outside the drawer "BATCH" files parts without a drawer
// on their leader page in its own drawer and folder.
TEST_F(Batches, BatchOutsideTheBatchDrawerLendsItsDrawer) {
  h.builder.add_folder("ACME", "INBOX");
  const int id = add_scripted_batch({"XXXYYZZ", "a"}, "ACME", "INBOX");
  EXPECT_EQ(run(id, scripted_services()), "");
  ASSERT_EQ(parts(id).size(), 1u);
  // The same two pages in the drawer BATCH end in UNKNOWN, as WorkFilesOfAnEarlierBatchAreCleared
  // shows.
  EXPECT_EQ(parts(id)[0].drawer + "/" + parts(id)[0].folder, "ACME/INBOX");
}

// A part that cannot be filed is not merged into the next one (before, its
// pages went into the next part, under the next leader page's index, with
// shifted page markers), and the batch is not marked processed.
TEST_F(Batches, APartThatCannotBeFiledIsNotMergedIntoTheNext) {
  h.builder.add_folder("SMITH", "TAXES");
  h.builder.add_folder("SMITH", "MEDICAL");
  const int id = add_scripted_batch({"XXXYYZZ DRAWER=*SMITH* FOLDER=*TAXES*", "tax a", "XXXYYZZ FOLDER=*MEDICAL*",
                                     "medical b"});
  // The first part's archive cannot be written: a folder stands where its
  // raw copy goes (the next id's work copy).
  xbase::Table& scontrol = *h.room().get("scontrol");
  // Read after the batch was added, since adding it takes an id too; the value is then the id the
  // first part will get.
  const int64_t next = records::field_int(scontrol.read(scontrol.record_numbers().front()), "next_id");
  // The folder has another one inside it, so it cannot be removed like a file or an empty folder,
  // and the name stays occupied.
  fs::create_directories(h.props.work_dir / (std::to_string(next) + ".kvr") / "in the way");
  const std::string answer = run(id, scripted_services());
  const auto got = parts(id);
  ASSERT_EQ(got.size(), 1u);
  // The drawer still comes from the first leader page, although the part behind that page was not
  // filed.
  EXPECT_EQ(got[0].drawer + "/" + got[0].folder, "SMITH/MEDICAL");
  // The second leader and its one page; leaders are kept by default.
  EXPECT_EQ(got[0].pages, 2);
  // The markers begin at 1, and nothing of the page "tax a" appears.
  EXPECT_EQ(got[0].text, "XXXYYZZ FOLDER=*MEDICAL*\r" + marker(1) + "\r\nmedical b\r" + marker(2) + "\r\n");
  EXPECT_EQ(answer, "The batch \"scan0001.pdf\" (" + records::display_id(id) +
                        ") was not fully processed: the part behind the leader page on page 1 could not be filed; "
                        "the batch was moved to BATCHES PROCESSED/OTHER with its pages.");
  // The mark tells this batch from a processed one, and the folder OTHER sets it apart for someone
  // to look at.
  EXPECT_EQ(batch_field(id, "title"), "PART FAILED-scan0001.pdf");
  EXPECT_EQ(batch_field(id, "account"), "OTHER");
  // Never split again by itself.
  EXPECT_EQ(run(id, scripted_services()), "");
  EXPECT_EQ(parts(id).size(), 1u);
}

// Work files an earlier batch left behind index nothing of this one.
TEST_F(Batches, WorkFilesOfAnEarlierBatchAreCleared) {
  // A page 500 wide matches no scripted index, so it reads as empty and would show up only as an
  // extra page in the part.
  fixtures::pages::write_tiff(h.props.new_file, {img::Bitmap(500, 500, 1)}, {img::Compression::CcittG4});
  test_support::write_file(h.props.work_dir / "save_temp_leader_page_ocr.txt", "XXXYYZZ DRAWER=*STALE*");
  test_support::write_file(h.props.work_dir / "save_batch_ocr_results.txt", "stale\r");
  const int id = add_scripted_batch({"XXXYYZZ", "a"});
  EXPECT_EQ(run(id, scripted_services()), "");
  const auto got = parts(id);
  ASSERT_EQ(got.size(), 1u);
  // The leader names no drawer; STALE here would mean that the old index text was read for this
  // batch.
  EXPECT_EQ(got[0].drawer, "UNKNOWN");
  // Its own leader and content page, without the left-over page of the old work file.
  EXPECT_EQ(got[0].pages, 2);
  EXPECT_EQ(got[0].text.find("stale"), std::string::npos);
}

// A batch that cannot be read now is reported and left where it is (before,
// each was marked processed without a word and its parts never filed).
TEST_F(Batches, ABatchThatCannotBeReadNowIsReportedAndLeft) {
  // One reason a batch cannot be read, with the start of the message expected for it.
  struct Case {
    const char* what;
    std::string view;  // bytes of the view; empty: a real two-page view
    bool engine;
    std::string answer_start;
  } cases[] = {
      {"pages that cannot be counted", "not a TIFF at all", true, "The pages of the batch"},
      {"no OCR engine", "", false, "No OCR engine to read the batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int id = 0;
    if (c.view.empty()) {
      id = add_scripted_batch({"XXXYYZZ", "a"});
    } else {
      // Built by hand because add_batch() always writes a valid TIFF view.
      fixture_room::DocumentSpec d;
      d.drawer = d.folder = "BATCH";
      d.title = "scan0001.pdf";
      d.raw = "raw";
      d.view = c.view;
      id = h.builder.add_document(d);
    }
    recognition::BatchServices s = scripted_services();
    // Replaces only the pool; an empty pointer stands for a workstation without an engine.
    if (!c.engine) s.ocr_pool = [] { return std::shared_ptr<imaging::OcrPool>(); };
    const std::string answer = run(id, s);
    EXPECT_TRUE(answer.starts_with(c.answer_start)) << answer;
    // The message has to carry the id, because several batches may share one title.
    EXPECT_NE(answer.find(records::display_id(id)), std::string::npos) << answer;
    // No mark is set, so the title does not claim an outcome and the batch stays where it can be
    // processed later.
    EXPECT_EQ(batch_field(id, "title"), "scan0001.pdf");
    EXPECT_EQ(batch_field(id, "folderid") + "/" + batch_field(id, "account"), "BATCH/BATCH");
    EXPECT_TRUE(parts(id).empty());
    // Once a run is enough: the later passes leave it without a word.
    EXPECT_EQ(run(id, s), "");
    EXPECT_EQ(run(id, s), "");
    EXPECT_EQ(batch_field(id, "folderid") + "/" + batch_field(id, "account"), "BATCH/BATCH");
  }
}

// The missing-archive marks stay as they were.
TEST_F(Batches, MissingArchiveOrViewMarksTheBatch) {
  fixture_room::DocumentSpec d;
  d.drawer = d.folder = "BATCH";
  d.title = "scan0001.pdf";
  d.raw = "raw";
  // The first document gets a row but no archive. The second reuses the same values with an
  // archive that has no view, so the two faults are told apart.
  d.archive = false;
  const int no_kvz = h.builder.add_document(d);
  d.archive = true;
  const int no_kvv = h.builder.add_document(d);
  EXPECT_EQ(run(no_kvz, scripted_services()), "KVZ file not found in BATCH_PROC");
  EXPECT_EQ(batch_field(no_kvz, "title"), "NO KVZ-scan0001.pdf");
  EXPECT_EQ(run(no_kvv, scripted_services()), "KVV file not found in BATCH_PROC");
  EXPECT_EQ(batch_field(no_kvv, "title"), "NO KVV-scan0001.pdf");
  // A batch without a view is moved away from BATCH, unlike one that merely cannot be read at the
  // moment.
  EXPECT_EQ(batch_field(no_kvv, "folderid") + "/" + batch_field(no_kvv, "account"), "BATCHES PROCESSED/OTHER");
  // The folder follows from the start of the title, compared without regard to case.
  EXPECT_EQ(recognition::processed_folder("processed - x"), "PROCESSED");
  // The long spelling leads to the same folder as the mark "NO LDR PG-" that the cutting test sees
  // on the title.
  EXPECT_EQ(recognition::processed_folder("NO LEADER PAGE-x"), "NO LEADER PAGE");
}

}  // namespace
