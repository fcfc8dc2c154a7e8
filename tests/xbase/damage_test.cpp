// Damaged and hostile files give an Error naming the file, never a crash.

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbase_test;

namespace {

void patch(const fs::path& p, uint64_t off, const std::string& bytes) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(off));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

fs::path good_table(const fs::path& dir) {
  auto p = dir / "t.dbf";
  auto t = Table::create(p, {{"NAME", FieldType::Char, 10}, {"NOTE", FieldType::Memo}});
  t->append({{"NAME", std::string("a")}, {"NOTE", std::string("hello")}});
  t->append({{"NAME", std::string("b")}, {"NOTE", std::string("world")}});
  return p;
}

}  // namespace

TEST(Damage, BadHeadersAreReported) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"unknown version", [](const fs::path& p) { patch(p, 0, "\x77"); }, "unknown header version"},
      {"count past end", [](const fs::path& p) { patch(p, 4, std::string("\x10\x00\x00\x00", 4)); }, "holds only"},
      {"header length past end", [](const fs::path& p) { patch(p, 8, "\xff\xff"); }, "header length"},
      {"record length zero", [](const fs::path& p) { patch(p, 10, std::string("\0\0", 2)); }, "record length"},
      {"fields wider than record", [](const fs::path& p) { patch(p, 32 + 16, "\xfe"); }, "the fields need"},
      {"unknown field type", [](const fs::path& p) { patch(p, 32 + 11, "X"); }, "unknown type"},
      {"no terminator", [](const fs::path& p) { patch(p, 32 + 64, "N"); }, ""},
      {"truncated header", [](const fs::path& p) { fs::resize_file(p, 20); }, "too short"},
      {"truncated rows", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 10); }, "holds only"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto p = good_table(dir.path());
    c.damage(p);
    try {
      Table::open(p, OpenMode::ReadOnly);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const Error& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(p.string()), std::string::npos) << c.what << ": " << msg;
      EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    }
  }
}

TEST(Damage, BadMemoPointersAreReported) {
  TempDir dir;
  auto p = good_table(dir.path());
  auto memo = dir / "t.fpt";
  {
    auto t = Table::open(p, OpenMode::ReadOnly);
    // Pointer past the memo file.
    patch(p, t->header_length() + 1 + 10, std::string("\xff\xff\x00\x00", 4));
    try {
      t->get(1, "NOTE");
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(memo.string()), std::string::npos) << e.what();
    }
    // Block length past the end of the file.
    uint32_t block = std::get<MemoRef>(decode(t->schema(), t->field("NOTE"), t->read(2).raw())).block;
    patch(memo, uint64_t(block) * 64 + 4, std::string("\x7f\x00\x00\x00", 4));
    EXPECT_THROW(t->get(2, "NOTE"), Error);
  }
  fs::remove(memo);
  EXPECT_THROW(Table::open(p, OpenMode::ReadOnly), Error);
}

TEST(Memo, BeyondTwoGigabytes) {
  TempDir dir;
  auto p = dir / "big.dbf";
  {
    auto t = Table::create(p, {{"NOTE", FieldType::Memo}});
    t->append({{"NOTE", std::string("near the start")}});
  }
  // Move the memo file's next free block past 2 GB; the gap stays sparse.
  auto memo = dir / "big.fpt";
  const uint32_t block = uint32_t((uint64_t(3) << 30) / 64);  // 3 GB
  std::string be = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
  patch(memo, 0, be);
  fs::resize_file(memo, uint64_t(block) * 64);
  auto t = Table::open(p, OpenMode::Shared);
  t->append({{"NOTE", std::string("far away")}});
  auto ref = std::get<MemoRef>(decode(t->schema(), t->field("NOTE"), t->read(2).raw()));
  EXPECT_EQ(ref.block, block);
  EXPECT_EQ(std::get<std::string>(t->get(2, "NOTE")), "far away");
  EXPECT_EQ(std::get<std::string>(t->get(1, "NOTE")), "near the start");
  EXPECT_GT(fs::file_size(memo), uint64_t(3) << 30);
}
