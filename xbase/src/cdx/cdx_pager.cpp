#include "cdx/cdx_pager.h"

#include <algorithm>

#include "xbase/record.h"

namespace xbase::cdx {

Pager::Pager(detail::OsFile& file) : m_file(file), m_name(file.path().string()), m_size(file.size()) {}

uint32_t Pager::check(uint32_t offset) const {
  if (offset % kPage != 0 || uint64_t(offset) + kPage > m_size)
    throw Error(m_name + ": index points outside the file (offset " + std::to_string(offset) + ")");
  return offset;
}

void Pager::encode_into_page(uint32_t offset, Decoded& d) {
  auto it = m_pages.find(offset);
  if (it == m_pages.end()) throw Error(m_name + ": index node " + std::to_string(offset) + " lost its page");
  if (!encode_node(d.node, d.pad, it->second.bytes.data())) throw Error(m_name + ": index node overflow");
  it->second.dirty = true;
  d.dirty = false;
}

const uint8_t* Pager::read(uint32_t offset) {
  auto it = m_pages.find(offset);
  if (it != m_pages.end()) {
    auto n = m_nodes.find(offset);
    if (n != m_nodes.end() && n->second.dirty) encode_into_page(offset, n->second);
    return it->second.bytes.data();
  }
  check(offset);
  Page p;
  p.bytes.assign(kPage, 0);
  if (!m_fresh) m_file.read_exact(offset, p.bytes.data(), kPage, "index node");
  return m_pages.emplace(offset, std::move(p)).first->second.bytes.data();
}

void Pager::prefetch(uint32_t offset, int pages) {
  if (m_fresh || pages < 1) return;
  for (int i = 0; i < pages; ++i) {
    if (m_pages.count(offset + uint32_t(i) * kPage)) return;  // take the single-page road
    check(offset + uint32_t(i) * kPage);
  }
  std::vector<uint8_t> buf(size_t(pages) * kPage);
  m_file.read_exact(offset, buf.data(), buf.size(), "index node");
  for (int i = 0; i < pages; ++i) {
    Page p;
    p.bytes.assign(buf.begin() + i * kPage, buf.begin() + (i + 1) * kPage);
    m_pages.emplace(offset + uint32_t(i) * kPage, std::move(p));
  }
}

uint8_t* Pager::write(uint32_t offset) {
  read(offset);
  m_nodes.erase(offset);  // the bytes change under it
  Page& p = m_pages[offset];
  p.dirty = true;
  return p.bytes.data();
}

// A page that a whole node will replace: its old bytes are not needed.
Pager::Page& Pager::page_for_update(uint32_t offset) {
  auto it = m_pages.find(offset);
  if (it == m_pages.end()) {
    check(offset);
    Page p;
    p.bytes.assign(kPage, 0);
    it = m_pages.emplace(offset, std::move(p)).first;
  }
  it->second.dirty = true;
  return it->second;
}

uint32_t Pager::allocate() {
  uint8_t* header = write(0);
  uint32_t head = get32(header + 4);
  // A free list that points anywhere odd is dropped, not followed.
  if (head != 0 && head != kNone && head % kPage == 0 && head >= 1024 && uint64_t(head) + kPage <= m_size) {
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
  uint64_t at = (m_size + kPage - 1) / kPage * kPage;
  if (at + uint64_t(pages) * kPage > 0x7FFFF000u) throw Error(m_name + ": index file is full");
  m_size = at + uint64_t(pages) * kPage;
  for (int i = 0; i < pages; ++i) {
    Page p;
    p.bytes.assign(kPage, 0);
    p.dirty = true;
    m_pages[uint32_t(at) + uint32_t(i) * kPage] = std::move(p);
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

void Pager::start_empty() {
  m_pages.clear();
  m_nodes.clear();
  m_size = 0;
  m_fresh = true;
}

void Pager::flush() {
  for (auto& [offset, d] : m_nodes)
    if (d.dirty) encode_into_page(offset, d);
  // Contiguous dirty pages go out in one write.
  std::vector<uint32_t> dirty;
  for (auto& [offset, p] : m_pages)
    if (p.dirty) dirty.push_back(offset);
  std::sort(dirty.begin(), dirty.end());
  std::vector<uint8_t> run;
  for (size_t i = 0; i < dirty.size();) {
    const uint32_t start = dirty[i];
    run.clear();
    uint32_t expect = start;
    while (i < dirty.size() && dirty[i] == expect) {
      Page& p = m_pages[expect];
      run.insert(run.end(), p.bytes.begin(), p.bytes.end());
      p.dirty = false;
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
  for (auto it = m_pages.begin(); it != m_pages.end();) {
    auto n = m_nodes.find(it->first);
    if (it->second.dirty || (n != m_nodes.end() && n->second.dirty)) {
      ++it;
      continue;
    }
    if (n != m_nodes.end()) m_nodes.erase(n);
    it = m_pages.erase(it);
  }
}

Node Pager::node(uint32_t offset, int keylen, uint8_t pad) {
  if (offset < 1024)  // the file header is never a node
    throw Error(m_name + ": index points into the file header (offset " + std::to_string(offset) + ")");
  auto it = m_nodes.find(offset);
  if (it != m_nodes.end() && it->second.node.keylen == keylen && it->second.pad == pad) return it->second.node;
  Decoded d;
  decode_node(read(offset), offset, keylen, pad, m_name, d.node);
  d.pad = pad;
  Node copy = d.node;
  m_nodes[offset] = std::move(d);
  return copy;
}

bool Pager::try_put_node(uint32_t offset, const Node& n, uint8_t pad) {
  if (offset < 1024)
    throw Error(m_name + ": index points into the file header (offset " + std::to_string(offset) + ")");
  if (!node_fits(n, pad)) return false;
  page_for_update(offset);
  Decoded& d = m_nodes[offset];
  d.node = n;
  d.pad = pad;
  d.dirty = true;
  return true;
}

void Pager::put_node(uint32_t offset, const Node& n, uint8_t pad) {
  if (!try_put_node(offset, n, pad)) throw Error(m_name + ": index node overflow");
}

}  // namespace xbase::cdx
