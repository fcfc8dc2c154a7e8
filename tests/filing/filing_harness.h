/*
 * Builds a real file room on disk in a scratch directory, runs the filing code against it and
 * reads back what it left behind. A test writes files into directories made by add_sweep_dir,
 * which also adds the table row the import reads, and then calls sweep, which hands a fresh
 * context to filing::import_docs. Results are read from the table files by path, not through the
 * workstation's open tables. Events pile up in one vector shared by all contexts of a harness, and
 * the fake clock and scripted Ui keep the waits and notices.
 */
#pragma once
// A built file room with a sweep directory table, a workstation whose
// current room it is, a fake clock, a scripted Ui and the events written.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "filing/filing.h"
#include "records/main_props.h"
#include "records/program_tables.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "platform/system/clock.h"
#include "platform/zip/archive.h"
#include "platform/ui/scripted_ui.h"
#include "test_support/room_station.h"
#include "test_support/room_tables.h"
#include "test_support/temp_dir.h"

namespace filing_test {

namespace fs = std::filesystem;

using ScratchDir = test_support::TempDir;
using test_support::read_file;
using test_support::write_file;

using test_support::Event;

// A small PDF that ends as a whole one does ("startxref" and "%%EOF"), so the
// sweep takes it at once.
inline std::string whole_pdf(const std::string& body) {
  return "%PDF-1.4 " + body + "\nstartxref\n0\n%%EOF\n";
}

// Korvane's tables a cycle's visit opens.
inline constexpr const char* kVisitTables[] = {"scontrol", "folders", "accounts", "imagedata", "fairies", "wands",
                                               "dflags",   "mainloag", "mainwkf", "ddfmaster", "templates"};

class FilingHarness {
 public:
  // The member order matters here: builder and ws take their paths from scratch, and ws takes
  // clock and ui, so those must be constructed first.
  explicit FilingHarness(fixture_room::RoomOptions options = {})
      : builder(scratch.path() / "Room", options), ws(scratch.path() / "prog", clock, ui) {
    builder.create();
    test_support::set_work_paths(props, scratch.path() / "prog");
    ws.qan_props.fileroom = records::fileroom_text(builder.dir().string());
    open_room();
    const auto& layout = records::newdirlist_layout();
    xbase::Table::create(builder.dir() / "newdirlist.dbf", layout.fields);
  }

  // Called again by tests that add rows through the builder after construction. A table the room
  // does not have is skipped, so a reduced room still opens.
  void open_room() {
    ws.room().set_path(builder.dir());
    for (const char* t : kVisitTables)
      if (ws.room().has_table(t)) ws.room().open(t, xbase::OpenMode::Shared);
  }

  // Made anew for each call, but every context reports into the same events vector, which nothing
  // here clears between sweeps.
  records::RoomContext ctx() {
    records::RoomContext c = engine::room_context(ws, props);
    test_support::catch_events(c, events);
    return c;
  }

  // A sweep directory under the scratch folder and its `newdirlist` row.
  fs::path add_sweep_dir(const std::string& name, const xbase::FieldValues& fields) {
    fs::path dir = scratch.path() / name;
    fs::create_directories(dir);
    xbase::FieldValues row = records::blank_row(records::newdirlist_layout());
    // Replaces the value when the column is in the row, otherwise appends it. The name must match
    // exactly, case included.
    auto set = [&](const std::string& f, xbase::Value v) {
      for (auto& [n, val] : row)
        if (n == f) {
          val = std::move(v);
          return;
        }
      row.emplace_back(f, std::move(v));
    };
    set("sweep_dir", xbase::Value{dir.string()});
    set("templ_desc", xbase::Value{std::string("NONE")});
    set("from_name", xbase::Value{int64_t{1}});
    set("ocr_desc", xbase::Value{std::string("NO")});
    set("crt_mis", xbase::Value{std::string("C")});
    // The caller's fields go last so that they win over the defaults above.
    for (const auto& [n, v] : fields) set(n, v);
    auto t = xbase::Table::open(builder.dir() / "newdirlist.dbf", xbase::OpenMode::Exclusive);
    t->append(row);
    return dir;
  }

  std::string sweep() {
    records::RoomContext c = ctx();
    return filing::import_docs(c, services);
  }

  using Row = test_support::Row;
  std::vector<Row> rows(const std::string& table) const { return test_support::table_rows(builder.table_path(table)); }
  // A missing column and a value that is not text give two different markers, so neither passes
  // for an empty string.
  static std::string text(const Row& r, const std::string& f) {
    auto it = r.find(f);
    if (it == r.end()) return "<none>";
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return "<not text>";
  }
  // Both a missing column and a value that is not a number give -1. A double loses its fraction:
  // 25.0 becomes 25.
  static int64_t number(const Row& r, const std::string& f) {
    auto it = r.find(f);
    if (it == r.end()) return -1;
    if (auto* i = std::get_if<int64_t>(&it->second)) return *i;
    if (auto* d = std::get_if<double>(&it->second)) return static_cast<int64_t>(*d);
    return -1;
  }
  std::string problems(const std::string& table) const { return test_support::table_problems(builder.table_path(table)); }
  std::vector<std::string> mainlog() const {
    std::vector<std::string> out;
    for (const Row& r : rows("mainloag")) out.push_back(text(r, "logtext"));
    return out;
  }
  // The code must match whole, the text only in part.
  bool has_event(std::string_view code, std::string_view text_part) const {
    for (const Event& e : events)
      if (e.code == code && e.text.find(text_part) != std::string::npos) return true;
    return false;
  }

  // Destruction runs in reverse, so the workstation goes before the Ui, the clock and the
  // directory its files lie in.
  ScratchDir scratch;
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  records::MainProps props;
  filing::FilingServices services;
  std::vector<Event> events;
};

using test_support::dbfread_column;

// The entry names of an archive, in name order; none when it cannot be read.
inline std::vector<std::string> archive_entries(const fs::path& archive) {
  platform::zip::Archive a;
  std::vector<std::string> names;
  // open answers with an error text; an empty one means the archive is open.
  if (!a.open(archive, false).empty()) return names;
  for (const auto& e : a.entries()) names.push_back(e.name);
  a.discard();
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace filing_test
