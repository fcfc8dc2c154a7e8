// Auto-merge on built rooms: inbox documents merged by title and by leader
// pages into TIFF and PDF targets, and the outcome folders. Pages are told
// apart by their widths; the OCR stand-in reads a page's text from its width.

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "../../filing/deferred/deferred_harness.h"
#include "records/archive_format.h"
#include "records/display_id.h"
#include "records/field_values.h"
#include "fixtures/pages/pages.h"
#include "platform/image/pdf_pages.h"
#include "platform/image/tiff.h"
#include "recognition/auto_merge.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::image;
using recognition::merge_outcome;

// Fixture for one merge run: a room with the inbox and its outcome folders, plus services whose
// OCR answers come from a map. The service lambdas hold this object's address, so it must stay
// where it was constructed.
class Merge {
 public:
  Merge() {
    // These are the folders the tests expect an inbox document to be in before or after a run.
    for (const char* f : {"SAVE HERE", "COMPLETED", "NO DOC ID", "OTHER", "NOT TIF"})
      h.builder.add_folder("AUTO-MERGE", f);
    h.imagedata();
    for (const char* t : {"scontrol", "accounts", "folders"}) h.room().open(t);
    // The page arrives as a file of its own, so its first page is the one to measure. A width
    // without an entry reads as an empty page, which lets a test script only the pages that
    // matter.
    services.get_ocrtext = [this](const fs::path& page) {
      ++ocr_calls;
      auto it = texts.find(img::read_tiff_page(page, 0).width());
      return it == texts.end() ? std::string() : it->second;
    };
    // Looked up at call time, so a test can switch it on after construction.
    services.reread_merged = [this] { return reread; };
    // The conversion itself is real; the hook in front of it lets a test disturb the disk after
    // the pages are merged and before the result is stored.
    services.tiff_to_pdf = [this](const fs::path& tiff, const fs::path& pdf) {
      if (before_pdf) before_pdf();
      return img::tiff_to_pdf(tiff, pdf);
    };
  }

  // A view whose pages have the given widths.
  fs::path view(const std::vector<int>& widths) {
    std::vector<img::Bitmap> pages;
    for (int w : widths) pages.emplace_back(w, 120, 1);
    // The counter gives each view a file name of its own, so building a second document does not
    // overwrite the first one's pages.
    const fs::path file = h.scratch.path() / ("view" + std::to_string(++files) + ".tif");
    EXPECT_EQ(fixtures::pages::write_tiff(file, pages, {img::Compression::CcittG4}), "");
    return file;
  }
  // The ending of the document name decides the raw copy: a real PDF made from the view, the TIFF
  // view itself, or plain text for a target that cannot take pages.
  int add_target(const std::vector<int>& widths, const std::string& docname = "target.tif", bool finalize = false) {
    fixture_room::DocumentSpec d;
    d.drawer = "D1";
    d.folder = "F1";
    d.title = "Target";
    d.docname = docname;
    const fs::path v = view(widths);
    d.view_file = v;
    if (docname.ends_with(".pdf")) {
      // view() has already raised the counter, so both files carry one number: view1.tif goes with
      // raw1.pdf.
      d.raw_file = h.scratch.path() / ("raw" + std::to_string(files) + ".pdf");
      EXPECT_EQ(img::tiff_to_pdf(v, d.raw_file), "");
    } else if (docname.ends_with(".tif")) {
      d.raw_file = v;
    } else {
      d.raw = "a word file";
    }
    // A known text that the tests look for afterwards to tell whether the target's text was kept
    // or replaced.
    d.ocrtext = "old text";
    d.num_pages = int(widths.size());
    d.finalize = finalize;
    return h.builder.add_document(d);
  }
  // The title doubles as the document name unless one is given. The raw copy is the TIFF view
  // whatever the name's ending, so a document named "scan.pdf" starts out without PDF bytes.
  int add_inbox(const std::string& title, const std::vector<int>& widths, const std::string& ocrtext = "",
                const std::string& docname = "") {
    fixture_room::DocumentSpec d;
    d.drawer = "AUTO-MERGE";
    d.folder = "SAVE HERE";
    d.title = title;
    d.docname = docname.empty() ? title : docname;
    d.raw_file = d.view_file = view(widths);
    d.ocrtext = ocrtext;
    d.num_pages = int(widths.size());
    return h.builder.add_document(d);
  }

