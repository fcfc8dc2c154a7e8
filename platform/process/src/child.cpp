// Work done in a forked child under limits (see process.h).
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/process.h"

namespace platform::process {
using Clock = std::chrono::steady_clock;

namespace {

// Exit codes of a child that could not answer.
constexpr int kOutOfMemory = 121;
constexpr int kThrew = 122;
constexpr int kOrphaned = 123;

// Bytes of address space this process has now (the first field of statm, in
// pages); read with plain system calls, as a forked child may only do.
size_t address_space() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  size_t pages = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pages = pages * 10 + size_t(buf[i] - '0');
  return pages * size_t(::sysconf(_SC_PAGESIZE));
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void close_from(int first, int keep) {
  // Descriptors of ours the child has no business holding (another run's
  // pipe among them: its reader would wait for this child too).
  if (keep > first) ::syscall(SYS_close_range, unsigned(first), unsigned(keep - 1), 0u);
  ::syscall(SYS_close_range, unsigned(keep + 1), ~0u, 0u);
}

[[noreturn]] void child_side(const std::function<std::string()>& work, const ChildOptions& options, int out,
                             pid_t parent) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kOrphaned);
  // The parent's handlers (a stop request, say) are not the child's.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD})
    ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  close_from(3, out);
  if (options.memory_limit > 0) {
    const rlim_t most = rlim_t(address_space() + options.memory_limit);
    struct rlimit lim{most, most};
    ::setrlimit(RLIMIT_AS, &lim);
  }
  std::string answer;
  try {
    answer = work();
  } catch (const std::bad_alloc&) {
    ::_exit(kOutOfMemory);
  } catch (...) {
    ::_exit(kThrew);
  }
  unsigned char head[8];
  uint64_t size = answer.size();
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(size >> (8 * i));
  if (!write_all(out, reinterpret_cast<const char*>(head), sizeof head) ||
      !write_all(out, answer.data(), answer.size()))
    ::_exit(kThrew);
  ::_exit(0);
}

}  // namespace

std::string ChildResult::why() const {
  switch (end) {
    case End::NotStarted: return "could not start: " + error;
    case End::Answered: return {};
    case End::Exited: return "ended without an answer (exit code " + std::to_string(exit_code) + ")";
    case End::Signalled: {
      const char* name = ::sigabbrev_np(signal);
      return "crashed (signal " + std::to_string(signal) + (name ? std::string(", SIG") + name : std::string()) + ")";
    }
    case End::TimedOut: return "did not finish in time";
    case End::OutOfMemory: return "ran out of memory";
    case End::Stopped: return "stopped";
    case End::AnswerTooLarge: return "answered more than it may";
  }
  return "failed";
}

ChildResult run_in_child(const std::function<std::string()>& work, const ChildOptions& options) {
  ChildResult res;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    res.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return res;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    res.error = std::string("cannot fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return res;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child_side(work, options, fds[1], parent);
  }
  ::setpgid(pid, pid);  // the child does the same; whichever comes first
  ::close(fds[1]);
  const int in = fds[0];
  const auto deadline = Clock::now() + options.timeout;
  auto stop_asked = [&] { return options.should_stop && options.should_stop(); };

  std::string got;
  bool eof = false;
  char buf[65536];
  while (res.end == ChildResult::End::NotStarted) {
    if (stop_asked()) {
      res.end = ChildResult::End::Stopped;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      res.end = ChildResult::End::TimedOut;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{in, POLLIN, 0};
    const int pr = ::poll(&p, 1, int(std::min<long long>(left, 100)) + 1);
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      eof = true;
      break;
    }
    got.append(buf, size_t(n));
    if (got.size() > options.max_answer + 8) res.end = ChildResult::End::AnswerTooLarge;
  }
  ::close(in);

  // The child closed its end: it ends at once, unless it is stuck after
  // answering; that still counts against the deadline and a stop.
  int status = 0;
  bool exited = false;
  while (eof && !exited) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      exited = true;
      break;
    }
    if (stop_asked()) {
      res.end = ChildResult::End::Stopped;
      break;
    }
    if (Clock::now() >= deadline) {
      res.end = ChildResult::End::TimedOut;
      break;
    }
    ::usleep(2000);
  }
  // Not yet reaped, so the group id is still ours to kill.
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (res.end != ChildResult::End::NotStarted) return res;
  if (WIFSIGNALED(status)) {
    res.end = ChildResult::End::Signalled;
    res.signal = WTERMSIG(status);
    return res;
  }
  res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (res.exit_code == kOutOfMemory) {
    res.end = ChildResult::End::OutOfMemory;
    return res;
  }
  uint64_t size = 0;
  for (int i = 0; i < 8 && got.size() >= 8; ++i) size |= uint64_t(static_cast<unsigned char>(got[size_t(i)])) << (8 * i);
  if (res.exit_code != 0 || got.size() < 8 || got.size() - 8 != size) {
    res.end = ChildResult::End::Exited;
    return res;
  }
  res.end = ChildResult::End::Answered;
  res.answer = got.substr(8);
  return res;
}

}  // namespace platform::process
