#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "cdx/cdx_node.h"
#include "cdx/cdx_pager.h"
#include "cdx/cdx_tree.h"
#include "os_file.h"
#include "xbase/cdx.h"

namespace xbase {

using cdx::get16;
using cdx::get32;
using cdx::kPage;
using cdx::Pager;
using cdx::put16;
using cdx::put32;
using cdx::Tree;

namespace {

// Index options byte.
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptNullable = 0x02;  // keys carry a null-flag byte
constexpr uint8_t kOptCandidate = 0x04;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptStructure = 0x80;
// Key length of the directory in files written here; for an existing file dir_keylen() takes it
// from the header.
constexpr int kTagNameLength = 10;
// Room for the key and FOR texts together, each with its closing zero byte.
constexpr size_t kPoolSize = 512;
constexpr size_t kBatchPagesKept = 65536;  // 32 MB
// With 512-byte pages this is 8 MB; above it keep() drops the clean pages before storing the
// pager.
constexpr size_t kKeptPages = 16384;  // between calls and batches

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Zero bytes count as padding like blanks; a string of nothing but padding becomes empty.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Stops at max when there is no zero byte, so a text that fills the page is not read past its end.
std::string c_string(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A run of capital letters that names a collation other than the byte order.
std::string collation_name(const uint8_t* header) {
  // Scans bytes 16 to 499, which lie between the fixed fields at the start of the header and those
  // from 502 on.
  for (size_t i = 0x10; i < 0x1F4; ++i) {
    size_t j = i;
    while (j < 0x1F4 && header[j] >= 'A' && header[j] <= 'Z') ++j;
    // Runs of one to three capitals are passed over, since binary fields can hold such bytes by
    // chance.
    if (j - i >= 4) return std::string(reinterpret_cast<const char*>(header + i), j - i);
    // Jumps to the byte that ended the run; the loop's ++i may skip it because it is known not to
    // be a capital.
    if (j > i) i = j;
  }
  return "";
}

struct TagDef {
  std::string name;
  uint32_t header = 0;
  uint32_t root = 0;
  int keylen = 0;
  uint8_t options = 0;
  bool descending = false;
  std::string key_text, for_text;
  std::optional<Expr> key;
  std::optional<Expr> filter;
  KeyReader direct;  // the key read from the record's bytes, when its form allows
  ExprType type = ExprType::Char;
  // Keys of a tag over a nullable field: a null-flag byte (0x80 for a
  // value, then its key; all zero bytes for .NULL.), as other
  // FoxPro-compatible engines write them.
  bool nullable = false;
  bool typed = false;  // the key expression parsed
  // False when entries cannot be computed for this tag. It can still be searched, but it blocks
  // insert and update for the whole file; problem then holds the reason.
  bool maintainable = true;
  std::string problem;

  bool unique() const { return options & kOptUnique; }
  bool candidate() const { return options & kOptCandidate; }
  uint8_t pad() const { return type == ExprType::Char ? ' ' : 0; }
};

using TagP = std::shared_ptr<TagDef>;

// Whether a key of a datetime tag is in the form this engine wrote before
// (the sum rounded to the nearest double) rather than today's. `flag_bytes`:
// the null-flag byte before the key, when the tag has one.
bool former_datetime_key(const uint8_t* k, size_t keylen, size_t flag_bytes) {
  if (keylen < flag_bytes + 8) return false;
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits = bits << 8 | k[flag_bytes + i];
  if (bits & 0x8000000000000000ull)
    bits &= ~0x8000000000000000ull;
  else
    bits = ~bits;
  double days;
  std::memcpy(&days, &bits, 8);
  if (!(days >= 1 && days < 5373485)) return false;
  const double whole = std::floor(days);
  const DateTime dt = datetime_to_second(int32_t(whole), int32_t(std::llround((days - whole) * 86400.0)) * 1000);
  return !dt.empty() && days == datetime_key_days_before(dt) && days != datetime_key_days(dt);
}

// How many keys of a datetime tag are in that former form.
size_t former_datetime_keys(Pager& pg, const TagDef& t) {
  size_t n = 0;
  const size_t flag_bytes = t.nullable ? 1 : 0;
  Tree(pg, t.root, t.keylen, t.pad()).for_each([&](const uint8_t* k, uint32_t) {
    n += former_datetime_key(k, size_t(t.keylen), flag_bytes) ? 1 : 0;
  });
  return n;
}

}  // namespace

struct CompoundIndex::Impl {
  detail::OsFile file;
  Schema schema;
  bool writable = false;
  RecordSource* rows = nullptr;
  std::map<uint32_t, TagP> cache;
  // Between begin_batch and end_batch the caller holds the index lock
  // throughout: nobody else changes the file, so pages (and the tag list)
  // stay valid from one call to the next.
  std::unique_ptr<Pager> batch;
  std::vector<TagP> batch_tags;
  bool batch_tags_loaded = false;
  // Pages kept from earlier calls and batches, with the file header and
  // size they were valid for. Every writer moves the header's change
  // counter, and ours writes the header after the nodes: so while the
  // header and size read now are the ones kept, so is every page. One read
  // of the header per call (or per lock span of a batch) checks that.
  std::unique_ptr<Pager> kept;
  std::vector<uint8_t> kept_header;
  uint64_t kept_size = 0;
  // The file is ours alone (see set_sole_user): kept pages need no check.
  bool sole = false;
  // Pagers write without taking the pages lock: the file is ours alone, or
  // the caller holds the lock.
  bool pages_lock_held = false;
  bool skip_pages_lock = false;
  bool bumped = false;  // the change counter moved since the file became ours alone
  // The tags the last call found, for a cheap early test of whether writes
  // can be kept up to date (the change itself tests again under the lock).
  std::vector<TagP> last_tags;
  // While the file is ours alone, the tag list (roots included: only our
  // own writes move them) stays valid from one call to the next; forgotten
  // with any pages that are dropped, and on every change of structure.
  bool sole_tags = false;