  void run() { recognition::automerge(h.ctx, services); }

  std::string field(int id, const char* name) { return records::field_text(h.imagedata().read(h.recno_of(id)), name); }
  int64_t number(int id, const char* name) { return records::field_int(h.imagedata().read(h.recno_of(id)), name); }
  // The page widths of a document's stored view or raw copy.
  std::vector<int> pages(int id, bool raw = false) {
    const fs::path out = h.scratch.path() / "peek";
    fs::create_directories(out);
    const std::string entry = raw ? records::raw_entry_name(id) : records::view_entry_name(id);
    // Removes what an earlier call extracted, so old pages cannot be mistaken for the present
    // ones.
    fs::remove(out / entry);
    EXPECT_EQ(records::extract_entry(records::archive_path(h.room_dir(), id), entry, out, entry), "");
    std::vector<int> widths;
    for (int p = 0; p < img::tiff_page_count(out / entry); ++p) widths.push_back(img::read_tiff_page(out / entry, p).width());
    return widths;
  }
  // Five bytes are enough for the "%PDF-" signature that opens a PDF file.
  std::string raw_head(int id) {
    const fs::path out = h.scratch.path() / "peek";
    fs::create_directories(out);
    const std::string entry = records::raw_entry_name(id);
    fs::remove(out / entry);
    records::extract_entry(records::archive_path(h.room_dir(), id), entry, out, entry);
    return deferred_test::read_file(out / entry).substr(0, 5);
  }
  // The text of a leader page: the key, then the target's display id between asterisks, with a
  // blank after the first one.
  static std::string leader(int target_id) { return "DOCID=* " + records::display_id(target_id) + "*"; }

  deferred_test::RoomHarness h;
  recognition::MergeServices services;
  std::map<int, std::string> texts;  // page width -> what OCR reads there
  bool reread = false;
  std::function<void()> before_pdf;
  int ocr_calls = 0;
  int files = 0;
};

TEST(AutoMerge, TitleNamesTheTargetAndEveryPageIsAppended) {
  Merge m;
  const int target = m.add_target({101, 102});
  const int inbox = m.add_inbox(records::display_id(target) + ".tif", {201, 202, 203, 204, 205});
  m.run();
  // The target's own pages stay in front and the inbox pages follow in their order, so 2 + 5 gives
  // the 7 pages checked below. The raw copy must show the same list as the view.
  EXPECT_EQ(m.pages(target), (std::vector<int>{101, 102, 201, 202, 203, 204, 205}));
  EXPECT_EQ(m.pages(target, true), m.pages(target));
  EXPECT_EQ(m.number(target, "num_pages"), 7);
  EXPECT_EQ(m.field(target, "ocrtext"), "old text");  // OCR off on the workstation
  EXPECT_EQ(m.field(inbox, "account"), "COMPLETED");
  EXPECT_EQ(m.field(inbox, "folderid"), "AUTO-MERGE");
  EXPECT_EQ(m.h.event_texts("W"), std::vector<std::string>{"Merged document - " + records::display_id(target) +
                                                          " with " + records::display_id(inbox)});
  // The title already names the target, so no page has to be read.
  EXPECT_EQ(m.ocr_calls, 0);
  EXPECT_TRUE(fs::is_empty(m.h.props.work_dir));
}

