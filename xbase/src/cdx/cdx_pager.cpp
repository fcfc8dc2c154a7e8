#include "cdx/cdx_pager.h"

#include <algorithm>

#include "xbase/record.h"

namespace xbase::cdx {

Pager::Pager(detail::OsFile& file, const bool* pages_lock_held)
    : m_file(file), m_pages_lock_held(pages_lock_held), m_name(file.path().string()), m_size(file.size()) {}

uint32_t Pager::check(uint32_t offset) const {
  // The sum is taken in 64 bits: 0xFFFFFE00 + 512 would wrap to 0 in 32 bits and pass. m_size also
  // counts pages allocated but not yet written.
  if (offset % kPage != 0 || uint64_t(offset) + kPage > m_size)
    throw Error(m_name + ": index points outside the file (offset " + std::to_string(offset) + ")");
  return offset;
}

void Pager::rehash(size_t size) {
  m_table.assign(size, nullptr);
  for (auto& p : m_slots) {
    size_t i = slot_hash(p->offset);
    while (m_table[i]) i = (i + 1) & (size - 1);
    m_table[i] = p.get();
  }
}

Pager::Slot& Pager::add(uint32_t offset) {
  Slot* s = held(offset);
  if (!s) {
    // Keeping half the table empty lets every probe end at a free place. With 64 places the 33rd
    // page gives 33 * 2 = 66 > 64 and doubles the table; the new slot gets its offset first
    // because rehash() enters it with the others.
    if ((m_slots.size() + 1) * 2 > m_table.size()) {
      m_slots.push_back(std::make_unique<Slot>());
      m_slots.back()->offset = offset;
      rehash(std::max<size_t>(64, m_table.size() * 2));
      s = m_slots.back().get();
    } else {
      m_slots.push_back(std::make_unique<Slot>());
      s = m_slots.back().get();
      s->offset = offset;
      size_t i = slot_hash(offset);
      while (m_table[i]) i = (i + 1) & (m_table.size() - 1);
      m_table[i] = s;
    }
  }
  // A page already held is cleared in its own slot: it loses its contents but keeps its address
  // and dirty flag.
  s->bytes.assign(kPage, 0);
  s->decoded = false;
  s->node_dirty = false;
  return *s;
}

void Pager::mark_dirty(uint32_t offset, Slot& s) {
  if (!s.dirty) m_dirty.push_back(offset);
  s.dirty = true;
}

void Pager::encode_into_page(uint32_t offset, Slot& s) {
  if (!encode_node(s.node, s.pad, s.bytes.data())) throw Error(m_name + ": index node overflow");
  mark_dirty(offset, s);
  s.node_dirty = false;
}

const uint8_t* Pager::read(uint32_t offset) {
  if (Slot* s = held(offset)) {
    if (s->node_dirty) encode_into_page(offset, *s);
    return s->bytes.data();
  }
  check(offset);
  // Read into a local buffer first, so that a failed read leaves no zeroed slot behind that would
  // pass for the page.
  std::vector<uint8_t> bytes(kPage, 0);
  if (!m_fresh) m_file.read_exact(offset, bytes.data(), kPage, "index node");
  Slot& s = add(offset);
  s.bytes = std::move(bytes);
  return s.bytes.data();
}

void Pager::prefetch(uint32_t offset, int pages) {
  if (m_fresh || pages < 1) return;
  for (int i = 0; i < pages; ++i) {
    if (held(offset + uint32_t(i) * kPage)) return;  // take the single-page road
    check(offset + uint32_t(i) * kPage);
  }
  std::vector<uint8_t> buf(size_t(pages) * kPage);
  m_file.read_exact(offset, buf.data(), buf.size(), "index node");
  for (int i = 0; i < pages; ++i) {
    Slot& s = add(offset + uint32_t(i) * kPage);
    std::copy(buf.begin() + i * kPage, buf.begin() + (i + 1) * kPage, s.bytes.begin());
  }
}

uint8_t* Pager::write(uint32_t offset) {
  read(offset);
  Slot& s = *held(offset);
  // The bytes change under the decoded node: it is decoded again when next
  // asked for, in the same place, so that a caller holding it never holds
  // freed memory.
  s.decoded = false;
  mark_dirty(offset, s);
  return s.bytes.data();
}

uint32_t Pager::allocate() {
  uint8_t* header = write(0);
  uint32_t head = get32(header + 4);
  // A free list that points anywhere odd is dropped, not followed.
  if (head != 0 && head != kNone && head % kPage == 0 && head >= 1024 && uint64_t(head) + kPage <= m_size) {
    // `header` stays valid across this call, since slots do not move and their byte buffers keep
    // their size.
    uint8_t* p = write(head);
    uint32_t next = get32(p);
    if (next == head) next = 0;
    put32(header + 4, next);
    std::memset(p, 0, kPage);
    return head;
  }
  if (head != 0) put32(header + 4, 0);
  return allocate_run(1);
}

uint32_t Pager::allocate_run(int pages) {
  // Rounds a ragged end up to a whole page: a size of 1300 gives 1536, and one page then makes
  // m_size 2048.
  uint64_t at = (m_size + kPage - 1) / kPage * kPage;
  if (at + uint64_t(pages) * kPage > 0x7FFFF000u) throw Error(m_name + ": index file is full");
  m_size = at + uint64_t(pages) * kPage;
  for (int i = 0; i < pages; ++i) {
    const uint32_t off = uint32_t(at) + uint32_t(i) * kPage;
    mark_dirty(off, add(off));
  }
  return uint32_t(at);
}

void Pager::release(uint32_t offset) {
  check(offset);
  uint8_t* header = write(0);
  uint8_t* p = write(offset);
  std::memset(p, 0, kPage);
  put32(p, get32(header + 4) == kNone ? 0 : get32(header + 4));
  put32(header + 4, offset);
}

// m_size drops to 0, so allocate(), which reads page 0, throws until allocate_run() has made that
// page.
void Pager::start_empty() {
  m_slots.clear();
  m_table.clear();
  m_dirty.clear();
  m_size = 0;
  m_fresh = true;
}

void Pager::adopt_header(const uint8_t* page) {
  // A held page 0 may carry changes newer than the caller's copy.
  if (held(0) || m_fresh) return;
  Slot& s = add(0);
  std::copy(page, page + kPage, s.bytes.begin());
}

void Pager::flush() {
  // Changed nodes are encoded first; their pages are on the dirty list.
  for (uint32_t offset : m_dirty) {
    Slot* s = held(offset);
    if (s && s->node_dirty) encode_into_page(offset, *s);
  }
  if (m_dirty.empty() && !m_fresh) return;
  const bool take_lock = !(m_pages_lock_held && *m_pages_lock_held);
  if (take_lock && !m_file.lock(detail::kIndexPagesLock, 1, true, detail::kIndexPagesWait))
    throw Error(m_name + ": index is being read by another user");
  struct Unlock {
    detail::OsFile& f;
    bool held;
    ~Unlock() {
      if (held) f.unlock(detail::kIndexPagesLock, 1);
    }
  } unlock{m_file, take_lock};
  // Both lists keep their room from one flush to the next.
  std::vector<uint32_t>& dirty = m_flushing;
  dirty.assign(m_dirty.begin(), m_dirty.end());
  m_dirty.clear();
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  // The header last: a reader that finds its change counter moved reads
  // the nodes afresh, and they are written by then.
  if (!dirty.empty() && dirty.front() == 0) {
    dirty.erase(dirty.begin());
    dirty.push_back(0);
  }
  // Contiguous dirty pages go out in one write (a page alone from where it
  // is held).
  std::vector<uint8_t>& run = m_run;
  for (size_t i = 0; i < dirty.size();) {
    const uint32_t start = dirty[i];
    Slot* first = held(start);
    if (!first || !first->dirty) {
      ++i;
      continue;
    }
    if (i + 1 >= dirty.size() || dirty[i + 1] != start + kPage) {
      m_file.write_exact(start, first->bytes.data(), kPage);
      first->dirty = false;
      ++i;
      continue;
    }
    run.clear();
    uint32_t expect = start;
    while (i < dirty.size() && dirty[i] == expect) {
      Slot* s = held(expect);
      if (!s || !s->dirty) break;
      run.insert(run.end(), s->bytes.begin(), s->bytes.end());
      s->dirty = false;
      expect += kPage;
      ++i;
    }
    m_file.write_exact(start, run.data(), run.size());
  }
  if (m_fresh) {
    m_file.truncate(m_size);
    m_fresh = false;
  }
}

void Pager::drop_clean() {
  // Node references to the dropped pages end here, and m_table points at erased slots until
  // rehash() rebuilds it.
  std::erase_if(m_slots, [](const std::unique_ptr<Slot>& p) { return !p->dirty && !p->node_dirty; });
  size_t size = 64;
  while (size < m_slots.size() * 2) size *= 2;
  rehash(size);
}

Node& Pager::node_ref(uint32_t offset, int keylen, uint8_t pad) {
  if (offset < 1024)  // the file header is never a node
    throw Error(m_name + ": index points into the file header (offset " + std::to_string(offset) + ")");
  Slot* s = held(offset);
  // A node decoded with another key length or pad byte is not reused, as both shape the decoded
  // keys.
  if (s && s->decoded && s->node.keylen == keylen && s->pad == pad) return s->node;
  const uint8_t* bytes = read(offset);  // writes out what a held node has first
  if (!s) s = held(offset);
  s->decoded = false;  // until decoded whole
  decode_node(bytes, offset, keylen, pad, m_name, s->node);
  s->pad = pad;
  s->decoded = true;
  return s->node;
}

bool Pager::bytes_hold(uint32_t offset, const Node& n, uint8_t pad) const { return page_is_node(held(offset), n, pad); }

Node Pager::node(uint32_t offset, int keylen, uint8_t pad) { return node_ref(offset, keylen, pad); }

bool Pager::try_put_node(uint32_t offset, const Node& n, uint8_t pad, size_t entry, bool replaced) {
  if (offset < 1024)
    throw Error(m_name + ": index points into the file header (offset " + std::to_string(offset) + ")");
  Slot* s = held(offset);
  // The page holds the node as it was before this one change: a leaf's
  // page is changed from the new entry on, an interior node's in the one
  // entry, rather than encoded whole.
  if (entry != kNoEntry && page_is_node(s, n, pad)) {
    Patch p = Patch::kNotApplicable;
    if (replaced) p = patch_interior_set(n, entry, s->bytes.data()) ? Patch::kDone : Patch::kNotApplicable;
    else p = patch_leaf_insert(n, entry, pad, s->bytes.data(), &s->node.key_bytes);
    if (p == Patch::kDone) {
      mark_dirty(offset, *s);
      return true;
    }
    if (p == Patch::kNoRoom) return false;
  }
  if (!node_fits(n, pad)) return false;
  if (!s) s = &add(check(offset));  // a whole node replaces the page: its old bytes are not needed
  mark_dirty(offset, *s);
  if (&s->node != &n) s->node = n;
  s->pad = pad;
  s->decoded = true;
  s->node_dirty = true;
  return true;
}

void Pager::put_node(uint32_t offset, const Node& n, uint8_t pad) {
  if (!try_put_node(offset, n, pad)) throw Error(m_name + ": index node overflow");
}

}  // namespace xbase::cdx