  // The kept pages when the file is as they left it, else a fresh start.
  std::unique_ptr<Pager> take_kept() {
    if (sole && kept) return std::move(kept);
    std::vector<uint8_t> h(kPage, 0);
    const size_t n = file.read_some(0, h.data(), kPage);
    const uint64_t size = file.size();
    if (kept && n == kPage && size == kept_size && h == kept_header) return std::move(kept);
    kept.reset();
    sole_tags = false;
    auto pg = std::make_unique<Pager>(file, &skip_pages_lock);
    if (n == kPage && pg->size() == size) pg->adopt_header(h.data());
    return pg;
  }
  // Keeps the pages of a call or batch that ended with everything written,
  // with the header and length they hold (the pager's own: what it read at
  // the start, or wrote since under the index lock). Should another writer
  // have changed the file meanwhile, its header differs from the kept one
  // and the next call starts afresh.
  void keep(std::unique_ptr<Pager> pg) {
    if (pg->pages_held() > kKeptPages) pg->drop_clean();
    const uint8_t* h = pg->read(0);
    kept_header.assign(h, h + kPage);
    kept_size = pg->size();
    kept = std::move(pg);
  }

  // The pages of one call: the batch's, or the kept ones (checked against
  // the file first); those go back to be kept when the call ends well.
  struct Session {
    Impl& m;
    std::unique_ptr<Pager> own;
    int exceptions = std::uncaught_exceptions();
    explicit Session(Impl& impl) : m(impl) {
      if (!m.batch) own = m.take_kept();
    }
    ~Session() {
      // A call that failed half-way may leave pages half-changed: they go.
      if (!own) return;
      if (std::uncaught_exceptions() > exceptions || own->has_unwritten()) {
        m.sole_tags = false;
        return;
      }
      try {
        m.keep(std::move(own));
      } catch (...) {
      }
    }
    Pager& pg() { return own ? *own : *m.batch; }
    void done() {
      if (own) own->flush();
    }
  };

  // Structure changes run outside the batch: what it holds goes out first,
  // and it starts afresh afterwards.
  struct Suspend {
    Impl& m;
    bool was;
    explicit Suspend(Impl& impl) : m(impl), was(impl.batch != nullptr) {
      if (!was) return;
      // Must come before drop_batch(), which would throw away unwritten changes.
      m.batch->flush();
      m.drop_batch();
    }
    ~Suspend() {
      // Callers declare Suspend before their Session, so this runs after the Session has stored
      // its pages, and the new batch can take those over. It also runs when the call throws, so
      // the caller is still in a batch afterwards.
      if (was) m.batch = m.take_kept();
    }
  };

  // A change that failed half-way leaves the batch's pages half-changed:
  // they are forgotten, never written.
  struct DropOnFailure {
    // Covers the batch case; outside a batch the Session's destructor discards the pages instead.
    Impl& m;
    bool ok = false;
    ~DropOnFailure() {
      if (!ok && m.batch) m.drop_batch();
    }
  };

  void drop_batch() {
    batch.reset();
    kept.reset();
    sole_tags = false;
    batch_tags.clear();
    batch_tags_loaded = false;
  }

  const std::string name() const { return file.path().string(); }
  [[noreturn]] void fail(const std::string& what) const { throw Error(name() + ": " + what); }

  void require_writable() const {
    if (!writable) fail("index is open read-only");
  }

  // ---- file header and tag directory ----

  uint32_t dir_root(Pager& pg) {
    const uint8_t* h = pg.read(0);
    return get32(h);
  }
  int dir_keylen(Pager& pg) {
    int k = get16(pg.read(0) + 12);
    // The same range of 1 to 240 holds for tag keys in load_tag().
    if (k <= 0 || k > 240) fail("damaged file header (key length " + std::to_string(k) + ")");
    return k;
  }

  void validate_header(Pager& pg) {
    // The smallest file has two header pages and one node, 1536 bytes.
    if (pg.size() < 1024 + kPage) fail("not a compound index (file too short)");
    const uint8_t* h = pg.read(0);
    if (!(h[14] & kOptCompound)) fail("not a compound index");
    dir_keylen(pg);
    uint32_t root = get32(h);
    // The root must start on a page boundary, after the two header pages, and fit whole in the
    // file. In a file of 1536 bytes 1024 passes (1024 + 512 = 1536) and 1536 fails. The 64-bit sum
    // cannot wrap for offsets near 4 GB.
    if (root % kPage || root < 1024 || uint64_t(root) + kPage > pg.size()) fail("damaged file header (root)");
  }

  // The directory is a tree like the others, but its record number slot holds the offset of a tag
  // header. Names come out in ascending order as copies, so callers may change the tree while
  // looping over the result.
  std::vector<std::pair<std::string, uint32_t>> directory(Pager& pg) {
    std::vector<std::pair<std::string, uint32_t>> out;
    Tree dir(pg, dir_root(pg), dir_keylen(pg), ' ');
    int kl = dir_keylen(pg);
    dir.for_each([&](const uint8_t* k, uint32_t off) {
      out.emplace_back(rtrim(std::string(reinterpret_cast<const char*>(k), size_t(kl))), off);
    });
    return out;
  }

  // Pads the name with blanks to the directory's key length, as stored: with length 10, "age"
  // becomes "AGE" and seven blanks. A longer name is cut.
  std::string dir_key(Pager& pg, std::string_view tag) {
    std::string k = upper_ascii(tag);
    k.resize(size_t(dir_keylen(pg)), ' ');
    return k;
  }

  void set_dir_root(Pager& pg, uint32_t root) {
    if (root != dir_root(pg)) put32(pg.write(0), root);
  }

  // ---- tag headers ----

