// Filing killed at each of its steps, then run again: every source is filed
// exactly once, every table passes the check, every filed document's text
// is stored or queued, and no archive is left without its row. And a source
// that cannot be erased is never filed.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "filing/filing_intent.h"
#include "filing/process_later.h"
#include "filing_harness.h"
#include "fixtures/pages/pages.h"
#include "imaging/doc_print.h"
#include "imaging/view_conversion.h"
#include "platform/fs/file_ops.h"
#include "xbase/io_faults.h"

namespace filing_test {
namespace {

using xbase::Value;

void write_page_tiff(const fs::path& file) {
  fixtures::pages::PageSpec spec;
  spec.width = 240;
  spec.height = 160;
  ASSERT_EQ(fixtures::pages::write_tiff(file, {fixtures::pages::render_page(spec, 1)}, {}), "");
}

// The services of one run of the program.
void start_run(FilingHarness& h, imaging::DocPrint& doc_print) {
  h.services = filing::FilingServices{};
  h.services.convert_image = [&](records::RoomContext& c) { return imaging::convert_image(c, doc_print); };
  h.services.get_ocrtext = [](const fs::path&) { return std::string("READ TEXT"); };
}

// A run in a child killed by SIGKILL at the `nth` time filing passes
// `step`, then the next run: start-up empties the work directory and the
// sweep settles what the killed run left, then files what waits.
void killed_at_step_then_run_again(FilingHarness& h, imaging::DocPrint& doc_print, std::string_view step, int nth) {
  pid_t pid = ::fork();
  if (pid == 0) {
    start_run(h, doc_print);
    int seen = 0;
    h.services.at_step = [&](std::string_view at) {
      if (at == step && ++seen == nth) ::kill(::getpid(), SIGKILL);
    };
    h.open_room();
    h.sweep();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed";
  platform::fs::empty_directory(h.props.work_dir);
  start_run(h, doc_print);
  h.open_room();
  h.sweep();
}

// Undone "O" rows of the queue by document.
std::map<std::string, int> queued_readings(const FilingHarness& h) {
  std::map<std::string, int> out;
  const fs::path file = h.builder.dir() / "process_later.dbf";
  if (!fs::exists(file)) return out;
  auto t = xbase::Table::open(file, xbase::OpenMode::ReadOnly);
  for (uint32_t r : t->record_numbers()) {
    if (t->deleted(r)) continue;
    records::LaterRow row = records::read_later_row(*t, r);
    if (row.kind == "O") ++out[row.docid];
  }
  return out;
}

TEST(ExactlyOnce, KilledAtEachStepOfFilingThenRunAgain) {
  const char* steps[] = {"intent written", "archived",       "row written", "tables synced",
                         "source erased",  "intent removed", "text stored"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string("ALL PAGES")}}});
    const std::vector<std::string> names = {"ACME+INV+a.tif", "ACME+INV+b.tif", "ACME+INV+c.tif"};
    for (const std::string& n : names) write_page_tiff(in / n);

    // Killed at the step of the second document: one filed whole before.
    killed_at_step_then_run_again(h, doc_print, step, 2);
    if (HasFatalFailure()) return;

    auto docs = h.rows("imagedata");
    std::map<std::string, int> filed;
    for (const auto& r : docs) ++filed[FilingHarness::text(r, "title")];
    const auto queued = queued_readings(h);
    for (const std::string& n : names) {
      const std::string title = n.substr(n.rfind('+') + 1);
      EXPECT_FALSE(fs::exists(in / n)) << n << " still waits";
      EXPECT_EQ(filed[title], 1) << n << " filed " << filed[title] << " times";
    }
    for (const auto& r : docs) {
      const std::string disp = FilingHarness::text(r, "dispname");
      const bool stored = FilingHarness::text(r, "ocrtext").find("READ TEXT") != std::string::npos;
      EXPECT_TRUE(stored || queued.count(disp)) << disp << ": text neither stored nor queued";
      EXPECT_TRUE(fs::exists(h.builder.archive_path(static_cast<int>(FilingHarness::number(r, "id"))))) << disp;
    }
    // No archive, whole or half written, without its row.
    int archives = 0;
    for (const auto& e : fs::directory_iterator(h.builder.dir() / "data")) archives += e.is_regular_file();
    EXPECT_EQ(archives, static_cast<int>(docs.size()));
    EXPECT_TRUE(filing::read_intents(h.props.prog_dir).empty());
    for (const char* t : {"imagedata", "accounts", "folders", "scontrol", "process_later"})
      EXPECT_EQ(h.problems(t), "") << t;
  }
}

