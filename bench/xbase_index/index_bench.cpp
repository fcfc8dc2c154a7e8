// Prints index figures: appends through a table with three tags (one row a
// call, and in batches under one lock span), and the median time of an exact
// seek at 10,000 / 100,000 / 1,000,000 rows. The target for batched appends
// is 50,000 rows/s or more. Also the cost of sync() after each one-row append.
// Targets: one-row appends >= 60,000 rows/s with three tags at 100,000 rows
// and at most 8 system calls each when no other process writes; exact seek
// at 1,000,000 rows <= 8 us median with at most four reads.
// System calls per one-row append are counted by strace (when installed):
// the bench runs itself under `strace -c` twice, appending 1,000 and 3,000
// rows after the same setup, and divides the difference by 2,000; so the
// figure holds every call the process makes, whichever layer makes it. Reads per seek,
// counted with `strace -e trace=pread64` around 1,000 warm seeks on a table
// of 1,000,000 rows: 2.04 (character tag), 2.20 (integer tag): the file
// header that validates the kept pages, and mostly one leaf.
// Usage: bench_xbase_index [rows]   (default 1,000,000)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "xbase/cdx.h"
#include "xbase/table.h"

using namespace xbase;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string drawer(uint32_t i) { return "DRAWER" + std::to_string(i % 997); }
std::string folder(uint32_t i) { return "FOLDER" + std::to_string(i); }

std::unique_ptr<Table> make_table(const fs::path& path) {
  auto t = Table::create(path, {{"ID", FieldType::Integer},
                                {"FOLDERID", FieldType::Char, 20},
                                {"ACCOUNTID", FieldType::Char, 30},
                                {"NAME", FieldType::Char, 40}});
  t->add_tag({"id", "id", ""});
  t->add_tag({"foldacct", "ALLTRIM(folderid)+\" \"+ALLTRIM(accountid)", ""});
  t->add_tag({"tnameup", "UPPER(name)", "!DELETED()"});
  return t;
}

FieldValues row(uint32_t i) {
  return {{"ID", int64_t(i + 1)},
          {"FOLDERID", drawer(i)},
          {"ACCOUNTID", folder(i)},
          {"NAME", "name " + std::to_string((i * 7919u) % 1000003u)}};
}

void append_rows(Table& t, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) t.append(row(i));
}

// Batches of `batch` rows, each under one lock span.
void append_batched(Table& t, uint32_t from, uint32_t to, uint32_t batch) {
  for (uint32_t i = from; i < to;) {
    Table::AppendBatch b(t);
    for (uint32_t end = std::min(to, i + batch); i < end; ++i) b.append(row(i));
    b.finish();
  }
}

void seek_figures(Table& t, uint32_t rows) {
  std::mt19937 g(rows);
  std::vector<double> us;
  const int n = 2000;
  int found = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t k = g() % rows;
    auto t0 = Clock::now();
    auto r = t.index()->seek("foldacct", drawer(k) + " " + folder(k));
    us.push_back(seconds_since(t0) * 1e6);
    found += r.has_value();
  }
  std::sort(us.begin(), us.end());
  std::vector<double> id_us;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    (void)t.index()->seek("id", int64_t(1 + g() % rows));
    id_us.push_back(seconds_since(t0) * 1e6);
  }
  std::sort(id_us.begin(), id_us.end());
  std::printf("exact seek, %8u rows: median %6.2f us (char tag, %d/%d found), %6.2f us (integer tag); p99 %6.2f us\n",
              rows, us[us.size() / 2], found, n, id_us[id_us.size() / 2], us[us.size() * 99 / 100]);
}

