/* The C library calls a power-cut recording notes, taken over for the whole
   test program: each passes straight through unless a recording runs. The
   recording itself lives on the C++ side (power_cut.cpp). */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

/* Defines the C library's sync and name-change calls anew, so that the test program's own calls
   land here first. Each wrapper looks up the real function with dlsym, then hands the call to one
   of two macros. While a recording is armed, the macro reports the coming call, makes it, and
   reports the outcome, in that order. The caller gets the real result and errno either way. */
int power_cut_armed(void);
void power_cut_before(const char* call, const char* a, const char* b);
void power_cut_after_name_change(void);
void power_cut_synced(int fd);

/* One call at a time is noted; the recording's own work is never noted. */
static __thread int in_note;

/* The C library's own call, found once. */
#define REAL(name, ret, args) \
  static ret(*real_##name) args; \
  if (!real_##name) *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name)

/* The report before the call must come first, since the tree has to be noted as it stood without
   the change. The one after it runs even when the call failed. Setting in_note sends calls the
   recording makes on this thread straight to the C library; without it they would be noted in
   turn. errno is put back last because the recording's own file work may overwrite it. */
#define NAME_CHANGE(call, a, b, expr)              \
  do {                                             \
    if (in_note || !power_cut_armed()) return expr; \
    in_note = 1;                                   \
    power_cut_before(call, a, b);                  \
    int rc = expr;                                 \
    int saved = errno;                             \
    power_cut_after_name_change();                 \
    in_note = 0;                                   \
    errno = saved;                                 \
    return rc;                                     \
  } while (0)

/* Only a sync that returned 0 is reported as done, so a failed one still counts as a moment for a
   cut but makes nothing durable. The descriptor is still open at that point, so the recording can
   examine the file through it. */
#define SYNC(call, fd, expr)                       \
  do {                                             \
    if (in_note || !power_cut_armed()) return expr; \
    in_note = 1;                                   \
    power_cut_before(call, "", "");                \
    int rc = expr;                                 \
    int saved = errno;                             \
    if (rc == 0) power_cut_synced(fd);             \
    in_note = 0;                                   \
    errno = saved;                                 \
    return rc;                                     \
  } while (0)

int fsync(int fd) {
  REAL(fsync, int, (int));
  SYNC("fsync", fd, real_fsync(fd));
}

int fdatasync(int fd) {
  REAL(fdatasync, int, (int));
  SYNC("fdatasync", fd, real_fdatasync(fd));
}

int rename(const char* from, const char* to) {
  REAL(rename, int, (const char*, const char*));
  NAME_CHANGE("rename", from, to, real_rename(from, to));
}

/* The note gets the names as the caller gave them, without the folder descriptors they are
   relative to. */
int renameat(int fd1, const char* from, int fd2, const char* to) {
  REAL(renameat, int, (int, const char*, int, const char*));
  NAME_CHANGE("rename", from, to, real_renameat(fd1, from, fd2, to));
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
  REAL(renameat2, int, (int, const char*, int, const char*, unsigned));
  NAME_CHANGE("rename", from, to, real_renameat2(fd1, from, fd2, to, flags));
}

int link(const char* from, const char* to) {
  REAL(link, int, (const char*, const char*));
  NAME_CHANGE("link", from, to, real_link(from, to));
}

int linkat(int fd1, const char* from, int fd2, const char* to, int flags) {
  REAL(linkat, int, (int, const char*, int, const char*, int));
  NAME_CHANGE("link", from, to, real_linkat(fd1, from, fd2, to, flags));
}

int unlink(const char* p) {
  REAL(unlink, int, (const char*));
  NAME_CHANGE("erase", p, "", real_unlink(p));
}

/* With AT_REMOVEDIR this removes a folder, and the note still reads "erase". */
int unlinkat(int fd, const char* p, int flags) {
  REAL(unlinkat, int, (int, const char*, int));
  NAME_CHANGE("erase", p, "", real_unlinkat(fd, p, flags));
}

int remove(const char* p) {
  REAL(remove, int, (const char*));
  NAME_CHANGE("erase", p, "", real_remove(p));
}

int rmdir(const char* p) {
  REAL(rmdir, int, (const char*));
  NAME_CHANGE("erase folder", p, "", real_rmdir(p));
}

int mkdir(const char* p, mode_t mode) {
  REAL(mkdir, int, (const char*, mode_t));
  NAME_CHANGE("make folder", p, "", real_mkdir(p, mode));
}

int mkdirat(int fd, const char* p, mode_t mode) {
  REAL(mkdirat, int, (int, const char*, mode_t));
  NAME_CHANGE("make folder", p, "", real_mkdirat(fd, p, mode));
}
