/*
 * Makes a uniquely named directory under the system's temporary directory and deletes it with its
 * contents when the object goes; files are written and read back in binary, so their bytes stay as
 * given.
 */
#pragma once
// A fresh directory per test, removed afterwards.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so the pattern needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "qan-os-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error_code a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    auto p = m_path / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path m_path;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
