#pragma once
// Page access for one call on a compound index, or for a batch of calls
// under one index lock. Pages are read from the file when first needed and
// held only until the call (or the batch) ends, so that what another
// process wrote in between is always seen; pages written go out together at
// flush(). Freed nodes form a list headed at byte 4
// of the file header (0 = empty), each freed page holding the next one's
// offset in its first four bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdx/cdx_node.h"
#include "os_file.h"

namespace xbase::cdx {

class Pager {
 public:
  // `pages_lock_held`, when given, tells flush() whether its caller holds
  // the pages lock already (or needs none).
  explicit Pager(detail::OsFile& file, const bool* pages_lock_held = nullptr);

  const std::string& file_name() const { return m_name; }
  uint64_t size() const { return m_size; }
  // Throws Error when the offset is not a whole page inside the file.
  const uint8_t* read(uint32_t offset);
  uint8_t* write(uint32_t offset);  // read-for-update, marked dirty
  // Reads `pages` consecutive pages with one system call (tag headers).
  void prefetch(uint32_t offset, int pages);
  // A zeroed page: from the free list, else at the end of the file.
  uint32_t allocate();
  // `pages` contiguous zeroed pages at the end of the file (tag headers).
  uint32_t allocate_run(int pages);
  void release(uint32_t offset);
  // Starts the file afresh (reindex): nothing is read from disk any more,
  // and flush() cuts the file to what was written.
  void start_empty();
  // Writes every changed page; the file header (page 0, which holds the
  // change counter other handles validate what they keep by) goes last.
  void flush();
  // Takes page 0 as read by the caller (it checked the file with it).
  void adopt_header(const uint8_t* page);
  size_t pages_held() const { return m_slots.size(); }
  bool has_unwritten() const { return !m_dirty.empty() || m_fresh; }
  // Forgets the pages that hold nothing unwritten.
  void drop_clean();

  // Decoded node with bounds checks. Nodes stay decoded while held; a
  // changed node is encoded once, when it is written out (or its page is
  // read or written as bytes).
  Node node(uint32_t offset, int keylen, uint8_t pad);
  // The held node itself, to be changed in place (then put_node); it stays
  // at its address until the pager forgets its clean pages (drop_clean,
  // start_empty) or goes.
  Node& node_ref(uint32_t offset, int keylen, uint8_t pad);
  void put_node(uint32_t offset, const Node& n, uint8_t pad);  // Error when it does not fit
  // false (nothing changed) when it does not fit. `entry`: the held node
  // itself changed only by inserting that entry (a leaf), or by giving it a
  // new key (`replaced`, an interior node), since its page was last written
  // or read, so that the page can be patched rather than encoded again.
  bool try_put_node(uint32_t offset, const Node& n, uint8_t pad, size_t entry = kNoEntry, bool replaced = false);
  static constexpr size_t kNoEntry = size_t(-1);
  // Whether `n` is the node held for this page and the page's bytes hold
  // it as it stands (an insert into it can then patch the page).
  bool bytes_hold(uint32_t offset, const Node& n, uint8_t pad) const;

 private:
  // One held page, with its node decoded when it was asked for as one.
  struct Slot {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    bool dirty = false;  // bytes not yet written
    Node node;
    uint8_t pad = 0;
    bool decoded = false;     // node is the page's (or newer)
    bool node_dirty = false;  // node newer than the bytes
  };
  uint32_t check(uint32_t offset) const;
  static bool page_is_node(const Slot* s, const Node& n, uint8_t pad) {
    return s && &s->node == &n && s->decoded && !s->node_dirty && s->pad == pad;
  }
  Slot* held(uint32_t offset) const {
    if (m_table.empty()) return nullptr;
    for (size_t i = slot_hash(offset);; i = (i + 1) & (m_table.size() - 1)) {
      Slot* s = m_table[i];
      if (!s || s->offset == offset) return s;
    }
  }
  size_t slot_hash(uint32_t offset) const { return (size_t(offset / kPage) * 0x9E3779B1u) & (m_table.size() - 1); }
  void rehash(size_t size);
  Slot& add(uint32_t offset);  // a zeroed page, not dirty
  void mark_dirty(uint32_t offset, Slot& s);
  void encode_into_page(uint32_t offset, Slot& s);

  detail::OsFile& m_file;
  const bool* m_pages_lock_held = nullptr;
  std::string m_name;
  uint64_t m_size = 0;
  bool m_fresh = false;
  // Held pages, found through an open-addressed table: every step down a
  // tree looks one up. Slots never move while held.
  std::vector<std::unique_ptr<Slot>> m_slots;
  std::vector<Slot*> m_table;  // power-of-two size, at most half full
  std::vector<uint32_t> m_dirty;  // offsets whose bytes became dirty since the last flush
  std::vector<uint32_t> m_flushing;  // flush's sorted copy of them
  std::vector<uint8_t> m_run;        // flush's run of contiguous pages
};

}  // namespace xbase::cdx
