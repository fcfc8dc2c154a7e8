#pragma once
// The B+tree of one tag (or of the tag directory). Keys are kept in
// ascending (key, record number) order whatever the tag's direction; each
// interior entry carries the last entry of its child.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cdx/cdx_node.h"
#include "cdx/cdx_pager.h"

namespace xbase::cdx {

struct Entry {
  std::string key;  // keylen bytes
  uint32_t recno = 0;
};

// Entries in (key, record number) order with their keys side by side: what
// a tag is built from and checked against, without a string per entry.
struct SortedEntries {
  int keylen = 0;
  std::vector<uint8_t> keys;  // size() * keylen bytes
  std::vector<uint32_t> recnos;
  size_t size() const { return recnos.size(); }
  const uint8_t* key(size_t i) const { return keys.data() + i * size_t(keylen); }
};

class Tree {
 public:
  Tree(Pager& pager, uint32_t root, int keylen, uint8_t pad)
      : m_pager(pager), m_root(root), m_keylen(keylen), m_pad(pad) {}

  uint32_t root() const { return m_root; }  // changes when the root splits

  // Position in the leaf level.
  struct Cursor {
    uint32_t leaf = 0;
    Node node;
    size_t pos = 0;
    bool valid = false;  // false: past either end
  };
  // First entry >= (key, recno); invalid when there is none (then prev()
  // moves to the last entry).
  Cursor lower_bound(const uint8_t* key, uint32_t recno);
  Cursor last();
  void next(Cursor& c);
  void prev(Cursor& c);
  const uint8_t* key_at(const Cursor& c) const { return c.node.key(c.pos); }
  uint32_t recno_at(const Cursor& c) const { return c.node.recnos[c.pos]; }

  void insert(const uint8_t* key, uint32_t recno);
  // False when the entry was not there.
  bool remove(const uint8_t* key, uint32_t recno);

  // Every entry in order; checks the structure on the way (order, interior
  // keys, depth) and throws Error on damage.
  void for_each(const std::function<void(const uint8_t*, uint32_t)>& fn);
  // Gives every node back to the free list.
  void release_all();

  // A new tree of sorted entries, leaves packed full; returns the root.
  static uint32_t build(Pager& pager, int keylen, uint8_t pad, const std::vector<Entry>& sorted);
  static uint32_t build(Pager& pager, int keylen, uint8_t pad, const SortedEntries& sorted);

 private:
  // A node on the way down, held by the pager and changed in place.
  struct Step {
    uint32_t offset;
    Node* node;
    size_t idx;
  };
  std::vector<Step> descend(const uint8_t* key, uint32_t recno);
  // `inserted`: the leaf at `level` changed only by inserting that entry.
  void store(std::vector<Step>& path, size_t level, size_t inserted = Pager::kNoEntry);
  void relink(uint32_t offset, bool left_field, uint32_t value);
  // Follows the leaf chain to the right (or left) past empty leaves to the
  // first (or last) entry of the next leaf that has one; false at the end of
  // the chain, the cursor then on the last leaf reached.
  bool to_sibling(Cursor& c, bool right);
  void walk(uint32_t offset, int depth, int& leaf_depth, const uint8_t* max_key, uint32_t max_recno,
            bool has_max, std::vector<uint8_t>& prev, uint32_t& prev_recno, bool& have_prev,
            size_t& visited, const std::function<void(const uint8_t*, uint32_t)>& fn);
  [[noreturn]] void damaged(uint32_t offset, const std::string& what) const;

  Pager& m_pager;
  uint32_t m_root;
  int m_keylen;
  uint8_t m_pad;
};

}  // namespace xbase::cdx
