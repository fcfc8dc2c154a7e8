// Damaged index files: every look-up and write either works or throws an
// Error naming the file; nothing reads outside a page or loops.

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "index_support.h"
#include "test_support.h"
#include "xbase/cdx.h"

using namespace xbase;
using xbase_test::make_schema;
using xbase_test::Rows;
using xbase_test::TempDir;

namespace {

// Reads four bytes, low byte first. Each one passes through uint8_t because a plain char may be
// signed, and a byte such as 0xFF would otherwise fill the upper bits.
uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
// Overwrites four bytes in place, low byte first, so the string must already reach at + 4.
void put_le32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}
// The high byte comes first here, which is how interior nodes hold their child offsets; the header
// fields read above go through le32 instead.
uint32_t be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at + 3])) | uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at])) << 24;
}

// A healthy index kept as bytes in memory, with the offsets of the nodes that the cases spoil. The
// schema has to stay declared before the rows, which are initialised from it.
struct Sample {
  TempDir dir;
  Schema schema = make_schema({{"NAME", FieldType::Char, 40}});
  Rows rows{schema};
  std::string pristine;
  uint32_t tag_header = 0, tag_root = 0, first_leaf = 0;

  // The fixed seed gives the same 2000 keys, and so the same tree, on each run. That many
  // 30-letter keys in a 40-byte field are meant to spread over several leaves.
  Sample() {
    auto idx = CompoundIndex::create(dir / "d.cdx", schema);
    idx->add_tag({"NAME", "NAME", ""}, rows);
    std::mt19937 g(5);
    for (int i = 0; i < 2000; ++i) {
      std::string n;
      for (int k = 0; k < 30; ++k) n += char('a' + g() % 26);
      uint32_t r = rows.add({{"NAME", n}});
      idx->insert(r, rows.raw(r).data());
    }
    // The index is released before its file is read, so the bytes are those it leaves behind on
    // closing.
    idx.reset();
    pristine = xbase_test::read_file(dir / "d.cdx");
    // directory root leaf -> the one tag's header -> its root -> first leaf
    uint32_t dir_root = le32(pristine, 0);
    // In the directory leaf the first packed entry starts at byte 24, and its low bits hold the
    // offset of the tag's header. Byte 20 says how many bits: a value of 16 would give the mask
    // 0xFFFF.
    uint32_t entry = uint32_t(uint8_t(pristine[dir_root + 24])) | uint32_t(uint8_t(pristine[dir_root + 25])) << 8 |
                     uint32_t(uint8_t(pristine[dir_root + 26])) << 16;
    tag_header = entry & ((1u << uint8_t(pristine[dir_root + 20])) - 1);
    tag_root = le32(pristine, tag_header);
    // Goes down by the leftmost child until a node has the leaf bit (2) set. An interior entry
    // follows 12 bytes of node header and holds a 40-byte key, a 4-byte row number and a 4-byte
    // child, so the first child offset is at 12 + 40 + 4 = 56.
    uint32_t n = tag_root;
    while (!(uint8_t(pristine[n]) & 2)) n = be32(pristine, n + 12 + 40 + 4);
    first_leaf = n;
  }
  // Truncates first, so a shorter image leaves no old tail. The temporary stream closes at the end
  // of the statement, before the index is opened again.
  void write(const std::string& bytes) { std::ofstream(dir / "d.cdx", std::ios::binary | std::ios::trunc) << bytes; }
};

// Runs every operation; each must succeed or fail with an Error naming the file.
void exercise(Sample& s) {
  std::string file = (s.dir / "d.cdx").string();
  auto named = [&](const Error& e) { EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what(); };
  std::unique_ptr<CompoundIndex> idx;
  // Damage may already be noticed on opening; then there is no index to run the operations on.
  try {
    idx = CompoundIndex::open(s.dir / "d.cdx", s.schema, true);
  } catch (const Error& e) {
    named(e);
    return;
  }
  // The insert comes last because it changes the file, so the look-ups before it meet the damage
  // as written. The comparison with "x" merely makes check run and accepts whatever it reports.
  const std::function<void()> ops[] = {
      [&] { idx->scan("NAME"); },
      [&] { idx->seek("NAME", std::string("m"), true); },
      [&] { idx->seek_all("NAME", std::string("zzz")); },
      [&] { idx->tags(); },
      [&] { EXPECT_NE(idx->check(s.rows), std::string("x")); },
      [&] {
        uint32_t r = s.rows.add({{"NAME", std::string("mmmm")}});
        idx->insert(r, s.rows.raw(r).data());
      },
  };
  // Each operation has its own try, so one that throws does not keep the next from running. Only
  // Error is caught; another exception type fails the test.
  for (const auto& op : ops) {
    try {
      op();
    } catch (const Error& e) {
      named(e);
    }
  }
}

}  // namespace

