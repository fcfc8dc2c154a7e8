// Builds a table of 1,000,000 rows (or argv[1]) in a temporary folder, then
// times full scans: record numbers only, and with three fields decoded.
// Prints the figures; the target for the decoded scan is under one second.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "xbase/table.h"

using namespace xbase;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One table is written through raw records, then reopened read-only and scanned in three passes.
// Each pass times a scan that only counts rows and then one that decodes three fields, so the
// difference is the cost of decoding. The creating handle lives in its own block and is gone
// before the file is opened again.
int main(int argc, char** argv) {
  const uint32_t rows = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const fs::path dir = fs::temp_directory_path() / ("xbase_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "scan.dbf";
  {
    auto t = Table::create(path, {{"ID", FieldType::Integer}, {"NAME", FieldType::Char, 40},
                                  {"AMOUNT", FieldType::Numeric, 12, 2}, {"DAY", FieldType::Date},
                                  {"NOTE", FieldType::Char, 60}});
    auto start = Clock::now();
    std::vector<uint8_t> rec(t->schema().record_length);
    for (uint32_t i = 1; i <= rows; ++i) {
      // `rec` is reused for each row, so it is blanked first; otherwise the deletion mark of row
      // 10 would carry over into row 11. NOTE is not encoded and stays blank.
      blank_record(t->schema(), rec.data());
      encode(t->schema(), t->field("ID"), rec.data(), int64_t(i));
      encode(t->schema(), t->field("NAME"), rec.data(), "name " + std::to_string(i));
      encode(t->schema(), t->field("AMOUNT"), rec.data(), i * 0.01);
      // Days stop at 28, so each month gets a valid date: i = 12 gives month 1, day 13.
      encode(t->schema(), t->field("DAY"), rec.data(), Date{2020, 1 + int(i % 12), 1 + int(i % 28)});
      // The first byte of a DBF record is its deletion flag, so 100,000 of 1,000,000 rows are
      // marked deleted.
      if (i % 10 == 0) rec[0] = '*';
      t->append_raw(rec.data());
    }
    std::printf("append_raw %u rows: %.2f s\n", rows, std::chrono::duration<double>(Clock::now() - start).count());
  }
  auto t = Table::open(path, OpenMode::ReadOnly);
  for (int pass = 0; pass < 3; ++pass) {
    auto start = Clock::now();
    uint64_t n = 0;
    t->scan([&](const Record&) {
      ++n;
      return true;
    });
    double plain = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    int64_t sum = 0;
    double amount = 0;
    size_t chars = 0;
    t->scan([&](const Record& r) {
      // std::get throws if the variant holds another type, so these positions must keep matching
      // ID, NAME and AMOUNT in the create call. The sums are printed, which keeps the decoded
      // values in use.
      sum += std::get<int64_t>(r.get(size_t(0)));
      chars += std::get<std::string>(r.get(size_t(1))).size();
      amount += std::get<double>(r.get(size_t(2)));
      return true;
    });
    double decoded = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("full scan of %u rows (%llu live): %.3f s; with 3 fields decoded: %.3f s%s (checksum %lld %zu %.0f)\n",
                rows, (unsigned long long)n, plain, decoded, decoded < 1.0 ? "" : "  ABOVE TARGET", (long long)sum,
                chars, amount);
  }
  t.reset();
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing after the figures are printed.
  fs::remove_all(dir, ec);
  return 0;
}
