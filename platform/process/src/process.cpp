/*
 * Runs a child program with fork and execve, collects its output, and makes and sweeps scratch
 * folders. In run, the strings and pointer arrays are built before fork, a close-on-exec pipe then
 * tells whether exec worked, and a poll loop fills the two output strings until exit or deadline.
 * A started program is reaped only after its process group has been killed. ScratchDir writes the
 * process id into the folder name, and remove_stale_scratch reads it back to find folders whose
 * maker is gone.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? fs::path(name) : fs::path();
  const char* path = std::getenv("PATH");
  // Used only when PATH is unset; a PATH that is set but empty is one empty entry.
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing empty entry count. With "/bin:" the second round starts at 5, equal to
  // the size, and yields an empty entry; the next start, 6, ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = dirs.substr(start, end - start);
    // An empty PATH entry means the current directory, as in a shell.
    if (dir.empty()) dir = ".";
    fs::path candidate = dir / name;
    // access grants X_OK on searchable directories too, hence the second test.
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

namespace {

// Closes whatever ends are still open. An end closed early must be set to -1, or the destructor
// would close a descriptor number that may by then belong to something else.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// Merges the overrides into this process's environment, each name once and in first-seen order:
// A=1, B=2 with the override A=3 gives A=3, B=2. The split is at the first '=', so values may
// contain more of them.
std::vector<std::string> environment(const Options& o) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq);
    if (!vars.count(k)) order.push_back(k);
    vars[k] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : o.env) {
    if (!vars.count(k)) order.push_back(k);
    vars[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& k : order) out.push_back(k + "=" + vars[k]);
  return out;
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& options) {
  Result res;
  if (argv.empty()) {
    res.error = "no program given";
    return res;
  }
  fs::path program = find_program(argv[0]);
  if (program.empty()) {
    res.error = "program \"" + argv[0] + "\" not found";
    return res;
  }
  Pipe out, err;
  if (!out.open() || !err.open()) {
    res.error = std::string("cannot make pipes: ") + std::strerror(errno);
    return res;
  }
  // Why exec failed, from the child; closed by a successful exec.
  Pipe failed;
  if (!failed.open()) {
    res.error = std::string("cannot make pipes: ") + std::strerror(errno);
    return res;
  }
  // Built before fork because the child must not allocate. cargv and cenv only point into argv and
  // env, so neither may change before exec.
  std::vector<std::string> env = environment(options);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  const std::string dir = options.working_dir.string();
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    res.error = "cannot run \"" + argv[0] + "\": " + std::strerror(errno);
    return res;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    auto fail = [&](int err) {
      (void)!::write(failed.fd[1], &err, sizeof err);
      ::_exit(127);
    };
    ::setpgid(0, 0);
    // Dies with us; if we died already, do not start.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. One that died earlier shows as
    // a changed parent id.
    if (::getppid() != parent) ::_exit(127);
    if (options.memory_limit > 0) {
      // Soft and hard limit are equal, so an unprivileged program cannot raise its limit again.
      struct rlimit lim{options.memory_limit, options.memory_limit};
      if (::setrlimit(RLIMIT_AS, &lim) != 0) fail(errno);
    }
    // Ignored signals and the signal mask survive exec, so both are reset for the new program.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The copies made by dup2 lack the close-on-exec flag, so they outlive exec while the
    // originals close.
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out.fd[1], 1) < 0 || ::dup2(err.fd[1], 2) < 0) fail(errno);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) fail(errno);
    ::execve(program.c_str(), cargv.data(), cenv.data());
    fail(errno);
  }
  ::setpgid(pid, pid);  // the child does the same; whichever comes first
  // While the parent holds this write end, the read below would never see end of file after a
  // successful exec.
  failed.close_end(1);
  int exec_errno = 0;
  ssize_t got_errno;
  do {
    // Waits for the outcome of exec: 0 bytes means it succeeded and closed the pipe, a whole int
    // is the child's errno.
    got_errno = ::read(failed.fd[0], &exec_errno, sizeof exec_errno);
  } while (got_errno < 0 && errno == EINTR);
  if (got_errno == static_cast<ssize_t>(sizeof exec_errno)) {
    int status = 0;
    // Collects the child that failed before exec, so no zombie remains; its status is not needed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    res.error = "cannot run \"" + argv[0] + "\": " + std::strerror(exec_errno);
    return res;
  }
  res.started = true;
  // With the parent's write ends closed, end of file arrives once the program and its helpers have
  // closed theirs.
  out.close_end(1);
  err.close_end(1);

  const auto deadline = Clock::now() + options.timeout;
  bool exited = false;
  int status = 0;
  // Exit is noticed without reaping: while the program is a zombie its
  // process group id cannot be reused, so killing the group stays safe.
  auto reap = [&](bool block) {
    if (exited) return;
    if (block) {
      pid_t w;
      do {
        w = ::waitpid(pid, &status, 0);
      } while (w < 0 && errno == EINTR);
      exited = true;
      return;
    }
    siginfo_t info{};
    // WNOWAIT leaves the zombie for the later waitpid. With WNOHANG a still running child also
    // returns 0 but leaves si_pid at 0, so the pid is compared.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      exited = true;
  };
  // A negative pid addresses the whole group, whose id is the child's pid because of setpgid.
  auto kill_group = [&] { ::kill(-pid, SIGKILL); };

  char buf[16384];
  for (;;) {
    pollfd fds[2];
    int n = 0;
    int* ends[2];
    std::string* sinks[2];
    // Only open streams get a slot. Once stdout is closed, stderr moves to slot 0, and ends and
    // sinks lead back to the right descriptor and string.
    if (out.fd[0] >= 0) {
      fds[n] = {out.fd[0], POLLIN, 0};
      ends[n] = &out.fd[0];
      sinks[n++] = &res.out;
    }
    if (err.fd[0] >= 0) {
      fds[n] = {err.fd[0], POLLIN, 0};
      ends[n] = &err.fd[0];
      sinks[n++] = &res.err;
    }
    // Comes before the deadline test, so a program already seen to have ended counts as finished
    // even if the limit has just passed.
    reap(false);
    // Helpers that keep our pipes open must not hold us past the program's end.
    if (n == 0 || exited) {
      if (exited) {
        // Drain what is buffered, then stop.
        for (int i = 0; i < n; ++i) {
          ssize_t got;
          int flags = fcntl(*ends[i], F_GETFL);
          // A surviving helper may still hold the write end; a blocking read would then wait for
          // it instead of stopping at an empty pipe.
          fcntl(*ends[i], F_SETFL, flags | O_NONBLOCK);
          while ((got = ::read(*ends[i], buf, sizeof buf)) > 0)
            if (sinks[i]->size() < options.max_output)
              sinks[i]->append(buf, std::min<size_t>(static_cast<size_t>(got), options.max_output - sinks[i]->size()));
        }
        break;
      }
    }
    auto now = Clock::now();
    if (now >= deadline) {
      res.timed_out = true;
      break;
    }
    int wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    if (n == 0) {
      // Both streams closed; the program has not exited yet.
      ::usleep(5000);
      continue;
    }
    // The 50 ms cap brings the loop back to the exit check even when a helper keeps the pipes open
    // and silent. With 20 ms left it waits at most 20.
    int pr = ::poll(fds, static_cast<nfds_t>(n), std::min(wait_ms, 50));
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        // Bytes over the limit are read and dropped, so the program does not stall on a full pipe.
        // With max_output 10 and 8 stored, a read of 5 appends 2.
        if (sinks[i]->size() < options.max_output)
          sinks[i]->append(buf, std::min<size_t>(static_cast<size_t>(got), options.max_output - sinks[i]->size()));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(*ends[i]);
        *ends[i] = -1;
      }
    }
  }
  // A program that already ended is a zombie and keeps its exit status; the signal then reaches
  // only what is left of its group.
  kill_group();
  // The flag may have been set by the check that does not collect the status, and reap returns at
  // once while it is set. Clearing it forces the real waitpid.
  exited = false;
  reap(true);
  if (!res.timed_out) {
    if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
  } else {
    res.signal = SIGKILL;
  }
  return res;
}

namespace {

// "qan-<prefix>-<pid>-XXXXXX": the pid of the process that made it.
const std::string kScratchLead = "qan-";

}  // namespace

ScratchDir::ScratchDir(const std::string& prefix) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string tmpl = (tmp / (kScratchLead + prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp fills in the X's inside tmpl itself. On failure m_path stays empty, which ok()
  // reports.
  if (::mkdtemp(tmpl.data())) m_path = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!m_path.empty()) fs::remove_all(m_path, ec);
}

int remove_stale_scratch() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  int removed = 0;
  const uid_t me = ::getuid();
  // increment(ec) is used because ++ could throw; an error just ends the sweep.
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kScratchLead, 0) != 0) continue;
    // The pid stands between the last two dashes.
    const size_t last = name.rfind('-');
    if (last == std::string::npos || last == 0) continue;
    const size_t before = name.rfind('-', last - 1);
    if (before == std::string::npos) continue;
    // For "qan-ab-123-x1Y2z3" last is 10 and before is 6, giving "123". Counting from the end lets
    // the prefix hold dashes of its own.
    const std::string digits = name.substr(before + 1, last - before - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st{};
    // lstat does not follow a symbolic link, so a link fails the directory test. Folders of other
    // users are left alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    const pid_t owner = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
    // Signal 0 only tests for existence. Just ESRCH proves the owner is gone; EPERM means it runs
    // under another user. If the id has been reused, the folder stays for a later sweep.
    if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
    if (!rec) ++removed;
  }
  return removed;
}

}  // namespace platform::process