TEST(AutoMerge, OneLeaderPageLeavesItselfOut) {
  Merge m;
  const int target = m.add_target({101});
  // Leading blanks and the page marker after the leader must not hide it. Page 201 is the leader,
  // so only 202 and 203 reach the target.
  const int inbox = m.add_inbox("scan.tif", {201, 202, 203}, "  " + Merge::leader(target) + "\r*** BOTTOM OF PAGE 1 ***");
  m.run();
  EXPECT_EQ(m.pages(target), (std::vector<int>{101, 202, 203}));
  EXPECT_EQ(m.field(inbox, "account"), "COMPLETED");
}

TEST(AutoMerge, LeaderWithoutStoredTextIsReadByOcr) {
  Merge m;
  const int target = m.add_target({101});
  const int inbox = m.add_inbox("scan.tif", {201, 202});
  // The inbox document has no stored text, so the leader can come only from reading the page. The
  // key in lower case has to match too.
  m.texts[201] = "docid=* " + records::display_id(target) + "*";
  m.run();
  EXPECT_EQ(m.pages(target), (std::vector<int>{101, 202}));
  EXPECT_EQ(m.field(inbox, "account"), "COMPLETED");
}

TEST(AutoMerge, SectionsGoToTheirTargetsAndAFailedSectionStaysInTheInbox) {
  Merge m;
  const int first = m.add_target({101});
  const int second = m.add_target({111}, "target.tif", true);  // finalized
  // Leaders stand at pages 201 and 204, which makes two sections: 202 and 203 for the first
  // target, 205 and 206 for the finalized one.
  const int inbox = m.add_inbox("run.tif", {201, 202, 203, 204, 205, 206},
                                Merge::leader(first) + " ... " + Merge::leader(second));
  // Only the second leader is scripted; the first is known from the stored text, although page 201
  // reads as empty.
  m.texts[204] = Merge::leader(second);
  m.run();
  EXPECT_EQ(m.pages(first), (std::vector<int>{101, 202, 203}));
  EXPECT_EQ(m.pages(second), std::vector<int>{111});
  // The refused section stays with its leader page, so the document can be handled again without
  // losing its destination. The merged pages are gone from the view and the raw copy alike, and
  // the page count follows.
  EXPECT_EQ(m.pages(inbox), (std::vector<int>{204, 205, 206}));
  EXPECT_EQ(m.pages(inbox, true), m.pages(inbox));
  EXPECT_EQ(m.number(inbox, "num_pages"), 3);
  EXPECT_EQ(m.field(inbox, "account"), "OTHER");
  const std::string failed = "Finalized document - cannot merge";
  // One refusal writes two error events: the first names the target, the second carries the
  // message alone.
  EXPECT_EQ(m.h.event_texts("E"), (std::vector<std::string>{failed + " - " + records::display_id(second), failed}));
}

// A directory that reads the first page only stores the first leader's
// text alone; the pages are still read for the leaders that follow.
TEST(AutoMerge, LeadersAfterTheStoredTextsRangeOpenTheirOwnSections) {
  Merge m;
  const int first = m.add_target({101});
  const int second = m.add_target({111});
  const int inbox = m.add_inbox("run.tif", {201, 202, 203, 204}, Merge::leader(first));
  m.texts[201] = Merge::leader(first);
  // The stored text does not mention this second leader; without reading the pages, 203 and 204
  // would go to the first target.
  m.texts[203] = Merge::leader(second);
  m.run();
  EXPECT_EQ(m.pages(first), (std::vector<int>{101, 202}));
  EXPECT_EQ(m.pages(second), (std::vector<int>{111, 204}));
  EXPECT_EQ(m.field(inbox, "account"), "COMPLETED");
  // One event for each target that received pages.
  EXPECT_EQ(m.h.event_texts("W").size(), 2u);
  EXPECT_TRUE(m.h.event_texts("E").empty());
}

