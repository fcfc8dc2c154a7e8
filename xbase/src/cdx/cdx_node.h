#pragma once
// One 512-byte node of a compound index, decoded: interior nodes hold full
// keys with the record number and child of each entry; leaf nodes hold
// keys compressed against their neighbour (duplicate and trailing counts)
// with bit-packed record numbers. Decoding checks every count and offset
// against the page so that damaged bytes give an Error, never a read
// outside the page.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xbase::cdx {

inline constexpr uint32_t kPage = 512;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;  // no sibling
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;
inline constexpr int kLeafArea = 488;      // bytes 24..511 of a leaf
inline constexpr int kInteriorArea = 500;  // bytes 12..511 of an interior node

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t get32be(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline void put32be(uint8_t* p, uint32_t v) {
  p[3] = uint8_t(v), p[2] = uint8_t(v >> 8), p[1] = uint8_t(v >> 16), p[0] = uint8_t(v >> 24);
}

struct Node {
  uint16_t attr = kAttrLeaf;
  uint32_t left = kNone, right = kNone;
  int keylen = 0;
  std::vector<uint8_t> keys;      // size() * keylen bytes
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior only
  // Leaf: the key bytes it takes when written (after duplicate and trailing
  // counts), or -1 when not known. Every change below forgets it; the tree
  // keeps it up to date across an insert so that sizing a leaf does not
  // walk all its keys on every row.
  int key_bytes = -1;
  // The largest record number, or -1 when not known; kept across inserts
  // (it sets the width of a leaf's entries).
  mutable int64_t max_recno = -1;

  bool leaf() const { return (attr & kAttrLeaf) != 0; }
  size_t size() const { return recnos.size(); }
  const uint8_t* key(size_t i) const { return keys.data() + i * size_t(keylen); }
  void insert(size_t at, const uint8_t* k, uint32_t recno, uint32_t child = 0);
  void erase(size_t at);
  void set(size_t at, const uint8_t* k, uint32_t recno);
  // Moves entries [from, size) to the end of `into` (same kind of node).
  void move_tail(size_t from, Node& into);
};

// (key, recno) ordering of entries: machine order of the key bytes, then
// record number.
inline int compare_entry(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, int keylen) {
  int c = std::memcmp(a, b, size_t(keylen));
  if (c) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// Decodes the page at `offset`; `pad` fills trailing bytes of leaf keys
// (blank for character keys, zero otherwise). Throws Error naming `file`.
void decode_node(const uint8_t* page, uint32_t offset, int keylen, uint8_t pad, const std::string& file,
                 Node& out);

// Encodes into a zeroed 512-byte page; false when the entries do not fit.
bool encode_node(const Node& n, uint8_t pad, uint8_t* page);

// The page of a leaf after entry `at` of `n` was inserted, changed in place
// from the page as it was written before the insert: the entries before
// `at` stay where they are, the key bytes after the two entries that change
// move as one block. Gives what encode_node would (same layout, same
// counts). False, the page untouched, when the page's layout is not the one
// encode_node would choose for the entries now, or they do not fit: then the
// caller encodes the node whole. `key_bytes`, when given, receives the
// key bytes of the leaf as now written.
// kNoRoom: the page's layout fits, the entries do not (the leaf splits).
enum class Patch { kDone, kNoRoom, kNotApplicable };
Patch patch_leaf_insert(const Node& n, size_t at, uint8_t pad, uint8_t* page, int* key_bytes = nullptr);

// The largest record number of the entries (0 when none), kept in the node.
uint32_t highest_recno(const Node& n);
// Where to cut an overfull leaf so that both parts fit, as near `want` as
// can be (entries [0, cut) stay, [cut, size) move): moves the cut left
// while the left part does not fit and right while the right part does
// not; size / 2 when no cut is found. `key_bytes`, when given, receives
// the key bytes of the two parts as they will be written.
size_t leaf_cut(const Node& n, size_t want, uint8_t pad, int* key_bytes = nullptr);
// An interior node's page after entry `at` took a new key and record
// number (set), changed in place from the page as it was written. False,
// the page untouched, when the page does not hold the node's other entries.
bool patch_interior_set(const Node& n, size_t at, uint8_t* page);

// Bytes a leaf needs for these entries (compare with kLeafArea).
int leaf_bytes(const Node& n, uint8_t pad);
// Key bytes of all entries of a leaf as written (what key_bytes caches).
int leaf_key_bytes(const Node& n, uint8_t pad);
// Key bytes `key` takes when it follows `prev` in a leaf (nullptr: first).
int stored_key_bytes(const uint8_t* key, const uint8_t* prev, int keylen, uint8_t pad);
// Whether encode_node would succeed.
bool node_fits(const Node& n, uint8_t pad);
inline int interior_capacity(int keylen) { return kInteriorArea / (keylen + 8); }

// Incremental fit test for building leaves in key order.
class LeafPacker {
 public:
  LeafPacker(int keylen, uint8_t pad);
  // Whether one more entry (in order after the ones added) still fits.
  bool fits(const uint8_t* key, uint32_t recno) const;
  void add(const uint8_t* key, uint32_t recno);
  void reset();

 private:
  int cost(const uint8_t* key, uint32_t& max_recno) const;
  int m_keylen;
  uint8_t m_pad;
  int m_count = 0;
  int m_key_bytes = 0;
  uint32_t m_max_recno = 0;
  std::vector<uint8_t> m_prev;
  int m_prev_trail = 0;
};

}  // namespace xbase::cdx
