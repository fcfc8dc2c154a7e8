/*
 * Keeps the state of a folder tree before each reported file-system call, so that the tree a power
 * cut at that moment would leave can be laid out afterwards. The C functions at the end pass calls
 * to the running Recording through one global pointer. A call is reported by a before hook that
 * adds a step, then by a second hook that fills in or drops that last step, so the two must come
 * in pairs and in order. Laying down combines the names a step saw with the bytes that had been
 * synced by then.
 */
#include "power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace power_cut {
namespace {

std::atomic<Recording*> g_recording{nullptr};
std::mutex g_mutex;

// Gives an empty string on failure, which `below` then finds outside the root. The count from
// readlink sets the length, as it writes no terminating zero.
std::string fd_path(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The part of `p` below `root`, or nothing when it lies elsewhere.
std::optional<std::string> below(const fs::path& root, const fs::path& p) {
  // The root itself gives an empty string, unlike nothing for a path elsewhere. The slash test
  // keeps /tmp/ab from passing as part of /tmp/a.
  const std::string r = root.string(), s = p.string();
  if (s == r) return std::string();
  if (s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/') return s.substr(r.size() + 1);
  return std::nullopt;
}

std::string parent_of(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

}  // namespace

// The root is made canonical because the paths read from /proc are resolved, and a root reached
// through a link would match none of them. The pointer is set last, so no hook meets a half-built
// recording.
Recording::Recording(const fs::path& root) : m_root(fs::canonical(root)) {
  std::lock_guard lock(g_mutex);
  m_initial = take_tree();
  for (const auto& [rel, e] : m_initial)
    if (!e.dir) m_initial_content[e.file] = test_support::read_file(m_root / rel);
  m_running = true;
  g_recording.store(this);
}

Recording::~Recording() {
  if (m_running) stop();
}

// Clears the pointer before taking the last tree, so calls made from then on add no steps.
void Recording::stop() {
  g_recording.store(nullptr);
  std::lock_guard lock(g_mutex);
  m_final = take_tree();
  m_running = false;
}

// Device and inode alone would confuse a new file with a deleted one whose number it took over:
// 1:7:0 becomes 1:7:1 once the first is gone.
std::string Recording::identity(dev_t dev, ino_t ino) {
  return std::to_string(dev) + ":" + std::to_string(ino) + ":" + std::to_string(m_generation[{dev, ino}]);
}

Recording::Tree Recording::take_tree() {
  Tree tree;
  std::set<std::pair<dev_t, ino_t>> now;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(m_root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // lstat does not follow links, so links and other special entries stay out of the tree.
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const std::string rel = *below(m_root, it->path());
    if (S_ISDIR(st.st_mode)) {
      tree[rel] = Entry{true, ""};
    } else if (S_ISREG(st.st_mode)) {
      const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
      now.insert(key);
      tree[rel] = Entry{false, identity(st.st_dev, st.st_ino)};
    }
  }
  // A file whose last name went is gone: its number, used again, is
  // another file's, even one not named yet.
  for (auto it = m_present.begin(); it != m_present.end();)
    if (now.count(*it)) ++it;
    else ++m_generation[*it], it = m_present.erase(it);
  m_present.insert(now.begin(), now.end());
  return tree;
}

void Recording::before_call(const std::string& what) {
  std::lock_guard lock(g_mutex);
  Step step;
  step.what = what;
  step.before = take_tree();
  m_steps.push_back(std::move(step));
}

void Recording::after_name_change() {
  std::lock_guard lock(g_mutex);
  Tree after = take_tree();
  // A change elsewhere: nothing a cut here could lose.
  const Tree& before = m_steps.back().before;
  // Both maps are sorted by path, so walking them side by side is enough. A failed call changes
  // nothing and is dropped here as well.
  bool same = after.size() == before.size();
  for (auto a = after.cbegin(), b = before.cbegin(); same && a != after.cend(); ++a, ++b)
    same = a->first == b->first && a->second.dir == b->second.dir && a->second.file == b->second.file;
  if (same) m_steps.pop_back();
}

void Recording::synced(int fd) {
  std::lock_guard lock(g_mutex);
  Step& step = m_steps.back();
  struct stat st{};
  std::optional<std::string> rel;
  if (::fstat(fd, &st) == 0) rel = below(m_root, fd_path(fd));
  if (!rel || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
    m_steps.pop_back();
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    step.synced_folder = true;
    step.folder = *rel;
    // Only direct children are kept: syncing a folder settles its own names, not those in its
    // subfolders.
    for (const auto& [path, e] : step.before)
      if (parent_of(path) == *rel && !path.empty()) step.folder_entries[path] = e;
    step.what += " folder " + (rel->empty() ? std::string(".") : *rel);
    return;
  }
  step.synced_file = identity(st.st_dev, st.st_ino);
  // Opening the /proc path reads from the start and leaves the caller's file offset alone.
  step.synced_content = test_support::read_file("/proc/self/fd/" + std::to_string(fd));
  step.what += " " + *rel;
}

std::string Recording::moment_name(size_t moment) const {
  if (moment >= m_steps.size()) return "after the last call";
  return "before call " + std::to_string(moment + 1) + " of " + std::to_string(m_steps.size()) + ": " +
         m_steps[moment].what;
}

// Finds the last sync before the moment. For a file synced at steps 2 and 5, moment 5 gives the
// bytes of step 2 and moment 6 those of step 5. A new file never synced comes back empty.
std::string Recording::content_at(const std::string& file, size_t moment) const {
  for (size_t i = std::min(moment, m_steps.size()); i-- > 0;)
    if (m_steps[i].synced_file == file) return m_steps[i].synced_content;
  auto it = m_initial_content.find(file);
  return it == m_initial_content.end() ? std::string() : it->second;
}

void Recording::lay_down(size_t moment, Disk disk, const fs::path& dest,
                         const std::map<std::string, fs::path>& kept) const {
  fs::create_directories(dest);
  for (const auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
  auto lay = [&](const std::string& rel, const Entry& e) {
    if (e.dir) {
      fs::create_directories(dest / rel);
      return;
    }
    const std::string content = content_at(e.file, moment);
    auto keep = kept.find(rel);
    auto first = m_initial.find(rel);
    // Links to the kept copy only while the path holds its first file with its first bytes. The
    // link shares that copy's inode, so writing to it in place changes both.
    if (keep != kept.end() && first != m_initial.end() && first->second.file == e.file &&
        content == m_initial_content.at(e.file)) {
      fs::create_hard_link(keep->second, dest / rel);
      return;
    }
    test_support::write_file(dest / rel, content);
  };
  if (disk == Disk::Ordered) {
    for (const auto& [rel, e] : moment < m_steps.size() ? m_steps[moment].before : m_final) lay(rel, e);
    return;
  }
  // Each folder holds what it held at its last sync, or at the start.
  std::map<std::string, Tree> held;
  for (const auto& [rel, e] : m_initial) held[parent_of(rel)][rel] = e;
  // A sync replaces the folder's whole list. After moving a/x to b/x with only b synced, x is laid
  // down in both.
  for (size_t i = 0; i < std::min(moment, m_steps.size()); ++i)
    if (m_steps[i].synced_folder) held[m_steps[i].folder] = m_steps[i].folder_entries;
  // Walks from the root, so a new folder whose parent was not synced is lost with all it holds,
  // even if it was synced itself.
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    for (const auto& [rel, e] : held[folder]) {
      lay(rel, e);
      if (e.dir) folders.push_back(rel);
    }
  }
}

}  // namespace power_cut

extern "C" {

int power_cut_armed(void) { return power_cut::g_recording.load() != nullptr; }

// Both names must be non-null; an empty one is left out of the step's text.
void power_cut_before(const char* call, const char* a, const char* b) {
  if (power_cut::Recording* r = power_cut::g_recording.load()) {
    std::string what = call;
    if (*a) what += std::string(" ") + a;
    if (*b) what += std::string(" -> ") + b;
    r->before_call(what);
  }
}

void power_cut_after_name_change(void) {
  if (power_cut::Recording* r = power_cut::g_recording.load()) r->after_name_change();
}

void power_cut_synced(int fd) {
  if (power_cut::Recording* r = power_cut::g_recording.load()) r->synced(fd);
}

}  // extern "C"