TEST(AutoMerge, PagesAreReadSideBySideThroughThePool) {
  Merge m;
  std::vector<imaging::PageReader> lanes;
  // Atomic because the lanes may count at the same time. The text map needs no lock, as it is
  // filled before the run and only looked up during it.
  std::atomic<int> reads{0};
  for (int lane = 0; lane < 3; ++lane)
    lanes.push_back([&m, &reads](const fs::path& page) {
      ++reads;
      auto it = m.texts.find(img::read_tiff_page(page, 0).width());
      return imaging::PageRead{it == m.texts.end() ? std::string() : it->second};
    });
  m.services.pool = std::make_shared<imaging::OcrPool>(std::move(lanes));
  const int first = m.add_target({101});
  const int second = m.add_target({111});
  // No stored text: every page is read for the indicators, then walked.
  const int inbox = m.add_inbox("run.tif", {201, 202, 203, 204, 205});
  m.texts[201] = Merge::leader(first);
  m.texts[203] = Merge::leader(second);
  m.run();
  EXPECT_EQ(m.pages(first), (std::vector<int>{101, 202}));
  EXPECT_EQ(m.pages(second), (std::vector<int>{111, 204, 205}));
  EXPECT_EQ(m.field(inbox, "account"), "COMPLETED");
  // With a pool in the services, the single-page reader stays unused.
  EXPECT_EQ(m.ocr_calls, 0);
  // Five reads look for the indicators on all pages; the walk adds four, one fewer than the
  // document has pages.
  EXPECT_EQ(reads, 5 + 4);
}

TEST(AutoMerge, AWalkFindingFewerLeadersThanTheTextMergesNoPageTwiceAndDropsNone) {
  Merge m;
  const int a = m.add_target({101});
  const int b = m.add_target({111});
  const int c = m.add_target({121});
  // The stored text names three targets; OCR of the pages finds one more
  // leader only, at page 3.
  const int inbox = m.add_inbox("run.tif", {201, 202, 203, 204},
                                Merge::leader(a) + Merge::leader(b) + Merge::leader(c));
  // Page 201 opens the section of the first target and page 203 that of the second. The third name
  // in the stored text has no leader page to go with it.
  m.texts[203] = Merge::leader(b);
  m.run();
  EXPECT_EQ(m.pages(a), (std::vector<int>{101, 202}));
  EXPECT_EQ(m.pages(b), (std::vector<int>{111, 204}));
  EXPECT_EQ(m.pages(c), std::vector<int>{121});
  // Two sections were merged, yet the third target got nothing, so the document does not count as
  // completed and keeps all four pages, merged ones included.
  EXPECT_EQ(m.field(inbox, "account"), "OTHER");
  // Every page is somewhere: merged, or still in the inbox document.
  EXPECT_EQ(m.pages(inbox), (std::vector<int>{201, 202, 203, 204}));
}

TEST(AutoMerge, OutcomeFoldersCompareAnswersWithoutRegardToCase) {
  Merge m;
  const int word = m.add_target({101}, "letter.doc");
  const int to_word = m.add_inbox(records::display_id(word) + ".tif", {201});
  // A lower-case key is accepted in the OCR test above, so what fails here is the id, whose first
  // three characters are replaced by "doc".
  const int lower = m.add_inbox("scan.tif", {202, 203}, "docid=* " + records::display_id(word).replace(0, 3, "doc") + "*");
  const int none = m.add_inbox("scan.tif", {204}, "no indicator here");
  m.run();
  EXPECT_EQ(m.field(to_word, "account"), "NOT TIF");
  EXPECT_EQ(m.field(lower, "account"), "NO DOC ID");
  EXPECT_EQ(m.field(none, "account"), "NO DOC ID");
  // The refused merge leaves the pages of the word document as they were.
  EXPECT_EQ(m.pages(word, false), std::vector<int>{101});

  // One row for the folder choice: the answer of the merge, whether there were several sections,
  // whether one failed, and the expected folder.
  struct Case {
    std::string answer;
    bool several, failed;
    std::string folder;
  };
  // An empty answer means success only while no section failed: the last row has an empty answer
  // too, yet goes to OTHER.
  for (const Case& c : std::vector<Case>{{"", false, false, "COMPLETED"},
                                         {"Destination document not TIF or PDF", false, false, "NOT TIF"},
                                         {"Merge document not found", false, false, "NO DOC ID"},
                                         {"NO KVZ for destination document", false, false, "OTHER"},
                                         {"", true, true, "OTHER"}})
    EXPECT_EQ(merge_outcome(c.answer, c.several, c.failed), c.folder) << c.answer;
}

