#pragma once
// Another process that holds a file open (for writing, as a program still
// saving it would) until it is told to let go.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

class HolderProcess {
 public:
  explicit HolderProcess(const std::filesystem::path& file, int flags = O_WRONLY | O_APPEND) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(file.c_str(), flags);
      char ok = fd >= 0 ? '1' : '0';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char ok = '0';
    if (::read(ready[0], &ok, 1) == 1) m_holding = ok == '1';
    ::close(ready[0]);
  }
  ~HolderProcess() { let_go(); }

  bool holding() const { return m_holding; }

  void let_go() {
    if (m_pid <= 0) return;
    ::close(m_release);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_holding = false;
  }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_holding = false;
};

}  // namespace test_support
