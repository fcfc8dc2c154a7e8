// A misused tool names the fault on one line, then shows its usage, ends
// with 2 and touches nothing: the C++ tools run as child processes in a
// scratch directory, the two scripts in a copy of the tools folder whose
// installer, cmake and ctest only write down that they were called.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "xbase/table.h"
#include "test_support/spawn.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The status is the exit code, or 128 plus the signal number when the tool was killed, so a crash
// cannot pass for the expected 2.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// `args` run in `dir`; `env` as NAME=VALUE sets, NAME alone unsets.
ToolRun run(const fs::path& dir, const fs::path& logs, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {}) {
  // Callers that compare the contents of dir pass a logs directory outside it, or these two files
  // would show up as changes.
  const fs::path out = logs / "out.txt", err = logs / "err.txt";
  const pid_t pid = test_support::spawn_in(dir, out, err, args, env);
  ToolRun r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Paths are relative and sorted because the directory iterator promises no order; two listings of
// an unchanged tree then compare equal.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Without a newline find gives npos and the whole text comes back.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }
// Gives "" for a text of a single line, so a missing usage line fails the comparison instead of
// throwing.
std::string second_line(const std::string& s) {
  const auto nl = s.find('\n');
  return nl == std::string::npos ? "" : first_line(s.substr(nl + 1));
}

struct Misuse {
  const char* tool;
  std::vector<std::string> args;
  const char* fault;  // the line before the usage, after "tool: "
};

TEST(ToolMisuse, NamesTheFaultThenTheUsageAndTouchesNothing) {
  const Misuse cases[] = {
      {QAN_MKROOM_BIN, {}, "missing what to make (workstation, fileroom or sample)"},
      {QAN_MKROOM_BIN, {"--bogus"}, "unknown option --bogus"},
      {QAN_MKROOM_BIN, {"shelf", "x"}, "cannot make \"shelf\" (workstation, fileroom or sample)"},
      {QAN_MKROOM_BIN, {"workstation"}, "missing DIR after workstation"},
      // Once made a workstation in a directory named "--bogus".
      {QAN_MKROOM_BIN, {"workstation", "--bogus"}, "unknown option --bogus (DIR comes first)"},
      {QAN_MKROOM_BIN, {"workstation", "ws", "--bogus"}, "unknown option --bogus"},
      {QAN_MKROOM_BIN, {"workstation", "ws", "--no-ocr", "extra"}, "unexpected argument extra"},
      {QAN_MKROOM_BIN, {"workstation", "ws", "--compname"}, "option --compname needs a value"},
      {QAN_MKROOM_BIN, {"fileroom", "room", "--drawer"}, "option --drawer needs a value"},
      {QAN_MKROOM_BIN, {"fileroom", "room", "--folder", "ACME"}, "option --folder takes DRAWER/FOLDER, not \"ACME\""},
      {QAN_MKROOM_BIN, {"fileroom", "room", "--document", "ACME/INV"},
       "option --document takes DRAWER/FOLDER=FILE, not \"ACME/INV\""},
      {QAN_MKROOM_BIN, {"fileroom", "room", "--document"}, "option --document needs DRAWER/FOLDER=FILE"},
      {QAN_MKROOM_BIN, {"sample", "s", "--old-format"}, "unknown option --old-format"},
      {XBASE_BIN, {}, "missing command"},
      {XBASE_BIN, {"--bogus"}, "unknown option --bogus"},
      {XBASE_BIN, {"frob", "t.dbf"}, "unknown command frob"},
      {XBASE_BIN, {"info"}, "info needs FILE"},
      {XBASE_BIN, {"info", "t.dbf", "u.dbf"}, "unexpected argument u.dbf"},
      // Once dumped the table as if the option were not there.
      {XBASE_BIN, {"dump", "t.dbf", "--bogus"}, "unknown option --bogus"},
      {XBASE_BIN, {"dump", "--deleted"}, "dump needs FILE"},
      {XBASE_BIN, {"check"}, "check needs FILE..."},
      {XBASE_BIN, {"check", "t.dbf", "-x"}, "unknown option -x"},
      {XBASE_BIN, {"seek", "t.dbf", "NAME"}, "seek needs FILE TAG KEY"},
      {XBASE_BIN, {"repair", "t.dbf", "--deleted"}, "unknown option --deleted"},
      {XBASE_BIN, {"repair", "t.dbf", "--layout"}, "option --layout needs fileroom or program"},
      {QAN_SAMPLE_FILING_BIN, {}, "missing DIR"},
      // Once taken for a directory: "…/--bogus holds no sample".
      {QAN_SAMPLE_FILING_BIN, {"--bogus"}, "unknown option --bogus"},
      {QAN_SAMPLE_FILING_BIN, {"s", "extra"}, "unexpected argument extra"},
  };
  TempDir tmp{"tool-misuse"};
  const fs::path here = tmp.path() / "here";
  fs::create_directories(here);
  // A real table is there so that the cases naming t.dbf are refused for their arguments and not
  // for a missing file.
  xbase::Table::create(here / "t.dbf", {{"NAME", xbase::FieldType::Char, 10}})
      ->append({{"NAME", xbase::Value{std::string("ANN")}}});
  // Names and table bytes are taken once before the loop, and each case is compared with them; the
  // first trace that fails is the tool run that changed something.
  const auto before = names_in(here);
  const std::string t_dbf = read_file(here / "t.dbf");
  for (const Misuse& c : cases) {
    std::vector<std::string> argv{c.tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A tool begins its fault line with its bare file name, so the directory part of the build
    // path is dropped for the comparison.
    const std::string name = fs::path(c.tool).filename().string();
    std::string shown = name;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const ToolRun r = run(here, tmp.path(), argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(first_line(r.err), name + ": " + c.fault) << r.err;
    // rfind at position 0 is a starts-with test: only the opening word of the usage is checked,
    // and the text after it is left open.
    EXPECT_EQ(second_line(r.err).rfind("usage: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(here), before);
    EXPECT_EQ(read_file(here / "t.dbf"), t_dbf);
  }
}

TEST(ToolMisuse, ANegativeKeyIsAKeyAndADashedFileNameGoesAsDotSlash) {
  TempDir tmp{"tool-misuse"};
  const fs::path here = tmp.path() / "here";
  fs::create_directories(here);
  xbase::Table::create(here / "-t.dbf", {{"NAME", xbase::FieldType::Char, 10}})
      ->append({{"NAME", xbase::Value{std::string("ANN")}}});
  // No index to look in: refused as such, not as an option.
  ToolRun r = run(here, tmp.path(), {XBASE_BIN, "seek", "./-t.dbf", "NAME", "-5"});
  // Status 1 is a failure at the work itself, as against 2 for misuse: -5 was taken as the key,
  // and the search then ended for want of an index.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("no index"), std::string::npos) << r.err;
  // The leading ./ keeps the name from starting with a dash, while --deleted after it is still
  // read as an option.
  r = run(here, tmp.path(), {XBASE_BIN, "dump", "./-t.dbf", "--deleted"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ANN"), std::string::npos) << r.out;
}

// A copy of a script in DIR/tools beside an installer, and cmake and ctest
// first on the PATH, that only append their arguments to DIR/calls.txt.
struct ScriptTree {
  // tmp has to stay the first member: the other paths are initialised from it in order of
  // declaration, and it is destroyed last.
  TempDir tmp{"tool-scripts"};
  fs::path root = tmp.path() / "tree";
  fs::path bin = tmp.path() / "bin";
  fs::path calls = tmp.path() / "calls.txt";

  ScriptTree() {
    fs::create_directories(root / "tools");
    fs::create_directories(bin);
    for (const char* s : {"run-tests", "run-sample"})
      fs::copy_file(fs::path(QAN_SOURCE_DIR) / "tools" / s, root / "tools" / s);
    // The stub writes its own name, a space and its arguments, so a call without arguments leaves
    // a line such as "install-deps " with the space at its end.
    const std::string stub = "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" + calls.string() + "'\n";
    for (const fs::path& p : {root / "tools" / "install-deps", bin / "cmake", bin / "ctest"}) {
      write_file(p, stub);
      // A newly written file has no execute bit, and without one the stub could not be started.
      fs::permissions(p, fs::perms::owner_all);
    }
    // The layer check reads the real tree, not this one.
    write_file(root / "tools" / "check-layers", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "tools" / "check-layers", fs::perms::owner_all);
  }
  ToolRun run_script(const std::string& script, const std::vector<std::string>& args,
                 std::vector<std::string> env = {}) {
    std::vector<std::string> argv{(root / "tools" / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // env is a copy, so that PATH can be added at the end. Variables are set in order, so this
    // PATH wins over one in the caller's list; the stub folder comes first in it, and the
    // inherited rest still supplies tools such as basename.
    env.push_back("PATH=" + bin.string() + ":" + getenv("PATH"));
    return run(root, tmp.path(), argv, env);
  }
  std::vector<std::string> call_lines() const {
    std::vector<std::string> out;
    // A file that was not written reads as "" and gives no lines.
    std::string all = read_file(calls);
    for (size_t at = 0; at < all.size();) {
      const auto nl = all.find('\n', at);
      out.push_back(all.substr(at, nl - at));
      // Stepping past the newline ends the loop at the last one: "a\nb\n" gives two lines and no
      // empty third.
      at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return out;
  }
};

TEST(ScriptMisuse, RefusedBeforeAnythingIsInstalledOrBuilt) {
  struct Case {
    const char* script;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* fault;
  };
  const Case cases[] = {
      // run-tests once started the whole build with any argument.
      {"run-tests", {"--bogus"}, {}, "unknown option --bogus"},
      {"run-tests", {"-j4"}, {}, "unknown option -j4"},
      {"run-tests", {"console"}, {}, "unexpected argument console"},
      {"run-sample", {"--bogus"}, {}, "unknown option --bogus"},
      {"run-sample", {"extra"}, {}, "unexpected argument extra"},
      {"run-tests", {}, {"QAN_JOBS=0"}, "QAN_JOBS must be a number of jobs (1 or more), not \"0\""},
      {"run-tests", {}, {"QAN_JOBS=four"}, "QAN_JOBS must be a number of jobs (1 or more), not \"four\""},
      {"run-sample", {}, {"QAN_JOBS=-2"}, "QAN_JOBS must be a number of jobs (1 or more), not \"-2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.args.empty() ? "" : " " + c.args[0]) + (c.env.empty() ? "" : " " + c.env[0]));
    // A new tree for each case, so calls.txt exists only if this run made it, and its absence
    // shows that no stub was called.
    ScriptTree tree;
    const ToolRun r = tree.run_script(c.script, c.args, c.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(first_line(r.err), std::string(c.script) + ": " + c.fault) << r.err;
    EXPECT_EQ(second_line(r.err), "usage: tools/" + std::string(c.script) + " [--help | --version]") << r.err;
    EXPECT_FALSE(fs::exists(tree.calls)) << read_file(tree.calls);
    EXPECT_FALSE(fs::exists(tree.root / "build"));
  }
}

// Every build and every test run of the scripts takes QAN_JOBS jobs, and
// one per core without it.
TEST(ScriptJobs, QanJobsLimitsEveryBuildAndTestRun) {
  // Online processors, the figure the scripts are expected to use when QAN_JOBS is unset.
  const std::string cores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
  struct Case {
    const char* script;
    std::vector<std::string> env;
    std::string jobs;
    size_t builds, test_runs;
  };
  // A bare QAN_JOBS removes the variable from the child, which keeps a value in the tester's own
  // environment out of the per-core cases.
  const Case cases[] = {
      {"run-tests", {"QAN_JOBS=3"}, "3", 2, 2},
      {"run-tests", {"QAN_JOBS"}, cores, 2, 2},
      {"run-sample", {"QAN_JOBS=2"}, "2", 1, 0},
      {"run-sample", {"QAN_JOBS"}, cores, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.env[0]);
    ScriptTree tree;
    const ToolRun r = tree.run_script(c.script, {}, c.env);
    // Only run-tests has to end with 0 here; for run-sample the recorded calls alone are judged.
    if (std::string(c.script) == "run-tests") {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    const auto lines = tree.call_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "install-deps ");
    size_t builds = 0, test_runs = 0;
    for (const std::string& l : lines) {
      const bool build = l.rfind("cmake --build ", 0) == 0, test = l.rfind("ctest ", 0) == 0;
      // Other recorded calls, such as install-deps, carry no job count to check and are skipped.
      if (!build && !test) continue;
      (build ? builds : test_runs)++;
      // The added blank lets the option match at the end of the line, and the blank after the
      // number keeps 3 from matching 32.
      EXPECT_NE((l + " ").find(" -j " + c.jobs + " "), std::string::npos) << l;
    }
    EXPECT_EQ(builds, c.builds);
    EXPECT_EQ(test_runs, c.test_runs);
  }
}

}  // namespace
