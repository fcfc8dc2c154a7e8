// Start-up and shut-down: the refusals, the initial file room and its picker,
// the run lock between two real processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine/error_handler.h"
#include "engine/fileroom_checks.h"
#include "records/main_props.h"
#include "engine/start_up.h"
#include "provisioning/qb_fields.h"
#include "records/archive_format.h"
#include "station.h"

namespace startup_test {
namespace {

using engine::check_picked_fileroom;

TEST(PickedFileRoom, RefusalsInOrder) {
  Scratch s;
  struct Case {
    const char* dir;
    std::vector<const char*> files;
    const char* title;  // "" = accepted
    const char* first_line_end;
  } cases[] = {
      // A DATA subdirectory is refused before anything else, control file or not.
      {"r1/data", {"control.dbf", "mainscan.dbc"}, " FILE ROOM NOT FOUND ", " is a DATA SubDirectory.   "},
      // A workstation, even with a container in it.
      {"r2", {"CONTROL.DBF", "mainscan.dbc", "folders.dbf", "accounts.dbf"}, " FILE ROOM NOT FOUND ",
       " is a Work Station. "},
      {"r3", {"mainscan.dbc", "folders.dbf"}, " FILE ROOM NOT FOUND ", " is not a valid FileRoom "},
      {"r4", {"MAINSCAN.DBC", "FOLDERS.DBF", "ACCOUNTS.DBF", "DRTMAST.DBF"}, " 4.0 FILE ROOM NOT FOUND ", "  "},
      {"r5", {"mainscan.dbc", "folders.dbf", "accounts.dbf", "drtmast.dbf", "fldtmast.dbf"}, "", ""},
      {"r6/Data2", {"mainscan.dbc", "folders.dbf", "accounts.dbf", "drtmast.dbf", "fldtmast.dbf"}, "", ""},
  };
  for (const auto& c : cases) {
    auto dir = s.path() / c.dir;
    std::filesystem::create_directories(dir);
    for (const char* f : c.files) write_file(dir / f, "");
    auto shown = dir_of(dir);
    auto r = check_picked_fileroom(dir, shown);
    if (*c.title == 0) {
      EXPECT_FALSE(r.has_value()) << c.dir;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.dir;
    EXPECT_EQ(r->title, c.title) << c.dir;
    EXPECT_EQ(r->lines.front(), " Directory \"" + shown + "\"" + c.first_line_end) << c.dir;
  }
}

TEST(StartUp, InstalledInTheWrongPlace) {
  struct Case {
    const char* dir;
    bool wrong;
  } cases[] = {{"/d/Changes/Station/", true}, {"/d/CHANGE/", true}, {"/d/exchange_x/", true}, {"/d/station/", false}};
  for (const auto& c : cases) EXPECT_EQ(engine::installed_in_wrong_place(c.dir), c.wrong) << c.dir;
}

TEST(StartUp, PickerShownUntilAFileRoomIsChosen) {
  Station s(true, false);  // nothing remembered
  s.ui.answer_folder((s.room / "data").string());
  s.ui.answer_folder(s.prog.string());  // the workstation itself
  s.ui.answer_folder("  " + s.room.string() + "  ");
  engine::StartUp start(*s.ws);
  ASSERT_TRUE(start.main_program());
  auto boxes = s.ui.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("is a DATA SubDirectory."), std::string::npos);
  EXPECT_NE(boxes[1].text.find("is a Work Station."), std::string::npos);
  EXPECT_EQ(read_file(s.prog / "save_last_new_qan_fileroom.txt"), dir_of(s.room));
  EXPECT_TRUE(s.ws->holds_run_lock());
  EXPECT_NE(s.ws->control(), nullptr);
  ASSERT_NE(s.ws->list("QB_folders_curs"), nullptr);
  EXPECT_TRUE(s.ws->list("QB_folders_curs")->rows.empty());
}

TEST(StartUp, RefusalsCloseEverything) {
  std::unique_ptr<xbase::Table> holder;
  struct Case {
    const char* what;
    std::function<void(Station&)> arrange;
    const char* title;
    int status;
  } cases[] = {
      {"picker cancelled", [](Station& s) { std::filesystem::remove(s.prog / "save_last_new_qan_fileroom.txt"); },
       " NO FILEROOM SELECTED ", 1},
      {"no display to pick a file room",
       [](Station& s) {
         std::filesystem::remove(s.prog / "save_last_new_qan_fileroom.txt");
         s.ui.set_interactive(false);
       },
       " NO FILEROOM SELECTED ", 2},
      {"no control table", [](Station& s) { std::filesystem::remove(s.prog / "control.dbf"); },
       " QAN PROGRAM WILL END NOW ", 2},
      {"run lock held elsewhere",
       [&](Station& s) {
         holder = xbase::Table::create(s.prog_table("qan_is_running"), {xbase::FieldSpec{"f1", xbase::FieldType::Date}});
       },
       "QAN CANNOT LOAD", 1},
  };
  for (const auto& c : cases) {
    Station s;
    c.arrange(s);
    engine::StartUp start(*s.ws);
    EXPECT_FALSE(start.main_program()) << c.what;
    ASSERT_FALSE(s.ui.boxes().empty()) << c.what;
    EXPECT_EQ(s.ui.boxes().back().title, c.title) << c.what;
    EXPECT_EQ(start.refusal_status(), c.status) << c.what;
    EXPECT_FALSE(s.ws->errors().enabled()) << c.what;
    EXPECT_TRUE(s.ws->tables().open_aliases().empty()) << c.what;
    holder.reset();
  }
  // A cancelled picker leaves the saved path empty.
  Station s(true, false);
  write_file(s.prog / "save_last_new_qan_fileroom.txt", (s.scratch.path() / "nowhere").string());
  engine::StartUp start(*s.ws);
  EXPECT_FALSE(start.main_program());
  EXPECT_EQ(read_file(s.prog / "save_last_new_qan_fileroom.txt"), "");
}

TEST(StartUp, SavedDirectoryThatIsNoFileRoomEndsInLoad) {
  Station s(false);
  std::filesystem::create_directories(s.room);
  write_file(s.prog / "save_last_new_qan_fileroom.txt", s.room.string());
  engine::StartUp start(*s.ws);
  ASSERT_TRUE(start.main_program());  // a directory passes the main program
  records::MainProps props;
  EXPECT_FALSE(start.load(props));
  EXPECT_EQ(s.ui.boxes().back().title, " QAN PROGRAM WILL END NOW ");
  EXPECT_EQ(read_file(s.prog / "save_last_new_qan_fileroom.txt"), "");
}

TEST(StartUp, WholeRoadThroughInitAndExit) {
  Station s;
  engine::StartUp start(*s.ws);
  start.set_ocr_engine = [] { return 2; };
  ASSERT_TRUE(start.main_program());
  records::MainProps props;
  ASSERT_TRUE(start.load(props));
  EXPECT_TRUE(std::filesystem::is_directory(props.work_dir));
  std::string shown = start.init(props);
  EXPECT_EQ(shown, dir_of(s.room));
  EXPECT_EQ(props.ar_qan_drum, std::vector<std::string>{dir_of(s.room)});
  EXPECT_EQ(props.countdown, 180);
  EXPECT_EQ(props.temp_file, props.work_dir / "temp_image.tif");
  EXPECT_EQ(s.ws->ocr_engine, 2);
  EXPECT_NE(s.ws->own_tables().get("newdirlist"), nullptr);

  write_file(props.work_dir / "leftover.tif", "x");
  s.ws->qan_props.sweepsecs = 240;
  start.exit_button(props);
  start.finish();
  EXPECT_TRUE(std::filesystem::is_empty(props.work_dir));
  EXPECT_FALSE(s.ws->holds_run_lock());
  EXPECT_EQ(std::get<int64_t>(peek(s.prog_table("save_qan_settings"))->get(1, "sweepsecs")), 240);
  // The run lock is free for the next start.
  EXPECT_NO_THROW(xbase::Table::open(s.prog_table("qan_is_running"), xbase::OpenMode::Exclusive));
}

// The host part of an archive write's temporary name, as this host writes it.
std::string staging_host() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string h;
  for (const char* c = host; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) h += *c;
  return h.empty() ? "host" : h;
}

// What killed runs leave: a table being made (header, no rows, never
// renamed), files being written whole, a rebuild's copy, and in the room's
// data folder half-written archives of this host's dead process and the
// archive library's temporary file beside one. Start-up removes them and
// makes the table again; a living writer's archive stays.
TEST(StartUp, LeftoversOfDeadRunsAreRemovedAndTheTableMadeAgain) {
  Station s;
  const auto part = s.prog / "qb_fields.dbf.part";
  xbase::Table::create(part, provisioning::qb_fields_layout());
  write_file(s.prog / ".qan_fileroom.txt.tmpA1b2C3", "half");
  write_file(s.prog / "newdirlist.dbf.tmp4242", "half");
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string host = staging_host();
  const auto data = records::data_folder(s.room);
  const std::vector<std::string> gone = {"12.kvz." + host + "-" + std::to_string(dead) + ".0.tmp",
                                         "13.kvz." + host + "-" + std::to_string(dead) + ".1.tmp.Xy12Zq"};
  const std::string living = "14.kvz." + host + "-" + std::to_string(::getpid()) + ".0.tmp";
  const std::string other_host = "15.kvz.elsewhere-1.0.tmp";
  for (const auto& n : gone) write_file(data / n, std::string(4096, 'z'));
  write_file(data / living, "being written");
  write_file(data / other_host, "being written elsewhere");
  write_file(s.prog / "notes.part.txt", "kept");

  engine::StartUp start(*s.ws);
  start.set_ocr_engine = [] { return 2; };
  ASSERT_TRUE(start.main_program());
  records::MainProps props;
  ASSERT_TRUE(start.load(props));
  start.init(props);

  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(s.prog / ".qan_fileroom.txt.tmpA1b2C3"));
  EXPECT_FALSE(std::filesystem::exists(s.prog / "newdirlist.dbf.tmp4242"));
  EXPECT_TRUE(std::filesystem::exists(s.prog / "notes.part.txt"));
  auto qb = peek(s.prog_table("qb_fields"));
  EXPECT_EQ(qb->record_count(), provisioning::default_qb_fields().size());
  for (const auto& n : gone) EXPECT_FALSE(std::filesystem::exists(data / n)) << n;
  EXPECT_TRUE(std::filesystem::exists(data / living));
  EXPECT_TRUE(std::filesystem::exists(data / other_host));
  start.finish();
}

