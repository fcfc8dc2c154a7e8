/*
 * Converts index nodes between 512-free in-memory form, where keys stand at full length, and
 * pages, where a leaf stores only the bytes a key neither shares with its predecessor nor ends in
 * as padding. decode_node checks a page and expands it into a Node; the Node methods edit that,
 * and encode_node writes the whole page again. Sizing, splitting, encoding and the in-place leaf
 * patch use the same shared_bytes and layout_for, so their byte counts agree. Two values cached in
 * the Node, key_bytes and max_recno, use -1 for "not known" and must be dropped or updated by each
 * edit. LeafPacker keeps the same counts for a leaf filled key by key, without a Node.
 */
#include "cdx/cdx_node.h"

#include <algorithm>
#include <bit>

#include "xbase/record.h"

namespace xbase::cdx {

namespace {

// Gives the position of the highest set bit: 5 gives 3, and 0 gives 0, which is why layout_for
// raises its results to at least 1.
int bits_for(uint64_t v) {
  int b = 0;
  while (v) ++b, v >>= 1;
  return b;
}

// Both run for every entry whenever a leaf is sized or written: eight bytes
// at a time.
int trailing(const uint8_t* k, int keylen, uint8_t pad) {
  // The multiplication repeats the pad byte in all eight bytes, so one comparison tests eight key
  // bytes. A key made only of padding gives keylen.
  const uint64_t pads = 0x0101010101010101ull * pad;
  int t = 0;
  while (keylen - t >= 8) {
    uint64_t w;
    std::memcpy(&w, k + keylen - t - 8, 8);
    if (w != pads) break;
    t += 8;
  }
  while (t < keylen && k[keylen - 1 - t] == pad) ++t;
  return t;
}

int common_prefix(const uint8_t* a, const uint8_t* b, int n) {
  int i = 0;
  while (n - i >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      // On a little-endian machine the first byte in memory is the lowest of the word, so the
      // lowest differing bit lies in the first differing byte: bit 19 means byte 2. Other machines
      // leave the loop and find the byte one by one below.
      if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(x ^ y) / 8;
      break;
    }
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Bytes a key shares with the previous key of its leaf: never more than
// the previous key's stored part (readers rebuild keys from stored bytes,
// so a shared byte must be one that was stored) nor the key's own part
// before its trailing pad.
int shared_bytes(const uint8_t* key, int trail, const uint8_t* prev, int prev_trail, int keylen) {
  // With 10-byte keys padded by spaces, SMITHSON after SMITH shares 5 bytes and has 2 trailing, so
  // 3 are stored. A second SMITH matches in all 10 bytes, but the limit of 10 - 5 keeps the shared
  // count at 5, and with 5 trailing it stores nothing.
  return std::min(common_prefix(key, prev, keylen), keylen - std::max(trail, prev_trail));
}

// Widths for one leaf entry, packed from the lowest bit up: record number (recbits), shared count,
// then trailing count (dcbits each). One layout serves all entries of a leaf, so a single large
// record number can widen every entry.
struct LeafLayout {
  int dcbits, recbits, bytes;
};

// Record-number bits fill the entry's whole bytes, as the format's own
// writer does; at least enough for the largest record number.
LeafLayout layout_for(int keylen, uint32_t max_recno) {
  LeafLayout l;
  l.dcbits = std::max(1, bits_for(uint64_t(keylen)));
  // For 10-byte keys and a highest record number of 1000, dcbits is 4 and need is 10 + 8 = 18
  // bits. That rounds up to 3 bytes, and the record number gets the remaining 16 bits.
  int need = std::max(1, bits_for(max_recno)) + 2 * l.dcbits;
  l.bytes = (need + 7) / 8;
  l.recbits = l.bytes * 8 - 2 * l.dcbits;
  return l;
}

[[noreturn]] void bad(const std::string& file, uint32_t offset, const std::string& what) {
  throw Error(file + ": index node at " + std::to_string(offset) + " is damaged (" + what + ")");
}

}  // namespace

// Puts an entry before position `at`; `at` equal to the size appends. Order is not checked here,
// so the caller picks the place. `k` must not point into this node's own keys, since the vector
// may move them while inserting. `child` is ignored for a leaf.
void Node::insert(size_t at, const uint8_t* k, uint32_t recno, uint32_t child) {
  key_bytes = -1;
  // A known maximum can only rise with a new entry, so it is kept up to date; an unknown one stays
  // unknown.
  if (max_recno >= 0) max_recno = std::max<int64_t>(max_recno, recno);
  keys.insert(keys.begin() + std::ptrdiff_t(at * size_t(keylen)), k, k + keylen);
  recnos.insert(recnos.begin() + std::ptrdiff_t(at), recno);
  if (!leaf()) children.insert(children.begin() + std::ptrdiff_t(at), child);
}

void Node::erase(size_t at) {
  key_bytes = -1;
  // The removed entry may have held the maximum, so highest_recno has to search again.
  max_recno = -1;
  auto b = keys.begin() + std::ptrdiff_t(at * size_t(keylen));
  keys.erase(b, b + keylen);
  recnos.erase(recnos.begin() + std::ptrdiff_t(at));
  if (!leaf()) children.erase(children.begin() + std::ptrdiff_t(at));
}

void Node::set(size_t at, const uint8_t* k, uint32_t recno) {
  key_bytes = -1;
  max_recno = -1;
  std::memcpy(keys.data() + at * size_t(keylen), k, size_t(keylen));
  recnos[at] = recno;
}

// Moves entries from `from` on to the end of `into`, so `into` must hold only keys that belong
// before them. Both nodes need the same key length and the same kind, as children move only when
// this node is not a leaf. Sibling links are left to the caller.
void Node::move_tail(size_t from, Node& into) {
  key_bytes = -1;
  into.key_bytes = -1;
  max_recno = -1;
  into.max_recno = -1;
  into.keys.insert(into.keys.end(), keys.begin() + std::ptrdiff_t(from * size_t(keylen)), keys.end());
  keys.resize(from * size_t(keylen));
  into.recnos.insert(into.recnos.end(), recnos.begin() + std::ptrdiff_t(from), recnos.end());
  recnos.resize(from);
  if (!leaf()) {
    into.children.insert(into.children.end(), children.begin() + std::ptrdiff_t(from), children.end());
    children.resize(from);
  }
}

// Rebuilds full keys from a page and throws Error when the counts or widths can't be right. `out`
// is replaced first and may be partly filled when it throws. The checks come before the copies
// they protect, so keep that order.
void decode_node(const uint8_t* page, uint32_t offset, int keylen, uint8_t pad, const std::string& file,
                 Node& out) {
  out = Node{};
  out.keylen = keylen;
  out.attr = get16(page);
  out.left = get32(page + 4);
  out.right = get32(page + 8);
  size_t n = get16(page + 2);
  if (keylen <= 0 || keylen > 240) bad(file, offset, "key length " + std::to_string(keylen));
  if (!(out.attr & kAttrLeaf)) {
    if (n * size_t(keylen + 8) > size_t(kInteriorArea)) bad(file, offset, "too many keys");
    out.keys.resize(n * size_t(keylen));
    out.recnos.resize(n);
    out.children.resize(n);
    const uint8_t* p = page + 12;
    // An interior entry is the whole key, then record number and child offset, both high byte
    // first; nothing is compressed.
    for (size_t i = 0; i < n; ++i, p += keylen + 8) {
      std::memcpy(out.keys.data() + i * size_t(keylen), p, size_t(keylen));
      out.recnos[i] = get32be(p + keylen);
      out.children[i] = get32be(p + keylen + 4);
    }
    return;
  }
  int recbits = page[20], dcbits = page[21], tcbits = page[22], bytes = page[23];
  // An empty leaf returns before its layout bytes are checked, so their content doesn't matter.
  if (n == 0) return;
  if (bytes < 1 || bytes > 8 || recbits < 1 || recbits > 32 || dcbits > 16 || tcbits > 16 ||
      recbits + dcbits + tcbits > bytes * 8)
    bad(file, offset, "bad leaf layout");
  if (24 + n * size_t(bytes) > kPage) bad(file, offset, "too many keys");
  // The shift is done in 64 bits because recbits may be 32, a shift that a 32-bit value doesn't
  // allow.
  const uint64_t recmask = (uint64_t(1) << recbits) - 1;
  const uint64_t dcmask = (uint64_t(1) << dcbits) - 1, tcmask = (uint64_t(1) << tcbits) - 1;
  out.keys.resize(n * size_t(keylen));
  out.recnos.resize(n);
  // Entries grow up from byte 24 while key bytes grow down from the page end, the first key being
  // the last in the page. key_end is the lowest byte used so far and must not pass below info_end.
  size_t key_end = kPage;
  const size_t info_end = 24 + n * size_t(bytes);
  int prev_stored_end = 0;
  uint32_t max_recno = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    const uint8_t* e = page + 24 + i * size_t(bytes);
    for (int b = bytes - 1; b >= 0; --b) v = v << 8 | e[b];
    uint32_t recno = uint32_t(v & recmask);
    int dup = int((v >> recbits) & dcmask);
    int trail = int((v >> (recbits + dcbits)) & tcmask);
    if (dup + trail > keylen) bad(file, offset, "bad key counts");
    if (i == 0 && dup != 0) bad(file, offset, "first key repeats a previous one");
    if (i > 0 && dup > prev_stored_end) bad(file, offset, "a key shares bytes the previous key does not store");
    prev_stored_end = keylen - trail;
    size_t stored = size_t(keylen - dup - trail);
    if (key_end < info_end + stored) bad(file, offset, "key data overlaps");
    key_end -= stored;
    uint8_t* k = out.keys.data() + i * size_t(keylen);
    // The previous key is already complete and lies just before this one in `out.keys`, so the
    // shared bytes come from there. This is why entries can only be decoded from first to last.
    if (dup) std::memcpy(k, k - keylen, size_t(dup));
    std::memcpy(k + dup, page + key_end, stored);
    std::memset(k + dup + stored, pad, size_t(trail));
    out.recnos[i] = recno;
    max_recno = std::max(max_recno, recno);
  }
  out.max_recno = max_recno;
}

// Key bytes the entry takes in the page, its packed counts excluded. A null `prev` means the first
// key of a leaf, which shares nothing.
int stored_key_bytes(const uint8_t* key, const uint8_t* prev, int keylen, uint8_t pad) {
  int t = trailing(key, keylen, pad);
  int d = prev ? shared_bytes(key, t, prev, trailing(prev, keylen, pad), keylen) : 0;
  return keylen - d - t;
}

int leaf_key_bytes(const Node& n, uint8_t pad) {
  int total = 0;
  for (size_t i = 0; i < n.size(); ++i) total += stored_key_bytes(n.key(i), i ? n.key(i - 1) : nullptr, n.keylen, pad);
  return total;
}

uint32_t highest_recno(const Node& n) {
  if (n.max_recno >= 0) return uint32_t(n.max_recno);
  uint32_t max_recno = 0;
  for (uint32_t r : n.recnos) max_recno = std::max(max_recno, r);
  // Stores the result even though the node is const; later calls return it until an edit sets it
  // back to -1.
  n.max_recno = max_recno;
  return max_recno;
}

// Picks where to split a leaf, as near to `want` as the search finds, so that both parts fit a
// page. `key_bytes`, if not null, receives two counts, left and right. With fewer than two entries
// it returns 0 and leaves `key_bytes` alone.
size_t leaf_cut(const Node& n, size_t want, uint8_t pad, int* key_bytes) {
  const size_t size = n.size();
  if (size < 2) return size / 2;
  const int keylen = n.keylen;
  // Stored bytes of each entry after its neighbour, and alone (the first
  // entry of a part); record-number maxima from either end.
  std::vector<int> follow(size), alone(size), trail(size);
  std::vector<uint32_t> max_left(size + 1, 0), max_right(size + 1, 0);
  for (size_t i = 0; i < size; ++i) {
    trail[i] = trailing(n.key(i), keylen, pad);
    alone[i] = keylen - trail[i];
    follow[i] = i ? keylen - trail[i] - shared_bytes(n.key(i), trail[i], n.key(i - 1), trail[i - 1], keylen) : alone[i];
    max_left[i + 1] = std::max(max_left[i], n.recnos[i]);
  }
  for (size_t i = size; i-- > 0;) max_right[i] = std::max(max_right[i + 1], n.recnos[i]);
  std::vector<int> sum(size + 1, 0);  // sum of follow[0..i)
  for (size_t i = 0; i < size; ++i) sum[i + 1] = sum[i] + follow[i];
  // The first entry of a part loses its predecessor and is stored without sharing. With alone 5,
  // 8, 6, 7 and follow 5, 3, 1, 2, the part [2, 4) takes 6 + 2 = 8 bytes: alone[2] + sum[4] -
  // sum[3] = 6 + 11 - 9.
  auto part_bytes = [&](size_t from, size_t to) { return alone[from] + sum[to] - sum[from + 1]; };
  auto part_fits = [&](size_t from, size_t to, uint32_t max_recno) {
    // Each part gets a layout from its own highest record number, so one part may have narrower
    // entries than the other.
    const LeafLayout l = layout_for(keylen, max_recno);
    if (l.bytes > 8) return false;
    return int(to - from) * l.bytes + part_bytes(from, to) <= kLeafArea;
  };
  size_t cut = std::clamp<size_t>(want, 1, size - 1);
  // The cut moves one entry at a time away from the part that is too big. If both are too big it
  // could swing back and forth, so the number of steps is limited.
  for (int guard = 0; guard < 1000; ++guard) {
    const bool left_ok = part_fits(0, cut, max_left[cut]);
    const bool right_ok = part_fits(cut, size, max_right[cut]);
    if (left_ok && right_ok) {
      if (key_bytes) key_bytes[0] = part_bytes(0, cut), key_bytes[1] = part_bytes(cut, size);
      return cut;
    }
    if (!left_ok && cut > 1) --cut;
    else if (!right_ok && cut + 1 < size) ++cut;
    else break;
  }
  // No cut was found: the middle is returned, and the parts are not known to fit.
  if (key_bytes) key_bytes[0] = part_bytes(0, size / 2), key_bytes[1] = part_bytes(size / 2, size);
  return size / 2;
}

// Overwrites one key and record number in an interior page that otherwise already matches the
// node. Count and child offset are compared first; on false the page is untouched. Sibling links
// are not written.
bool patch_interior_set(const Node& n, size_t at, uint8_t* page) {
  if (n.leaf() || at >= n.size() || get16(page + 2) != n.size() || (get16(page) & kAttrLeaf)) return false;
  if (int(n.size()) > interior_capacity(n.keylen)) return false;
  uint8_t* p = page + 12 + at * size_t(n.keylen + 8);
  if (get32be(p + n.keylen + 4) != n.children[at]) return false;
  std::memcpy(p, n.key(at), size_t(n.keylen));
  put32be(p + n.keylen, n.recnos[at]);
  put16(page, n.attr);
  return true;
}

int leaf_bytes(const Node& n, uint8_t pad) {
  if (n.size() == 0) return 0;
  LeafLayout l = layout_for(n.keylen, highest_recno(n));
  // Reports a whole page, which is more than node_fits accepts.
  if (l.bytes > 8) return kPage;
  return int(n.size()) * l.bytes + (n.key_bytes >= 0 ? n.key_bytes : leaf_key_bytes(n, pad));
}

bool node_fits(const Node& n, uint8_t pad) {
  if (!n.leaf()) return int(n.size()) <= interior_capacity(n.keylen);
  return leaf_bytes(n, pad) <= kLeafArea;  // a layout wider than 8 bytes counts as a whole page
}

// Writes the whole page from the node. The page is cleared first, so after a false result its old
// content is gone and it must not be used.
bool encode_node(const Node& n, uint8_t pad, uint8_t* page) {
  std::memset(page, 0, kPage);
  put16(page, n.attr);
  put16(page + 2, uint16_t(n.size()));
  put32(page + 4, n.left);
  put32(page + 8, n.right);
  if (!n.leaf()) {
    if (int(n.size()) > interior_capacity(n.keylen)) return false;
    uint8_t* p = page + 12;
    for (size_t i = 0; i < n.size(); ++i, p += n.keylen + 8) {
      std::memcpy(p, n.key(i), size_t(n.keylen));
      put32be(p + n.keylen, n.recnos[i]);
      put32be(p + n.keylen + 4, n.children[i]);
    }
    return true;
  }
  LeafLayout l = layout_for(n.keylen, highest_recno(n));
  if (l.bytes > 8) return false;
  const size_t info_end = 24 + n.size() * size_t(l.bytes);
  if (info_end > kPage) return false;
  put32(page + 14, l.recbits >= 32 ? 0xFFFFFFFFu : uint32_t((uint64_t(1) << l.recbits) - 1));
  page[18] = uint8_t((1u << l.dcbits) - 1);
  page[19] = uint8_t((1u << l.dcbits) - 1);
  page[20] = uint8_t(l.recbits);
  page[21] = uint8_t(l.dcbits);
  page[22] = uint8_t(l.dcbits);
  page[23] = uint8_t(l.bytes);
  size_t key_end = kPage;
  int prev_t = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    const uint8_t* k = n.key(i);
    int t = trailing(k, n.keylen, pad);
    int d = i ? shared_bytes(k, t, n.key(i - 1), prev_t, n.keylen) : 0;
    prev_t = t;
    size_t stored = size_t(n.keylen - d - t);
    if (key_end < info_end + stored) return false;
    key_end -= stored;
    std::memcpy(page + key_end, k + d, stored);
    // With recbits 16 and dcbits 4, record 7 sharing 5 bytes with 2 trailing gives hex 250007,
    // stored low byte first as 07 00 25.
    uint64_t v = uint64_t(n.recnos[i]) | uint64_t(d) << l.recbits | uint64_t(t) << (l.recbits + l.dcbits);
    uint8_t* e = page + 24 + i * size_t(l.bytes);
    for (int b = 0; b < l.bytes; ++b) e[b] = uint8_t(v >> (8 * b));
  }
  put16(page + 12, uint16_t(key_end - info_end));  // free bytes
  return true;
}

