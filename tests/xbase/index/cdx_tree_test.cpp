// Compound index maintenance: random sequences of appends, key changes,
// deletions and recalls for every key type, checked against a sort of the
// rows by value; deep trees; unique, candidate and descending tags; the peer
// reader index_dump on files we write.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "index_support.h"
#include "test_support.h"
#include "xbase/cdx.h"

using namespace xbase;
using xbase_test::Col;
using xbase_test::make_schema;
using xbase_test::Rows;
using xbase_test::TempDir;

namespace {

// Changes rows in memory, tells a compound index about each change, and compares what its tags
// return with a plain sort of the decoded rows. compare orders two values, expected builds the
// list a tag should hold, and expect_tags_agree holds four tags against such lists before running
// the index's own check. The rows have to change before the index is told, and update takes a
// record's old bytes along with its new ones. Other tests go below the interface: they compare
// file bytes and sizes, read the file with index_dump, or patch a tag header before reopening.
int compare(const Value& a, const Value& b) {
  // Past this line both values hold the same alternative, so the std::get calls on b cannot throw.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  auto cmp = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
  if (auto s = std::get_if<std::string>(&a)) {
    const auto& t = std::get<std::string>(b);
    // memcmp orders bytes as unsigned, so \xE9 comes after the ASCII letters whether or not char
    // is signed. If the shared length is equal the shorter text goes first: "a" before "ab".
    int c = std::memcmp(s->data(), t.data(), std::min(s->size(), t.size()));
    return c ? (c < 0 ? -1 : 1) : cmp(s->size(), t.size());
  }
  if (auto d = std::get_if<double>(&a)) return cmp(*d, std::get<double>(b));
  if (auto i = std::get_if<int64_t>(&a)) return cmp(*i, std::get<int64_t>(b));
  if (auto c = std::get_if<Currency>(&a)) return cmp(c->scaled, std::get<Currency>(b).scaled);
  if (auto d = std::get_if<Date>(&a)) return cmp(d->julian(), std::get<Date>(b).julian());
  if (auto t = std::get_if<DateTime>(&a)) {
    const auto& u = std::get<DateTime>(b);
    if (t->date.julian() != u.date.julian()) return cmp(t->date.julian(), u.date.julian());
    return cmp(t->millis, u.millis);
  }
  if (auto l = std::get_if<bool>(&a)) return cmp(*l, std::get<bool>(b));
  // Reached when both hold an alternative with no branch above; they count as equal, and expected
  // then orders them by record number.
  return 0;
}

// What a tag must hold: the rows passing its filter, sorted by the value of
// field K, then record number; unique keeps the first record of a value.
std::vector<uint32_t> expected(Rows& rows, const Schema& s, bool live_only, bool descending, bool unique) {
  // The schema must have a field K: index_of returns a negative number for an unknown name, which
  // the cast would turn into a huge subscript.
  const Field& k = s.fields[size_t(s.index_of("K"))];
  std::vector<std::pair<Value, uint32_t>> v;
  for (uint32_t r = 1; r <= rows.record_count(); ++r) {
    if (live_only && record_deleted(rows.raw(r).data())) continue;
    // Decoding the stored bytes, not keeping the generated value, brings in what the field does to
    // it: 0.025 cannot survive in a numeric field with two decimals, so different draws may end up
    // as equal keys.
    v.emplace_back(decode(s, k, rows.raw(r).data()), r);
  }
  std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) {
    int c = compare(a.first, b.first);
    return c ? c < 0 : a.second < b.second;
  });
  std::vector<uint32_t> out;
  for (size_t i = 0; i < v.size(); ++i) {
    // Equal values stand next to each other with the lowest record number first, so looking one
    // entry back is enough. Rows a, a, b, a sort to records 1, 2, 4, 3, of which 1 and 3 stay.
    if (unique && i && compare(v[i].first, v[i - 1].first) == 0) continue;
    out.push_back(v[i].second);
  }
  // Reversing the finished list also reverses ties: in a descending tag, equal keys run from the
  // highest record number to the lowest.
  if (descending) std::reverse(out.begin(), out.end());
  return out;
}