  TagP load_tag(Pager& pg, const std::string& tag_name, uint32_t off) {
    if (off % kPage || off < 1024 || uint64_t(off) + 2 * kPage > pg.size())
      fail("tag " + tag_name + " has a damaged directory entry");
    pg.prefetch(off, 2);
    const uint8_t* h = pg.read(off);
    const uint8_t* pool = pg.read(off + kPage);
    int keylen = get16(h + 12);
    uint32_t root = get32(h);
    if (keylen <= 0 || keylen > 240) fail("tag " + tag_name + " has a damaged header (key length)");
    if (root % kPage || root < 1024 || uint64_t(root) + kPage > pg.size())
      fail("tag " + tag_name + " has a damaged header (root)");
    size_t key_pos = get16(h + 508), key_len = get16(h + 510), for_len = get16(h + 506);
    if (key_pos >= kPoolSize) key_pos = 0;
    std::string key_text = c_string(pool + key_pos, kPoolSize - key_pos);
    std::string for_text;
    if (for_len > 1) {
      size_t for_pos = key_pos + key_len;
      if (for_pos >= kPoolSize) fail("tag " + tag_name + " has a damaged header (FOR expression)");
      for_text = c_string(pool + for_pos, kPoolSize - for_pos);
    }
    auto& cached = cache[off];
    if (cached && cached->key_text == key_text && cached->for_text == for_text && cached->keylen == keylen &&
        cached->options == h[14] && cached->name == tag_name) {
      cached->root = root;
      cached->descending = get16(h + 502) != 0;
      return cached;
    }
    auto t = std::make_shared<TagDef>();
    t->name = tag_name;
    t->header = off;
    t->root = root;
    t->keylen = keylen;
    t->options = h[14];
    t->descending = get16(h + 502) != 0;
    t->key_text = key_text;
    t->for_text = for_text;
    try {
      t->key = Expr::parse(key_text, schema);
      t->type = t->key->type();
      t->typed = true;
      if (t->type == ExprType::Null) throw Error("key expression is .NULL.");
      // The null-flag byte: marked in the options, or (writers that do not
      // mark it) a key one byte longer than its value's over a nullable field.
      t->nullable = (h[14] & kOptNullable) != 0 ||
                    (t->type != ExprType::Char && t->key->names_nullable_field() && key_length_for(*t->key) + 1 == keylen);
      if (t->nullable && keylen < 2) throw Error("key length " + std::to_string(keylen) + " leaves no room for a value");
      if (t->type != ExprType::Char && key_length_for(*t->key) + (t->nullable ? 1 : 0) != keylen)
        throw Error("key length " + std::to_string(keylen) + " does not match its expression");
      if (!t->nullable) t->direct = KeyReader(*t->key, t->type, keylen);
      if (!for_text.empty() && rtrim(for_text).size()) {
        t->filter = Expr::parse(for_text, schema);
        if (t->filter->type() != ExprType::Logical) throw Error("FOR expression is not logical");
      }
      std::string coll = collation_name(h);
      if (!coll.empty() && coll != "MACHINE") throw Error("collation " + coll + " is not supported");
      if ((t->key->uses_memo() || (t->filter && t->filter->uses_memo())) && !rows)
        throw Error("expression reads a memo field");
    } catch (const Error& e) {
      t->maintainable = false;
      t->problem = e.what();
      if (!t->typed) t->type = ExprType::Char;
    }
    cached = t;
    return t;
  }

  // The tags in file order: held by the index (the batch's list, or the
  // last call's), valid until the next load_all.
  const std::vector<TagP>& load_all(Pager& pg) {
    if (batch && batch_tags_loaded && &pg == batch.get()) return batch_tags;
    if (sole && sole_tags) return last_tags;
    std::vector<TagP> tags;
    for (auto& [n, off] : directory(pg)) tags.push_back(load_tag(pg, n, off));
    std::sort(tags.begin(), tags.end(), [](const TagP& a, const TagP& b) { return a->header < b->header; });
    if (batch && &pg == batch.get()) {
      batch_tags = tags;
      batch_tags_loaded = true;
    }
    last_tags = std::move(tags);
    sole_tags = sole;
    return last_tags;
  }

  // Upper-cases the wanted name and compares it with the directory names as stored. Throws when
  // there is no match, so the result is never null.
  TagP find(Pager& pg, std::string_view tag) {
    std::string want = upper_ascii(tag);
    for (auto& [n, off] : directory(pg))
      if (n == want) return load_tag(pg, n, off);
    fail("no tag " + std::string(tag));
  }

  void write_tag_header(Pager& pg, uint32_t off, const TagSpec& spec, int keylen, bool nullable, uint32_t root) {
    uint8_t* h = pg.write(off);
    std::memset(h, 0, kPage);
    put32(h, root);
    put32(h + 4, 0);
    put32(h + 8, 0);
    put16(h + 12, uint16_t(keylen));
    uint8_t opt = kOptCompact | kOptCompound;
    if (spec.unique) opt |= kOptUnique;
    if (spec.candidate) opt |= kOptCandidate;
    if (!spec.for_expr.empty()) opt |= kOptFor;
    if (nullable) opt |= kOptNullable;
    h[14] = opt;
    h[15] = 1;
    put16(h + 502, spec.descending ? 1 : 0);
    put16(h + 504, uint16_t(spec.key.size() + 1));
    put16(h + 506, uint16_t(spec.for_expr.size() + 1));
    put16(h + 508, 0);
    put16(h + 510, uint16_t(spec.key.size() + 1));
    uint8_t* pool = pg.write(off + kPage);
    std::memset(pool, 0, kPage);
    std::memcpy(pool, spec.key.data(), spec.key.size());
    std::memcpy(pool + spec.key.size() + 1, spec.for_expr.data(), spec.for_expr.size());
  }

  // Updates the page and the shared TagDef together; the next call in a batch takes the root from
  // the latter. The header page is touched only if the root moved.
  void set_root(Pager& pg, TagDef& t, uint32_t root) {
    if (root != get32(pg.read(t.header))) put32(pg.write(t.header), root);
    t.root = root;
  }

