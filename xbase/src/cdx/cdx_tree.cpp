/*
 * Keeps (key, record number) entries ordered in a balanced tree of pager pages, where each
 * interior entry carries the largest key and record number of its child. A change follows one
 * path: descend notes the node and index taken on each level, insert or remove alters the leaf in
 * place, and store climbs back up, writing, splitting or freeing nodes until the parents agree
 * again. The path points into nodes the pager holds, so the pager must not drop pages before store
 * is done. Cursors instead carry a copy of one leaf and move along sibling links. Changes stay in
 * the pager until its flush, which is not called here.
 */
#include "cdx/cdx_tree.h"

#include <algorithm>
#include <set>

#include "xbase/record.h"

namespace xbase::cdx {

namespace {
// Levels a path down may have, the root being depth 0, so that child offsets in a damaged file
// cannot lead on without end.
constexpr int kMaxDepth = 32;
}

// Does not return: callers go on as if the condition they tested were false.
void Tree::damaged(uint32_t offset, const std::string& what) const {
  throw Error(m_pager.file_name() + ": index node at " + std::to_string(offset) + " is damaged (" + what + ")");
}

// Returns the steps from root to leaf. The leaf's idx is where (key, recno) is or would go, and
// equals size() when every entry there is smaller.
std::vector<Tree::Step> Tree::descend(const uint8_t* key, uint32_t recno) {
  std::vector<Step> path;
  path.reserve(8);
  uint32_t off = m_root;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) damaged(off, "tree too deep");
    // Each level must be a different node, since store changes the nodes of a path level by level
    // through these pointers.
    for (const Step& up : path)
      if (up.offset == off) damaged(off, "tree revisits nodes");
    Step s{off, &m_pager.node_ref(off, m_keylen, m_pad), 0};
    const Node& n = *s.node;
    // first entry >= (key, recno)
    size_t lo = 0, hi = n.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (compare_entry(n.key(mid), n.recnos[mid], key, recno, m_keylen) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (n.leaf()) {
      s.idx = lo;
      path.push_back(s);
      return path;
    }
    if (n.size() == 0) damaged(off, "interior node without keys");
    // A key above every entry goes to the last child: with entries 10, 20, 30 and key 35, lo is 3
    // and idx becomes 2. An insert there makes the child's largest key exceed its parent's, which
    // store then corrects.
    s.idx = std::min(lo, n.size() - 1);
    off = n.children[s.idx];
    path.push_back(s);
  }
}

Tree::Cursor Tree::lower_bound(const uint8_t* key, uint32_t recno) {
  auto path = descend(key, recno);
  Cursor c;
  c.leaf = path.back().offset;
  // A copy, so later changes to the tree neither disturb this cursor nor show in it.
  c.node = *path.back().node;
  c.pos = path.back().idx;
  c.valid = true;
  if (c.pos >= c.node.size()) {
    // Past this leaf: the next one starts with a larger entry.
    c.pos = c.node.size() ? c.node.size() - 1 : 0;
    // Only an empty leaf gives this; there is no entry to step on from.
    if (c.node.size() == 0) {
      c.valid = false;
      return c;
    }
    next(c);
  }
  return c;
}

// Follows the last child on each level; on an empty tree the cursor comes back without being made
// valid.
Tree::Cursor Tree::last() {
  Cursor c;
  uint32_t off = m_root;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) damaged(off, "tree too deep");
    Node n = m_pager.node(off, m_keylen, m_pad);
    if (n.leaf()) {
      c.leaf = off;
      c.node = std::move(n);
      break;
    }
    if (n.size() == 0) damaged(off, "interior node without keys");
    off = n.children.back();
  }
  if (c.node.size() == 0) return c;
  c.pos = c.node.size() - 1;
  c.valid = true;
  return c;
}

