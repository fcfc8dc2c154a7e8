// Storing OCR text: in imagedata while its memo file has room, else in the
// overflow tables with a pointer left behind. Full memo files are made
// sparse, so the limit is met without writing gigabytes.

#include <gtest/gtest.h>

#include "deferred_harness.h"
#include "imaging/ocr_text.h"
#include "xbase/check.h"

namespace deferred_test {
namespace {

namespace fs = std::filesystem;
using imaging::kMemoLimit;

constexpr uint64_t kNearlyFull = 1'749'999'000;
// Too full for any text of ten bytes or more.
constexpr uint64_t kFull = kMemoLimit - 10;

class OcrTextStore : public ::testing::Test {
 protected:
  // Stores `text` for document `id`.
  std::string save(int64_t id, const std::string& text, bool overwrite) {
    const fs::path f = h.scratch.path() / "text.txt";
    write_file(f, text);
    return imaging::save_ocrtext(h.ctx, h.recno_of(id), f, overwrite);
  }
  std::string stored(int64_t id) { return imaging::stored_ocrtext(h.ctx, h.recno_of(id)); }
  fs::path fpt(char letter) const { return h.room_dir() / ("imagedat" + std::string(1, letter) + ".fpt"); }
  fs::path dbf(char letter) const { return h.room_dir() / ("imagedat" + std::string(1, letter) + ".dbf"); }
  // Makes overflow table `letter` by moving a text of a throw-away document there.
  void make_overflow(char letter) {
    const int id = h.add_document();
    const char before = static_cast<char>(letter - 1);
    inflate_memo(before == 'a' ? h.room_dir() / "imagedata.fpt" : fpt(before), kFull);
    h.room().close("imagedata");
    ASSERT_EQ(save(id, std::string(2000, 's'), true), "");
    ASSERT_TRUE(fs::exists(dbf(letter)));
  }
  // Rows of an overflow table: id, text, deleted.
  struct Row {
    int64_t id;
    std::string text;
    bool deleted;
  };
  std::vector<Row> rows(char letter) const {
    std::vector<Row> out;
    auto t = xbase::Table::open(dbf(letter), xbase::OpenMode::ReadOnly);
    t->scan(
        [&](const xbase::Record& r) {
          out.push_back({std::get<int64_t>(r.get("id")), std::get<std::string>(r.get("ocrtext")), r.deleted()});
          return true;
        },
        true);
    return out;
  }