#ifdef NEW_QAN_BIN
struct Child {
  pid_t pid = -1;
  std::filesystem::path err;
};

Child spawn_new_qan(const std::filesystem::path& dir, const std::filesystem::path& err) {
  Child c{-1, err};
  c.pid = fork();
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(NEW_QAN_BIN, "new_qan", static_cast<char*>(nullptr));
    _exit(98);
  }
  return c;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for_text(const std::filesystem::path& p, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (read_file(p).find(text) != std::string::npos) return true;
    usleep(50'000);
  }
  return false;
}

TEST(RunLock, SecondStartFromTheSameDirectoryIsRefused) {
  Station s;
  s.ws.reset();
  auto first = spawn_new_qan(s.prog, s.scratch.path() / "first.err");
  // The first instance holds the lock once Load has begun.
  ASSERT_TRUE(wait_for_text(first.err, "Checking files")) << read_file(first.err);

  auto second = spawn_new_qan(s.prog, s.scratch.path() / "second.err");
  EXPECT_EQ(wait_exit(second.pid), 1);
  EXPECT_NE(read_file(second.err).find("QAN is unable to access a RUN-TIME file and cannot load."), std::string::npos)
      << read_file(second.err);
  // The first goes on untouched, and SIGTERM takes it down the exit road.
  EXPECT_EQ(kill(first.pid, 0), 0);
  kill(first.pid, SIGTERM);
  EXPECT_EQ(wait_exit(first.pid), 0);

  // Once it has gone, the next start gets the lock.
  auto third = spawn_new_qan(s.prog, s.scratch.path() / "third.err");
  EXPECT_TRUE(wait_for_text(third.err, "Checking files")) << read_file(third.err);
  kill(third.pid, SIGTERM);
  EXPECT_EQ(wait_exit(third.pid), 0) << read_file(third.err);
}