TEST(AutoMerge, PdfTargetGetsAPdfOfAllPagesAndItsTextReadAgain) {
  Merge m;
  // With this on, the stored text is built anew from the pages. Page 101 has no scripted text, so
  // the words can come only from page 202.
  m.reread = true;
  m.texts[202] = "SECOND PAGE WORDS";
  const int target = m.add_target({101}, "scan.pdf");
  m.add_inbox(records::display_id(target) + ".tif", {202});
  m.run();
  EXPECT_EQ(m.pages(target), (std::vector<int>{101, 202}));
  EXPECT_EQ(m.raw_head(target), "%PDF-");
  const std::string text = m.field(target, "ocrtext");
  EXPECT_NE(text.find("SECOND PAGE WORDS"), std::string::npos);
  // The marker for page 2 shows that the new text counts through the whole merged document and not
  // just the added page.
  EXPECT_NE(text.find("*** BOTTOM OF PAGE 2 ***"), std::string::npos);
  EXPECT_EQ(text.find("old text"), std::string::npos);
}

TEST(AutoMerge, AStoreThatFailsLeavesTheTargetAndItsTextAlone) {
  Merge m;
  m.reread = true;
  m.texts[202] = "NEW WORDS";
  // The target has to be a PDF, because the hook that moves the data folder runs only when a PDF
  // is made.
  const int target = m.add_target({101}, "scan.pdf");
  const int inbox = m.add_inbox(records::display_id(target) + ".tif", {202});
  // The data folder goes away between the merge and its store.
  const fs::path data = records::data_folder(m.h.room_dir());
  const fs::path aside = m.h.room_dir() / "data-aside";
  // A plain file takes the folder's name, so the folder cannot simply be created again at that
  // path.
  m.before_pdf = [&] {
    fs::rename(data, aside);
    deferred_test::write_file(data, "not a folder");
  };
  m.run();
  // The file has to go before the folder can return to its name, and the checks below read the
  // target's archive through that folder.
  fs::remove(data);
  fs::rename(aside, data);
  // Pages, page count and text must agree after the failure: a new text or count beside the old
  // pages would describe a document that was never stored.
  EXPECT_EQ(m.pages(target), std::vector<int>{101});
  EXPECT_EQ(m.number(target, "num_pages"), 1);
  EXPECT_EQ(m.field(target, "ocrtext"), "old text");
  EXPECT_EQ(m.field(inbox, "account"), "OTHER");
  ASSERT_FALSE(m.h.event_texts("E").empty());
  EXPECT_EQ(m.h.event_texts("E").back(), "MERGE ERROR - MERGED DOCUMENT NOT STORED");
}

TEST(AutoMerge, PdfInboxKeepsAPdfRawCopyForItsUnmergedPages) {
  Merge m;
  // Both leaders name ids for which this test adds no document, so neither page finds a target.
  const int inbox = m.add_inbox("scan.pdf", {201, 202}, Merge::leader(9999) + Merge::leader(9998));
  m.run();
  EXPECT_EQ(m.field(inbox, "account"), "OTHER");
  EXPECT_EQ(m.pages(inbox), (std::vector<int>{201, 202}));
  // The raw copy went in as a TIFF, so these bytes show that it was written again in the format
  // the document's name asks for.
  EXPECT_EQ(m.raw_head(inbox), "%PDF-");
  EXPECT_EQ(m.field(inbox, "docname"), "scan.pdf");
}

}  // namespace
