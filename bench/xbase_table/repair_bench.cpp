// Times `xbase repair` on a table of 1,000,000 rows (or argv[1]) with three
// tags: the index rebuilt from the rows, then the whole check of the table
// (every field of every row, every tag against the rows). Prints the time
// of each part through the engine, then of the tool itself as an operator
// runs it. Target: repair with its check in 5 s or less.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xbase/check.h"
#include "xbase/index_repair.h"
#include "xbase/table.h"

using namespace xbase;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time of this process (user and system), to tell a busy
// machine's waits from the work.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void build(const fs::path& path, uint32_t rows) {
  auto t = Table::create(path, {{"ID", FieldType::Integer},
                                {"FOLDERID", FieldType::Char, 20},
                                {"ACCOUNTID", FieldType::Char, 30},
                                {"NAME", FieldType::Char, 40},
                                {"FILED", FieldType::Date}});
  const Schema& s = t->schema();
  std::vector<uint8_t> rec(s.record_length);
  Table::AppendBatch batch(*t);
  for (uint32_t i = 0; i < rows; ++i) {
    blank_record(s, rec.data());
    encode(s, t->field("ID"), rec.data(), int64_t(i + 1));
    encode(s, t->field("FOLDERID"), rec.data(), "DRAWER" + std::to_string(i % 997));
    encode(s, t->field("ACCOUNTID"), rec.data(), "FOLDER" + std::to_string(i));
    encode(s, t->field("NAME"), rec.data(), "name " + std::to_string((i * 7919u) % 1000003u));
    encode(s, t->field("FILED"), rec.data(), Date{2020, 1 + int(i % 12), 1 + int(i % 28)});
    if (i % 50 == 0) rec[0] = '*';
    batch.append_raw(rec.data());
  }
  batch.finish();
  t->add_tag({"id", "id", ""});
  t->add_tag({"foldacct", "ALLTRIM(folderid)+\" \"+ALLTRIM(accountid)", ""});
  t->add_tag({"tnameup", "UPPER(name)", "!DELETED()"});
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t rows = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const fs::path dir = fs::temp_directory_path() / ("xbase_repair_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "room.dbf";
  auto t0 = Clock::now();
  build(path, rows);
  std::printf("built %u rows with 3 tags: %.2f s\n", rows, seconds_since(t0));

  t0 = Clock::now();
  const double cpu0 = cpu_seconds();
  IndexRepair done = repair_index(path, std::nullopt);
  const double repair = seconds_since(t0);
  t0 = Clock::now();
  CheckReport report = check_table_report(path);
  const double check = seconds_since(t0);
  const double cpu = cpu_seconds() - cpu0;
  std::printf("repair of %u rows (%zu tags): %.2f s; its check: %.2f s (%zu problems); together %.2f s%s "
              "(processor time %.2f s)\n",
              rows, done.tags.size(), repair, check, report.problems.size(), repair + check,
              repair + check <= 5.0 ? "" : "  ABOVE TARGET (5 s)", cpu);
  for (size_t i = 0; i < report.problems.size() && i < 3; ++i) std::printf("  %s\n", report.problems[i].c_str());
  {
    // The check's share that compares the tags with the rows.
    auto t = Table::open(path, OpenMode::ReadOnly);
    t0 = Clock::now();
    const std::string tags = t->index()->check(*t);
    std::printf("  of which the tags against the rows: %.2f s%s%s\n", seconds_since(t0), tags.empty() ? "" : ": ",
                tags.c_str());
  }

#ifdef QAN_XBASE_TOOL
  t0 = Clock::now();
  const std::string cmd = std::string(QAN_XBASE_TOOL) + " repair " + path.string() + " > /dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  const double tool = seconds_since(t0);
  std::printf("`xbase repair` of %u rows, as run by an operator: %.2f s (exit %d)%s\n", rows, tool,
              WIFEXITED(st) ? WEXITSTATUS(st) : -1, tool <= 5.0 ? "" : "  ABOVE TARGET (5 s)");
#endif
  std::error_code ec;
  if (!std::getenv("XBASE_BENCH_KEEP")) fs::remove_all(dir, ec);
  else std::printf("kept %s\n", path.c_str());
  return 0;
}
