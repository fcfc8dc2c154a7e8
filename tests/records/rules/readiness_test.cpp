/*
 * Checks the tests made before a file or directory is taken into use: whether a file has stopped
 * growing, whether another program holds it, and whether a directory already belongs to a
 * definition. The waiting tests run on FakeClock, whose sleep hook changes the clock or the file
 * in mid-wait, and they count pauses instead of spending time. ScriptedSizes stands in for the
 * disk where a fixed series of sizes is wanted. The remaining tests use real files, tables and
 * links in a temporary directory.
 */
#include <gtest/gtest.h>

#include "records/file_room.h"
#include "records/program_tables.h"
#include "records/text.h"
#include <platform/ui/scripted_ui.h>
#include "records/readiness.h"

#include <deque>
#include <map>
#include <memory>
#include <fstream>

#include "test_support/holder_process.h"
#include "test_support/temp_dir.h"

using namespace std::chrono_literals;
using platform::FakeClock;
using platform::LocalDateTime;
namespace fs = platform::fs;
using test_support::HolderProcess;
using test_support::TempDir;

namespace {

// Answers each stat with the next size of a script (-1: the file is gone);
// the last size repeats.
class ScriptedSizes final : public fs::FileSystem {
 public:
  // The script needs at least one size, because stat_file reads the front without checking. The
  // modification time stays the same however the size changes.
  ScriptedSizes(std::vector<long> sizes, platform::WallTime modified)
      : m_sizes(sizes.begin(), sizes.end()), m_modified(modified) {}
  std::optional<fs::FileStat> stat_file(const std::filesystem::path&) override {
    // A call uses up one size until a single one is left: {500, 700} reads 500, then 700 from then
    // on. A closing -1 therefore keeps the file gone.
    long s = m_sizes.front();
    if (m_sizes.size() > 1) m_sizes.pop_front();
    if (s < 0) return std::nullopt;
    return fs::FileStat{static_cast<std::uintmax_t>(s), m_modified};
  }
  fs::OpenProbeResult probe_open(const std::filesystem::path&) override { return {}; }

 private:
  std::deque<long> m_sizes;
  platform::WallTime m_modified;
};

}  // namespace

TEST(FileStabilize, WaitsForThreeEqualReadings) {
  struct Case {
    const char* what;
    // How long before the clock's present time the file was last modified. At 2h a file is judged
    // without a pause, while at 3599s it still has to be watched.
    std::chrono::seconds age;
    std::vector<long> sizes;
    bool ready;
    // A file is ready after three pauses in a row without a change, and a change starts the count
    // again. With {500, 500, 500, 900, 1200} the last change shows after pause 4, so three more
    // make 7.
    int pauses;
  } cases[] = {
      {"settled, 10 bytes", 2h, {10}, true, 0},
      {"settled, empty", 2h, {0}, false, 0},
      {"just under an hour old waits", 3599s, {10}, true, 3},
      {"fresh, steady", 5s, {500}, true, 3},
      {"fresh, grows after the first pause", 5s, {500, 700, 700}, true, 4},
      {"fresh, grows twice", 5s, {500, 500, 500, 900, 1200}, true, 7},
      {"fresh, gone during the wait", 5s, {500, 500, -1}, false, 2},
      {"fresh, steady but empty", 5s, {0}, false, 3},
      {"missing", 5s, {-1}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock(LocalDateTime{2026, 5, 4, 23, 59, 58});  // the wait runs across midnight
    ScriptedSizes files(c.sizes, clock.now_wall() - c.age);
    EXPECT_EQ(records::file_stabilize("/in/a.pdf", clock, files), c.ready);
    EXPECT_EQ(clock.sleeps(), c.pauses);
    // Together with the count above this fixes the length of a pause at one second.
    EXPECT_EQ(clock.slept(), std::chrono::seconds(c.pauses));
  }
}

// Several files take their readings in the same pauses: the wait is the
// longest one file needs, not the sum; each answer is the file's last reading.
TEST(FileStabilize, AListingIsReadInOnePassOfPauses) {
  FakeClock clock(LocalDateTime{2026, 5, 4, 12, 0, 0});
  std::map<std::string, std::unique_ptr<ScriptedSizes>> files;
  files["/in/steady"] = std::make_unique<ScriptedSizes>(std::vector<long>{500}, clock.now_wall() - 5s);
  files["/in/grows"] = std::make_unique<ScriptedSizes>(std::vector<long>{500, 700}, clock.now_wall() - 5s);
  files["/in/old"] = std::make_unique<ScriptedSizes>(std::vector<long>{90}, clock.now_wall() - 2h);
  files["/in/empty"] = std::make_unique<ScriptedSizes>(std::vector<long>{0}, clock.now_wall() - 5s);
  files["/in/gone"] = std::make_unique<ScriptedSizes>(std::vector<long>{500, -1}, clock.now_wall() - 5s);
  struct ByPath final : fs::FileSystem {
    // A reference, so the scripts advance in the test's own map and each path keeps its own
    // position.
    std::map<std::string, std::unique_ptr<ScriptedSizes>>& f;
    explicit ByPath(std::map<std::string, std::unique_ptr<ScriptedSizes>>& files) : f(files) {}
    // at() throws for a path that is not in the map, so a stat of a file nobody listed does not go
    // unnoticed.
    std::optional<fs::FileStat> stat_file(const std::filesystem::path& p) override { return f.at(p)->stat_file(p); }
    fs::OpenProbeResult probe_open(const std::filesystem::path&) override { return {}; }
  } by_path(files);
  std::vector<std::filesystem::path> listed;
  for (const auto& [name, _] : files) listed.push_back(name);
  const auto ready = records::stable_files(listed, clock, by_path);
  std::vector<std::string> names;
  for (const auto& [p, _] : ready) names.push_back(p.string());
  // The empty file and the vanished one are left out of the result, which comes back in path
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"/in/grows", "/in/old", "/in/steady"}));
  // The size is that of the last reading, not the 500 seen first.
  EXPECT_EQ(ready.at("/in/grows").size, 700u);
  // Watched one after another, the files would take 3 + 4 + 0 + 3 + 1 = 11 pauses.
  EXPECT_EQ(clock.sleeps(), 4);  // the growing file's pauses; the others' fit in them
  EXPECT_TRUE(records::still_as_read("/in/steady", ready.at("/in/steady"), by_path));
  // One byte more with the same modification time is enough to count as changed.
  EXPECT_FALSE(records::still_as_read("/in/steady", fs::FileStat{501, ready.at("/in/steady").modified}, by_path));
}