// Moves to the nearest leaf on that side that has entries, passing over empty ones, and lands on
// its first entry going right or its last going left. False when the chain ends first.
bool Tree::to_sibling(Cursor& c, bool right) {
  uint32_t off = right ? c.node.right : c.node.left;
  for (int hops = 0; off != kNone; ++hops) {
    // A chain cannot have more leaves than the file has pages: in a file of 10240 bytes (20 pages)
    // the check fails at hops 21.
    if (uint64_t(hops) * kPage > m_pager.size()) damaged(c.leaf, "sibling chain loops");
    Node n = m_pager.node(off, m_keylen, m_pad);
    if (!n.leaf()) damaged(off, "sibling of a leaf is not a leaf");
    c.leaf = off;
    c.node = std::move(n);
    if (c.node.size()) {
      c.pos = right ? 0 : c.node.size() - 1;
      c.valid = true;
      return true;
    }
    off = right ? c.node.right : c.node.left;
  }
  return false;
}

void Tree::next(Cursor& c) {
  if (c.pos + 1 < c.node.size()) {
    ++c.pos;
    c.valid = true;
    return;
  }
  if (to_sibling(c, true)) return;
  // Past the end: stay on the last entry so that prev() steps back.
  c.pos = c.node.size() ? c.node.size() : 0;
  c.valid = false;
}

void Tree::prev(Cursor& c) {
  // The state next() leaves past the end, pos == size(): one step back is the last entry itself,
  // not the one before it.
  if (!c.valid && c.node.size() && c.pos >= c.node.size()) {
    c.pos = c.node.size() - 1;
    c.valid = true;
    return;
  }
  if (c.valid && c.pos > 0) {
    --c.pos;
    return;
  }
  if (to_sibling(c, false)) return;
  c.valid = false;
  c.pos = 0;
}

// Sets one sibling link in the page bytes (left at 4, right at 8). The pager first encodes a
// pending change of that node into the page, then decodes it again when next asked, so both the
// change and the link survive.
void Tree::relink(uint32_t offset, bool left_field, uint32_t value) {
  uint8_t* p = m_pager.write(offset);
  put32(p + (left_field ? 4 : 8), value);
}

// The pair should not be in the tree yet: it would be stored twice, and walk takes equal
// neighbours for damage.
void Tree::insert(const uint8_t* key, uint32_t recno) {
  auto path = descend(key, recno);
  Step& leaf = path.back();
  Node& n = *leaf.node;
  const size_t i = leaf.idx;
  if (m_pager.bytes_hold(leaf.offset, n, m_pad)) {
    // The page is patched around the new entry, which gives the leaf's key
    // bytes too (or, when the entry does not fit, the leaf splits).
    n.insert(i, key, recno);
    store(path, path.size() - 1, i);
    return;
  }
  // The leaf's key bytes change only around the new entry.
  const uint8_t* before = i ? n.key(i - 1) : nullptr;
  // Worked out before n.insert, which may move the keys that `before` points to and forgets
  // key_bytes. With blank padding, putting ADLAI between ADAMS and ADLER adds 3 bytes (LAI), while
  // ADLER shrinks from 3 (LER) to 2 (ER): 2 more in all.
  int kb = n.key_bytes >= 0 ? n.key_bytes : leaf_key_bytes(n, m_pad);
  kb += stored_key_bytes(key, before, m_keylen, m_pad);
  if (i < n.size())
    kb += stored_key_bytes(n.key(i), key, m_keylen, m_pad) - stored_key_bytes(n.key(i), before, m_keylen, m_pad);
  n.insert(i, key, recno);
  n.key_bytes = kb;
  store(path, path.size() - 1);
}

// Needs an exact match of key and record number; otherwise returns false with nothing changed.
bool Tree::remove(const uint8_t* key, uint32_t recno) {
  auto path = descend(key, recno);
  Step& leaf = path.back();
  if (leaf.idx >= leaf.node->size() ||
      compare_entry(leaf.node->key(leaf.idx), leaf.node->recnos[leaf.idx], key, recno, m_keylen) != 0)
    return false;
  leaf.node->erase(leaf.idx);
  store(path, path.size() - 1);
  return true;
}