  // Change counter of the file header, moved on every write so that other
  // engines drop what they hold of the file. While the file is ours alone
  // nobody holds any of it: the counter moves once, on the first change,
  // and the header page is not written again for it alone.
  void bump(Pager& pg) {
    if (sole && bumped) return;
    uint8_t* h = pg.write(0);
    put32(h + 8, get32(h + 8) + 1);
    bumped = sole;
  }

  // ---- keys ----

  std::string key_of(const TagDef& t, const uint8_t* record) {
    if (t.direct.ok()) {
      std::string key;
      t.direct.append_key(record, key);
      return key;
    }
    return tag_key(t, t.type, t.key->evaluate(record, rows));
  }
  // The same into `key`, whose room is kept from one record to the next.
  void key_into(const TagDef& t, const uint8_t* record, std::string& key) {
    if (t.direct.ok()) {
      key.clear();
      t.direct.append_key(record, key);
    } else {
      key = key_of(t, record);
    }
  }
  static std::string tag_key(const TagDef& t, ExprType type, const Value& v) {
    if (!t.nullable) return sortable_key(type, v, t.keylen);
    if (std::holds_alternative<Null>(v)) return std::string(size_t(t.keylen), '\0');
    return '\x80' + sortable_key(type, v, t.keylen - 1);
  }
  bool included(const TagDef& t, const uint8_t* record) {
    return !t.filter || t.filter->matches(record, rows);
  }

  std::string seek_key(const TagDef& t, const Value& v) {
    ExprType type = t.type;
    if (!t.typed) {
      if (std::holds_alternative<std::string>(v)) type = ExprType::Char;
      else if (std::holds_alternative<bool>(v)) type = ExprType::Logical;
      else if (std::holds_alternative<Date>(v)) type = ExprType::Date;
      else if (std::holds_alternative<DateTime>(v)) type = ExprType::DateTime;
      else if (std::holds_alternative<Currency>(v)) type = ExprType::Currency;
      else type = t.keylen == 4 ? ExprType::Integer : ExprType::Numeric;
    }
    try {
      return tag_key(t, type, v);
    } catch (const Error& e) {
      fail("tag " + t.name + ": " + e.what());
    }
  }

  // First entry holding exactly this key (ascending order), if any.
  std::optional<uint32_t> holder(Pager& pg, const TagDef& t, const std::string& key) {
    Tree tree(pg, t.root, t.keylen, t.pad());
    auto k = reinterpret_cast<const uint8_t*>(key.data());
    // Record number 0 sorts before the real ones, which start at 1, so this lands on the lowest
    // record with the key.
    auto c = tree.lower_bound(k, 0);
    if (c.valid && std::memcmp(tree.key_at(c), k, size_t(t.keylen)) == 0) return tree.recno_at(c);
    return std::nullopt;
  }

  void require_maintainable(const std::vector<TagP>& tags) const {
    for (auto& t : tags)
      if (!t->maintainable) fail("tag " + t->name + " cannot be kept up to date: " + t->problem);
  }

  // The order of `count` keys of `kl` bytes held side by side (in record
  // order): by their bytes, then by record. The first 8 x Words key bytes
  // go beside each entry; keys already in order (a tag over a counter)
  // are found so in one pass.
  template <size_t Words>
  static std::vector<uint32_t> sort_entries(const std::vector<uint8_t>& keys, size_t kl, size_t count) {
    struct Order {
      uint64_t head[Words];
      uint32_t at;  // index in record order
    };
    std::vector<Order> order(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* k = keys.data() + i * kl;
      Order& o = order[i];
      o.at = uint32_t(i);
      for (size_t w = 0; w < Words; ++w) {
        uint64_t h = 0;
        for (size_t b = 8 * w; b < 8 * w + 8; ++b) h = h << 8 | (b < kl ? k[b] : 0);
        o.head[w] = h;
      }
    }
    const uint8_t* base = keys.data();
    constexpr size_t held = 8 * Words;
    auto before = [&](const Order& a, const Order& b) {
      for (size_t w = 0; w < Words; ++w)
        if (a.head[w] != b.head[w]) return a.head[w] < b.head[w];
      if (kl > held) {
        int c = std::memcmp(base + size_t(a.at) * kl + held, base + size_t(b.at) * kl + held, kl - held);
        if (c) return c < 0;
      }
      return a.at < b.at;
    };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = order[i].at;
    return out;
  }

  // Every row's entry for a tag, sorted; unique tags keep the first record
  // of each key, candidate tags refuse a second one.
  cdx::SortedEntries build_entries(const TagDef& t, RecordSource& src) {
    const size_t kl = size_t(t.keylen);
    const size_t reclen = schema.record_length;
    const uint32_t n = src.record_count();
    // Keys side by side in record order, rows read in blocks of about a
    // megabyte with the count read once.
    std::vector<uint8_t> keys;
    std::vector<uint32_t> recnos;
    keys.reserve(size_t(n) * kl);
    recnos.reserve(n);
    const uint32_t per_block = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / reclen));
    std::vector<uint8_t> block(size_t(std::min(per_block, std::max<uint32_t>(n, 1))) * reclen);
    std::string key;
    for (uint64_t first = 1; first <= n; first += per_block) {
      const uint32_t k = uint32_t(std::min<uint64_t>(per_block, n - first + 1));
      src.read_records(uint32_t(first), k, reclen, block.data());
      for (uint32_t i = 0; i < k; ++i) {
        const uint8_t* rec = block.data() + size_t(i) * reclen;
        if (!included(t, rec)) continue;
        key_into(t, rec, key);
        key.resize(kl, char(t.pad()));
        keys.insert(keys.end(), key.begin(), key.end());
        recnos.push_back(uint32_t(first + i));
      }
    }
    // Sorted in machine (unsigned byte) order, then record order, through
    // the first key bytes (sixteen, or 24 for longer keys) held beside each
    // entry: most comparisons end there without touching the keys.
    const std::vector<uint32_t> sorted =
        kl > 16 ? sort_entries<3>(keys, kl, recnos.size()) : sort_entries<2>(keys, kl, recnos.size());
    const uint8_t* base = keys.data();
    cdx::SortedEntries out;
    out.keylen = t.keylen;
    out.keys.reserve(sorted.size() * kl);
    out.recnos.reserve(sorted.size());
    const bool one_per_key = t.unique() || t.candidate();
    for (const uint32_t at : sorted) {
      const uint8_t* k = base + size_t(at) * kl;
      if (one_per_key && out.size() && std::memcmp(out.key(out.size() - 1), k, kl) == 0) {
        if (t.candidate())
          fail("tag " + t.name + ": records " + std::to_string(out.recnos.back()) + " and " +
               std::to_string(recnos[at]) + " have the same key");
        continue;
      }
      out.keys.insert(out.keys.end(), k, k + kl);
      out.recnos.push_back(recnos[at]);
    }
    return out;
  }

