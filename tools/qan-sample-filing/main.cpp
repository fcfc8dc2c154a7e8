// qan-sample-filing DIR: for the sample made by `qan-mkroom sample DIR`,
// makes the sweep directory DIR/inbox, defines it in the file room's
// `newdirlist` (drawer and folder from the file name, missing pairs
// created, "TXT" side files), monitors the file room and lets monitoring
// start by itself every 15 seconds all day. Running it again changes
// nothing further. While QAN runs on the sample it changes nothing and
// refuses as the program does.

#include <cstdio>
#include <filesystem>
#include <string>

#include "records/file_room.h"
#include "records/program_tables.h"
#include "platform/fs/names.h"
#include "tool_options.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: qan-sample-filing DIR   (a sample made by qan-mkroom sample DIR)\n"
    "Makes DIR/inbox the sample file room's sweep directory (drawer and folder from\n"
    "the file name: DRAWER+FOLDER+title.ext), monitors the file room and lets\n"
    "monitoring start by itself every 15 seconds, all day.\n";

std::unique_ptr<xbase::Table> open_or_make(const fs::path& dir, const records::TableLayout& layout) {
  if (auto found = platform::fs::find_name(dir, layout.name + ".dbf"))
    return xbase::Table::open(*found, xbase::OpenMode::Exclusive);
  return xbase::Table::create(dir / (layout.name + ".dbf"), layout.fields);
}

// Overwrites the first field with exactly this name, or appends the field when the row lacks it,
// so a call never adds a second field of the same name.
void set(xbase::FieldValues& row, const std::string& name, xbase::Value v) {
  for (auto& [n, value] : row)
    if (n == name) {
      value = std::move(v);
      return;
    }
  row.emplace_back(name, std::move(v));
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::standard_option(argc, argv, "qan-sample-filing", kUsage)) return 0;
  constexpr const char* kName = "qan-sample-filing";
  if (argc < 2) return tools::misuse(kName, "missing DIR", kUsage);
  // An option is never taken for the sample's directory.
  if (tools::is_option(argv[1])) return tools::misuse(kName, tools::unexpected(argv[1]), kUsage);
  if (argc > 2) return tools::misuse(kName, tools::unexpected(argv[2]), kUsage);
  try {
    const fs::path dir = fs::absolute(argv[1]);
    const fs::path room = dir / "fileroom";
    const fs::path station = dir / "workstation";
    const fs::path inbox = dir / "inbox";
    if (!fs::is_directory(room) || !fs::is_directory(station)) {
      std::fprintf(stderr, "qan-sample-filing: %s holds no sample\n", dir.c_str());
      return 1;
    }
    // The program's run lock, held while the sample is set up: a QAN running
    // on it holds the tables this changes.
    std::unique_ptr<xbase::Table> run_lock;
    if (auto found = platform::fs::find_name(station, records::qan_is_running_layout().name + ".dbf")) {
      try {
        run_lock = xbase::Table::open(*found, xbase::OpenMode::Exclusive);
      } catch (const std::exception&) {
      }
      if (!run_lock) {
        std::fprintf(stderr, "QAN is unable to access a RUN-TIME file and cannot load.\n"
                             "(QAN is already running in %s)\n", station.c_str());
        return 1;
      }
    }
    fs::create_directories(inbox);
    const std::string room_text = records::fileroom_text(room.string());

    auto list = open_or_make(room, records::newdirlist_layout());
    bool listed = false;
    list->scan([&](const xbase::Record& r) {
      listed = listed || records::fileroom_text(r.text("sweep_dir")) == records::fileroom_text(inbox.string());
      return !listed;
    });
    if (!listed) {
      xbase::FieldValues row = records::blank_row(records::newdirlist_layout());
      set(row, "ndl_key", xbase::Value{int64_t{1}});
      set(row, "sweep_dir", xbase::Value{inbox.string() + "/"});
      set(row, "from_name", xbase::Value{int64_t{1}});
      set(row, "fn_desc", xbase::Value{std::string("YES")});
      set(row, "ocr_desc", xbase::Value{std::string("FIRST PAGE ONLY")});
      set(row, "templ_desc", xbase::Value{std::string("NONE")});
      set(row, "tmplt_ltr", xbase::Value{std::string("NO")});
      set(row, "crt_mis", xbase::Value{std::string("C")});
      set(row, "ocr_ext", xbase::Value{std::string("TXT")});
      list->append(row);
    }
    list.reset();

    auto settings = open_or_make(station, records::save_qan_settings_layout());
    if (settings->record_count() == 0) settings->append(records::new_settings_row(room_text));
    settings->replace(1, {{"autostart", xbase::Value{int64_t{1}}},
                          {"sweepsecs", xbase::Value{int64_t{15}}},
                          {"fileroom", xbase::Value{room_text}},
                          {"qan_start", xbase::Value{std::string("00:00")}},
                          {"qan_end", xbase::Value{std::string("23:59")}},
                          {"ocr_start", xbase::Value{std::string("00:00")}},
                          {"ocr_end", xbase::Value{std::string("23:59")}},
                          {"batch_strt", xbase::Value{std::string("00:00")}},
                          {"batch_end", xbase::Value{std::string("23:59")}}});
    settings.reset();

    auto drum = open_or_make(station, records::qan_drum_layout());
    bool monitored = false;
    int64_t key = 0;
    drum->scan([&](const xbase::Record& r) {
      monitored = monitored || records::fileroom_text(r.text("fileroom")) == room_text;
      return true;
    });
    key = drum->record_count() + 1;
    if (!monitored) drum->append({{"drum_key", xbase::Value{key}}, {"fileroom", xbase::Value{room_text}}});
    std::printf("sweep directory %s: drop documents named DRAWER+FOLDER+title.ext there\n", inbox.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qan-sample-filing: %s\n", e.what());
    return 1;
  }
}
