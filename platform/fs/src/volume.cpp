/*
 * Answers which mount point holds a path and whether that volume responds, by matching path text
 * against a mount table and then calling stat on the chosen mount point only. The table comes from
 * parse(), which current() feeds with the live system files; holder_of() picks the deepest entry
 * containing the path, and the public functions read their answers from that result. Overloads
 * without a table read a new one on each call, so two successive calls may see different mounts.
 */
#include "platform/fs/volume.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/fs/names.h"

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

// mountinfo and fstab write blanks, tabs, new lines and backslashes in names
// as three-digit octal escapes.
std::string unescape(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs three octal digits after the backslash; anything shorter is copied as it stands.
    // "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() &&
        oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

stdfs::path normal_absolute(const stdfs::path& p) {
  stdfs::path a = p;
  if (!a.is_absolute()) {
    std::error_code ec;
    a = stdfs::current_path(ec) / a;
  }
  // Works on the text alone, so no file system is touched, not even a hanging one.
  a = a.lexically_normal();
  // "/a/b/" and "/a/b" are the same place.
  std::string s = a.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Length in components of `root` when it holds `p`, else -1.
int holds(const stdfs::path& root, const stdfs::path& p) {
  // Compares whole components, so "/mnt/a" does not hold "/mnt/ab". For "/mnt/a/x", the root "/"
  // scores 1 and "/mnt/a" scores 3; the higher score is the deeper mount.
  auto r = root.begin(), re = root.end();
  auto q = p.begin(), qe = p.end();
  int n = 0;
  for (; r != re; ++r, ++q, ++n) {
    if (r->empty()) continue;  // trailing separator
    if (q == qe || *r != *q) return -1;
  }
  return n;
}

bool is_network_type(const std::string& t) {
  return t.rfind("nfs", 0) == 0 || t == "cifs" || t == "smb3" || t == "smbfs" || t == "9p" ||
         t == "afs" || t == "ceph" || t == "glusterfs" || t.rfind("fuse", 0) == 0 ||
         t == "davfs" || t == "ncpfs";
}

bool stat_answers(const stdfs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) == 0) return true;
  // A refusal for lack of rights is still an answer from the file system.
  return errno == EACCES || errno == EPERM;
}

// A dead network share can leave stat() hanging: ask on a helper thread and
// give up after a while (the thread finishes on its own when stat returns).
bool stat_answers_within(const stdfs::path& p, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
  };
  // Shared ownership, because after a timeout the detached thread outlives this call and still
  // locks the mutex and writes its result. The path is captured by copy for the same reason.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, p] {
    bool ok = stat_answers(p);
    std::lock_guard lock(shared->m);
    shared->done = true;
    shared->ok = ok;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->m);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->done; })) return false;
  return shared->ok;
}

}  // namespace

MountTable MountTable::parse(std::string_view mountinfo, std::string_view fstab) {
  MountTable t;
  {
    std::istringstream in{std::string(mountinfo)};
    std::string line;
    while (std::getline(in, line)) {
      auto f = fields(line);
      if (f.size() < 5) continue;
      Mount m;
      // Unescaped only after the split, or a blank in the name would cut the field in two.
      m.point = normal_absolute(unescape(f[4]));
      // The number of optional fields before the "-" varies, so the type is found by the
      // separator: in "36 35 0:9 / /mnt/a rw shared:1 - nfs4 srv:/x rw" the dash is field 7 and
      // the type field 8.
      for (size_t i = 5; i + 1 < f.size(); ++i)
        if (f[i] == "-") {
          m.type = f[i + 1];
          break;
        }
      t.mounted.push_back(std::move(m));
    }
  }
  {
    std::istringstream in{std::string(fstab)};
    std::string line;
    while (std::getline(in, line)) {
      auto f = fields(line);
      if (f.size() < 2 || f[0][0] == '#') continue;
      std::string point = unescape(f[1]);
      if (point.empty() || point[0] != '/') continue;  // swap, none
      t.listed.push_back(normal_absolute(point));
    }
  }
  return t;
}

MountTable MountTable::current() {
  auto slurp = [](const char* path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return parse(slurp("/proc/self/mountinfo"), slurp("/etc/fstab"));
}

namespace {

// `mount` points into the table given to holder_of(), so a Holder must not outlive that table.
struct Holder {
  stdfs::path root{"/"};
  const Mount* mount = nullptr;  // the mount now holding the path
  bool listed_only = false;      // held by an fstab entry that is not mounted
};

Holder holder_of(const stdfs::path& p, const MountTable& table) {
  stdfs::path a = normal_absolute(p);
  Holder best;
  int best_len = -1;
  for (const auto& m : table.mounted) {
    int n = holds(m.point, a);
    if (n > best_len) {
      best_len = n;
      best.root = m.point;
      best.mount = &m;
      best.listed_only = false;
    }
  }
  for (const auto& l : table.listed) {
    int n = holds(l, a);
    // Strictly greater: a point both mounted and listed ties, and the mounted entry stays. A
    // listed one wins only when it lies deeper than every mount holding the path.
    if (n > best_len) {
      best_len = n;
      best.root = l;
      best.mount = nullptr;
      best.listed_only = true;
    }
  }
  return best;
}

}  // namespace

stdfs::path volume_root(const stdfs::path& p, const MountTable& table) { return holder_of(p, table).root; }

stdfs::path volume_root(const stdfs::path& p) { return volume_root(p, MountTable::current()); }

VolumeState volume_state(const stdfs::path& p, const MountTable& table) {
  Holder h = holder_of(p, table);
  if (h.listed_only) return VolumeState::NotMounted;
  if (!h.mount) return VolumeState::Reachable;  // no mount table to judge by
  // Only network types pay for a helper thread and can take up to five seconds; others are asked
  // directly.
  bool answers = is_network_type(h.mount->type)
                     ? stat_answers_within(h.root, std::chrono::seconds(5))
                     : stat_answers(h.root);
  return answers ? VolumeState::Reachable : VolumeState::NotReachable;
}

VolumeState volume_state(const stdfs::path& p) { return volume_state(p, MountTable::current()); }

std::string volume_root_text(const stdfs::path& p) { return dir_text(volume_root(p)); }

bool volume_root_exists(const std::filesystem::path& p) {
  // The order matters: the directory check touches the disk without a time limit, so it runs only
  // once the volume has answered.
  return p.is_absolute() && volume_reachable(p) && platform::fs::is_directory(volume_root(p));
}

}  // namespace platform::fs