// The disk failing at each write and sync the table engine makes while one
// document is filed (full part way, full, an I/O error), then the next run:
// together they file it exactly once, leave no archive without its row and
// no filing record, and every table passes the check.
TEST(ExactlyOnce, ADiskFailingAtEachTableWriteOfAFilingThenRunAgain) {
  namespace faults = xbase::io_faults;
  struct HookReset {
    ~HookReset() { faults::set_hook({}); }
  } reset;
  auto in_room = [](const FilingHarness& h, const fs::path& file) {
    return file.parent_path() == h.builder.dir();
  };
  int ops = 0;
  {
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    fs::path in = h.add_sweep_dir("in", {});
    write_page_tiff(in / "ACME+INV+a.tif");
    start_run(h, doc_print);
    h.open_room();
    faults::set_hook([&](faults::Op, const fs::path& file, uint64_t, size_t) {
      ops += in_room(h, file);
      return faults::Fault{};
    });
    h.sweep();
    faults::set_hook({});
    ASSERT_EQ(h.rows("imagedata").size(), 1u);
  }
  ASSERT_GE(ops, 5);
  struct Kind {
    const char* what;
    int error;
    bool part_way;
  };
  const Kind kinds[] = {{"disk full part way", ENOSPC, true}, {"I/O error", EIO, false}};
  for (const Kind& kind : kinds) {
    for (int at = 1; at <= ops; ++at) {
      FilingHarness h;
      imaging::DocPrint doc_print(h.ui);
      fs::path in = h.add_sweep_dir("in", {});
      write_page_tiff(in / "ACME+INV+a.tif");
      start_run(h, doc_print);
      h.open_room();
      int seen = 0;
      std::string failed;
      faults::set_hook([&](faults::Op op, const fs::path& file, uint64_t, size_t length) {
        if (!in_room(h, file) || ++seen != at) return faults::Fault{};
        failed = file.filename().string() +
                 (op == faults::Op::Write ? " write" : op == faults::Op::Sync ? " sync" : " truncate");
        return faults::Fault{kind.error, kind.part_way ? length / 2 : 0};
      });
      h.sweep();
      faults::set_hook({});
      SCOPED_TRACE(std::string(kind.what) + " at operation " + std::to_string(at) + ": " + failed);
      // The next run opens the room afresh.
      h.ws.room().close_all();
      platform::fs::empty_directory(h.props.work_dir);
      start_run(h, doc_print);
      h.open_room();
      h.sweep();

      auto docs = h.rows("imagedata");
      EXPECT_FALSE(fs::exists(in / "ACME+INV+a.tif"));
      std::string told;
      for (const auto& e : h.events) told += e.code + " " + e.text + "\n";
      ASSERT_EQ(docs.size(), 1u) << "filed " << docs.size() << " times; events:\n" << told;
      EXPECT_TRUE(fs::exists(h.builder.archive_path(static_cast<int>(FilingHarness::number(docs[0], "id")))));
      int archives = 0;
      for (const auto& e : fs::directory_iterator(h.builder.dir() / "data")) archives += e.is_regular_file();
      EXPECT_EQ(archives, 1);
      EXPECT_TRUE(filing::read_intents(h.props.prog_dir).empty());
      h.ws.room().close_all();
      for (const char* t : {"imagedata", "accounts", "folders", "scontrol"}) EXPECT_EQ(h.problems(t), "") << t;
    }
  }
}

