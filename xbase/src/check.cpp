#include "xbase/check.h"

#include <algorithm>
#include <map>

#include "os_file.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace xbase {

namespace fs = std::filesystem;

std::vector<std::string> check_table(const fs::path& dbf) {
  std::vector<std::string> problems;
  std::unique_ptr<Table> t;
  try {
    t = Table::open(dbf, OpenMode::ReadOnly);
  } catch (const Error& e) {
    problems.push_back(e.what());
    return problems;
  }
  return check_table(*t);
}

std::vector<std::string> check_table(Table& table) {
  std::vector<std::string> problems;
  Table* t = &table;
  const fs::path dbf = t->path();
  const std::string name = dbf.string();
  const uint32_t count = t->record_count();
  const uint64_t size = fs::file_size(dbf);
  const uint64_t end = t->header_length() + uint64_t(count) * t->schema().record_length;
  if (size != end && size != end + 1)
    problems.push_back(name + ": the header counts " + std::to_string(count) + " records but the file length gives " +
                       std::to_string((size - t->header_length()) / t->schema().record_length));
  if (!t->index_problem().empty()) problems.push_back(t->index_problem());

  // Memo blocks in use: (first block, blocks), to find overlaps.
  std::vector<std::pair<uint64_t, uint64_t>> used;
  MemoFile* memo = t->memo_file();
  const uint32_t next_free = memo ? memo->next_free() : 0;
  t->scan([&](const Record& r) {
    for (const auto& f : t->schema().fields) {
      try {
        if (f.is_memo() && memo) {
          Value v = decode(t->schema(), f, r.raw());
          auto ref = std::get_if<MemoRef>(&v);
          if (!ref || ref->block == 0) continue;
          auto block = memo->read(ref->block);
          uint64_t n = memo->blocks_for(block.data.size());
          if (ref->block < memo->first_block())
            problems.push_back(memo->path().string() + ": record " + std::to_string(r.recno()) + " points into the memo header");
          else if (uint64_t(ref->block) + n > next_free && next_free > 0 && memo->block_size() != 512)
            problems.push_back(memo->path().string() + ": record " + std::to_string(r.recno()) +
                               " uses blocks past the header's next free block");
          used.emplace_back(ref->block, n);
        } else {
          r.get(f.name);
        }
      } catch (const Error& e) {
        problems.push_back(std::string(e.what()) + " (record " + std::to_string(r.recno()) + ", field " + f.name + ")");
      }
    }
    return problems.size() < 100;
  }, true);
  std::sort(used.begin(), used.end());
  for (size_t i = 1; i < used.size(); ++i)
    if (used[i - 1].first + used[i - 1].second > used[i].first)
      problems.push_back(memo->path().string() + ": memo blocks " + std::to_string(used[i - 1].first) + " and " +
                         std::to_string(used[i].first) + " overlap");
  if (CompoundIndex* idx = t->index()) {
    try {
      std::string r = idx->check(*t);
      if (!r.empty()) problems.push_back(idx->path().string() + ": " + r);
    } catch (const Error& e) {
      problems.push_back(e.what());
    }
  }
  return problems;
}

}  // namespace xbase
