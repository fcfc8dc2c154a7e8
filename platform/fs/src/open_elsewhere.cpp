#include "platform/fs/open_elsewhere.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::fs {

namespace {

// Searches every /proc/<pid>/fd we may read for a descriptor of (dev, ino).
bool held_by_some_descriptor(dev_t dev, ino_t ino) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (!found) {
    struct dirent* p = ::readdir(proc);
    if (!p) break;
    char* end = nullptr;
    std::strtol(p->d_name, &end, 10);
    if (end == p->d_name || *end != '\0') continue;
    std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (!fds) continue;  // gone, or another user's
    while (struct dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st{};
      // stat() follows the fd's magic link to the open file itself.
      if (::fstatat(::dirfd(fds), f->d_name, &st, 0) == 0 && st.st_dev == dev && st.st_ino == ino) {
        found = true;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

}  // namespace

OpenProbeResult probe_open_elsewhere(const std::filesystem::path& p, ProbeMethod method) {
  OpenProbeResult r;
  // O_NONBLOCK: a lease held by someone else must not make our open wait for
  // its break.
  int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    r.state = OpenProbe::CannotOpen;
    r.detail = std::strerror(errno);
    return r;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return r;  // not a regular file: nothing to ask
  }
  if ((st.st_mode & 0222) == 0) {
    // Marked read-only: the super-user's open succeeds, anybody else's fails;
    // answer the same for both.
    ::close(fd);
    r.state = OpenProbe::CannotOpen;
    r.detail = "read-only";
    return r;
  }
  if (method != ProbeMethod::ProcScan) {
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::close(fd);
      r.detail = "lease";
      return r;
    }
    int err = errno;
    if (err == EAGAIN || err == EBUSY) {
      ::close(fd);
      r.state = OpenProbe::OpenElsewhere;
      r.detail = "lease refused";
      return r;
    }
    if (method == ProbeMethod::LeaseOnly) {
      ::close(fd);
      r.detail = std::string("no lease: ") + std::strerror(err);
      return r;
    }
  }
  // Leases not to be had (not the owner, a network share, leases switched
  // off): look for another descriptor, ours closed first.
  ::close(fd);
  if (held_by_some_descriptor(st.st_dev, st.st_ino)) {
    r.state = OpenProbe::OpenElsewhere;
    r.detail = "descriptor found";
  } else {
    r.detail = "no descriptor found";
  }
  return r;
}

}  // namespace platform::fs
