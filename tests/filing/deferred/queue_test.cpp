// The deferred-work queue's passes, with scripted work steps and documents
// that another user holds locked.

#include <gtest/gtest.h>

#include "deferred_harness.h"
#include "filing/process_later.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
using records::LaterRow;

// Gives each test a fresh room with an empty queue table and work steps that only note their
// calls. A test adds documents and rows, runs pass(), then compares worked (what was done, in
// order), queued() (what is left) and the room's event texts. Tests may replace a step in work
// before a pass, because pass() hands over work as it stands at that moment.
class Queue : public ::testing::Test {
 protected:
  Queue() {
    records::init_tables(h.room_dir().string());
    auto record = [this](const char* what) {
      return [this, what](records::RoomContext&, uint32_t recno, int64_t id, const LaterRow& row) {
        // The pass holds the document while the work runs.
        EXPECT_TRUE(h.imagedata().record_locked(recno));
        // An entry reads step:id:template:choice, so an OCR row without a template shows two
        // colons in a row, as in "O:7::ALL PAGES". The letter is that of the step called, which
        // need not be the row's own kind: an "S" row is noted as "T".
        worked.push_back(std::string(what) + ":" + std::to_string(id) + ":" + row.templ_desc + ":" + row.ocr_desc);
        // Read when the step runs, not when it is made, so a test can set answer after the
        // constructor has wired the steps.
        return answer;
      };
    };
    work.ocr_later = record("O");
    work.process_template = record("T");
    work.make_srch_pdf = record("P");
    work.batch_proc = record("B");
  }
  void queue(const LaterRow& row) { ASSERT_EQ(records::add_process_later(h.ctx, row), ""); }
  LaterRow ocr_row(int id, const std::string& choice) {
    // Pages 1 to 999 and no template name.
    return LaterRow{fixture_room::FileRoomBuilder::display_id(id), "O", choice, 1, 999, "", true};
  }
  void pass(const std::string& which) { filing::process_later(h.ctx, work, which); }
  // docids of the rows still queued, in table order.
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    // A handle of its own, so the rows are read from the table file and not through the room's
    // open tables.
    auto t = xbase::Table::open(h.room_dir() / "process_later.dbf", xbase::OpenMode::ReadOnly);
    t->scan([&](const xbase::Record& r) {
      out.push_back(r.text("docid"));
      return true;
    });
    return out;
  }
  // Plays another user: the lock belongs to a separate shared handle and lasts as long as the
  // returned pointer. Callers keep it in a block so that the document is free again for the next
  // pass.
  std::unique_ptr<xbase::Table> user_locks(int id) {
    auto t = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::Shared);
    EXPECT_TRUE(t->lock_record(h.recno_of(id)));
    return t;
  }

  RoomHarness h;
  filing::LaterWork work;
  std::vector<std::string> worked;
  // What the noting steps return. Empty means the work succeeded; other text is logged as an
  // event.
  std::string answer;
};

TEST_F(Queue, TableIsMadeOnceAsAFreeTable) {
  const fs::path file = h.room_dir() / "process_later.dbf";
  ASSERT_TRUE(fs::exists(file));
  // With a row in the table, the second init_tables call would show up as a count of 0 if it made
  // the table anew. The later calls also cover a path with a trailing slash and a directory that
  // does not exist, which must not be created.
  queue(ocr_row(1, "NO"));
  records::init_tables(h.room_dir().string() + "/");
  records::init_tables((h.scratch.path() / "missing").string());
  EXPECT_FALSE(fs::exists(h.scratch.path() / "missing"));
  auto t = xbase::Table::open(file, xbase::OpenMode::ReadOnly);
  EXPECT_EQ(t->record_count(), 1u);
  EXPECT_TRUE(t->backlink().empty());
  EXPECT_TRUE(t->tags().empty());
}

