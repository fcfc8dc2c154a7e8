/*
 * Gives a test a uniquely named folder that lives as long as its object, with helpers that write
 * and read whole files as raw bytes.
 */
#pragma once
// A scratch folder per test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qan-test-XXXXXX").string();
    // mkdtemp fills in the six X in place, so it needs a writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    // The error_code form reports failure without throwing, as a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support
