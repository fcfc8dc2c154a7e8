#include "platform/process/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? fs::path(name) : fs::path();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    fs::path candidate = dir / name;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

namespace {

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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // The child starts with default signal handling and nothing blocked.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = environment(options);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    res.error = "cannot run \"" + argv[0] + "\": " + std::strerror(rc);
    return res;
  }
  res.started = true;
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
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      exited = true;
  };
  auto kill_group = [&] { ::kill(-pid, SIGKILL); };

  char buf[16384];
  for (;;) {
    pollfd fds[2];
    int n = 0;
    int* ends[2];
    std::string* sinks[2];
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
    reap(false);
    // Helpers that keep our pipes open must not hold us past the program's end.
    if (n == 0 || exited) {
      if (exited) {
        // Drain what is buffered, then stop.
        for (int i = 0; i < n; ++i) {
          ssize_t got;
          int flags = fcntl(*ends[i], F_GETFL);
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
    int pr = ::poll(fds, static_cast<nfds_t>(n), std::min(wait_ms, 50));
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        if (sinks[i]->size() < options.max_output)
          sinks[i]->append(buf, std::min<size_t>(static_cast<size_t>(got), options.max_output - sinks[i]->size()));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(*ends[i]);
        *ends[i] = -1;
      }
    }
  }
  kill_group();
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

}  // namespace platform::process