// Adds one entry to an encoded leaf without encoding the others again. `n` already contains the
// new entry at `at`, while the page must still hold the leaf as it was before. Every check
// precedes the first write, so the page is unchanged unless the result is kDone; only then is
// `key_bytes` set. Sibling links in the page stay as they are.
Patch patch_leaf_insert(const Node& n, size_t at, uint8_t pad, uint8_t* page, int* key_bytes) {
  const size_t count = n.size();  // the new entry included
  if (!n.leaf() || count < 2 || at >= count) return Patch::kNotApplicable;
  if (get16(page + 2) != count - 1 || !(get16(page) & kAttrLeaf)) return Patch::kNotApplicable;
  const int keylen = n.keylen;
  const LeafLayout l = layout_for(keylen, highest_recno(n));
  const uint32_t recmask = l.recbits >= 32 ? 0xFFFFFFFFu : uint32_t((uint64_t(1) << l.recbits) - 1);
  const uint8_t dcmask = uint8_t((1u << l.dcbits) - 1);
  // If the new record number widens the layout, all entries change size and the page can't be
  // patched.
  if (l.bytes > 8 || page[23] != l.bytes || page[20] != l.recbits || page[21] != l.dcbits ||
      page[22] != l.dcbits || get32(page + 14) != recmask || page[18] != dcmask || page[19] != dcmask)
    return Patch::kNotApplicable;
  const size_t bytes = size_t(l.bytes);
  // Shifting a 64-bit value by 64 is undefined, so eight-byte entries get their mask directly.
  const uint64_t entry_mask = bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
  const size_t old_info_end = 24 + (count - 1) * bytes;
  const size_t old_key_end = old_info_end + get16(page + 12);
  if (old_key_end > kPage) return Patch::kNotApplicable;
  // Stored key bytes and trailing count of old entry i.
  auto info = [&](size_t i, int& trail) {
    const uint8_t* e = page + 24 + i * bytes;
    uint64_t v;
    // Reads eight bytes at once where that stays inside the page and masks off the following
    // entries; near the page end it reads byte by byte.
    if (24 + i * bytes + 8 <= kPage) {
      std::memcpy(&v, e, 8);
      if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
      v &= entry_mask;
    } else {
      v = 0;
      for (size_t b = bytes; b-- > 0;) v = v << 8 | e[b];
    }
    const int dup = int((v >> l.recbits) & dcmask);
    trail = int((v >> (l.recbits + l.dcbits)) & dcmask);
    return keylen - dup - trail;
  };
  auto put_info = [&](size_t i, uint32_t recno, int dup, int trail) {
    const uint64_t v = uint64_t(recno) | uint64_t(dup) << l.recbits | uint64_t(trail) << (l.recbits + l.dcbits);
    uint8_t* e = page + 24 + i * bytes;
    for (size_t b = 0; b < bytes; ++b) e[b] = uint8_t(v >> (8 * b));
  };
  // Where the key bytes of the old entries before `at` end (they are
  // stored from the end of the page down), counted from whichever end of
  // the page's entries is nearer.
  size_t before = 0, after = 0;
  int trail;
  if (at <= (count - 1) / 2) {
    for (size_t i = 0; i < at; ++i) {
      const int st = info(i, trail);
      if (st < 0) return Patch::kNotApplicable;
      before += size_t(st);
    }
    if (before > kPage - old_key_end) return Patch::kNotApplicable;
  } else {
    for (size_t i = at; i + 1 < count; ++i) {
      const int st = info(i, trail);
      if (st < 0) return Patch::kNotApplicable;
      after += size_t(st);
    }
    if (after > kPage - old_key_end) return Patch::kNotApplicable;
    before = kPage - old_key_end - after;
  }
  const size_t off = kPage - before;
  int prev_t = 0;
  if (at) info(at - 1, prev_t);
  const uint8_t* k = n.key(at);
  const int t = trailing(k, keylen, pad);
  const int d = at ? shared_bytes(k, t, n.key(at - 1), prev_t, keylen) : 0;
  const int stored = keylen - d - t;
  // The entry that followed the new one's place shares bytes with it now.
  const bool has_next = at + 1 < count;
  int next_t = 0, next_d = 0, next_stored = 0, next_stored_old = 0;
  if (has_next) {
    next_stored_old = info(at, next_t);
    if (next_stored_old < 0) return Patch::kNotApplicable;
    // Only the next entry's shared part can change; its trailing count depends on its own key.
    // Putting SMITHS between SMITH and SMITHSON (10 bytes) stores 1 byte for the new key, while
    // SMITHSON drops from 3 stored bytes to 2.
    next_d = shared_bytes(n.key(at + 1), next_t, k, t, keylen);
    next_stored = keylen - next_d - next_t;
  }
  if (off < old_key_end + size_t(next_stored_old)) return Patch::kNotApplicable;
  const size_t tail_end = off - size_t(next_stored_old);  // entries after those two: [old_key_end, tail_end)
  // Growth of the key data; in the example above 1 + 2 - 3 = 0, so only the new packed entry needs
  // room. It may be negative.
  const ptrdiff_t delta = ptrdiff_t(stored) + next_stored - next_stored_old;
  const size_t new_info_end = old_info_end + bytes;
  const ptrdiff_t new_key_end = ptrdiff_t(old_key_end) - delta;
  if (new_key_end > ptrdiff_t(kPage)) return Patch::kNotApplicable;
  if (new_key_end < ptrdiff_t(new_info_end)) return Patch::kNoRoom;
  // The later keys must move first, because the two keys written next can cover their old place.
  std::memmove(page + new_key_end, page + old_key_end, tail_end - old_key_end);
  std::memcpy(page + off - size_t(stored), k + d, size_t(stored));
  if (has_next) std::memcpy(page + off - size_t(stored + next_stored), n.key(at + 1) + next_d, size_t(next_stored));
  // Old entry `at` becomes entry `at` + 1, and is then rewritten with its new shared count.
  std::memmove(page + 24 + (at + 1) * bytes, page + 24 + at * bytes, (count - 1 - at) * bytes);
  put_info(at, n.recnos[at], d, t);
  if (has_next) put_info(at + 1, n.recnos[at + 1], next_d, next_t);
  // Clears leftovers in the gap, so it is zero as encode_node leaves it.
  std::memset(page + new_info_end, 0, size_t(new_key_end) - new_info_end);
  put16(page, n.attr);
  put16(page + 2, uint16_t(count));
  put16(page + 12, uint16_t(size_t(new_key_end) - new_info_end));
  if (key_bytes) *key_bytes = int(kPage - size_t(new_key_end));
  return Patch::kDone;
}

