#pragma once
// What a reader child sends back: numbers as 8 little-endian bytes, texts as
// their length and bytes. The reading side checks every length against what
// is left, so a short or garbled answer reads as a failure, never as data.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::office::detail {

class WireOut {
 public:
  void number(uint64_t v) {
    for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<char>(v >> (8 * i)));
  }
  void real(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    number(v);
  }
  void text(std::string_view s) {
    number(s.size());
    m_bytes.append(s);
  }
  std::string take() { return std::move(m_bytes); }

 private:
  std::string m_bytes;
};

class WireIn {
 public:
  explicit WireIn(std::string_view bytes) : m_bytes(bytes) {}
  bool number(uint64_t& v) {
    if (m_bytes.size() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(static_cast<unsigned char>(m_bytes[size_t(i)])) << (8 * i);
    m_bytes.remove_prefix(8);
    return true;
  }
  bool real(double& d) {
    uint64_t v;
    if (!number(v)) return false;
    std::memcpy(&d, &v, sizeof d);
    return true;
  }
  bool text(std::string& s) {
    uint64_t n;
    if (!number(n) || n > m_bytes.size()) return false;
    s.assign(m_bytes.substr(0, size_t(n)));
    m_bytes.remove_prefix(size_t(n));
    return true;
  }
  // A count of items each at least `item_bytes` long: false when that many
  // could not be in what is left.
  bool count(uint64_t& n, size_t item_bytes) {
    return number(n) && (item_bytes == 0 ? n <= m_bytes.size() : n <= m_bytes.size() / item_bytes);
  }
  bool done() const { return m_bytes.empty(); }

 private:
  std::string_view m_bytes;
};

}  // namespace platform::office::detail