// One key type under test: the column that becomes K, and a generator of values for it. The name
// labels failures and pairs the unbatched file with the batched one.
struct TypeCase {
  const char* name;
  Col col;
  std::function<Value(std::mt19937&)> gen;
};

// Returns 0 to n - 1; n must be above zero.
int pick(std::mt19937& g, int n) { return int(g() % unsigned(n)); }

// The generators draw from small pools so that equal keys turn up often; without them, tie order
// and the unique tag would hardly be exercised.
std::vector<TypeCase> type_cases() {
  return {
      {"char", {"K", FieldType::Char, 12},
       [](std::mt19937& g) {
         // Two parts are joined, at most 10 characters for a 12-character field, so nothing is
         // cut. The blanks give keys that differ in leading, inner or trailing blanks alone.
         static const char* parts[] = {"", " ", "a", "A", "ab", "b", "\xE9t\xE9", "zz", "a b", "ab  c"};
         return Value(std::string(parts[pick(g, 10)]) + parts[pick(g, 10)]);
       }},
      {"numeric", {"K", FieldType::Numeric, 10, 2}, [](std::mt19937& g) { return Value((pick(g, 4001) - 2000) / 40.0); }},
      {"integer", {"K", FieldType::Integer, 4},
       [](std::mt19937& g) {
         static const int64_t edge[] = {INT32_MIN + 1, -1, 0, 1, 32, 256, INT32_MAX};
         // Three draws in four give -100 to 99; the fourth takes one of the edge values.
         return pick(g, 4) ? Value(int64_t(pick(g, 200) - 100)) : Value(edge[pick(g, 7)]);
       }},
      {"currency", {"K", FieldType::Currency, 8},
       [](std::mt19937& g) { return Value(Currency{int64_t(pick(g, 500) - 250) * 125}); }},
      {"double", {"K", FieldType::Double, 8}, [](std::mt19937& g) { return Value((pick(g, 300) - 150) * 1.5e3); }},
      {"date", {"K", FieldType::Date, 8},
       [](std::mt19937& g) { return pick(g, 10) ? Value(Date::from_julian(2451545 + pick(g, 400))) : Value(Date{}); }},
      {"datetime", {"K", FieldType::DateTime, 8},
       [](std::mt19937& g) {
         // One draw in ten is empty. The rest fall on 30 days at five whole hours, 150 stamps in
         // all, so many share a date and the time has to decide.
         return pick(g, 10) ? Value(DateTime{Date::from_julian(2451545 + pick(g, 30)), pick(g, 5) * 3600000})
                            : Value(DateTime{});
       }},
      {"logical", {"K", FieldType::Logical, 1}, [](std::mt19937& g) { return Value(pick(g, 2) == 1); }},
  };
}

// Expects tags with these four names, keyed on K, to exist already. An empty string from check
// means it found nothing to report.
void expect_tags_agree(CompoundIndex& idx, Rows& rows, const Schema& s) {
  EXPECT_EQ(idx.scan("PLAIN"), expected(rows, s, false, false, false));
  EXPECT_EQ(idx.scan("LIVE"), expected(rows, s, true, false, false));
  EXPECT_EQ(idx.scan("DESC"), expected(rows, s, false, true, false));
  EXPECT_EQ(idx.scan("UNIQ"), expected(rows, s, false, false, true));
  EXPECT_EQ(idx.check(rows), "");
}

}  // namespace