TEST_F(Queue, RowsNamingNoDocumentAreRemovedByAnyPass) {
  const int id = h.add_document();
  // None of these yields a document number: empty, the bare prefix with or without blanks, zero,
  // and letters in place of digits.
  for (const char* bad : {"", "DOC", "  doc ", "DOC0", "DOCABC"}) queue(LaterRow{bad, "O", "LATER ALL PAGES"});
  queue(ocr_row(id, "FIRST PAGE ONLY"));
  // The remaining row is due in the NOW pass, not in this one, so it stays queued while the bad
  // rows go. The pass name is accepted in lower case.
  pass("batch");
  EXPECT_EQ(queued(), std::vector<std::string>{fixture_room::FileRoomBuilder::display_id(id)});
  EXPECT_TRUE(worked.empty());
  EXPECT_TRUE(h.event_texts().empty());
}

TEST_F(Queue, NowWorksTwentyFiveDueRowsInTableOrder) {
  std::vector<int> ids;
  for (int k = 0; k < 30; ++k) ids.push_back(h.add_document());
  for (int id : ids) queue(ocr_row(id, "FIRST PAGE ONLY"));
  pass("NOW");
  // A NOW pass works at most 25 rows: of 30 it takes ids[0] to ids[24] and leaves five for the
  // next pass.
  ASSERT_EQ(worked.size(), 25u);
  EXPECT_EQ(worked.front(), "O:" + std::to_string(ids[0]) + "::FIRST PAGE ONLY");
  EXPECT_EQ(worked.back(), "O:" + std::to_string(ids[24]) + "::FIRST PAGE ONLY");
  EXPECT_EQ(queued().size(), 5u);
  pass("now");
  EXPECT_EQ(worked.size(), 30u);
  EXPECT_TRUE(queued().empty());
}

TEST_F(Queue, EachPassTakesItsOwnRows) {
  const int a = h.add_document(), b = h.add_document(), c = h.add_document(), d = h.add_document();
  queue(ocr_row(a, "LATER ALL PAGES"));
  queue(ocr_row(b, "FIRST PAGE ONLY"));
  // Lower case and stray blanks are deliberate: the step is expected to see INVOICES and CREATE.
  queue(LaterRow{fixture_room::FileRoomBuilder::display_id(c), "T", "create ", 0, 0, " invoices ", false});
  // An "S" row goes to the process_template step too; its LATER choice makes it wait for the BATCH
  // pass.
  queue(LaterRow{fixture_room::FileRoomBuilder::display_id(d), "S", "LATER CREATE", 0, 0, "Razev", true});

  pass("OCR");
  EXPECT_EQ(worked, std::vector<std::string>{"O:" + std::to_string(a) + "::LATER ALL PAGES"});
  worked.clear();
  pass("NOW");
  EXPECT_EQ(worked, (std::vector<std::string>{"O:" + std::to_string(b) + "::FIRST PAGE ONLY",
                                              "T:" + std::to_string(c) + ":INVOICES:CREATE"}));
  worked.clear();
  pass("BATCH");
  EXPECT_EQ(worked, std::vector<std::string>{"T:" + std::to_string(d) + ":RAZEV:LATER CREATE"});
  EXPECT_TRUE(queued().empty());
}

TEST_F(Queue, SearchablePdfRowsRunOnlyForAllPagesAndUnknownKindsAreDropped) {
  // A "P" row carries its directory's OCR choice: only one that reads all
  // pages makes the searchable PDF (a "LATER" one in the OCR window); the
  // others go without action.
  struct Case {
    const char* choice;
    const char* now;  // worked by the "NOW" pass
    const char* ocr;  // worked by the "OCR" pass
  } cases[] = {{"ALL PAGES", "P", ""},   {"LATER ALL PAGES", "", "P"}, {"NOW", "", ""},
               {"NO", "", ""},           {"FIRST PAGE ONLY", "", ""},  {"PAGES X THRU Y", "", ""},
               {"LATER FIRST PAGE ONLY", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    worked.clear();
    const int a = h.add_document();
    queue(LaterRow{fixture_room::FileRoomBuilder::display_id(a), "P", c.choice});
    const std::string done = "P:" + std::to_string(a) + "::" + c.choice;
    pass("NOW");
    // The first character decides: an empty string in the table means that this pass must not call
    // the step.
    EXPECT_EQ(worked, *c.now ? std::vector<std::string>{done} : std::vector<std::string>{});
    worked.clear();
    pass("OCR");
    EXPECT_EQ(worked, *c.ocr ? std::vector<std::string>{done} : std::vector<std::string>{});
    // Worked or not, the row must be gone once both passes have run.
    EXPECT_TRUE(queued().empty());
  }
  const int c = h.add_document();
  // No step exists for kind "X", so the row is dropped without an event.
  queue(LaterRow{fixture_room::FileRoomBuilder::display_id(c), "X", "NOW"});
  pass("NOW");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(h.event_texts().empty());
}

TEST_F(Queue, LockedDocumentsWaitAndStillCount) {
  std::vector<int> ids;
  for (int k = 0; k < 26; ++k) ids.push_back(h.add_document());
  for (int id : ids) queue(ocr_row(id, "ALL PAGES"));
  {
    auto user = user_locks(ids[0]);
    pass("NOW");
    // The locked document takes one of the 25 places although nothing is done for it: 24 are
    // worked, and the 26th row is not reached.
    EXPECT_EQ(worked.size(), 24u);
    EXPECT_EQ(queued(), (std::vector<std::string>{fixture_room::FileRoomBuilder::display_id(ids[0]),
                                                  fixture_room::FileRoomBuilder::display_id(ids[25])}));
  }
  pass("NOW");
  EXPECT_EQ(worked.size(), 26u);
  EXPECT_TRUE(queued().empty());
  // The pass gave every lock back.
  auto other = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::Shared);
  // A second handle can lock a record only if the pass no longer holds it.
  for (int id : ids) EXPECT_TRUE(other->lock_record(h.recno_of(id)));
}

