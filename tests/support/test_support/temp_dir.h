#pragma once
// A fresh directory per test under the system's temporary folder, removed
// afterwards, and whole-file reads and writes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// "" when the file cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  // The prefix names the folder, so that one left behind shows whose it was.
  explicit TempDir(std::string_view prefix = "qan-test") : m_prefix(std::string(prefix) + "-") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (m_prefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    // Only ever the folder made above: never a path emptied or changed on the way.
    std::error_code ec;
    if (m_path.is_absolute() && m_path.filename().string().rfind(m_prefix, 0) == 0)
      std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  // Writes a file inside the folder and gives its path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    auto p = m_path / name;
    write_file(p, bytes);
    return p;
  }

 private:
  std::string m_prefix;
  std::filesystem::path m_path;
};

}  // namespace test_support
