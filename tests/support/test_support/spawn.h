#pragma once
// Starting a program as a user would from a shell: in a given directory,
// its standard output and error in files, with some variables set or unset.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Starts `args` (args[0] the program's path) in `dir`, its output into `out`
// and `err`; `env` as NAME=VALUE sets, NAME alone unsets. The child's pid.
inline pid_t spawn_in(const std::filesystem::path& dir, const std::filesystem::path& out,
                      const std::filesystem::path& err, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(99);
  dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
  dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
  for (const std::string& e : env) {
    const auto eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(98);
}

}  // namespace test_support