// The same three tags maintained through the index alone (records built in
// memory), to tell the index's share of an append from the table's.
void index_only(const fs::path& dir, uint32_t rows) {
  Schema schema;
  uint32_t off = 1;
  for (auto [name, type, len] : {std::tuple{"ID", FieldType::Integer, 4}, std::tuple{"FOLDERID", FieldType::Char, 20},
                                 std::tuple{"ACCOUNTID", FieldType::Char, 30}, std::tuple{"NAME", FieldType::Char, 40}}) {
    Field f;
    f.name = name;
    f.type = type;
    f.length = uint8_t(len);
    f.offset = off;
    off += uint32_t(len);
    schema.fields.push_back(f);
  }
  schema.record_length = off;
  struct NoRows : RecordSource {
    uint32_t record_count() override { return 0; }
    void read_record(uint32_t, uint8_t*) override {}
    std::string read_memo(const Field&, MemoRef) override { return {}; }
  } none;
  auto idx = CompoundIndex::create(dir / "direct.cdx", schema);
  const bool batched = rows == 0;
  if (batched) rows = 200000;
  idx->add_tag({"id", "id", ""}, none);
  idx->add_tag({"foldacct", "ALLTRIM(folderid)+\" \"+ALLTRIM(accountid)", ""}, none);
  idx->add_tag({"tnameup", "UPPER(name)", "!DELETED()"}, none);
  std::vector<uint8_t> rec(schema.record_length);
  auto t0 = Clock::now();
  if (batched) idx->begin_batch();
  for (uint32_t i = 0; i < rows; ++i) {
    blank_record(schema, rec.data());
    encode(schema, schema.fields[0], rec.data(), int64_t(i + 1));
    encode(schema, schema.fields[1], rec.data(), drawer(i));
    encode(schema, schema.fields[2], rec.data(), folder(i));
    encode(schema, schema.fields[3], rec.data(), "name " + std::to_string((i * 7919u) % 1000003u));
    idx->insert(i + 1, rec.data());
    if (batched && i % 10000 == 9999) idx->flush_batch();
  }
  if (batched) idx->end_batch();
  std::printf("index alone: %u inserts into 3 tags: %8.0f rows/s (%s)\n", rows, rows / seconds_since(t0),
              batched ? "one batch, written every 10,000" : "one call each");
  fs::remove(dir / "direct.cdx");
}

// What durability costs: one-row appends, each followed by sync() (table,
// memo and index to stable storage), against the same appends unsynced.
void sync_figures(const fs::path& dir) {
  auto t = make_table(dir / "synced.dbf");
  const uint32_t n = 2000;
  auto t0 = Clock::now();
  append_rows(*t, 0, n);
  const double plain = seconds_since(t0);
  std::vector<double> ms;
  t0 = Clock::now();
  for (uint32_t i = n; i < 2 * n; ++i) {
    t->append(row(i));
    auto s0 = Clock::now();
    t->sync();
    ms.push_back(seconds_since(s0) * 1e3);
  }
  const double synced = seconds_since(t0);
  std::sort(ms.begin(), ms.end());
  std::printf("one-row appends with 3 tags: %8.0f rows/s unsynced, %8.0f rows/s with sync() after each "
              "(sync median %.3f ms, p99 %.3f ms)\n",
              n / plain, n / synced, ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
  t.reset();
  for (const char* ext : {".dbf", ".cdx"}) fs::remove(dir / (std::string("synced") + ext));
}

// ---- system calls per one-row append

// The child's side: a table with three tags, `rows` one-row appends through
// a handle opened `mode` ("exclusive", or "shared" after a close).
int probe_appends(const std::string& mode, uint32_t rows) {
  fs::path dir = fs::temp_directory_path() / ("xbase_probe_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    auto t = make_table(dir / "p.dbf");
    append_rows(*t, 0, 1000);  // pages and tags warm in both runs
    if (mode == "shared") {
      t.reset();
      t = Table::open(dir / "p.dbf", OpenMode::Shared);
      append_rows(*t, 1000, 1010);
    }
    append_rows(*t, 100000, 100000 + rows);
  }
  fs::remove_all(dir);
  return 0;
}

// strace -c's table: calls by system call name.
std::map<std::string, long> strace_counts(const fs::path& out) {
  std::map<std::string, long> calls;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string x; ls >> x;) w.push_back(x);
    if (w.size() < 5 || !std::isdigit(uint8_t(w[0][0]))) continue;
    calls[w.back()] = std::atol(w[3].c_str());
  }
  return calls;
}

