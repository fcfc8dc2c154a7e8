// The event log, the file rooms' main log and the global error handler.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>

#include "engine/event_log.h"
#include "engine/error_handler.h"
#include "records/event_log.h"
#include "records/program_tables.h"
#include "engine/table_loader.h"
#include "station.h"

namespace startup_test {
namespace {

using engine::log_mainlog;
using engine::log_qan_event;

std::vector<xbase::Record> rows(xbase::Table& t) {
  std::vector<xbase::Record> out;
  t.scan([&](const xbase::Record& r) {
    out.push_back(r);
    return true;
  });
  return out;
}

TEST(EventLog, WritesOnlyEventsWithTextOrCount) {
  Station s;
  engine::brova_qan_load_tables(*s.ws, "");
  auto& log = *s.ws->event_log();
  log_qan_event(*s.ws, "Room", "W", "", 0);  // nothing
  log_qan_event(*s.ws, "Room", "W", "", 3);  // a row
  log_qan_event(*s.ws, "Room", "E", std::string(250, 'x'), 0);
  auto r = rows(log);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<int64_t>(r[0].get("docs_found")), 3);
  EXPECT_EQ(r[0].text("wake_sleep"), "W");
  EXPECT_EQ(r[1].text("descrip"), std::string(200, 'x'));
  auto ts = std::get<xbase::DateTime>(r[1].get("timestamp"));
  EXPECT_EQ(ts.date, (xbase::Date{2026, 3, 4}));
  EXPECT_EQ(ts.millis, (9 * 3600 + 30 * 60) * 1000);

  // Closed: passed over without a word.
  s.ws->tables().close("QAN_event_log");
  log_qan_event(*s.ws, "Room", "E", "lost", 0);
  EXPECT_EQ(peek(s.prog_table("QAN_event_log"))->record_count(), 2u);
}

engine::ErrorInfo sample_error();

// What the process writes to its stderr while it lives: fd 2 goes to a
// file and comes back at the end.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::filesystem::path& file) : m_file(file) {
    std::fflush(stderr);
    m_saved = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStderr() { restore(); }
  std::string text() {
    restore();
    return read_file(m_file);
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
  }
  std::filesystem::path m_file;
  int m_saved = -1;
};

// A service manager's journal has only stderr: each row the event log gets
// is also one line there, from both writers (events and the error handler).
TEST(EventLog, EachRowIsAlsoOneLineOnStderr) {
  Station s;
  engine::brova_qan_load_tables(*s.ws, "");
  s.ws->errors().set_enabled(true);
  CapturedStderr err(s.scratch.path() / "stderr.txt");
  log_qan_event(*s.ws, "/srv/Room/", "W", "Sweep dir=\"/in/\", Added \"a\"", 1);
  log_qan_event(*s.ws, "/srv/Room/", "W", "", 0);  // no row, no line
  log_qan_event(*s.ws, "/srv/Room/", "E", std::string(250, 'x'), 0);
  s.ws->errors().err_handler(sample_error());
  s.ws->tables().close("QAN_event_log");
  log_qan_event(*s.ws, "/srv/Room/", "E", "lost", 0);  // no log open, no row
  const std::string text = err.text();

  std::vector<std::string> lines;
  for (size_t b = 0, e; b < text.size(); b = e + 1) {
    e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    if (text.compare(b, 7, "[event ") == 0) lines.push_back(text.substr(b, e - b));
  }
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0], "[event W] /srv/Room/: Sweep dir=\"/in/\", Added \"a\"");
  // The whole text, not the table's 200 characters.
  EXPECT_EQ(lines[1], "[event E] /srv/Room/: " + std::string(250, 'x'));
  // The handler's block of lines, on one line; no file room in hand.
  EXPECT_EQ(lines[2].rfind("[event E] (No fileroom passed): Caused by : x = y.... | Program : cmd_start.click | ", 0),
            0u)
      << lines[2];
  EXPECT_EQ(lines[2].find('\r'), std::string::npos);
}