namespace {

// Where to cut an overfull node: after the last entry when it grew at its
// right end (appends leave full nodes behind), else in the middle; moved
// until both halves fit.
// `key_bytes`: a leaf's two parts' key bytes.
size_t choose_cut(const Node& n, bool grew_at_end, uint8_t pad, int* key_bytes) {
  size_t size = n.size();
  // A leaf of 41 entries that grew at its end is first cut at 40, so one entry moves and the left
  // leaf stays nearly full for rows added in key order.
  size_t cut = grew_at_end ? size - 1 : size / 2;
  if (n.leaf()) return leaf_cut(n, cut, pad, key_bytes);
  // Interior entries are all of one size: either half of an overfull node fits.
  return std::clamp<size_t>(cut, 1, size - 1);
}

}  // namespace

// Carries a change at path[level] towards the root, one level per round, after the caller has
// altered the node in place. `inserted` names the single entry that changed, letting the pager
// patch the page; it holds for one round only, and kNoEntry means the node is judged and encoded
// whole.
void Tree::store(std::vector<Step>& path, size_t level, size_t inserted) {
  bool replaced = false;  // `inserted` names an entry that took a new key instead
  for (;;) {
    const size_t entry = inserted;
    const bool entry_replaced = replaced;
    inserted = Pager::kNoEntry;
    replaced = false;
    Step& s = path[level];
    Node& n = *s.node;
    const bool is_root = level == 0;
    if (n.size() == 0) {
      // The root keeps its page when the last entry goes, turning back into an empty leaf, so
      // m_root stays right.
      if (is_root) {
        Node empty;
        empty.keylen = m_keylen;
        empty.attr = kAttrRoot | kAttrLeaf;
        m_pager.put_node(s.offset, empty, m_pad);
        return;
      }
      // The neighbours are joined to each other before release, which clears the page.
      if (n.left != kNone) relink(n.left, false, n.right);
      if (n.right != kNone) relink(n.right, true, n.left);
      m_pager.release(s.offset);
      Step& p = path[level - 1];
      p.node->erase(p.idx);
      --level;
      continue;
    }
    n.attr = uint16_t((n.leaf() ? kAttrLeaf : 0) | (is_root ? kAttrRoot : 0));
    if (m_pager.try_put_node(s.offset, n, m_pad, entry, entry_replaced)) {
      if (is_root) return;
      Step& p = path[level - 1];
      const uint8_t* mk = n.key(n.size() - 1);
      uint32_t mr = n.recnos.back();
      // The parent already names this child's largest entry, so nothing above changes: adding 15
      // to a leaf of 10 and 20 stops here, adding 25 goes on up.
      if (std::memcmp(p.node->key(p.idx), mk, size_t(m_keylen)) == 0 && p.node->recnos[p.idx] == mr) return;
      p.node->set(p.idx, mk, mr);
      --level;
      inserted = p.idx;
      replaced = true;
      continue;
    }
    // Split: the right part moves to a new node.
    bool grew_at_end = s.idx + 1 >= n.size() && n.right == kNone;
    int part_key_bytes[2] = {-1, -1};
    size_t cut = choose_cut(n, grew_at_end, m_pad, part_key_bytes);
    Node right;
    right.keylen = m_keylen;
    right.attr = n.leaf() ? kAttrLeaf : 0;
    n.move_tail(cut, right);
    // Set after move_tail, which forgets the counts.
    if (n.leaf()) n.key_bytes = part_key_bytes[0], right.key_bytes = part_key_bytes[1];
    // The old root gets a parent below, and choose_cut and the split treat it as an ordinary node
    // from here.
    n.attr = uint16_t(n.attr & ~kAttrRoot);
    uint32_t roff = m_pager.allocate();
    right.left = s.offset;
    // Takes over the old right link before n.right is pointed at the new node.
    right.right = n.right;
    if (n.right != kNone) relink(n.right, true, roff);
    n.right = roff;
    m_pager.put_node(s.offset, n, m_pad);
    m_pager.put_node(roff, right, m_pad);
    // The tree grows a level only here. The new root sits on a new page, so a root offset taken
    // before the insert no longer names the top.
    if (is_root) {
      Node root;
      root.keylen = m_keylen;
      root.attr = kAttrRoot;
      root.insert(0, n.key(n.size() - 1), n.recnos.back(), s.offset);
      root.insert(1, right.key(right.size() - 1), right.recnos.back(), roff);
      uint32_t off = m_pager.allocate();
      m_pager.put_node(off, root, m_pad);
      m_root = off;
      return;
    }
    Step& p = path[level - 1];
    // The old entry drops to the left part's largest key and the right part gets its own entry
    // just after it. The index then moves to that new entry, so that grew_at_end is judged rightly
    // if the parent splits too.
    p.node->set(p.idx, n.key(n.size() - 1), n.recnos.back());
    p.node->insert(p.idx + 1, right.key(right.size() - 1), right.recnos.back(), roff);
    p.idx = p.idx + 1;
    --level;
  }
}

