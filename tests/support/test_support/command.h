#pragma once
// A command run through the shell and what it prints read whole: the peer
// readers and tools the tests check our files with.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

struct CommandRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;  // its standard output (and what the command sends there)
};

inline CommandRun run_command(const std::string& command) {
  CommandRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string command_output(const std::string& command) { return run_command(command).out; }

}  // namespace test_support