// Also in one batch, where changed nodes stay decoded between calls and go
// out only when the batch is written: the file must come out the same as
// from calls one at a time (but for the change counter).
TEST(CdxMaintenance, RandomSequencesKeepEveryTagInOrder) {
  std::map<std::string, std::string> unbatched;
  // The unbatched pass must go first: it fills the map that the batched pass compares with.
  for (bool batched : {false, true})
  for (const auto& tc : type_cases()) {
    SCOPED_TRACE(std::string(tc.name) + (batched ? ", batched" : ""));
    TempDir dir;
    Schema s = make_schema({tc.col, {"NAME", FieldType::Char, 10}});
    Rows rows(s);
    // Both passes start from the same seed and so make the same rows and operations, without which
    // their files could not be compared byte by byte.
    std::mt19937 g(12345);
    // These rows exist before the tags do, so add_tag has to build from them; later rows arrive
    // through insert.
    for (int i = 0; i < 50; ++i) rows.add({{"K", tc.gen(g)}});
    auto idx = CompoundIndex::create(dir / "t.cdx", s);
    // update gets the bytes of one record, but when that record leaves UNIQ another with the same
    // value may have to take its place. The index finds it through this pointer, so rows has to
    // outlive its use.
    idx->set_rows(&rows);
    // The values in braces are name, key, FOR clause, descending, unique and candidate; trailing
    // ones may be left out.
    idx->add_tag({"PLAIN", "k", ""}, rows);
    idx->add_tag({"LIVE", "K", "!DELETED()"}, rows);
    idx->add_tag({"DESC", "k", "", true}, rows);
    idx->add_tag({"UNIQ", "k", "", false, true}, rows);
    expect_tags_agree(*idx, rows, s);
    if (batched) idx->begin_batch();
    for (int op = 0; op < 1500; ++op) {
      // Writes the pending nodes seven times along the way, after 199, 399 and so on up to 1399
      // operations, while the batch stays open.
      if (batched && op % 200 == 199) idx->flush_batch();
      int what = pick(g, 20);
      // Of 20 draws, 8 append, 7 give a row a new key, 3 mark it deleted and 2 recall it.
      if (what < 8 || rows.record_count() == 0) {
        uint32_t r = rows.add({{"K", tc.gen(g)}});
        idx->insert(r, rows.raw(r).data());
        continue;
      }
      uint32_t r = 1 + uint32_t(pick(g, int(rows.record_count())));
      // raw returns a reference to the live row, so the old bytes must be copied before the
      // change; update needs them to find the entries to take out.
      std::vector<uint8_t> before = rows.raw(r);
      // put writes field K alone and leaves the deletion flag, so a deleted row can change its key
      // while it is absent from LIVE.
      if (what < 15) rows.put(rows.raw(r), {{"K", tc.gen(g)}});
      else if (what < 18) rows.raw(r)[0] = '*';
      else rows.raw(r)[0] = ' ';
      // Also called when nothing changed, as when a row that was not deleted is recalled; the tags
      // must then stay as they are.
      idx->update(r, before.data(), rows.raw(r).data());
      // Runs at operations 499, 999 and 1499 unless that one was an append. In the batched pass it
      // reads the tags while changes are still pending.
      if (op % 500 == 499) expect_tags_agree(*idx, rows, s);
    }
    // When batched, this precedes end_batch, so the answers must include pending changes; the
    // reopened index below then has to find the same in the file.
    expect_tags_agree(*idx, rows, s);
    if (batched) {
      idx->end_batch();
      auto reread = CompoundIndex::open(dir / "t.cdx", s, false);
      reread->set_rows(&rows);
      expect_tags_agree(*reread, rows, s);
    }
    std::string bytes = xbase_test::read_file(dir / "t.cdx");
    // The change counter sits in bytes 8 to 11 and is blanked below, which needs at least 12
    // bytes.
    ASSERT_GE(bytes.size(), 12u);
    bytes.replace(8, 4, 4, '\0');
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files.
    if (!batched) unbatched[tc.name] = bytes;
    else EXPECT_TRUE(bytes == unbatched[tc.name]) << "batched writes differ";
    // seek finds the first entry of a key in tag order
    Value probe = decode(s, s.fields[0], rows.raw(1).data());
    // The probe is record 1's present key. PLAIN has no filter, so at least record 1 must come
    // back even if it is marked deleted.
    auto all = idx->seek_all("PLAIN", probe);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(idx->seek("PLAIN", probe), all.front());
    auto desc = idx->seek_all("DESC", probe);
    EXPECT_EQ(std::vector<uint32_t>(desc.rbegin(), desc.rend()), all);
    // Ties are reversed in DESC, so its first match is the highest record number with that key.
    EXPECT_EQ(idx->seek("DESC", probe), desc.front());
    // rebuilding gives the same order
    idx->reindex(rows);
    expect_tags_agree(*idx, rows, s);
  }
}