long long counter(const Station& s) {
  return std::get<int64_t>(peek(s.room_table("scontrol"))->get(1, "logid"));
}

TEST(MainLog, NumbersFollowTheCounter) {
  Station s;
  s.ws->qan_props.fileroom = dir_of(s.room);
  const long long n = counter(s);
  EXPECT_EQ(log_mainlog(*s.ws, "QAN4 first"), "");
  EXPECT_EQ(log_mainlog(*s.ws, "QAN4 second"), "");
  s.ws->room().close_all();
  EXPECT_EQ(counter(s), n + 2);
  auto log = peek(s.room_table("mainloag"));
  auto r = rows(*log);
  ASSERT_GE(r.size(), 2u);
  auto& a = r[r.size() - 2];
  auto& b = r.back();
  EXPECT_EQ(std::get<int64_t>(a.get("logid")), n + 1);
  EXPECT_EQ(std::get<int64_t>(b.get("logid")), n + 2);
  EXPECT_EQ(b.text("logtext"), "QAN4 second");
  EXPECT_EQ(b.text("userid"), "QAN4");
}

TEST(MainLog, MissingMainLogStillRaisesTheNumber) {
  Station s;
  s.ws->qan_props.fileroom = dir_of(s.room);
  const long long n = counter(s);
  std::filesystem::remove(s.room_table("mainloag"));
  EXPECT_EQ(log_mainlog(*s.ws, "QAN4 x"), "");
  s.ws->room().close_all();
  EXPECT_EQ(counter(s), n + 1);
}

TEST(MainLog, CounterHeldElsewhereGivesUpAfterTenSeconds) {
  Station s;
  s.ws->qan_props.fileroom = dir_of(s.room);
  const long long n = counter(s);
  auto other = xbase::Table::open(s.room_table("scontrol"));
  ASSERT_TRUE(other->lock_file());
  auto start = s.clock.now_monotonic();
  // The path named in the text stands in double quotes.
  EXPECT_NE(log_mainlog(*s.ws, "QAN4 x").find("\"" + dir_of(s.room) + "\""), std::string::npos);
  EXPECT_GE(s.clock.now_monotonic() - start, std::chrono::seconds(10));
  other->unlock_file();
  other.reset();
  s.ws->room().close_all();
  EXPECT_EQ(counter(s), n);
}

