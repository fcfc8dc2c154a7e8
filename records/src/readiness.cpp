#include "records/readiness.h"

#include <filesystem>
#include <string>

#include "records/field_values.h"
#include "records/text.h"
#include "platform/fs/names.h"
#include "records/room_tables.h"

namespace records {

using namespace std::chrono;

bool file_stabilize(const std::filesystem::path& file, platform::Clock& clock,
                    platform::fs::FileSystem& fs, seconds max_wait) {
  return stable_files({file}, clock, fs, max_wait).count(file) != 0;
}

std::map<std::filesystem::path, platform::fs::FileStat> stable_files(
    const std::vector<std::filesystem::path>& files, platform::Clock& clock, platform::fs::FileSystem& fs,
    seconds max_wait) {
  std::map<std::filesystem::path, platform::fs::FileStat> ready;
  struct Watch {
    platform::fs::FileStat last;
    int equal_readings = 0;
  };
  std::map<std::filesystem::path, Watch> fresh;
  // Ages are judged to the second, as the listing shows them.
  const auto now = time_point_cast<seconds>(clock.now_wall());
  for (const auto& file : files) {
    auto first = fs.stat_file(file);
    if (!first) continue;
    if (now - time_point_cast<seconds>(first->modified) >= kSettledAge) {
      if (first->size != 0) ready[file] = *first;
    } else {
      fresh[file] = Watch{*first};
    }
  }
  const auto began = clock.now_monotonic();
  while (!fresh.empty()) {
    if (clock.now_monotonic() - began >= max_wait) break;
    clock.sleep_for(seconds(1));
    for (auto it = fresh.begin(); it != fresh.end();) {
      auto again = fs.stat_file(it->first);
      if (!again) {
        it = fresh.erase(it);
        continue;
      }
      Watch& w = it->second;
      w.equal_readings = again->size == w.last.size ? w.equal_readings + 1 : 0;
      w.last = *again;
      if (w.equal_readings < 3) {
        ++it;
        continue;
      }
      if (w.last.size != 0) ready[it->first] = w.last;
      it = fresh.erase(it);
    }
  }
  return ready;
}

bool still_as_read(const std::filesystem::path& file, const platform::fs::FileStat& reading,
                   platform::fs::FileSystem& fs) {
  auto now = fs.stat_file(file);
  return now && now->size == reading.size && now->modified == reading.modified;
}

bool check_file_open(std::string_view fileroom, std::string_view dir, std::string_view file_name,
                     platform::Ui& ui, const EventWriter& log_event, platform::fs::FileSystem& fs) {
  const std::string folder = platform::fs::dir_text(dir);
  auto probe = fs.probe_open(folder + std::string(file_name));
  if (probe.state == platform::fs::OpenProbe::Free) return false;

  const std::string name(file_name);
  ui.show_notice({" Document \"" + name + "\" is open. \r         Skipping this file... ", seconds(1)});
  if (log_event)
    log_event(proper_case(fileroom), "E",
              "Could not open file-\"" + proper_case(folder) + name + "\"", 0);
  return true;
}

namespace {

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Whether a row of `table` holds `directory` in `field`, looked up through
// the field's tag: the stored value, trailing blanks aside, equals it.
bool holds_exactly(xbase::Table& table, std::string_view field, const std::string& directory) {
  return !detail::find_rows(table, field, directory, [&](const xbase::Record& r) {
            return trim_right(value_text(r.get(field))) == directory;
          }).empty();
}

// Whether two directory texts name one directory once links are resolved
// (a link to a swept directory, or the same one reached another way).
bool same_directory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec) && !ec;
}

// Whether a row of `table` holds a directory in `field` that is `directory`
// once links are resolved.
bool holds_resolved(xbase::Table& table, std::string_view field, const std::string& directory) {
  return !detail::scan_rows(table, [&](const xbase::Record& r) {
            return same_directory(records::trim(records::value_text(r.get(field))), directory);
          }).empty();
}

void refuse(platform::Ui& ui, std::string_view directory, std::string_view list) {
  platform::Message box;
  box.icon = platform::Icon::Information;
  box.title = " PLEASE SELECT ANOTHER DIRECTORY ";
  box.text = " The directory \"" + std::string(directory) + "\" is already used in " + std::string(list) + " ";
  box.buttons = platform::Buttons::Ok;
  ui.message_box(box);
}

}  // namespace

bool check_existing_auto(FileRoom& definitions, std::string_view directory, platform::Ui& ui) {
  const std::string wanted = trim(directory);
  if (xbase::Table* drawers = detail::open_shared(definitions, "qan_auto_drawers");
      drawers && (holds_exactly(*drawers, "ad_windir", wanted) || holds_resolved(*drawers, "ad_windir", wanted))) {
    refuse(ui, directory, "AUTO_DRAWERS");
    return false;
  }
  if (xbase::Table* index = detail::open_shared(definitions, "qan_auto_index");
      index && (holds_exactly(*index, "ai_windir", wanted) || holds_resolved(*index, "ai_windir", wanted))) {
    refuse(ui, directory, "AUTO_INDEX");
    return false;
  }
  if (xbase::Table* sweeps = detail::open_shared(definitions, "newdirlist")) {
    // One form for both sides: the web-return directory is stored without
    // its trailing separator, a picked directory with one.
    auto normal = [](std::string_view dir) {
      const std::string d = trim(dir);
      return d.empty() ? d : key_text(platform::fs::dir_text(std::string_view(d)));
    };
    const std::string key = normal(directory);
    // Read without moving the table: the page showing it keeps its row.
    bool used = !detail::scan_rows(*sweeps, [&](const xbase::Record& r) {
                   const std::string stored = detail::field_text(r, "sweep_dir");
                   return normal(stored) == key || same_directory(stored, wanted);
                 }).empty();
    if (used) {
      refuse(ui, directory, "FILING");
      return false;
    }
  }
  return true;
}

}  // namespace records