// Visits the subtree in key order and checks it on the way; leaf_depth, prev and visited are
// shared by the whole recursion. `fn` must not change the tree, as nodes and parent keys are used
// in place.
void Tree::walk(uint32_t offset, int depth, int& leaf_depth, const uint8_t* max_key, uint32_t max_recno,
                bool has_max, std::vector<uint8_t>& prev, uint32_t& prev_recno, bool& have_prev,
                size_t& visited, const std::function<void(const uint8_t*, uint32_t)>& fn) {
  if (depth >= kMaxDepth) damaged(offset, "tree too deep");
  // In a file of 40 pages the 41st visit fails, which catches a node reached from two parents.
  if (++visited > m_pager.size() / kPage) damaged(offset, "tree revisits nodes");
  // Held by the pager for the length of the walk (nothing it holds is
  // dropped meanwhile), so not copied.
  const Node& n = m_pager.node_ref(offset, m_keylen, m_pad);
  for (size_t i = 0; i < n.size(); ++i) {
    const uint8_t* k = n.key(i);
    if (has_max && compare_entry(k, n.recnos[i], max_key, max_recno, m_keylen) > 0)
      damaged(offset, "key above its parent's");
  }
  if (n.leaf()) {
    // The first leaf sets the depth that the others must match.
    if (leaf_depth < 0) leaf_depth = depth;
    if (leaf_depth != depth) damaged(offset, "leaves at different depths");
    for (size_t i = 0; i < n.size(); ++i) {
      const uint8_t* k = n.key(i);
      if (have_prev && compare_entry(prev.data(), prev_recno, k, n.recnos[i], m_keylen) >= 0)
        damaged(offset, "keys out of order");
      prev.assign(k, k + m_keylen);
      prev_recno = n.recnos[i];
      have_prev = true;
      fn(k, n.recnos[i]);
    }
    return;
  }
  if (n.size() == 0) damaged(offset, "interior node without keys");
  // Children that lie side by side in the file (as a build lays them out)
  // are read together, a run of them with one read.
  for (size_t i = 0; i < n.size();) {
    // At most 256 pages go into one run; a run that is misaligned or passes the end of the file is
    // left for the single reads to report.
    size_t j = i + 1;
    while (j < n.size() && j - i < 256 && n.children[j] == n.children[j - 1] + kPage) ++j;
    if (j - i > 1 && n.children[i] % kPage == 0 && uint64_t(n.children[j - 1]) + kPage <= m_pager.size())
      m_pager.prefetch(n.children[i], int(j - i));
    i = j;
  }
  for (size_t i = 0; i < n.size(); ++i)
    walk(n.children[i], depth + 1, leaf_depth, n.key(i), n.recnos[i], true, prev, prev_recno, have_prev,
         visited, fn);
}

void Tree::for_each(const std::function<void(const uint8_t*, uint32_t)>& fn) {
  int leaf_depth = -1;
  std::vector<uint8_t> prev;
  uint32_t prev_recno = 0;
  bool have_prev = false;
  size_t visited = 0;
  walk(m_root, 0, leaf_depth, nullptr, 0, false, prev, prev_recno, have_prev, visited, fn);
}