// Two writers on one file room, each with its own handles, never take the
// same log number.
TEST(MainLog, TwoWritersTakeDistinctNumbers) {
  Station s;
  const long long n = counter(s);
  constexpr int kEach = 100;
  auto writer = [&](const char* tag) {
    platform::SystemClock clock;
    platform::ScriptedUi ui;
    engine::Workstation ws(s.prog, clock, ui);
    ws.qan_props.fileroom = dir_of(s.room);
    for (int i = 0; i < kEach; ++i) log_mainlog(ws, std::string(tag) + std::to_string(i));
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  EXPECT_EQ(counter(s), n + 2 * kEach);
  std::set<long long> ids;
  auto mainloag = peek(s.room_table("mainloag"));
  for (auto& r : rows(*mainloag)) {
    if (r.text("userid") == "QAN4") {
      EXPECT_TRUE(ids.insert(std::get<int64_t>(r.get("logid"))).second);
    }
  }
  EXPECT_EQ(ids.size(), 2u * kEach);
}

engine::ErrorInfo sample_error() {
  engine::ErrorInfo e;
  e.number = 12;
  e.program = "cmd_start.click";
  e.message = "variable is not found";
  e.line = 40;
  e.statement = "x = y";
  return e;
}

TEST(ErrorHandler, LogsNotifiesAndWritesTheEvent) {
  Station s;
  engine::brova_qan_load_tables(*s.ws, "");
  auto& h = s.ws->errors();
  h.set_enabled(true);
  // The cycle's second opening of the settings names the file room.
  s.ws->settings()->replace(1, {{"fileroom", std::string("/srv/MAIN ROOM/")}});
  ASSERT_NE(s.ws->tables().open("cur_ses", xbase::OpenMode::Shared, "save_qan_settings"), nullptr);

  EXPECT_FALSE(h.err_handler(sample_error()));
  h.err_handler(sample_error());

  std::string log = read_file(s.prog / "New_QAN_error_log.txt");
  std::string head = "2026-03-04 09:30:00\r\n ------ Error 12 in CMD_START.CLICK on line 40\r\n";
  ASSERT_EQ(log.substr(0, head.size()), head);
  // Two entries, one after the other: the log only grows.
  ASSERT_EQ(log.size() % 2, 0u);
  EXPECT_EQ(log.substr(0, log.size() / 2), log.substr(log.size() / 2));

  auto boxes = s.ui.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, " Error 12 in CMD_START.CLICK on line 40");
  EXPECT_EQ(boxes[0].timeout, std::chrono::milliseconds(5000));
  EXPECT_EQ(boxes[0].text.rfind(" NOTICE: An error has been triggered.   Please note: \r\r Caused by", 0), 0u);

  auto r = rows(*s.ws->event_log());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text("fileroom"), "/srv/main Room/");
  EXPECT_EQ(r[0].text("wake_sleep"), "E");
  EXPECT_EQ(r[0].text("descrip").rfind(" Caused by : x = y.... \r   Program : cmd_start.click \r", 0), 0u);

  // Without the cycle's copy, no file room is named.
  s.ws->tables().close("cur_ses");
  h.err_handler(sample_error());
  EXPECT_EQ(rows(*s.ws->event_log()).back().text("fileroom"), "(No fileroom passed)");
}

TEST(ErrorHandler, ClosedEventLogAsksAndTimesOut) {
  Station s;
  auto& h = s.ws->errors();
  h.set_enabled(true);
  int quits = 0;
  h.on_quit([&] { ++quits; });

  // Unanswered (the scripted Ui runs dry as an unattended run does): No.
  EXPECT_FALSE(h.err_handler(sample_error()));
  auto boxes = s.ui.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, "QAN Error");
  EXPECT_EQ(boxes[1].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(boxes[1].icon, platform::Icon::Error);
  EXPECT_TRUE(boxes[1].timeout.has_value());
  EXPECT_NE(boxes[1].text.find("\rDo you want to close QAN?"), std::string::npos);
  EXPECT_EQ(quits, 0);

  s.ui.answer_box(platform::Answer::Ok);   // the notice
  s.ui.answer_box(platform::Answer::Yes);  // the question
  EXPECT_TRUE(h.err_handler(sample_error()));
  EXPECT_EQ(quits, 1);

  // Switched off: nothing at all.
  h.set_enabled(false);
  s.ui.forget();
  EXPECT_FALSE(h.err_handler(sample_error()));
  EXPECT_TRUE(s.ui.shown().empty());
}

TEST(ErrorHandler, RoutedExceptionsCarryTheirMessage) {
  Station s;
  auto& h = s.ws->errors();
  h.set_enabled(true);
  bool ran_on = engine::route_errors(h, "tmr_countdown.timer", [] { throw xbase::Error("/x/t.dbf: cannot lock"); });
  EXPECT_FALSE(ran_on);
  std::string log = read_file(s.prog / "New_QAN_error_log.txt");
  EXPECT_NE(log.find(" in TMR_COUNTDOWN.TIMER on line "), std::string::npos);
  EXPECT_NE(log.find("   Descrip : /X/T.DBF: CANNOT LOCK"), std::string::npos);
  EXPECT_NE(log.find("     Error : 2\r\n"), std::string::npos);
  // Window operations drop theirs.
  EXPECT_FALSE(engine::drop_errors([] { throw std::runtime_error("dropped"); }));
}

}  // namespace
}  // namespace startup_test