TEST(FileStabilize, PausesAreMonotonicAndBounded) {
  // The wall clock jumping back an hour during the wait does not prolong it.
  FakeClock clock(LocalDateTime{2026, 10, 25, 3, 0, 0});
  ScriptedSizes files({500}, clock.now_wall() - 5s);
  // The hook gets the number of the pause, counted from 1, so the clock is set back during the
  // first one.
  clock.on_sleep([&](int n) {
    if (n == 1) clock.set_wall(clock.now_wall() - 1h);
  });
  EXPECT_TRUE(records::file_stabilize("/in/a.pdf", clock, files));
  EXPECT_EQ(clock.sleeps(), 3);

  // A file that never stops growing is given up after the bound.
  FakeClock clock2(LocalDateTime{2026, 1, 1, 12, 0, 0});
  std::vector<long> growing;
  // 999 different sizes are more than sixty pauses can use up, so the script never reaches its
  // repeating last size.
  for (long i = 1; i < 1000; ++i) growing.push_back(i);
  ScriptedSizes endless(growing, clock2.now_wall());
  EXPECT_FALSE(records::file_stabilize("/in/a.pdf", clock2, endless, 60s));
  // The bound of 60s allows sixty pauses of one second, and the answer is then false.
  EXPECT_EQ(clock2.sleeps(), 60);
}

TEST(FileStabilize, ARealFileStillBeingWritten) {
  TempDir d;
  auto f = d.write("scan.tif", std::string(500, 'x'));
  FakeClock clock;
  clock.on_sleep([&](int n) {
    // The temporary stream closes at the end of the statement, so the next reading sees all 700
    // bytes. That change after pause 1 and three steady pauses make the 4 expected below.
    if (n == 1) std::ofstream(f, std::ios::app) << std::string(200, 'y');
  });
  EXPECT_TRUE(records::file_stabilize(f, clock));
  EXPECT_EQ(clock.sleeps(), 4);

  FakeClock clock2;
  clock2.on_sleep([&](int n) {
    // Removing the file ends the wait at the next reading, after pause 2, without waiting for a
    // third.
    if (n == 2) std::filesystem::remove(f);
  });
  EXPECT_FALSE(records::file_stabilize(f, clock2));
  EXPECT_EQ(clock2.sleeps(), 2);
}

namespace {

// Holds its own strings, because the log callback gets views that need not outlive the call.
struct Event {
  std::string fileroom, code, text;
  long count;
};

}  // namespace