TEST(CdxMaintenance, SoftSeekFindsTheNextKeyInTagOrder) {
  TempDir dir;
  Schema s = make_schema({{"K", FieldType::Char, 6}});
  Rows rows(s);
  for (const char* v : {"b", "d", "d", "f"}) rows.add({{"K", std::string(v)}});
  auto idx = CompoundIndex::create(dir / "s.cdx", s);
  idx->add_tag({"ASC", "K", ""}, rows);
  idx->add_tag({"DSC", "K", "", true}, rows);
  // An empty optional means no match. Soft seek, asked for by the third argument, falls back to
  // the next key in the tag's own direction.
  struct Case {
    const char* key;
    std::optional<uint32_t> exact_asc, soft_asc, soft_desc;
  };
  // The keys b, d, d, f are records 1 to 4. For "c" the ascending tag goes on to the first d,
  // record 2, and the descending one to b, record 1. For "d" the descending tag gives 3, as its
  // ties are reversed. Nothing follows "g" going up, but going down f does, record 4.
  const Case cases[] = {
      {"a", {}, 1, {}}, {"b", 1, 1, 1}, {"c", {}, 2, 1}, {"d", 2, 2, 3}, {"e", {}, 4, 3}, {"g", {}, {}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(idx->seek("asc", std::string(c.key)), c.exact_asc);
    EXPECT_EQ(idx->seek("ASC", std::string(c.key), true), c.soft_asc);
    EXPECT_EQ(idx->seek("DSC", std::string(c.key), true), c.soft_desc);
  }
  EXPECT_THROW(idx->seek("NOSUCH", std::string("a")), Error);
}

TEST(CdxMaintenance, DeepTreesSplitAndShrink) {
  TempDir dir;
  // 120-byte keys: a handful per leaf, three per interior node.
  Schema s = make_schema({{"K", FieldType::Char, 120}, {"N", FieldType::Integer, 4}});
  Rows rows(s);
  std::mt19937 g(7);
  // Random letters over the full width leave hardly any shared prefix and no trailing blanks, so
  // entries stay long and leaves fill quickly.
  auto key = [&] {
    std::string k(120, ' ');
    for (auto& c : k) c = char('A' + g() % 26);
    return k;
  };
  auto idx = CompoundIndex::create(dir / "deep.cdx", s);
  // Both tags start over an empty table, so the trees grow by insert alone.
  idx->add_tag({"BYKEY", "K", ""}, rows);
  idx->add_tag({"BYN", "N", "!DELETED()"}, rows);
  for (int i = 0; i < 20000; ++i) {
    uint32_t r = rows.add({{"K", key()}, {"N", int64_t(i % 997)}});
    idx->insert(r, rows.raw(r).data());
  }
  EXPECT_EQ(idx->check(rows), "");
  // Change most keys to two values: leaves empty out and are given back.
  for (uint32_t r = 1; r <= rows.record_count(); ++r) {
    std::vector<uint8_t> before = rows.raw(r);
    // Rows divisible by 7 keep their random key; the other 17143 become ALPHA if odd and OMEGA if
    // even. That leaves long runs of equal keys ordered by record number alone.
    if (r % 7) rows.put(rows.raw(r), {{"K", std::string(r % 2 ? "ALPHA" : "OMEGA")}});
    // Every fifth row leaves BYN through its filter but stays in BYKEY, which has none.
    if (r % 5 == 0) rows.raw(r)[0] = '*';
    idx->update(r, before.data(), rows.raw(r).data());
  }
  EXPECT_EQ(idx->check(rows), "");
  auto all = idx->seek_all("BYKEY", std::string("OMEGA"));
  size_t omegas = 0;
  // Counts by the same rule as the loop above: 10000 even rows less the 1428 divisible by 14 makes
  // 8572.
  for (uint32_t r = 1; r <= 20000; ++r) omegas += (r % 7 && r % 2 == 0);
  EXPECT_EQ(all.size(), omegas);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Freed nodes are reused before the file grows.
  auto size_before = std::filesystem::file_size(dir / "deep.cdx");
  for (uint32_t r = 1; r <= 3000; ++r) {
    std::vector<uint8_t> before = rows.raw(r);
    rows.put(rows.raw(r), {{"K", key()}});
    idx->update(r, before.data(), rows.raw(r).data());
  }
  EXPECT_EQ(idx->check(rows), "");
  // The 3000 new keys are far fewer than the 17143 overwritten before, so the freed nodes must
  // suffice and the size must match exactly.
  EXPECT_EQ(std::filesystem::file_size(dir / "deep.cdx"), size_before);
}

TEST(CdxMaintenance, CandidateRefusesDuplicatesAndChangesNothing) {
  TempDir dir;
  Schema s = make_schema({{"K", FieldType::Char, 8}, {"N", FieldType::Numeric, 5}});
  Rows rows(s);
  rows.add({{"K", std::string("one")}, {"N", 1.0}});
  rows.add({{"K", std::string("two")}, {"N", 2.0}});
  auto idx = CompoundIndex::create(dir / "c.cdx", s);
  idx->add_tag({"BYN", "N", ""}, rows);
  // The key folds case, so "one" and "ONE" collide. BYN was created first and would accept the new
  // row, which makes a half-done insert visible there.
  idx->add_tag({"ID", "UPPER(K)", "", false, false, true}, rows);
  uint32_t r = rows.add({{"K", std::string("ONE")}, {"N", 3.0}});
  EXPECT_THROW(idx->insert(r, rows.raw(r).data()), Error);
  EXPECT_EQ(idx->scan("BYN"), (std::vector<uint32_t>{1, 2}));  // untouched
  std::vector<uint8_t> before = rows.raw(2);
  rows.put(rows.raw(2), {{"K", std::string("One")}});
  EXPECT_THROW(idx->update(2, before.data(), rows.raw(2).data()), Error);
  // The index refused the change, so the row must go back to its old bytes or the check below
  // would find them at odds.
  rows.raw(2) = before;
  rows.put(rows.raw(3), {{"K", std::string("three")}});
  // Record 3 never entered the index, so this is an insert and not an update.
  idx->insert(3, rows.raw(3).data());
  EXPECT_EQ(idx->check(rows), "");
  // a build over duplicate rows fails and leaves no tag behind
  rows.put(rows.raw(3), {{"K", std::string("two")}});
  // Records 2 and 3 now both hold "two". The index was not told of that last change, so no check
  // of the rows follows.
  EXPECT_THROW(idx->add_tag({"ID2", "K", "", false, false, true}, rows), Error);
  auto tags = idx->tags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_TRUE(tags[1].candidate);
  EXPECT_EQ(tags[1].key, "UPPER(K)");
  EXPECT_EQ(tags[1].key_length, 8);
}

TEST(CdxMaintenance, TagsAreReplacedRemovedAndListedInCreationOrder) {
  TempDir dir;
  Schema s = make_schema({{"NAME", FieldType::Char, 10}, {"ID", FieldType::Integer, 4}});
  Rows rows(s);
  for (int i = 0; i < 300; ++i) rows.add({{"NAME", std::string(1, char('a' + i % 26))}, {"ID", int64_t(i)}});
  auto idx = CompoundIndex::create(dir / "t.cdx", s);
  for (const char* t : {"ZETA", "alpha", "mid"}) idx->add_tag({t, "NAME", ""}, rows);
  auto names = [&] {
    std::vector<std::string> n;
    for (auto& t : idx->tags()) n.push_back(t.name);
    return n;
  };
  // Names come back in capitals and in the order of creation, not of the alphabet.
  EXPECT_EQ(names(), (std::vector<std::string>{"ZETA", "ALPHA", "MID"}));
  idx->add_tag({"alpha", "ID", "ID > 100"}, rows);  // replaces
  // A replaced tag counts as newly created and moves to the end.
  EXPECT_EQ(names(), (std::vector<std::string>{"ZETA", "MID", "ALPHA"}));
  // IDs run from 0 to 299, and 101 to 299 pass the filter.
  EXPECT_EQ(idx->scan("ALPHA").size(), 199u);
  EXPECT_EQ(idx->tags()[2].key_type, 'I');
  idx->remove_tag("zeta");
  EXPECT_EQ(names(), (std::vector<std::string>{"MID", "ALPHA"}));
  EXPECT_THROW(idx->remove_tag("zeta"), Error);
  EXPECT_THROW(idx->add_tag({"bad name", "ID", ""}, rows), Error);
  EXPECT_THROW(idx->add_tag({"X", "nosuch", ""}, rows), Error);
  EXPECT_EQ(idx->check(rows), "");
  // another handle sees what this one wrote
  auto other = CompoundIndex::open(dir / "t.cdx", s, false);
  EXPECT_EQ(other->scan("MID"), idx->scan("MID"));
  EXPECT_THROW(other->insert(1, rows.raw(1).data()), Error);  // read-only
}

TEST(CdxMaintenance, UniqueTagPromotesTheNextRecord) {
  TempDir dir;
  Schema s = make_schema({{"K", FieldType::Char, 4}});
  Rows rows(s);
  for (const char* v : {"a", "a", "b", "a"}) rows.add({{"K", std::string(v)}});
  auto idx = CompoundIndex::create(dir / "u.cdx", s);
  idx->set_rows(&rows);
  idx->add_tag({"U", "K", "", false, true}, rows);
  EXPECT_EQ(idx->scan("U"), (std::vector<uint32_t>{1, 3}));
  std::vector<uint8_t> before = rows.raw(1);
  rows.put(rows.raw(1), {{"K", std::string("c")}});
  idx->update(1, before.data(), rows.raw(1).data());
  // Once record 1 becomes "c", the value "a" passes to record 2, the lowest left, and not to 4;
  // record 1 now sorts last.
  EXPECT_EQ(idx->scan("U"), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(idx->check(rows), "");
}

TEST(CdxPeer, IndexDumpReadsWhatWeWrite) {
  TempDir dir;
  Schema s = make_schema({{"NAME", FieldType::Char, 30}, {"ID", FieldType::Integer, 4}});
  Rows rows(s);
  std::mt19937 g(99);
  auto idx = CompoundIndex::create(dir / "peer.cdx", s);
  idx->add_tag({"NAMEUP", "UPPER(NAME)", ""}, rows);
  idx->add_tag({"ID", "ID", ""}, rows);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    // The bound is drawn anew on each pass, so a name ends as soon as a draw falls short: 3 to 22
    // letters, which fits the field. Six letters make shared prefixes common.
    for (int k = 0; k < int(3 + g() % 20); ++k) name += char('a' + g() % 6);
    uint32_t r = rows.add({{"NAME", name}, {"ID", int64_t(g() % 500)}});
    idx->insert(r, rows.raw(r).data());
  }
  auto ours = idx->entries("NAMEUP");
  auto theirs = xbase_test::index_dump((dir / "peer.cdx").string(), "NAMEUP", "char");
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    // The index_dump helper drops trailing blanks from its keys, so ours must lose them too.
    std::string k = ours[i].first;
    while (!k.empty() && k.back() == ' ') k.pop_back();
    ASSERT_EQ(theirs[i].first, k) << i;
    ASSERT_EQ(theirs[i].second, ours[i].second) << i;
  }
  auto ids = xbase_test::index_dump((dir / "peer.cdx").string(), "ID", "num");
  auto our_ids = idx->entries("ID");
  ASSERT_EQ(ids.size(), our_ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(ids[i].second, our_ids[i].second) << i;
    // The expected number comes from the row that the dumped record number points to, so key and
    // record number are checked together.
    Value v = decode(s, s.fields[1], rows.raw(ids[i].second).data());
    ASSERT_EQ(ids[i].first, std::to_string(std::get<int64_t>(v))) << i;
  }
}

