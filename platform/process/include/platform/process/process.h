#pragma once
// Runs an outside program and waits for it.
//
// The program is started directly with an argument vector (never through a
// shell), so file names from outside stay plain arguments. It runs in a
// process group of its own with standard input from /dev/null; when the time
// limit passes, the whole group is killed. Whatever is left of the group when
// the program ends (helpers it started) is killed too, so a run never leaves
// processes behind. The program dies with the thread that started it
// (the parent's death signal), and a memory limit can bound its address space
// (and its helpers', who inherit it).

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::process {

struct Options {
  std::chrono::milliseconds timeout{60000};
  std::filesystem::path working_dir;                          // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;      // added or replaced
  size_t max_output = 1 << 20;                                // bytes kept of each stream
  size_t memory_limit = 0;  // bytes of address space for the program; 0: none
};

struct Result {
  bool started = false;    // false: the program could not be run at all
  bool timed_out = false;  // killed at the deadline
  int exit_code = -1;      // when it exited
  int signal = 0;          // when a signal ended it
  std::string out;         // standard output (up to max_output)
  std::string err;         // standard error (up to max_output)
  std::string error;       // why it could not be started
  // Ran to the end and exited with 0.
  bool ok() const { return started && !timed_out && signal == 0 && exit_code == 0; }
};

// `argv[0]` is looked up on PATH when it holds no '/'.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Work done in a child of our own (a fork, no exec), for code that may crash,
// loop or take all memory on hostile input (outside parsers). The child runs
// in a process group of its own, dies with the thread that started it, and
// may take `memory_limit` bytes of address space beyond what it inherited
// from us. What `work` returns is sent back whole over a pipe (a length, then
// the bytes); a crash, an exception, a time-out or a stop ends the run
// without an answer. The caller's memory is only a copy in the child: what
// the work changes there is lost. The child keeps standard input, output
// and error; every other descriptor is closed before the work starts (so
// the work opens its own files), and the termination signals are back to
// their defaults. Only the calling thread exists in the child: the work must
// not wait on locks other threads might hold (a time-out would end it).
struct ChildOptions {
  std::chrono::milliseconds timeout{60000};
  size_t memory_limit = 0;             // bytes beyond the inherited address space; 0: none
  size_t max_answer = size_t{512} << 20;  // a longer answer is refused
  // Asked at least every 100 ms while the child works; true kills the child
  // and ends the run at once (a shutdown that must not wait for a parser).
  std::function<bool()> should_stop;
};

struct ChildResult {
  enum class End { NotStarted, Answered, Exited, Signalled, TimedOut, OutOfMemory, Stopped, AnswerTooLarge };
  End end = End::NotStarted;
  int exit_code = -1;   // Exited: the child ended without an answer
  int signal = 0;       // Signalled
  std::string answer;   // Answered: what the work returned
  std::string error;    // NotStarted: why
  bool ok() const { return end == End::Answered; }
  // Why there is no answer, as text ("crashed (signal 11)"); "" when answered.
  std::string why() const;
};

ChildResult run_in_child(const std::function<std::string()>& work, const ChildOptions& options = {});

// Full path of a program on PATH; empty when there is none.
std::filesystem::path find_program(const std::string& name);

// A scratch folder for one child's run, under the temporary directory, named
// with `prefix` and this process's id so that a later run can tell a killed
// run's leftovers from a living one's. Removed with everything in it when
// the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool ok() const { return !m_path.empty(); }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Removes the scratch folders that processes no longer running left behind
// (a run killed in the middle of a conversion); the number removed.
int remove_stale_scratch();

}  // namespace platform::process