  // The lowest other record that has this key in a unique tag.
  std::optional<uint32_t> next_holder(const TagDef& t, const std::string& key, uint32_t skip) {
    if (!rows) return std::nullopt;
    std::vector<uint8_t> rec(schema.record_length);
    uint32_t n = rows->record_count();
    // Reads the table from record 1 until a match, so the first hit is the lowest. This can cost a
    // full pass for each key given up.
    for (uint32_t r = 1; r <= n; ++r) {
      if (r == skip) continue;
      rows->read_record(r, rec.data());
      if (included(t, rec.data()) && key_of(t, rec.data()) == key) return r;
    }
    return std::nullopt;
  }
};

namespace {

// Expects the first two pages to be allocated. The layout is that of a tag header, with the
// structure flag set and the directory's root at the front.
void write_file_header(Pager& pg, uint32_t root, uint32_t version) {
  uint8_t* h = pg.write(0);
  std::memset(h, 0, kPage);
  put32(h, root);
  put32(h + 4, 0);
  put32(h + 8, version);
  put16(h + 12, kTagNameLength);
  h[14] = kOptCompact | kOptCompound | kOptStructure;
  h[15] = 1;
  // Lengths of 1 stand for empty key and FOR texts, just the closing zero.
  put16(h + 504, 1);
  put16(h + 506, 1);
  put16(h + 510, 1);
  std::memset(pg.write(kPage), 0, kPage);
}

void validate_tag_name(const std::string& name) {
  // The emptiness test comes first so that name[0] is not looked at in an empty name.
  bool ok = !name.empty() && name.size() <= size_t(kTagNameLength) &&
            (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw Error("bad tag name \"" + name + "\" (1 to 10 letters, digits or _)");
}

}  // namespace

CompoundIndex::CompoundIndex(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
CompoundIndex::~CompoundIndex() = default;

std::unique_ptr<CompoundIndex> CompoundIndex::open(const std::filesystem::path& cdx, const Schema& schema,
                                                   bool writable) {
  auto impl = std::make_unique<Impl>();
  impl->file = detail::OsFile::open(cdx, writable);
  impl->schema = schema;
  impl->writable = writable;
  // Never the header of another writer's change half-written.
  if (!impl->file.lock(detail::kIndexPagesLock, 1, false, detail::kIndexPagesWait))
    throw Error(cdx.string() + ": index is being written by another user");
  // Releases the lock on return and also when validate_header() throws. The reference survives the
  // move of impl, because the Impl itself stays where it is on the heap.
  struct Unlock {
    detail::OsFile& f;
    ~Unlock() { f.unlock(detail::kIndexPagesLock, 1); }
  } unlock{impl->file};
  Pager pg(impl->file);
  impl->validate_header(pg);
  return std::unique_ptr<CompoundIndex>(new CompoundIndex(std::move(impl)));
}

std::unique_ptr<CompoundIndex> CompoundIndex::create(const std::filesystem::path& cdx, const Schema& schema) {
  auto impl = std::make_unique<Impl>();
  impl->file = detail::OsFile::create(cdx);
  impl->schema = schema;
  impl->writable = true;
  Pager pg(impl->file);
  pg.start_empty();
  pg.allocate_run(2);
  uint32_t root = Tree::build(pg, kTagNameLength, ' ', std::vector<cdx::Entry>{});
  write_file_header(pg, root, 0);
  pg.flush();
  return std::unique_ptr<CompoundIndex>(new CompoundIndex(std::move(impl)));
}

void CompoundIndex::erase_file(const std::filesystem::path& cdx) {
  std::error_code ec;
  std::filesystem::remove(cdx, ec);
  // A file that is already gone counts as erased.
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw Error(cdx.string() + ": cannot erase: " + ec.message());
}

void CompoundIndex::begin_batch() {
  m->require_writable();
  // A second call inside a batch changes nothing.
  if (!m->batch) m->batch = m->take_kept();
}

void CompoundIndex::flush_batch() {
  if (!m->batch) return;
  m->batch->flush();
  // Pages already written are read again when needed rather than kept
  // without bound through a long batch.
  if (m->batch->pages_held() > kBatchPagesKept) m->batch->drop_clean();
}

void CompoundIndex::end_batch() {
  if (!m->batch) return;
  m->batch->flush();
  auto pg = std::move(m->batch);
  // Everything reached the file: the pages are kept, and so are the tags.
  const bool sole_tags = m->sole_tags;
  m->drop_batch();
  m->keep(std::move(pg));
  m->sole_tags = sole_tags;
}

// Loses the changes since the last flush; what flush_batch() has written stays in the file.
void CompoundIndex::discard_batch() {
  if (m->batch) m->drop_batch();
}

void CompoundIndex::set_sole_user(bool sole) {
  m->sole = sole;
  m->sole_tags = false;
  m->bumped = false;
  m->skip_pages_lock = sole || m->pages_lock_held;
  m->file.keep_size(sole);
}

void CompoundIndex::set_pages_lock_held(bool held) {
  m->pages_lock_held = held;
  m->skip_pages_lock = m->sole || held;
}

bool CompoundIndex::in_batch() const { return m->batch != nullptr; }

void CompoundIndex::set_rows(RecordSource* rows) {
  m->rows = rows;
  m->cache.clear();  // memo-reading tags may become maintainable
  m->last_tags.clear();
  m->sole_tags = false;
}

std::vector<TagInfo> CompoundIndex::tags() const {
  Impl::Session session(*m);
  Pager& pg = session.pg();
  std::vector<TagInfo> out;
  for (auto& t : m->load_all(pg)) {
    TagInfo i;
    i.name = t->name;
    i.key = t->key_text;
    i.for_expr = t->for_text;
    i.descending = t->descending;
    i.unique = t->unique();
    i.candidate = t->candidate();
    i.key_type = char(t->type);
    i.key_length = t->keylen;
    i.nullable = t->nullable;
    i.maintainable = t->maintainable;
    i.problem = t->problem;
    out.push_back(std::move(i));
  }
  return out;
}

void CompoundIndex::check_maintainable() const {
  // The tags of the last call, when every one of them can be kept: only a
  // refusal needs the file's word.
  if (!m->last_tags.empty() &&
      std::all_of(m->last_tags.begin(), m->last_tags.end(), [](const TagP& t) { return t->maintainable; }))
    return;
  Impl::Session session(*m);
  Pager& pg = session.pg();
  m->require_maintainable(m->load_all(pg));
}

void CompoundIndex::insert(uint32_t recno, const uint8_t* record) { insert_entries(recno, record, false); }

void CompoundIndex::insert_missing(uint32_t recno, const uint8_t* record) { insert_entries(recno, record, true); }

void CompoundIndex::insert_entries(uint32_t recno, const uint8_t* record, bool only_missing) {
  m->require_writable();
  Impl::Session session(*m);
  Pager& pg = session.pg();
  const auto& tags = m->load_all(pg);
  m->require_maintainable(tags);
  struct Step {
    TagDef* tag;
    std::string key;
    std::optional<uint32_t> replace;  // unique tag: a later record gives way
  };
  std::vector<Step> plan;
  plan.reserve(tags.size());
  for (auto& t : tags) {
    if (!m->included(*t, record)) continue;
    Step s{t.get(), m->key_of(*t, record), std::nullopt};
    if (only_missing) {
      Tree tree(pg, t->root, t->keylen, t->pad());
      auto k = reinterpret_cast<const uint8_t*>(s.key.data());
      auto c = tree.lower_bound(k, recno);
      if (c.valid && tree.recno_at(c) == recno && std::memcmp(tree.key_at(c), k, size_t(t->keylen)) == 0) continue;
    }
    if (t->unique() || t->candidate()) {
      if (auto h = m->holder(pg, *t, s.key)) {
        if (t->candidate())
          m->fail("tag " + t->name + ": record " + std::to_string(*h) + " already has this key");
        if (*h < recno) continue;
        s.replace = *h;
      }
    }
    plan.push_back(std::move(s));
  }
  Impl::DropOnFailure guard{*m};
  for (auto& s : plan) {
    Tree tree(pg, s.tag->root, s.tag->keylen, s.tag->pad());
    auto k = reinterpret_cast<const uint8_t*>(s.key.data());
    if (s.replace) tree.remove(k, *s.replace);
    tree.insert(k, recno);
    m->set_root(pg, *s.tag, tree.root());
  }
  guard.ok = true;
  m->bump(pg);
  session.done();
}

// Moves a record's entries from its old contents to its new ones, with the same plan-then-apply
// order as insert_entries().
void CompoundIndex::update(uint32_t recno, const uint8_t* before, const uint8_t* after) {
  m->require_writable();
  Impl::Session session(*m);
  Pager& pg = session.pg();
  auto tags = m->load_all(pg);
  m->require_maintainable(tags);
  struct Step {
    TagP tag;
    bool was, is;
    std::string old_key, new_key;
  };
  std::vector<Step> plan;
  for (auto& t : tags) {
    Step s{t, m->included(*t, before), m->included(*t, after), {}, {}};
    if (s.was) s.old_key = m->key_of(*t, before);
    if (s.is) s.new_key = m->key_of(*t, after);
    // Also skips a record that the filter leaves out both before and after, as both keys are then
    // empty.
    if (s.was == s.is && s.old_key == s.new_key) continue;
    if (t->candidate() && s.is) {
      auto h = m->holder(pg, *t, s.new_key);
      // The record itself may already hold the key, and that is no clash.
      if (h && *h != recno)
        m->fail("tag " + t->name + ": record " + std::to_string(*h) + " already has this key");
    }
    plan.push_back(std::move(s));
  }
  Impl::DropOnFailure guard{*m};
  for (auto& s : plan) {
    TagDef& t = *s.tag;
    Tree tree(pg, t.root, t.keylen, t.pad());
    if (s.was) {
      auto k = reinterpret_cast<const uint8_t*>(s.old_key.data());
      // False means that another record stood for this key in the unique tag, so no successor is
      // needed. If 3 and 8 share a key and 3 leaves it, the key passes to 8.
      if (tree.remove(k, recno) && t.unique()) {
        if (auto next = m->next_holder(t, s.old_key, recno)) tree.insert(k, *next);
      }
    }
    if (s.is) {
      auto k = reinterpret_cast<const uint8_t*>(s.new_key.data());
      bool add = true;
      if (t.unique()) {
        // holder() starts from the TagDef's root, which is stale once the removal above has
        // changed the tree. A copy carries the current root, and the shared object waits for
        // set_root().
        TagDef now = t;
        now.root = tree.root();
        if (auto h = m->holder(pg, now, s.new_key)) {
          if (*h < recno) add = false;
          else tree.remove(k, *h);
        }
      }
      if (add) tree.insert(k, recno);
    }
    m->set_root(pg, t, tree.root());
  }
  guard.ok = true;
  m->bump(pg);
  session.done();
}

void CompoundIndex::add_tag(const TagSpec& spec_in, RecordSource& rows) {
  m->require_writable();
  Impl::Suspend suspend(*m);
  TagSpec spec = spec_in;
  spec.name = upper_ascii(spec.name);
  validate_tag_name(spec.name);
  if (spec.key.size() + spec.for_expr.size() + 2 > kPoolSize)
    m->fail("tag " + spec.name + ": expressions are too long");
  TagDef t;
  t.name = spec.name;
  t.key_text = spec.key;
  t.for_text = spec.for_expr;
  t.options = uint8_t((spec.unique ? kOptUnique : 0) | (spec.candidate ? kOptCandidate : 0));
  t.descending = spec.descending;
  try {
    t.key = Expr::parse(spec.key, m->schema);
    if (!spec.for_expr.empty()) {
      t.filter = Expr::parse(spec.for_expr, m->schema);
      if (t.filter->type() != ExprType::Logical) throw Error("FOR expression is not logical");
    }
  } catch (const Error& e) {
    m->fail("tag " + spec.name + ": " + e.what());
  }
  t.type = t.key->type();
  t.typed = true;
  t.keylen = key_length_for(*t.key);
  if (t.type == ExprType::Null || t.keylen <= 0) m->fail("tag " + spec.name + ": key has no fixed length");
  t.nullable = t.key->names_nullable_field();
  if (t.nullable) t.keylen = std::min(t.keylen + 1, 240);
  else t.direct = KeyReader(*t.key, t.type, t.keylen);
  auto entries = m->build_entries(t, rows);

  Impl::Session session(*m);
  Pager& pg = session.pg();
  m->validate_header(pg);
  // A tag of the same name is replaced.
  for (auto& [n, off] : m->directory(pg)) {
    if (n != spec.name) continue;
    TagP old = m->load_tag(pg, n, off);
    Tree(pg, old->root, old->keylen, old->pad()).release_all();
    Tree dir(pg, m->dir_root(pg), m->dir_keylen(pg), ' ');
    std::string dk = m->dir_key(pg, n);
    dir.remove(reinterpret_cast<const uint8_t*>(dk.data()), off);
    m->set_dir_root(pg, dir.root());
    pg.release(off);
    pg.release(off + kPage);
    m->cache.erase(off);
  }
  uint32_t header = pg.allocate_run(2);
  uint32_t root = Tree::build(pg, t.keylen, t.pad(), entries);
  m->write_tag_header(pg, header, spec, t.keylen, t.nullable, root);
  Tree dir(pg, m->dir_root(pg), m->dir_keylen(pg), ' ');
  std::string dk = m->dir_key(pg, spec.name);
  dir.insert(reinterpret_cast<const uint8_t*>(dk.data()), header);
  m->set_dir_root(pg, dir.root());
  m->cache.erase(header);
  m->last_tags.clear();
  m->sole_tags = false;
  m->bump(pg);
  session.done();
}

void CompoundIndex::remove_tag(std::string_view name) {
  m->require_writable();
  Impl::Suspend suspend(*m);
  Impl::Session session(*m);
  Pager& pg = session.pg();
  TagP t = m->find(pg, name);
  Tree(pg, t->root, t->keylen, t->pad()).release_all();
  Tree dir(pg, m->dir_root(pg), m->dir_keylen(pg), ' ');
  std::string dk = m->dir_key(pg, t->name);
  dir.remove(reinterpret_cast<const uint8_t*>(dk.data()), t->header);
  m->set_dir_root(pg, dir.root());
  pg.release(t->header);
  pg.release(t->header + kPage);
  m->cache.erase(t->header);
  m->last_tags.clear();
  m->sole_tags = false;
  m->bump(pg);
  session.done();
}

void CompoundIndex::reindex(RecordSource& rows) {
  m->require_writable();
  Impl::Suspend suspend(*m);
  std::vector<TagP> tags;
  uint32_t version;
  {
    Impl::Session session(*m);
  Pager& pg = session.pg();
    tags = m->load_all(pg);
    version = get32(pg.read(0) + 8) + 1;
  }
  for (auto& t : tags)
    if (!t->typed) m->fail("tag " + t->name + " cannot be rebuilt: " + t->problem);
  std::vector<cdx::SortedEntries> built;
  for (auto& t : tags) built.push_back(m->build_entries(*t, rows));

  Impl::Session session(*m);
  Pager& pg = session.pg();
  pg.start_empty();
  pg.allocate_run(2);
  std::vector<cdx::Entry> dir_entries;
  for (size_t i = 0; i < tags.size(); ++i) {
    const TagDef& t = *tags[i];
    TagSpec spec{t.name, t.key_text, t.for_text, t.descending, t.unique(), t.candidate()};
    uint32_t header = pg.allocate_run(2);
    uint32_t root = Tree::build(pg, t.keylen, t.pad(), built[i]);
    m->write_tag_header(pg, header, spec, t.keylen, t.nullable, root);
    std::string dk = upper_ascii(t.name);
    dk.resize(kTagNameLength, ' ');
    dir_entries.push_back({dk, header});
  }
  std::sort(dir_entries.begin(), dir_entries.end(),
            [](const cdx::Entry& a, const cdx::Entry& b) { return a.key < b.key; });
  uint32_t dir_root = Tree::build(pg, kTagNameLength, ' ', dir_entries);
  write_file_header(pg, dir_root, version);
  pg.flush();
  m->cache.clear();
  m->last_tags.clear();
  m->sole_tags = false;
}

// Finds the first record with the key in the tag's own direction. A soft seek that misses gives
// the next entry in that direction: with keys 10 and 20, seeking 15 gives 20 ascending and 10
// descending.
std::optional<uint32_t> CompoundIndex::seek(std::string_view tag, const Value& key, bool soft) {
  Impl::Session session(*m);
  Pager& pg = session.pg();
  TagP t = m->find(pg, tag);
  std::string k = m->seek_key(*t, key);
  auto kp = reinterpret_cast<const uint8_t*>(k.data());
  Tree tree(pg, t->root, t->keylen, t->pad());
  auto equal = [&](const Tree::Cursor& c) { return std::memcmp(tree.key_at(c), kp, size_t(t->keylen)) == 0; };
  if (!t->descending) {
    auto c = tree.lower_bound(kp, 0);
    if (!c.valid) return std::nullopt;
    if (soft || equal(c)) return tree.recno_at(c);
    return std::nullopt;
  }
  // The highest record number makes this land just past the last entry with the key, and prev()
  // steps back onto it. With entries A1, B2, B5, C3, seeking B lands on C3 and returns 5. Past the
  // end, prev() moves to the last entry.
  auto c = tree.lower_bound(kp, 0xFFFFFFFFu);
  if (!(c.valid && equal(c))) tree.prev(c);
  if (!c.valid) return std::nullopt;
  if (soft || equal(c)) return tree.recno_at(c);
  return std::nullopt;
}

// Tells whether each maintainable tag whose filter takes the record has an entry for its key.
bool CompoundIndex::holds(uint32_t recno, const uint8_t* record) {
  Impl::Session session(*m);
  Pager& pg = session.pg();
  for (auto& t : m->load_all(pg)) {
    if (!t->maintainable || !m->included(*t, record)) continue;
    const std::string key = m->key_of(*t, record);
    auto kp = reinterpret_cast<const uint8_t*>(key.data());
    Tree tree(pg, t->root, t->keylen, t->pad());
    bool found = false;
    for (auto c = tree.lower_bound(kp, 0); c.valid; tree.next(c)) {
      if (std::memcmp(tree.key_at(c), kp, size_t(t->keylen)) != 0) break;
      // In a unique tag another record may rightly stand for the key, so any entry with it will
      // do.
      if (t->unique() || tree.recno_at(c) == recno) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::vector<uint32_t> CompoundIndex::seek_all(std::string_view tag, const Value& key) {
  Impl::Session session(*m);
  Pager& pg = session.pg();
  TagP t = m->find(pg, tag);
  std::string k = m->seek_key(*t, key);
  auto kp = reinterpret_cast<const uint8_t*>(k.data());
  Tree tree(pg, t->root, t->keylen, t->pad());
  std::vector<uint32_t> out;
  for (auto c = tree.lower_bound(kp, 0); c.valid; tree.next(c)) {
    if (std::memcmp(tree.key_at(c), kp, size_t(t->keylen)) != 0) break;
    out.push_back(tree.recno_at(c));
  }
  // Reversing puts the highest record first, in line with scan() and seek().
  if (t->descending) std::reverse(out.begin(), out.end());
  return out;
}

// Ascending order even for a descending tag, with the raw sortable key bytes.
std::vector<std::pair<std::string, uint32_t>> CompoundIndex::entries(std::string_view tag) {
  Impl::Session session(*m);
  Pager& pg = session.pg();
  TagP t = m->find(pg, tag);
  std::vector<std::pair<std::string, uint32_t>> out;
  Tree(pg, t->root, t->keylen, t->pad()).for_each([&](const uint8_t* k, uint32_t r) {
    out.emplace_back(std::string(reinterpret_cast<const char*>(k), size_t(t->keylen)), r);
  });
  return out;
}

std::vector<uint32_t> CompoundIndex::scan(std::string_view tag) {
  Impl::Session session(*m);
  Pager& pg = session.pg();
  TagP t = m->find(pg, tag);
  std::vector<uint32_t> out;
  Tree(pg, t->root, t->keylen, t->pad()).for_each([&](const uint8_t*, uint32_t r) { out.push_back(r); });
  if (t->descending) std::reverse(out.begin(), out.end());
  return out;
}

std::string CompoundIndex::check(RecordSource& rows) {
  try {
    Impl::Session session(*m);
  Pager& pg = session.pg();
    m->validate_header(pg);
    auto tags = m->load_all(pg);
    for (auto& t : tags) {
      if (const size_t former = t->typed && t->type == ExprType::DateTime ? former_datetime_keys(pg, *t) : 0)
        return "tag " + t->name + ": " + std::to_string(former) +
               " datetime keys are in the form this engine wrote before (the sum rounded to the nearest "
               "double), which other engines do not find; a repair rewrites them";
      if (!t->typed) return "tag " + t->name + " cannot be checked: " + t->problem;
      cdx::SortedEntries want;
      try {
        want = m->build_entries(*t, rows);
      } catch (const Error& e) {
        return e.what();
      }
      // The tree is walked whole (the walk checks its structure), each of
      // its entries compared with the rows' as it comes.
      const size_t kl = size_t(t->keylen);
      size_t have = 0;
      std::string differs;
      Tree(pg, t->root, t->keylen, t->pad()).for_each([&](const uint8_t* k, uint32_t r) {
        const size_t i = have++;
        if (!differs.empty() || i >= want.size()) return;
        const bool keys_differ = std::memcmp(k, want.key(i), kl) != 0;
        if (keys_differ || r != want.recnos[i])
          differs = "tag " + t->name + ": entry " + std::to_string(i + 1) + " is record " + std::to_string(r) +
                    ", the rows give record " + std::to_string(want.recnos[i]) + (keys_differ ? " (keys differ)" : "");
      });
      if (!differs.empty()) return differs;
      if (want.size() != have)
        return "tag " + t->name + " holds " + std::to_string(have) + " entries, the rows give " +
               std::to_string(want.size());
    }
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

int CompoundIndex::native_handle() const { return m->file.fd(); }
void CompoundIndex::sync() { m->file.sync(); }
const std::filesystem::path& CompoundIndex::path() const { return m->file.path(); }

}  // namespace xbase
