#pragma once
// Helpers of the table engine tests: temp folders, a peer reader run through
// Debian's python3, and copies of the genuine FoxPro vectors.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "test_support/command.h"
#include "test_support/temp_dir.h"

namespace xbase_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    m_path = fs::temp_directory_path() / ("xbase_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }

 private:
  fs::path m_path;
};

inline fs::path vectors() { return fs::path(QAN_VECTORS_DIR) / "foxpro"; }
// Tables another FoxPro-compatible engine wrote.
inline fs::path peer_vectors() { return fs::path(QAN_VECTORS_DIR) / "xbase-peer"; }

#define QAN_NEED_PEER_VECTORS()                                   \
  if (!std::filesystem::is_directory(::xbase_test::peer_vectors())) \
  GTEST_SKIP() << "peer sample tables missing: no folder " << ::xbase_test::peer_vectors().string()

// Copies a peer table with its companions (same stem) into dir, writable.
inline fs::path copy_peer_table(const std::string& stem, const fs::path& dir) {
  for (auto& e : fs::directory_iterator(peer_vectors()))
    if (e.path().stem() == stem) {
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
      fs::permissions(dir / e.path().filename(), fs::perms::owner_write, fs::perm_options::add);
    }
  return dir / (stem + ".dbf");
}

// A test on the genuine sample tables skips, naming the folder it looked
// for, in a clone that has no ../shared beside it.
#define QAN_NEED_VECTORS()                                  \
  if (!std::filesystem::is_directory(::xbase_test::vectors())) \
  GTEST_SKIP() << "genuine sample tables missing: no folder " << ::xbase_test::vectors().string()

// Copies a vector file (or folder) into dir, writable.
inline fs::path copy_vector(const std::string& rel, const fs::path& dir) {
  fs::path src = vectors() / rel;
  fs::path dst = dir / src.filename();
  fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (auto& e : fs::recursive_directory_iterator(dst.parent_path()))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(dst, fs::perms::owner_all, fs::perm_options::add);
  return dst;
}

// Runs a python3 script (Debian's, which sees python3-dbf and dbfread) and
// returns its standard output; throws when it fails.
inline std::string run_python(const std::string& script, const fs::path& dir) {
  fs::path file = dir / "peer.py";
  std::ofstream(file) << script;
  std::string cmd = "cd '" + dir.string() + "' && /usr/bin/python3 '" + file.string() + "' 2>&1";
  const test_support::CommandRun run = test_support::run_command(cmd);
  if (run.status != 0) throw std::runtime_error("python failed: " + run.out);
  return run.out;
}

using test_support::read_file;

}  // namespace xbase_test