  RoomHarness h;
};

TEST(OcrPointer, OnlyTheExactFormIsAPointer) {
  struct Case {
    std::string text;
    bool pointer;
    char letter;
    int64_t id;
  } cases[] = {
      {"IMAGEDATB.id=42", true, 'b', 42},
      {"  imagedatz.ID=7  ", true, 'z', 7},
      {"IMAGEDATB.id=", false, 0, 0},
      {"IMAGEDATB.id=42 and more", false, 0, 0},
      {"IMAGEDATA.id=42", false, 0, 0},  // imagedata is no overflow table
      {"IMAGEDAT RESULTS OF THE SCAN", false, 0, 0},
      {"imagedatbase report", false, 0, 0},
      {"IMAGEDATB id=42", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = imaging::parse_ocr_pointer(c.text);
    ASSERT_EQ(p.has_value(), c.pointer);
    if (p) {
      EXPECT_EQ(p->letter, c.letter);
      EXPECT_EQ(p->id, c.id);
    }
  }
  EXPECT_EQ(imaging::ocr_pointer_text('c', 42), "IMAGEDATC.id=42");
}

TEST_F(OcrTextStore, ReplacesAndAppendsInImagedata) {
  const int id = h.add_document("old text");
  EXPECT_EQ(save(id, " more", false), "");
  EXPECT_EQ(h.ocrtext_field(id), "old text more");
  EXPECT_EQ(save(id, "new text", true), "");
  EXPECT_EQ(h.ocrtext_field(id), "new text");
  // A missing text file stores an empty text.
  EXPECT_EQ(imaging::save_ocrtext(h.ctx, h.recno_of(id), h.scratch.path() / "none.txt", true), "");
  EXPECT_EQ(h.ocrtext_field(id), "");
  EXPECT_FALSE(fs::exists(dbf('b')));
}

TEST_F(OcrTextStore, TextThatBeginsLikeAPointerStaysText) {
  const int id = h.add_document("IMAGEDAT RESULTS OF THE SCAN");
  EXPECT_EQ(save(id, " page two", false), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDAT RESULTS OF THE SCAN page two");
  EXPECT_EQ(save(id, "imagedatb is a word here", true), "");
  EXPECT_EQ(h.ocrtext_field(id), "imagedatb is a word here");
  EXPECT_FALSE(fs::exists(dbf('b')));
}

TEST_F(OcrTextStore, FullImagedataMakesTheFirstOverflowTable) {
  const int id = h.add_document();
  inflate_memo(h.room_dir() / "imagedata.fpt", kNearlyFull);
  const std::string text(2000, 'x');
  EXPECT_EQ(save(id, text, true), "");

  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATB.id=" + std::to_string(id));
  ASSERT_TRUE(fs::exists(dbf('b')));
  EXPECT_EQ(stored(id), text);
  auto t = xbase::Table::open(dbf('b'), xbase::OpenMode::ReadOnly);
  ASSERT_EQ(t->record_count(), 1u);
  EXPECT_EQ(t->read(1).text("folderid"), "D1");
  EXPECT_EQ(t->read(1).text("account"), "F1");
  std::vector<std::string> tags;
  for (const auto& tag : t->tags()) tags.push_back(tag.name);
  EXPECT_EQ(tags, (std::vector<std::string>{"ID", "FOLDACCT"}));
  EXPECT_EQ(t->seek("foldacct", xbase::Value(std::string("D1 F1"))), std::optional<uint32_t>(1));
  EXPECT_TRUE(xbase::check_table(dbf('b')).empty());
  EXPECT_TRUE(t->backlink().empty());  // a free table
}

// What a store adds to a memo file: a replacement only what it has beyond
// the old text (without its surrounding blanks), an append old and new text
// together; the memo file must stay below the limit.
TEST(OcrTextGrowth, ReplacementsCountTheExcessAppendsTheWhole) {
  struct Case {
    const char* what;
    std::string old_text;
    size_t new_len;
    bool overwrite;
    bool moves;
  } cases[] = {
      {"shorter replacement", std::string(3000, 'o'), 2500, true, false},
      {"replacement just below", std::string(3000, 'o'), 3999, true, false},
      {"replacement at the limit", std::string(3000, 'o'), 4000, true, true},
      {"blanks around the old text do not count", "    " + std::string(3000, 'o') + "    ", 3999, true, false},
      {"blanks around the old text do not count at the limit", "  " + std::string(3000, 'o') + "  ", 4000, true,
       true},
      {"append just below", std::string(500, 'o'), 499, false, false},
      {"append at the limit", std::string(500, 'o'), 500, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoomHarness h;
    const int id = h.add_document(c.old_text);
    inflate_memo(h.room_dir() / "imagedata.fpt", kMemoLimit - 1000);
    const fs::path f = h.scratch.path() / "text.txt";
    const std::string text(c.new_len, 'n');
    write_file(f, text);
    ASSERT_EQ(imaging::save_ocrtext(h.ctx, h.recno_of(id), f, c.overwrite), "");
    const std::string expected = c.overwrite ? text : c.old_text + text;
    EXPECT_EQ(fs::exists(h.room_dir() / "imagedatb.dbf"), c.moves);
    EXPECT_EQ(h.ocrtext_field(id), c.moves ? imaging::ocr_pointer_text('b', id) : expected);
    EXPECT_EQ(imaging::stored_ocrtext(h.ctx, h.recno_of(id)), expected);
  }
}

TEST_F(OcrTextStore, NewDocumentsGoToTheNewestTable) {
  make_overflow('b');
  const int id = h.add_document();
  EXPECT_EQ(save(id, "first", false), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATB.id=" + std::to_string(id));
  // Replacing a text whose table has room changes only that row.
  EXPECT_EQ(save(id, "second", true), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATB.id=" + std::to_string(id));
  EXPECT_EQ(stored(id), "second");
  EXPECT_EQ(save(id, " third", false), "");
  EXPECT_EQ(stored(id), "second third");
  EXPECT_EQ(rows('b').size(), 2u);
}

TEST_F(OcrTextStore, TextsMoveOnWhenTheirTableIsFull) {
  make_overflow('b');
  const int id = h.add_document();
  ASSERT_EQ(save(id, "old words", false), "");
  make_overflow('c');  // b is full now, c the newest with room
  const size_t c_rows = rows('c').size();

  EXPECT_EQ(save(id, " new words", false), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATC.id=" + std::to_string(id));
  EXPECT_EQ(stored(id), "old words new words");
  for (const Row& r : rows('b'))
    if (r.id == id) {
      EXPECT_TRUE(r.deleted);
    }
  EXPECT_EQ(rows('c').size(), c_rows + 1);

  // c full too: d is made, c keeps every row it had.
  inflate_memo(fpt('c'), kFull);
  EXPECT_EQ(save(id, " newest", false), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATD.id=" + std::to_string(id));
  EXPECT_EQ(stored(id), "old words new words newest");
  const auto c_after = rows('c');
  ASSERT_EQ(c_after.size(), c_rows + 1);
  EXPECT_TRUE(c_after.back().deleted);
  EXPECT_FALSE(c_after.front().deleted);

  // Replacing carries nothing of the old text along.
  inflate_memo(fpt('d'), kFull);
  const std::string longer = "replaced by a text longer than the old one";
  EXPECT_EQ(save(id, longer, true), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATE.id=" + std::to_string(id));
  EXPECT_EQ(stored(id), longer);
}

// A text that moves is written whole into its new table, so the whole text
// must fit there, even when it replaces a longer one.
TEST_F(OcrTextStore, MovedTextMustFitItsNewTableWhole) {
  make_overflow('b');
  const int id = h.add_document();
  ASSERT_EQ(save(id, std::string(5000, 'o'), false), "");
  make_overflow('c');
  inflate_memo(fpt('b'), kMemoLimit);
  inflate_memo(fpt('c'), kMemoLimit - 1000);
  EXPECT_EQ(save(id, std::string(3000, 'n'), true), "");
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATD.id=" + std::to_string(id));
  EXPECT_EQ(stored(id), std::string(3000, 'n'));
}

TEST_F(OcrTextStore, LockedRowIsNotWrittenAndNothingIsLost) {
  const int id = h.add_document("kept text");
  auto user = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::Shared);
  ASSERT_TRUE(user->lock_record(h.recno_of(id)));
  EXPECT_EQ(save(id, "new", true), imaging::kSaveLockedText);
  EXPECT_EQ(h.ocrtext_field(id), "kept text");

  // A move while the user holds the row: the pointer cannot be set, so the
  // text stays where it was and the copy in the new table is given up.
  inflate_memo(h.room_dir() / "imagedata.fpt", kFull);
  h.room().close("imagedata");
  EXPECT_EQ(save(id, " more", false), imaging::kSaveLockedText);
  EXPECT_EQ(h.ocrtext_field(id), "kept text");
  for (const Row& r : rows('b')) EXPECT_TRUE(r.deleted);
  user.reset();
  EXPECT_EQ(save(id, " more", false), "");
  EXPECT_EQ(stored(id), "kept text more");
}

TEST_F(OcrTextStore, MoveKeepsTheOldRowUntilThePointerIsSet) {
  make_overflow('b');
  const int id = h.add_document();
  ASSERT_EQ(save(id, "old words", false), "");
  make_overflow('c');
  auto user = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::Shared);
  ASSERT_TRUE(user->lock_record(h.recno_of(id)));
  EXPECT_EQ(save(id, " new", false), imaging::kSaveLockedText);
  EXPECT_EQ(h.ocrtext_field(id), "IMAGEDATB.id=" + std::to_string(id));
  EXPECT_EQ(stored(id), "old words");
}

TEST_F(OcrTextStore, CallersLockIsUsedAndKept) {
  const int id = h.add_document("a");
  const uint32_t recno = h.recno_of(id);
  ASSERT_TRUE(h.imagedata().lock_record(recno));
  EXPECT_EQ(save(id, "b", false), "");
  EXPECT_TRUE(h.imagedata().record_locked(recno));
  EXPECT_EQ(h.ocrtext_field(id), "ab");
  // Another user still meets the lock.
  auto user = xbase::Table::open(h.builder.table_path("imagedata"), xbase::OpenMode::Shared);
  EXPECT_FALSE(user->lock_record(recno));
}

TEST_F(OcrTextStore, PointerToAMissingTableStartsAfresh) {
  const int id = h.add_document("IMAGEDATK.id=1");
  EXPECT_EQ(save(id, "text", false), "");
  EXPECT_EQ(h.ocrtext_field(id), "text");
  EXPECT_FALSE(fs::exists(dbf('k')));
}

}  // namespace
}  // namespace deferred_test
