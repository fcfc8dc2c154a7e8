#pragma once
// Helpers of the index tests: schemas laid out in code, an in-memory row
// store that the index reads through RecordSource, and the peer reader
// index_dump.

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support/command.h"
#include "xbase/cdx.h"
#include "xbase/record.h"

namespace xbase_test {

struct Col {
  std::string name;
  xbase::FieldType type;
  int length;
  int decimals = 0;
  std::string long_name = {};
};

inline xbase::Schema make_schema(const std::vector<Col>& cols, uint16_t codepage = 1252) {
  xbase::Schema s;
  s.codepage = codepage;
  uint32_t off = 1;
  for (const auto& c : cols) {
    xbase::Field f;
    f.name = c.name;
    f.long_name = c.long_name;
    f.type = c.type;
    f.length = uint8_t(c.length);
    f.decimals = uint8_t(c.decimals);
    f.offset = off;
    off += uint32_t(c.length);
    s.fields.push_back(f);
  }
  s.record_length = off;
  return s;
}

// Rows held in memory, encoded with the engine's own codec.
class Rows : public xbase::RecordSource {
 public:
  explicit Rows(const xbase::Schema& s) : m_schema(s) {}
  uint32_t record_count() override { return uint32_t(m_rows.size()); }
  void read_record(uint32_t recno, uint8_t* buf) override {
    std::memcpy(buf, m_rows.at(recno - 1).data(), m_schema.record_length);
  }
  std::string read_memo(const xbase::Field&, xbase::MemoRef ref) override { return m_memos[ref.block]; }

  std::vector<uint8_t> blank() const {
    std::vector<uint8_t> r(m_schema.record_length);
    xbase::blank_record(m_schema, r.data());
    return r;
  }
  uint32_t add(const std::vector<std::pair<std::string, xbase::Value>>& values) {
    auto r = blank();
    put(r, values);
    m_rows.push_back(r);
    return uint32_t(m_rows.size());
  }
  void put(std::vector<uint8_t>& r, const std::vector<std::pair<std::string, xbase::Value>>& values) const {
    for (auto& [n, v] : values) {
      int i = m_schema.index_of(n);
      if (i < 0) throw std::runtime_error("no field " + n);
      xbase::encode(m_schema, m_schema.fields[size_t(i)], r.data(), v);
    }
  }
  std::vector<uint8_t>& raw(uint32_t recno) { return m_rows.at(recno - 1); }
  std::map<uint32_t, std::string>& memos() { return m_memos; }

 private:
  xbase::Schema m_schema;
  std::vector<std::vector<uint8_t>> m_rows;
  std::map<uint32_t, std::string> m_memos;
};

// index_dump's listing of one tag: (key as it prints it, trailing blanks
// dropped; record number) in the order it walks the tag.
inline std::vector<std::pair<std::string, uint32_t>> index_dump(const std::string& file, const std::string& tag,
                                                               const std::string& type) {
  std::string cmd = "index_dump --type=" + type + " '" + file + "' " + tag + " 2>&1";
  const test_support::CommandRun run = test_support::run_command(cmd);
  const std::string& out = run.out;
  if (run.status != 0) throw std::runtime_error("index_dump failed: " + out);
  std::vector<std::pair<std::string, uint32_t>> rows;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t e = out.find('\n', pos);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(pos, e - pos);
    pos = e + 1;
    size_t sp = line.rfind(' ');
    if (sp == std::string::npos) throw std::runtime_error("index_dump said: " + out);
    std::string key = line.substr(0, sp);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    rows.emplace_back(key, uint32_t(std::stoul(line.substr(sp + 1))));
  }
  return rows;
}

// A second reader of compound indexes, written apart from the engine, that
// rebuilds each leaf key from the bytes stored for it and for the keys
// before it, as other engines do: a key may share only bytes that the
// previous key stored (else it throws, naming the node). Returns one tag's
// (key, record number) entries in leaf order; `pad` fills the trailing count.
inline std::vector<std::pair<std::string, uint32_t>> stored_bytes_entries(const std::string& file,
                                                                          const std::string& tag, char pad) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + file);
  std::vector<uint8_t> b;
  std::array<uint8_t, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) b.insert(b.end(), buf.begin(), buf.begin() + n);
  std::fclose(f);
  auto le = [&](size_t at, int bytes) {
    if (at + size_t(bytes) > b.size()) throw std::runtime_error(file + ": offset past the end");
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
  };
  auto be = [&](size_t at) { return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3); };
  auto walk = [&](uint32_t header, char padding) {
    const int keylen = int(le(header + 12, 2));
    uint32_t node = le(header, 4);
    while (!(le(node, 2) & 2)) node = be(node + 12 + size_t(keylen) + 4);  // leftmost child
    std::vector<std::pair<std::string, uint32_t>> out;
    for (int guard = 0; node != 0xFFFFFFFFu && guard < 1000000; ++guard) {
      const size_t count = le(node + 2, 2);
      const int recbits = b.at(node + 20), dcbits = b.at(node + 21), tcbits = b.at(node + 22), bytes = b.at(node + 23);
      size_t key_end = node + 512;
      std::string prev;  // stored part of the previous key
      for (size_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b.at(node + 24 + i * size_t(bytes) + size_t(k));
        const uint32_t recno = uint32_t(v & ((uint64_t(1) << recbits) - 1));
        const size_t dup = size_t((v >> recbits) & ((1u << dcbits) - 1));
        const size_t trail = size_t((v >> (recbits + dcbits)) & ((1u << tcbits) - 1));
        if (dup > prev.size())
          throw std::runtime_error(file + ": node " + std::to_string(node) + " entry " + std::to_string(i) +
                                   " shares " + std::to_string(dup) + " bytes of a key that stored " +
                                   std::to_string(prev.size()));
        const size_t stored = size_t(keylen) - dup - trail;
        key_end -= stored;
        std::string key = prev.substr(0, dup) + std::string(reinterpret_cast<const char*>(b.data() + key_end), stored);
        prev = key;
        out.emplace_back(key + std::string(trail, padding), recno);
      }
      node = le(node + 8, 4);
    }
    return out;
  };
  for (auto& [name, header] : walk(0, ' ')) {
    std::string trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
    if (trimmed == tag) return walk(header, pad);
  }
  throw std::runtime_error(file + ": no tag " + tag);
}

}  // namespace xbase_test
