// libFuzzer target: a compound index file opened against a fixed schema and
// walked every way a caller can (tags, scans, seeks, check, an insert).
// Damage must surface as xbase::Error, never as a crash.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "xbase/cdx.h"

namespace {

xbase::Schema schema() {
  xbase::Schema s;
  uint32_t off = 1;
  auto add = [&](const char* name, xbase::FieldType t, uint8_t len) {
    xbase::Field f;
    f.name = name;
    f.type = t;
    f.length = len;
    f.offset = off;
    off += len;
    s.fields.push_back(f);
  };
  add("NAME", xbase::FieldType::Char, 20);
  add("ID", xbase::FieldType::Integer, 4);
  add("DUE", xbase::FieldType::Date, 8);
  s.record_length = off;
  return s;
}

class NoRows : public xbase::RecordSource {
 public:
  explicit NoRows(const xbase::Schema& s) : m_len(s.record_length) {}
  uint32_t record_count() override { return 3; }
  void read_record(uint32_t, uint8_t* buf) override { std::memset(buf, ' ', m_len); }
  std::string read_memo(const xbase::Field&, xbase::MemoRef) override { return {}; }

 private:
  uint32_t m_len;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const xbase::Schema s = schema();
  auto path = fuzz::put("fuzz.cdx", data, size);
  try {
    auto idx = xbase::CompoundIndex::open(path, s, true);
    NoRows rows(s);
    for (const auto& t : idx->tags()) {
      try {
        idx->scan(t.name);
        idx->seek(t.name, std::string("M"), true);
        idx->seek_all(t.name, int64_t(7));
      } catch (const xbase::Error&) {
      }
    }
    (void)idx->check(rows);
    std::vector<uint8_t> rec(s.record_length, ' ');
    idx->insert(4, rec.data());
  } catch (const xbase::Error&) {
  }
  return 0;
}