LeafPacker::LeafPacker(int keylen, uint8_t pad)
    : m_keylen(keylen), m_pad(pad) {}

// m_prev_trail needs no reset, since an empty m_prev keeps it from being read.
void LeafPacker::reset() {
  m_count = 0;
  m_key_bytes = 0;
  m_max_recno = 0;
  m_prev.clear();
}

int LeafPacker::cost(const uint8_t* key, uint32_t& max_recno) const {
  int t = trailing(key, m_keylen, m_pad);
  int d = m_prev.empty() ? 0 : shared_bytes(key, t, m_prev.data(), m_prev_trail, m_keylen);
  (void)max_recno;
  return m_keylen - d - t;
}

// Tells whether the leaf would still fit with this key, changing nothing. The new record number
// may widen the entries already counted: with 10-byte keys, 100 entries up to record 65535 take 3
// bytes each, but adding record 65536 makes it 101 * 4 = 404 instead of 303.
bool LeafPacker::fits(const uint8_t* key, uint32_t recno) const {
  uint32_t mr = std::max(m_max_recno, recno);
  int kb = m_key_bytes + cost(key, mr);
  LeafLayout l = layout_for(m_keylen, mr);
  if (l.bytes > 8) return false;
  return (m_count + 1) * l.bytes + kb <= kLeafArea;
}

// Counts the key without testing for room, so call fits first. Keys must come in leaf order, as
// each is measured against the one before.
void LeafPacker::add(const uint8_t* key, uint32_t recno) {
  m_max_recno = std::max(m_max_recno, recno);
  // The cost must be taken before m_prev is replaced, or the key would be compared with itself.
  m_key_bytes += cost(key, m_max_recno);
  ++m_count;
  m_prev.assign(key, key + m_keylen);
  m_prev_trail = trailing(key, m_keylen, m_pad);
}

}  // namespace xbase::cdx
