/*
 * Does whole-file work straight on Linux system calls and reports a failure as a message, with an
 * empty string for success; only erase_file and read_file answer with a bool. copy_file and
 * atomic_write share one path: fill a hidden temporary beside the target, set its mode, flush and
 * close it, then let place() rename it and flush the folder. The order matters, because the new
 * name must not appear before its bytes are on disk. Where cleanup follows a failed call, errno is
 * saved first, since close() and unlink() may overwrite it.
 */
#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

// Takes the error code as an argument so that callers can save it before cleanup. With ENOENT it
// yields, for instance: Cannot open "/a/b": No such file or directory.
std::string os_error(const std::string& what, const stdfs::path& p, int err) {
  return what + " \"" + p.string() + "\": " + std::strerror(err);
}

// A bare name such as "a.txt" has an empty parent, which open() would refuse, so "." stands for
// the current directory.
stdfs::path folder_of(const stdfs::path& p) {
  stdfs::path d = p.parent_path();
  return d.empty() ? stdfs::path(".") : d;
}

// A hidden temporary beside `target`: listings skip it, and the final rename
// stays inside one file system.
int make_temp(const stdfs::path& target, std::string& temp_path) {
  // For /data/a.txt the pattern is /data/.a.txt.tmpXXXXXX. mkstemp() writes its choice over the
  // six X's, so the string must be writable and holds the real name afterwards.
  std::string pattern = (folder_of(target) / ("." + target.filename().string() + ".tmpXXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) temp_path = pattern;
  return fd;
}

// write() may take fewer bytes than offered, so the loop moves on by what was taken until nothing
// is left. On false, errno still tells the cause, and the callers rely on that.
bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A rename is an entry in the folder, and until the folder is flushed a crash can undo it. Failure
// is ignored here because the rename has already happened; sync_directory is the variant that
// reports it.
void sync_folder(const stdfs::path& p) {
  int dfd = ::open(folder_of(p).c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

mode_t default_mode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 turns 0666
  // into 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Puts a finished temporary in place of `to`.
std::string place(const std::string& temp, const stdfs::path& to, bool overwrite) {
  std::string err = overwrite ? rename_replace(temp, to) : rename_no_replace(temp, to);
  // A temporary that could not be renamed is removed, so a failed call leaves no stray hidden file
  // behind.
  if (!err.empty()) {
    ::unlink(temp.c_str());
    return err;
  }
  sync_folder(to);
  return "";
}

}  // namespace

// An existing `to` is replaced in one step. Both names must lie on the same file system, or
// rename() fails with EXDEV.
std::string rename_replace(const stdfs::path& from, const stdfs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error("Cannot rename to", to, errno);
  return "";
}

std::string rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return "";
  int err = errno;
  // Only these three codes mean that the kernel or file system lacks the flag. Any other, EEXIST
  // among them, is a real answer and ends the call here.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return os_error("Cannot rename to", to, err);
  // No atomic no-replace rename here: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // After the link the file has both names. If the old one cannot be removed, the new one is
    // taken back, so that the failed move leaves the file where it was.
    if (::unlink(from.c_str()) != 0) {
      int e = errno;
      ::unlink(to.c_str());
      return os_error("Cannot rename", from, e);
    }
    return "";
  }
  err = errno;
  if (err == EEXIST) return os_error("Cannot rename to", to, err);
  // No links either (FAT, some shares): check, then rename. Racy, but the best
  // such a file system offers.
  struct stat st{};
  // lstat() makes a dangling symbolic link at `to` count as an existing name too.
  if (::lstat(to.c_str(), &st) == 0) return os_error("Cannot rename to", to, EEXIST);
  return rename_replace(from, to);
}

// A file that is already gone counts as erased, so repeating the call does no harm.
bool erase_file(const stdfs::path& p) {
  if (::unlink(p.c_str()) == 0) return true;
  return errno == ENOENT;
}

std::string empty_directory(const stdfs::path& dir) {
  // Erases a whole tree: only ever an absolute work folder, never the current
  // directory (an empty path) or a file-system root.
  if (dir.empty() || !dir.is_absolute() || dir.relative_path().empty())
    return "Refusing to empty \"" + dir.string() + "\"";
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec), end;
  if (ec) return os_error("Cannot list", dir, ec.value());
  // One entry that cannot be erased does not stop the others; the first failure is the one
  // reported. `dir` itself stays.
  std::string first_error;
  for (; it != end; it.increment(ec)) {
    if (ec) return os_error("Cannot list", dir, ec.value());
    std::error_code rec;
    stdfs::remove_all(it->path(), rec);
    if (rec && first_error.empty()) first_error = os_error("Cannot erase", it->path(), rec.value());
  }
  return first_error;
}

