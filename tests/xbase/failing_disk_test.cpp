// The engine meeting a failing disk in the middle of an append: a row the
// append could not complete is never live afterwards (neither at once nor
// after the next writable open adopts what it finds), an append that
// reported success is, and the table passes the check.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "test_support.h"
#include "xbase/check.h"
#include "xbase/io_faults.h"
#include "xbase/table.h"

namespace xbase_test {
namespace {

using namespace xbase;
namespace faults = xbase::io_faults;

struct HookReset {
  ~HookReset() { faults::set_hook({}); }
};

int live_rows_with_id(Table& t, int64_t id) {
  int n = 0;
  t.scan([&](const Record& r) {
    n += std::get<int64_t>(r.get("ID")) == id;
    return true;
  });
  return n;
}

FieldValues row(int64_t id) {
  return {{"NAME", "row" + std::to_string(id)}, {"ID", id}, {"NOTE", "text " + std::to_string(id)}};
}

TEST(FailingDisk, AnAppendThatFailsAtAnyWriteOrSyncLeavesNoLiveRow) {
  HookReset reset;
  TempDir pristine;
  {
    auto t = Table::create(pristine / "t.dbf", {{"NAME", FieldType::Char, 20}, {"ID", FieldType::Integer},
                                                {"NOTE", FieldType::Memo}});
    t->add_tag({"ID", "ID"});
    t->add_tag({"NAME", "UPPER(NAME)"});
    for (int64_t i = 1; i <= 3; ++i) t->append(row(i));
  }
  // The writes and syncs of one shared append followed by its sync.
  int ops = 0;
  {
    TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path())) fs::copy_file(e.path(), dir / e.path().filename().string());
    auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
    faults::set_hook([&](faults::Op, const fs::path&, uint64_t, size_t) {
      ++ops;
      return faults::Fault{};
    });
    t->append(row(4));
    t->sync();
    faults::set_hook({});
  }
  ASSERT_GE(ops, 5);
  struct Kind {
    const char* what;
    int error;
    bool part_way;  // a write gets half its bytes out first
  };
  const Kind kinds[] = {{"disk full part way", ENOSPC, true}, {"disk full", ENOSPC, false}, {"I/O error", EIO, false}};
  for (const Kind& kind : kinds) {
    for (int at = 1; at <= ops; ++at) {
      SCOPED_TRACE(std::string(kind.what) + " at operation " + std::to_string(at));
      TempDir dir;
      for (auto& e : fs::directory_iterator(pristine.path()))
        fs::copy_file(e.path(), dir / e.path().filename().string());
      bool appended = false;
      std::string op_failed;
      {
        auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
        int seen = 0;
        faults::set_hook([&](faults::Op op, const fs::path& file, uint64_t, size_t length) {
          if (++seen != at) return faults::Fault{};
          op_failed = file.filename().string() + (op == faults::Op::Write ? " write" : op == faults::Op::Sync ? " sync" : " truncate");
          return faults::Fault{kind.error, kind.part_way ? length / 2 : 0};
        });
        try {
          t->append(row(4));
          appended = true;
          t->sync();
        } catch (const Error&) {
        }
        faults::set_hook({});
        SCOPED_TRACE(op_failed + (appended ? " (append reported success)" : " (append reported failure)"));
        EXPECT_EQ(live_rows_with_id(*t, 4), appended ? 1 : 0);
      }
      SCOPED_TRACE(op_failed + (appended ? " (append reported success)" : " (append reported failure)"));
      // The next run opens the table for writing (adopting what it finds)
      // and appends the row again when it was not written.
      auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
      EXPECT_EQ(live_rows_with_id(*t, 4), appended ? 1 : 0);
      if (!appended) t->append(row(4));
      EXPECT_EQ(live_rows_with_id(*t, 4), 1);
      for (int64_t i = 1; i <= 4; ++i) {
        auto hits = t->seek_all("ID", i);
        int live = 0;
        for (uint32_t r : hits) live += !t->deleted(r);
        EXPECT_EQ(live, 1) << "ID " << i << " through the index";
      }
      EXPECT_EQ(check_table(*t), std::vector<std::string>{});
      t.reset();
      // An independent reader sees the same live rows.
      EXPECT_EQ(run_python("import dbfread\n"
                           "t = dbfread.DBF('t.dbf')\n"
                           "print(sorted(r['ID'] for r in t))\n",
                           dir.path()),
                "[1, 2, 3, 4]\n");
    }
  }
}