TEST(CheckFileOpen, AFileAnotherProgramHoldsIsReportedOnce) {
  TempDir d;
  std::filesystem::create_directory(d / "scan room");
  const std::string dir = (d / "scan room").string() + "/";
  auto f = d.write("scan room/Scan.PDF", "%PDF");
  std::vector<Event> events;
  auto log = [&](std::string_view room, std::string_view code, std::string_view text, long n) {
    events.push_back({std::string(room), std::string(code), std::string(text), n});
  };
  platform::ScriptedUi ui;

  {
    // Holds the file until the end of the block; the calls after it rely on the file having been
    // let go.
    HolderProcess writer(f);
    ASSERT_TRUE(writer.holding());
    EXPECT_TRUE(records::check_file_open("/SRV/ACME ROOM/", dir, "Scan.PDF", ui, log));
  }
  ASSERT_EQ(ui.notices().size(), 1u);
  EXPECT_EQ(ui.notices()[0].text, " Document \"Scan.PDF\" is open. \r         Skipping this file... ");
  EXPECT_EQ(ui.notices()[0].timeout, std::optional<std::chrono::milliseconds>(1s));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].fileroom, records::proper_case("/SRV/ACME ROOM/"));
  EXPECT_EQ(events[0].code, "E");
  // The directory goes through proper_case while the file name keeps its spelling, "Scan.PDF".
  EXPECT_EQ(events[0].text, "Could not open file-\"" + records::proper_case(dir) + "Scan.PDF\"");
  // Checks the result against a literal as well, since the line above takes its expected text from
  // proper_case itself: "scan room" must show up as " Room" with the slash before the name.
  EXPECT_NE(events[0].text.find(" Room/Scan.PDF"), std::string::npos);
  EXPECT_EQ(events[0].count, 0);

  // Let go: free again, nothing shown or written.
  ui.forget();
  events.clear();
  EXPECT_FALSE(records::check_file_open("/SRV/ACME ROOM/", dir, "Scan.PDF", ui, log));
  // The same directory without its closing slash must work too. Joined without a separator, the
  // path would name a file that does not exist, and that would be reported as open.
  EXPECT_FALSE(records::check_file_open("/SRV/ACME ROOM/", dir.substr(0, dir.size() - 1), "Scan.PDF", ui, log));
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(events.empty());

  // A file that cannot be opened for writing counts as open elsewhere.
  EXPECT_TRUE(records::check_file_open("/SRV/ACME ROOM/", dir, "gone.pdf", ui, log));
  EXPECT_EQ(events.size(), 1u);
}

TEST(CheckExistingAuto, ADirectoryUsedByAnyDefinitionIsRefused) {
  TempDir d;
  // Creates a table from the program's own layout. The tags are added before the row, so the row
  // enters the indexes as it would in a table in use.
  auto make = [&](const records::TableLayout& layout, const std::string& field, const std::string& dir) {
    xbase::CreateOptions options;
    auto t = xbase::Table::create(d.path() / (layout.name + ".dbf"), layout.fields, options);
    for (const auto& tag : layout.tags) t->add_tag(tag);
    t->append({{field, xbase::Value{dir}}});
  };
  make(records::qan_auto_drawers_layout(), "ad_windir", "/SCAN/DRAWERS/");
  make(records::qan_auto_index_layout(), "ai_windir", "/SCAN/INDEX/");
  make(records::newdirlist_layout(), "sweep_dir", "  /scan/filing/ ");
  // A web-return directory is stored without its trailing separator.
  xbase::Table::open(d.path() / "newdirlist.dbf")->append({{"sweep_dir", xbase::Value{"/ROOM/QANWEB"}}});
  // Directories that exist, each reached through a link too.
  std::vector<std::string> linked;
  // For each table the real directory is stored and the link to it is kept for asking, so a
  // comparison of the texts alone could not find the match.
  for (const auto& [table, field] : {std::pair{"qan_auto_drawers", "ad_windir"}, std::pair{"qan_auto_index", "ai_windir"},
                                     std::pair{"newdirlist", "sweep_dir"}}) {
    const std::filesystem::path real = d.path() / "real" / table;
    std::filesystem::create_directories(real);
    std::filesystem::create_directories(d.path() / "links");
    std::filesystem::create_directory_symlink(real, d.path() / "links" / table);
    xbase::Table::open(d.path() / (std::string(table) + ".dbf"))->append({{field, xbase::Value{real.string() + "/"}}});
    linked.push_back((d.path() / "links" / table).string() + "/");
  }

  struct Case {
    // The last three cases point into the strings of linked, so that vector must not change while
    // the cases are in use.
    const char* dir;
    const char* list;  // nullptr: accepted
  } cases[] = {
      {"/SCAN/DRAWERS/", "AUTO_DRAWERS"},
      {"/SCAN/INDEX/", "AUTO_INDEX"},
      {"/SCAN/FILING/", "FILING"},  // stored in lower case, with blanks
      {"/ROOM/QANWEB/", "FILING"},  // the same directory as the stored web form
      {"/SCAN/DRAWERS/OLD/", nullptr},  // a longer path is another directory
      {"/SCAN/", nullptr},
      {linked[0].c_str(), "AUTO_DRAWERS"},
      {linked[1].c_str(), "AUTO_INDEX"},
      {linked[2].c_str(), "FILING"},
  };
  records::FileRoom room(d.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    platform::ScriptedUi ui;
    // True means the directory is free to use; a refusal answers false and shows a box naming the
    // list that has it.
    EXPECT_EQ(records::check_existing_auto(room, c.dir, ui), c.list == nullptr);
    auto boxes = ui.boxes();
    if (!c.list) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    // The message quotes the directory as it was asked for, so for a link it shows the link's
    // path, not the target's.
    EXPECT_EQ(boxes[0].text, " The directory \"" + std::string(c.dir) + "\" is already used in " + c.list + " ");
    EXPECT_EQ(boxes[0].title, " PLEASE SELECT ANOTHER DIRECTORY ");
    EXPECT_EQ(boxes[0].icon, platform::Icon::Information);
    EXPECT_EQ(boxes[0].buttons, platform::Buttons::Ok);
    // No timeout is set, so the box does not close by itself.
    EXPECT_FALSE(boxes[0].timeout);
  }
}