// Whether the run lock can be had (no program holds it).
bool run_lock_free(const Station& s) {
  try {
    return xbase::Table::open(s.prog_table("qan_is_running"), xbase::OpenMode::Exclusive) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// Ends a child that a failed check left running.
struct ChildGuard {
  Child& c;
  ~ChildGuard() {
    if (c.pid > 0 && waitpid(c.pid, nullptr, WNOHANG) == 0) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, nullptr, 0);
    }
  }
};

// The settings row of a workstation that has been through one start-up, so
// that a test can set fields before the real program reads them.
void prepare_settings(Station& s, const xbase::FieldValues& fields) {
  engine::StartUp st(*s.ws);
  ASSERT_TRUE(st.main_program());
  records::MainProps p;
  ASSERT_TRUE(st.load(p));
  ASSERT_NE(s.ws->settings(), nullptr);
  s.ws->settings()->replace(1, fields);
  st.finish();
  s.ws.reset();
}

TEST(ShutDownRoad, SigtermOnARunningConsoleTakesTheExitRoad) {
  Station s;
  // Awake at any hour, monitoring started by the auto-start; no cycle comes
  // within the test's few seconds. Two blank fields: the settings object
  // holds their defaults, and the exit saves it.
  prepare_settings(s, {{"autostart", xbase::Value(1L)},
                       {"batch_ind", xbase::Value(std::string())},
                       {"def_folder", xbase::Value(std::string())},
                       {"qan_start", xbase::Value(std::string("00:00"))},
                       {"qan_end", xbase::Value(std::string("23:59"))},
                       {"sweepsecs", xbase::Value(600L)}});
  auto qan = spawn_new_qan(s.prog, s.scratch.path() / "qan.err");
  ChildGuard guard{qan};
  // Monitoring's start writes the running-status file into the room at once.
  const auto status = s.room / "qan_is_running.txt";
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    up = std::filesystem::exists(status);
    if (!up) usleep(50'000);
  }
  ASSERT_TRUE(up) << read_file(qan.err);
  EXPECT_NE(read_file(status).find("STOP QAN MONITORING"), std::string::npos);

  // A work file left over while it runs.
  write_file(s.prog / "QAN_WORKS" / "left_over.tif", "x");
  // Still the only instance.
  EXPECT_FALSE(run_lock_free(s));

  kill(qan.pid, SIGTERM);
  EXPECT_EQ(wait_exit(qan.pid), 0) << read_file(qan.err);
  qan.pid = -1;

  EXPECT_TRUE(std::filesystem::is_empty(s.prog / "QAN_WORKS"));
  auto settings = peek(s.prog_table("save_qan_settings"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->read(1).text("batch_ind"), "XXXYYZZ") << read_file(qan.err);
  EXPECT_EQ(settings->read(1).text("def_folder"), "UNKNOWN");
  EXPECT_EQ(settings->read(1).text("autostart"), "1");
  // The run lock is free again.
  EXPECT_TRUE(run_lock_free(s));
}
#endif

}  // namespace
}  // namespace startup_test