TEST_F(Queue, MissingDocumentsAndFailedWork) {
  const int gone = h.add_document(), kept = h.add_document();
  {
    // The block closes this handle before the pass looks for the document.
    auto t = h.builder.open("imagedata");
    t->mark_deleted(*t->seek("id", xbase::Value(int64_t{gone})));
  }
  queue(LaterRow{fixture_room::FileRoomBuilder::display_id(gone), "T", "MISFILE", 0, 0, "X", false});
  // The number in a docid is 555 above the id it stands for, so 99999 is looked up, and reported,
  // as 99444.
  queue(LaterRow{"DOC99999", "O", "NO"});
  queue(LaterRow{"DOC99999999999999999", "O", "NO"});  // beyond any id
  queue(ocr_row(kept, "ALL PAGES"));
  answer = "Could not save OCR text because document was locked.";
  pass("NOW");
  // Events come in table order: three documents that were not found, then the text returned by the
  // failed step for the one that exists.
  EXPECT_EQ(h.event_texts(),
            (std::vector<std::string>{" During PROCESS_LATER, IMAGEDATA.ID = \"" + std::to_string(gone) +
                                          "\" was not found. ",
                                      " During PROCESS_LATER, IMAGEDATA.ID = \"99444\" was not found. ",
                                      " During PROCESS_LATER, IMAGEDATA.ID = \"99999999999999444\" was not found. ",
                                      answer}));
  EXPECT_TRUE(queued().empty());  // failed work is not retried
}