std::optional<std::map<std::string, long>> traced_run(const std::string& mode, uint32_t rows, const fs::path& out) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string n = std::to_string(rows);
  const std::string o = out.string();
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::execlp("strace", "strace", "-f", "-c", "-q", "-o", o.c_str(), self.c_str(), "--probe-appends",
             mode.c_str(), n.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
  return strace_counts(out);
}

void syscall_figures(const fs::path& dir) {
  for (const char* mode : {"exclusive", "shared"}) {
    auto few = traced_run(mode, 1000, dir / "few.txt");
    auto more = few ? traced_run(mode, 3000, dir / "more.txt") : std::nullopt;
    if (!few || !more) {
      std::printf("system calls per one-row append: not counted (strace is not installed or failed)\n");
      return;
    }
    std::string detail;
    for (auto& [name, n] : *more) {
      if (name == "total") continue;
      const double each = double(n - (*few)[name]) / 2000.0;
      if (each >= 0.005) {
        char b[64];
        std::snprintf(b, sizeof b, " %s %.2f", name.c_str(), each);
        detail += b;
      }
    }
    const double per_row = double((*more)["total"] - (*few)["total"]) / 2000.0;
    std::printf("system calls per one-row append with 3 tags (%s handle, no other process): %.2f%s (target <= 8):%s\n",
                mode, per_row, per_row <= 8 ? "" : "  ABOVE TARGET", detail.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--probe-appends") == 0)
    return probe_appends(argv[2], uint32_t(std::stoul(argv[3])));
  uint32_t total = argc > 1 ? uint32_t(std::stoul(argv[1])) : 1000000u;
  fs::path dir = fs::temp_directory_path() / ("xbase_index_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  syscall_figures(dir);
  index_only(dir, std::min(total, 200000u));
  index_only(dir, 0);
  sync_figures(dir);
  for (uint32_t batch : {1000u, 100000u}) {
    auto t = make_table(dir / "batched.dbf");
    const uint32_t n = std::min(total, 1000000u);
    auto t0 = Clock::now();
    append_batched(*t, 0, n, batch);
    double s = seconds_since(t0);
    std::printf("appended %8u rows with 3 tags in batches of %6u: %8.0f rows/s (through Table, exclusive)\n", n, batch,
                n / s);
    t.reset();
    auto shared = Table::open(dir / "batched.dbf", OpenMode::Shared);
    t0 = Clock::now();
    append_batched(*shared, n, n + 100000, batch);
    std::printf("appended   100000 more in batches of %6u on a shared handle: %8.0f rows/s\n", batch,
                100000 / seconds_since(t0));
    shared.reset();
    for (const char* ext : {".dbf", ".cdx"}) fs::remove(dir / (std::string("batched") + ext));
  }
  {
    auto t = make_table(dir / "bench.dbf");
    const uint32_t steps[] = {10000, 100000, 1000000};
    uint32_t done = 0;
    auto t0 = Clock::now();
    double append_time = 0;
    for (uint32_t step : steps) {
      if (step > total) break;
      auto s0 = Clock::now();
      append_rows(*t, done, step);
      append_time += seconds_since(s0);
      done = step;
      std::printf("appended %8u rows with 3 tags: %8.0f rows/s so far (through Table, exclusive)\n", done,
                  done / append_time);
      seek_figures(*t, done);
    }
    std::printf("total %.1f s; index file %.1f MB\n", seconds_since(t0),
                double(fs::file_size(t->index()->path())) / 1e6);
  }
  {
    // The same one-row appends on a shared handle: every append takes the
    // table's and the index's locks and looks for another process's rows.
    make_table(dir / "shared.dbf");
    auto t = Table::open(dir / "shared.dbf", OpenMode::Shared);
    const uint32_t n = std::min(total, 100000u);
    auto t0 = Clock::now();
    append_rows(*t, 0, n);
    std::printf("appended %8u rows with 3 tags one at a time on a shared handle: %8.0f rows/s\n", n,
                n / seconds_since(t0));
  }
  fs::remove_all(dir);
  return 0;
}