// A power cut in one append and its sync: the append's writes, truncations
// and syncs are recorded, and for every prefix of them the files are put as
// a cut would leave them (what was written to a file and not synced since
// is lost), then the table is opened for writing (the next run). Every
// prefix leaves the new row whole and live or not there at all, every
// other row as it was, and the table passing the check.
TEST(FailingDisk, APowerCutAtEachStepOfAnAppendLeavesTheRowWholeOrAbsent) {
  HookReset reset;
  struct ResetRecorder {
    ~ResetRecorder() { faults::set_recorder({}); }
  } reset_recorder;
  TempDir pristine;
  {
    auto t = Table::create(pristine / "t.dbf", {{"NAME", FieldType::Char, 20}, {"ID", FieldType::Integer},
                                                {"NOTE", FieldType::Memo}});
    t->add_tag({"ID", "ID"});
    t->add_tag({"NAME", "UPPER(NAME)"});
    for (int64_t i = 1; i <= 3; ++i) t->append(row(i));
    t->sync();
  }
  struct Step {
    faults::Op op;
    std::string file;  // name in the folder
    uint64_t offset;
    std::string bytes;
  };
  std::vector<Step> steps;
  {
    TempDir dir;
    for (auto& e : fs::directory_iterator(pristine.path())) fs::copy_file(e.path(), dir / e.path().filename().string());
    auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
    faults::set_recorder([&](faults::Op op, const fs::path& file, uint64_t offset, const void* data, size_t n) {
      steps.push_back({op, file.filename().string(), offset,
                       data ? std::string(static_cast<const char*>(data), n) : std::string()});
    });
    t->append(row(4));
    t->sync();
    faults::set_recorder({});
  }
  ASSERT_GE(steps.size(), 5u);
  for (size_t prefix = 0; prefix <= steps.size(); ++prefix) {
    SCOPED_TRACE("power cut after " + std::to_string(prefix) + " of " + std::to_string(steps.size()) + " steps");
    TempDir dir;
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(pristine.path())) files[e.path().filename().string()] = read_file(e.path());
    // What reached each file, and what of it a sync made durable.
    std::map<std::string, std::string> durable = files;
    for (size_t i = 0; i < prefix; ++i) {
      const Step& s = steps[i];
      std::string& f = files[s.file];
      if (s.op == faults::Op::Write) {
        if (f.size() < s.offset + s.bytes.size()) f.resize(s.offset + s.bytes.size(), '\0');
        f.replace(s.offset, s.bytes.size(), s.bytes);
      } else if (s.op == faults::Op::Truncate) {
        f.resize(s.offset, '\0');
      } else {
        durable[s.file] = f;
      }
    }
    for (const auto& [name, bytes] : durable) {
      std::ofstream out(dir / name, std::ios::binary);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    auto t = Table::open(dir / "t.dbf", OpenMode::Shared);
    const int fourth = live_rows_with_id(*t, 4);
    EXPECT_LE(fourth, 1);
    for (int64_t i = 1; i <= 4; ++i) {
      int live = 0;
      for (uint32_t r : t->seek_all("ID", i)) {
        if (r > t->record_count()) {
          ADD_FAILURE() << "the index names row " << r << " past the table's " << t->record_count() << " rows";
          continue;
        }
        live += !t->deleted(r);
      }
      EXPECT_EQ(live, i == 4 ? fourth : 1) << "ID " << i << " through the index";
    }
    if (fourth == 1) {
      EXPECT_EQ(t->get(t->seek_all("ID", int64_t(4)).at(0), "NOTE"), Value{std::string("text 4")});
    }
    EXPECT_EQ(check_table(*t), std::vector<std::string>{});
    // The next append goes on from there.
    if (fourth == 0) t->append(row(4));
    EXPECT_EQ(check_table(*t), std::vector<std::string>{});
    EXPECT_EQ(live_rows_with_id(*t, 4), 1);
  }
}

}  // namespace
}  // namespace xbase_test