// Collects all offsets before freeing any, because release clears the page and the child offsets
// with it. A node that fails to decode therefore throws with nothing freed, and a page reached
// twice is freed once. m_root still names a freed page afterwards.
void Tree::release_all() {
  std::set<uint32_t> seen;
  std::vector<std::pair<uint32_t, int>> todo{{m_root, 0}};
  while (!todo.empty()) {
    auto [off, depth] = todo.back();
    todo.pop_back();
    if (depth >= kMaxDepth || !seen.insert(off).second) continue;
    Node n = m_pager.node(off, m_keylen, m_pad);
    if (!n.leaf())
      for (uint32_t c : n.children) todo.emplace_back(c, depth + 1);
  }
  for (uint32_t off : seen) m_pager.release(off);
}

uint32_t Tree::build(Pager& pager, int keylen, uint8_t pad, const std::vector<Entry>& sorted) {
  SortedEntries flat;
  flat.keylen = keylen;
  flat.keys.reserve(sorted.size() * size_t(keylen));
  flat.recnos.reserve(sorted.size());
  for (const Entry& e : sorted) {
    // Each key must have at least keylen bytes; that many are copied whatever its own length.
    auto k = reinterpret_cast<const uint8_t*>(e.key.data());
    flat.keys.insert(flat.keys.end(), k, k + keylen);
    flat.recnos.push_back(e.recno);
  }
  return build(pager, keylen, pad, flat);
}

// Builds from the leaves up and returns the root's offset. The entries must already be in (key,
// record number) order, without repeats. No entries give one empty leaf as root.
uint32_t Tree::build(Pager& pager, int keylen, uint8_t pad, const SortedEntries& sorted) {
  std::vector<Node> level;
  {
    LeafPacker packer(keylen, pad);
    Node cur;
    cur.keylen = keylen;
    cur.attr = kAttrLeaf;
    for (size_t i = 0; i < sorted.size(); ++i) {
      const uint8_t* k = sorted.key(i);
      const uint32_t recno = sorted.recnos[i];
      // A leaf takes at least one entry, so a refused key never leaves an empty leaf behind.
      if (cur.size() && !packer.fits(k, recno)) {
        level.push_back(std::move(cur));
        cur = Node{};
        cur.keylen = keylen;
        cur.attr = kAttrLeaf;
        packer.reset();
      }
      packer.add(k, recno);
      cur.keys.insert(cur.keys.end(), k, k + keylen);
      cur.recnos.push_back(recno);
    }
    level.push_back(std::move(cur));
  }
  const int cap = interior_capacity(keylen);
  for (;;) {
    std::vector<uint32_t> offsets(level.size());
    // The whole level gets its pages first, since each node stores the offset of its right
    // neighbour.
    for (auto& o : offsets) o = pager.allocate();
    for (size_t i = 0; i < level.size(); ++i) {
      level[i].left = i ? offsets[i - 1] : kNone;
      level[i].right = i + 1 < level.size() ? offsets[i + 1] : kNone;
      if (level.size() == 1) level[i].attr = uint16_t(level[i].attr | kAttrRoot);
      pager.put_node(offsets[i], level[i], pad);
    }
    if (level.size() == 1) return offsets[0];
    std::vector<Node> up;
    // With 10-byte keys cap is 500 / 18 = 27, so 60 leaves get parents of 27, 27 and 6 entries,
    // and those three get one root.
    for (size_t i = 0; i < level.size(); i += size_t(cap)) {
      Node n;
      n.keylen = keylen;
      n.attr = 0;
      for (size_t j = i; j < std::min(level.size(), i + size_t(cap)); ++j)
        n.insert(n.size(), level[j].key(level[j].size() - 1), level[j].recnos.back(), offsets[j]);
      up.push_back(std::move(n));
    }
    level = std::move(up);
  }
}

}  // namespace xbase::cdx