std::string copy_file(const stdfs::path& from, const stdfs::path& to, bool overwrite) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return os_error("Cannot open", from, errno);
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno ? errno : EINVAL;
    ::close(in);
    return os_error("Cannot copy", from, e);
  }
  // An early check that saves copying a large file in vain. It does not settle the matter: place()
  // checks again with the no-replace rename, in case `to` appears during the copy.
  if (!overwrite) {
    struct stat ts{};
    if (::lstat(to.c_str(), &ts) == 0) {
      ::close(in);
      return os_error("Cannot copy to", to, EEXIST);
    }
  }
  std::string temp;
  int out = make_temp(to, temp);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return os_error("Cannot create a file in", folder_of(to), e);
  }
  char buf[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = false;
      break;
    }
    if (r == 0) break;
    if (!write_all(out, buf, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  // errno is taken here, before close(in) can change it; both ways out of the loop with ok ==
  // false leave the cause there.
  int err = ok ? 0 : errno;
  ::close(in);
  // mkstemp() creates the file for its owner only, so the source's permission bits are copied
  // over. A file system that cannot store them does not fail the copy.
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) { /* keep the temporary's mode */ }
  if (ok && ::fsync(out) != 0) {
    ok = false;
    err = errno;
  }
  // close() can be the first call to report a delayed write error, for instance on a network
  // share, so its result counts as much as that of a write.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return os_error("Cannot copy to", to, err);
  }
  return place(temp, to, overwrite);
}

std::string atomic_write(const stdfs::path& p, std::string_view bytes) {
  struct stat old{};
  // A rewritten file keeps the permission bits it had; a new one gets what an ordinary create
  // would give, not the private mode of the temporary.
  mode_t mode = ::stat(p.c_str(), &old) == 0 ? (old.st_mode & 07777) : default_mode();
  std::string temp;
  int fd = make_temp(p, temp);
  if (fd < 0) return os_error("Cannot create a file in", folder_of(p), errno);
  bool ok = write_all(fd, bytes.data(), bytes.size());
  int err = ok ? 0 : errno;
  if (ok) ::fchmod(fd, mode);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return os_error("Cannot write", p, err);
  }
  return place(temp, p, true);
}

// fsync() works through a read-only descriptor, so no write permission is needed. O_NOFOLLOW makes
// a symbolic link an error instead of flushing its target.
std::string sync_file(const stdfs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return os_error("Cannot open", p, errno);
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err ? os_error("Cannot flush", p, err) : "";
}

std::string sync_directory(const stdfs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error("Cannot open", dir, errno);
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a folder; their entries are as durable
  // as they can be made.
  if (err == EINVAL || err == ENOTSUP) err = 0;
  return err ? os_error("Cannot flush", dir, err) : "";
}

std::string erase_durably(const stdfs::path& p) {
  // A missing file still leads to the folder flush, because an earlier erase may not have reached
  // the disk yet.
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return os_error("Cannot erase", p, errno);
  return sync_directory(folder_of(p));
}

namespace {

// The inode flags that forbid erasing an entry; 0 where the file system has
// none to tell.
int removal_flags(const stdfs::path& p, int open_flags) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | open_flags);
  // 0 also covers an entry that cannot be opened, so a caller cannot tell "no flags" from "not
  // known".
  if (fd < 0) return 0;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  ::close(fd);
  return flags & (FS_IMMUTABLE_FL | FS_APPEND_FL);
}

}  // namespace

std::string removal_refused(const stdfs::path& p) {
  // Tested, not tried: the document never leaves its name, so no crash can
  // leave it under another.
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const stdfs::path dir = folder_of(p);
  struct stat dst{};
  if (::stat(dir.c_str(), &dst) != 0) return std::strerror(errno);
  // Erasing changes the directory, not the file, so the directory's write and search rights
  // decide. AT_EACCESS checks with the effective user, as unlink() itself would.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? std::string("the volume is read-only")
                          : "no right to erase in the directory (" + std::string(std::strerror(errno)) + ")";
  // These flags stop even the super-user, so the permission check above does not reveal them.
  if (int f = removal_flags(p, O_NOFOLLOW))
    return f & FS_IMMUTABLE_FL ? "the file is immutable" : "the file is append-only";
  if (int f = removal_flags(dir, O_DIRECTORY))
    return f & FS_IMMUTABLE_FL ? "the directory is immutable" : "the directory is append-only";
  const uid_t me = ::geteuid();
  // In a sticky directory, such as a /tmp of mode 1777, only the super-user and the owners of the
  // file or the directory may erase an entry.
  if ((dst.st_mode & S_ISVTX) && me != 0 && me != st.st_uid && me != dst.st_uid)
    return "the directory lets only the file's owner erase it";
  return "";
}

bool read_file(const stdfs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets the fail bit of `s`, not of `in`, so it still reads as success with empty
  // text. `out` is left alone on failure.
  s << in.rdbuf();
  if (in.bad()) return false;
  out = s.str();
  return true;
}

std::string append_and_read_plain(const stdfs::path& p, std::string_view tail, std::string& out) {
  out.clear();
  // The type check, the append and the read all use this one descriptor, so they concern the same
  // file even if the name is replaced meanwhile. O_NONBLOCK keeps the open from waiting on a FIFO
  // before the type check turns it away.
  int fd = ::open(p.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return "\"" + p.string() + "\" is a symbolic link";
    return "cannot open \"" + p.string() + "\": " + std::strerror(errno);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "\"" + p.string() + "\" is not a regular file";
  }
  std::string err;
  for (size_t done = 0; err.empty() && done < tail.size();) {
    ssize_t n = ::write(fd, tail.data() + done, tail.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = "cannot write \"" + p.string() + "\": " + std::strerror(errno);
    else done += static_cast<size_t>(n);
  }
  char buf[65536];
  // pread() carries its own offset and so starts at byte 0, wherever the append left the file
  // position. If a read fails midway, `out` keeps the part already read.
  for (off_t at = 0; err.empty();) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = "cannot read \"" + p.string() + "\": " + std::strerror(errno);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  ::close(fd);
  return err;
}

}  // namespace platform::fs