TEST(CdxDamage, BrokenNodesAreReportedNotFollowed) {
  Sample s;
  struct Case {
    const char* what;
    std::function<void(std::string&, const Sample&)> spoil;
    // False where the damage need not show up in check; such a case only has to get through
    // exercise.
    bool check_must_fail;
  };
  // Child offsets are stored high byte first, so 0x7F in the first byte points far past the file,
  // while 5 in the last byte gives an offset that is no multiple of 512.
  const Case cases[] = {
      {"interior key count", [](std::string& b, const Sample& s) { b[s.tag_root + 2] = b[s.tag_root + 3] = char(0xFF); }, true},
      {"child out of file", [](std::string& b, const Sample& s) { b[s.tag_root + 12 + 40 + 4] = 0x7F; }, true},
      {"child not on a page", [](std::string& b, const Sample& s) { b[s.tag_root + 12 + 40 + 7] = 5; }, true},
      {"child is the node itself", [](std::string& b, const Sample& s) {
         for (int i = 0; i < 4; ++i) b[s.tag_root + 12 + 44 + size_t(i)] = char(uint8_t(s.tag_root >> (8 * (3 - i))));
       }, true},
      {"leaf bytes per entry 0", [](std::string& b, const Sample& s) { b[s.first_leaf + 23] = 0; }, true},
      {"leaf key count", [](std::string& b, const Sample& s) { b[s.first_leaf + 2] = char(200); }, true},
      {"leaf count bits", [](std::string& b, const Sample& s) { b[s.first_leaf + 22] = 16; }, true},
      {"leaf sibling loop", [](std::string& b, const Sample& s) { put_le32(b, s.first_leaf + 8, s.first_leaf); }, false},
      {"leaf duplicate counts", [](std::string& b, const Sample& s) {
         for (int i = 0; i < 40; ++i) b[s.first_leaf + 24 + size_t(i)] = char(0xFF);
       }, true},
      {"directory root", [](std::string& b, const Sample&) { put_le32(b, 0, 0x7FFFFE00); }, true},
      {"tag key length", [](std::string& b, const Sample& s) { b[s.tag_header + 12] = 0; b[s.tag_header + 13] = 0; }, true},
      {"tag root", [](std::string& b, const Sample& s) { put_le32(b, s.tag_header, 513); }, true},
      {"free list", [](std::string& b, const Sample&) { put_le32(b, 4, 0x12345600); }, false},
      {"truncated", [](std::string& b, const Sample&) { b.resize(1000); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts again from the healthy bytes, so damage does not pile up from case to case.
    std::string bytes = s.pristine;
    c.spoil(bytes, s);
    s.write(bytes);
    exercise(s);
    if (c.check_must_fail) {
      // Either outcome counts as noticing the damage: an Error, on opening or from check, or a
      // non-empty report.
      try {
        auto idx = CompoundIndex::open(s.dir / "d.cdx", s.schema, false);
        EXPECT_NE(idx->check(s.rows), "");
      } catch (const Error&) {
      }
    }
  }
}

// Nothing is asked of check here, since a random byte may equal the one it replaces or land where
// it does no harm. The fixed seed makes a failing round repeatable.
TEST(CdxDamage, RandomByteFlipsNeverCrash) {
  Sample s;
  std::mt19937 g(2024);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = s.pristine;
    int flips = 1 + int(g() % 8);
    for (int i = 0; i < flips; ++i) {
      size_t at = g() % bytes.size();
      bytes[at] = char(g());
    }
    s.write(bytes);
    exercise(s);
  }
}