TEST_F(Queue, WorkWithoutItsStepStaysQueued) {
  const int id = h.add_document();
  // A known kind whose step is not set keeps its row, unlike an unknown kind, which is dropped.
  work.process_template = nullptr;
  queue(LaterRow{fixture_room::FileRoomBuilder::display_id(id), "T", "CREATE", 0, 0, "X", false});
  pass("NOW");
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(Queue, RowsThatCannotBeWorkedLeaveTheirPlacesToRowsBehindThem) {
  // Engine 2 is not in use, so no searchable PDF can be made, and batch
  // splitting is not plugged in: thirty such rows ahead of one OCR row.
  work.srch_pdf_ready = [] { return false; };
  work.batch_proc = nullptr;
  const int d = h.add_document();
  // Thirty rows are more than the 25 places of a pass. If rows that cannot be worked took up
  // places, the OCR row behind them would not be reached.
  for (int k = 0; k < 15; ++k) queue(LaterRow{fixture_room::FileRoomBuilder::display_id(d), "P", "ALL PAGES"});
  for (int k = 0; k < 15; ++k) queue(LaterRow{fixture_room::FileRoomBuilder::display_id(d), "B", "NOW"});
  queue(ocr_row(d, "ALL PAGES"));
  pass("NOW");
  EXPECT_EQ(worked, std::vector<std::string>{"O:" + std::to_string(d) + "::ALL PAGES"});
  // The PDF rows are gone with one event; the batch rows wait for their step.
  EXPECT_EQ(h.event_texts().size(), 1u);
  // The fifteen dropped rows are counted in a single event instead of giving one each.
  EXPECT_NE(h.event_texts()[0].find("15 searchable PDF"), std::string::npos);
  EXPECT_EQ(queued().size(), 15u);
}

// No rows are queued here: the pass finds batches by their drawer.
TEST_F(Queue, OneBatchIsSplitPerNowPass) {
  std::vector<int> batches;
  for (int k = 0; k < 3; ++k) {
    fixture_room::DocumentSpec d;
    d.drawer = "BATCH";
    d.folder = "SCANS";
    d.title = "Batch";
    d.raw = "x";
    batches.push_back(h.builder.add_document(d));
  }
  // A split moves the batch out of the drawer.
  work.batch_proc = [this](records::RoomContext&, uint32_t recno, int64_t id, const LaterRow&) {
    worked.push_back("B:" + std::to_string(id));
    // Changing folderid takes the batch out of the drawer, so the next pass goes on to another
    // one.
    h.imagedata().replace(recno, {{"folderid", std::string("BATCHES PROCESSED")}});
    return std::string();
  };
  {
    auto user = user_locks(batches[0]);
    pass("NOW");
    // The locked batch does not use up the pass's one split; the batch behind it is taken instead.
    // Once the lock is gone, the two later passes split batches[0] and then batches[2].
    EXPECT_EQ(worked, std::vector<std::string>{"B:" + std::to_string(batches[1])});
  }
  pass("NOW");
  pass("NOW");
  EXPECT_EQ(worked, (std::vector<std::string>{"B:" + std::to_string(batches[1]), "B:" + std::to_string(batches[0]),
                                              "B:" + std::to_string(batches[2])}));
  // Not in the OCR or BATCH passes.
  pass("OCR");
  pass("BATCH");
  EXPECT_EQ(worked.size(), 3u);
}

// A batch that had to be left in the drawer (it cannot be read now) is
// reported and does not hold up the batch behind it.
TEST_F(Queue, ABatchLeftInItsDrawerDoesNotHoldUpTheNext) {
  std::vector<int> batches;
  for (int k = 0; k < 2; ++k) {
    fixture_room::DocumentSpec d;
    d.drawer = d.folder = "BATCH";
    d.title = "Batch";
    d.raw = "x";
    batches.push_back(h.builder.add_document(d));
  }
  work.batch_proc = [&](records::RoomContext&, uint32_t recno, int64_t id, const LaterRow&) {
    worked.push_back("B:" + std::to_string(id));
    // Returns text without moving the document, which tells the pass that this batch was not
    // split. The pass logs the text and tries the next batch, so the step runs twice in one pass.
    if (id == batches[0]) return std::string("left for a later pass");
    h.imagedata().replace(recno, {{"folderid", std::string("BATCHES PROCESSED")}});
    return std::string();
  };
  pass("NOW");
  EXPECT_EQ(worked, (std::vector<std::string>{"B:" + std::to_string(batches[0]), "B:" + std::to_string(batches[1])}));
  EXPECT_EQ(h.event_texts(), std::vector<std::string>{"left for a later pass"});
}

TEST_F(Queue, UnreachableRoomOrClosedTables) {
  // The fixture's constructor made this table. The pass does not make it again but reports it and
  // ends.
  fs::remove(h.room_dir() / "process_later.dbf");
  pass("NOW");
  EXPECT_EQ(h.event_texts(),
            std::vector<std::string>{" During PROCESS_LATER, tables PROCESS_LATER.DBF and/or IMAGEDATA.DBF were closed. "});
  // Closes the tables of the old path before the room is pointed at a directory that does not
  // exist.
  h.room().close_all();
  h.room().set_path(h.scratch.path() / "gone");
  pass("NOW");
  // Events add up over both passes, so the second pass's text is at index 1; the assertion guards
  // that access.
  ASSERT_EQ(h.event_texts().size(), 2u);
  EXPECT_NE(h.event_texts()[1].find("not accessible"), std::string::npos);
}

}  // namespace
}  // namespace deferred_test