// A side file's text belongs to the commit: killed at each step from its
// taking on, the next run leaves every document with its side text stored
// once, no side file in the directory and nothing in the records' folder.
TEST(ExactlyOnce, SideFileTextSurvivesAKillAtEachStepAfterItIsTaken) {
  const char* steps[] = {"side file taken", "tables synced", "source erased", "text stored", "side text stored"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    FilingHarness h;
    imaging::DocPrint doc_print(h.ui);
    fs::path in = h.add_sweep_dir("in", {{"ocr_desc", Value{std::string("ALL PAGES")}},
                                         {"ocr_ext", Value{std::string("txt")}}});
    const std::vector<std::string> stems = {"ACME+INV+a", "ACME+INV+b"};
    for (const std::string& n : stems) {
      write_page_tiff(in / (n + ".tif"));
      write_file(in / (n + ".TXT"), "side words of " + n);
    }
    killed_at_step_then_run_again(h, doc_print, step, 1);
    if (HasFatalFailure()) return;

    auto docs = h.rows("imagedata");
    ASSERT_EQ(docs.size(), stems.size());
    for (const std::string& n : stems) {
      EXPECT_FALSE(fs::exists(in / (n + ".tif"))) << n;
      EXPECT_FALSE(fs::exists(in / (n + ".TXT"))) << n << ": side file left";
      const std::string title = n.substr(n.rfind('+') + 1) + ".tif";
      const FilingHarness::Row* row = nullptr;
      for (const auto& r : docs)
        if (FilingHarness::text(r, "title") == title) row = &r;
      ASSERT_NE(row, nullptr) << title;
      const std::string text = FilingHarness::text(*row, "ocrtext");
      const std::string words = "side words of " + n;
      const size_t at = text.find(words);
      EXPECT_NE(at, std::string::npos) << n << ": side text lost: " << text;
      if (at != std::string::npos) {
        EXPECT_EQ(text.find(words, at + 1), std::string::npos) << n << ": stored twice";
      }
    }
    EXPECT_TRUE(filing::read_intents(h.props.prog_dir).empty());
    EXPECT_TRUE(fs::is_empty(filing::intent_folder(h.props.prog_dir)));
    EXPECT_EQ(h.problems("imagedata"), "");
  }
}

// Sets or clears the append-only flag of a directory: files in it can be
// opened and written but neither erased nor renamed, as on a share without
// the delete right (and the super-user obeys it too).
bool set_append_only(const fs::path& p, bool on) {
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST(ExactlyOnce, SourceThatCannotBeTakenAwayStaysUnfiledWithOneEvent) {
  FilingHarness h;
  fs::path locked = h.add_sweep_dir("locked", {});
  fs::path in = h.add_sweep_dir("in", {});
  write_file(locked / "ACME+INV+fixed.pdf", whole_pdf("fixed"));
  write_file(in / "ACME+INV+free.pdf", whole_pdf("free"));
  if (!set_append_only(locked, true)) GTEST_SKIP() << "no append-only flag on this file system";
  h.sweep();
  h.sweep();
  h.sweep();
  set_append_only(locked, false);

  EXPECT_TRUE(fs::exists(locked / "ACME+INV+fixed.pdf"));
  EXPECT_FALSE(fs::exists(in / "ACME+INV+free.pdf"));
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u) << "the source that cannot go was filed";
  EXPECT_EQ(FilingHarness::text(docs[0], "title"), "free.pdf");
  int events = 0;
  for (const Event& e : h.events)
    events += e.code == "E" && e.text.find("\"ACME+INV+fixed.pdf\" is not filed: it cannot be taken away") !=
                                   std::string::npos;
  EXPECT_EQ(events, 1);
  // No archive was made for it either.
  int archives = 0;
  for (const auto& e : fs::directory_iterator(h.builder.dir() / "data")) archives += e.is_regular_file();
  EXPECT_EQ(archives, 1);
}

}  // namespace
}  // namespace filing_test