TEST(CdxMaintenance, TagsWeCannotMaintainAreNamedAndRefuseWrites) {
  struct Case {
    const char* what;
    std::function<void(std::string&, size_t header)> spoil;
  };
  // FOO(k) is copied with its ending NUL, or the tail of the longer UPPER(k) would remain behind
  // it.
  const Case cases[] = {
      {"unknown function", [](std::string& b, size_t h) { std::memcpy(&b[h + 512], "FOO(k)", 7); }},
      {"other collation", [](std::string& b, size_t h) { std::memcpy(&b[h + 0x40], "GENERAL", 7); }},
      {"FOR clause not logical", [](std::string& b, size_t h) {
         // UPPER(k) fills the first 8 bytes of the key text, so 'k' lands behind it, one byte
         // further on, as the FOR clause. K is a Char field and gives text where a logical value
         // is needed.
         b[h + 506] = 2;
         b[h + 512 + 9] = 'k';
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Schema s = make_schema({{"K", FieldType::Char, 6}, {"N", FieldType::Numeric, 4}});
    Rows rows(s);
    rows.add({{"K", std::string("a")}, {"N", 1.0}});
    {
      // The block ends the index's life before its file is read and rewritten.
      auto idx = CompoundIndex::create(dir / "m.cdx", s);
      idx->add_tag({"GOOD", "N", ""}, rows);
      idx->add_tag({"ODD", "UPPER(k)", ""}, rows);
    }
    std::string bytes = xbase_test::read_file(dir / "m.cdx");
    // the second tag's header is the last pair of pages but the root leaf's
    size_t header = bytes.size() - 3 * 512;
    // Confirms the computed offset, so that a different page layout stops the test here and the
    // wrong bytes are not patched.
    ASSERT_EQ(bytes.substr(header + 512, 8), "UPPER(k)");
    c.spoil(bytes, header);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before open reads it.
    std::ofstream(dir / "m.cdx", std::ios::binary | std::ios::trunc) << bytes;
    // Opened for writing, so the insert below is refused because of the tag and not for a
    // read-only handle.
    auto idx = CompoundIndex::open(dir / "m.cdx", s, true);
    auto tags = idx->tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_TRUE(tags[0].maintainable);
    EXPECT_FALSE(tags[1].maintainable);
    // Caught by hand because the message must name the tag concerned.
    try {
      idx->check_maintainable();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("ODD"), std::string::npos) << e.what();
    }
    uint32_t r = rows.add({{"K", std::string("b")}, {"N", 2.0}});
    EXPECT_THROW(idx->insert(r, rows.raw(r).data()), Error);
    EXPECT_EQ(idx->scan("GOOD"), std::vector<uint32_t>{1});  // nothing written
    EXPECT_EQ(idx->scan("ODD"), std::vector<uint32_t>{1});   // still readable
  }
}
