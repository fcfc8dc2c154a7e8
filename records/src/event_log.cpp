#include "records/event_log.h"

#include <cstdio>
#include <optional>

#include "records/text.h"


namespace records {

xbase::DateTime table_datetime(const platform::Clock& clock) {
  auto t = clock.now_local();
  xbase::DateTime dt;
  dt.date = xbase::Date{t.year, t.month, t.day};
  dt.millis = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000;
  return dt;
}

std::string event_line(std::string_view fileroom, std::string_view code, std::string_view text) {
  std::string line = "[event " + std::string(code) + "] ";
  line += fileroom.empty() ? std::string_view("(no file room)") : fileroom;
  line += ": ";
  // A text of several lines (the error handler's block) keeps its lines,
  // each trimmed, between bars.
  bool first = true;
  for (size_t b = 0; b <= text.size();) {
    size_t e = text.find_first_of("\r\n", b);
    if (e == std::string_view::npos) e = text.size();
    std::string_view piece = text.substr(b, e - b);
    const size_t l = piece.find_first_not_of(" \t");
    if (l != std::string_view::npos) {
      piece = piece.substr(l, piece.find_last_not_of(" \t") - l + 1);
      if (!first) line += " | ";
      line += piece;
      first = false;
    }
    b = e + 1;
  }
  line += '\n';
  return line;
}

void append_event_row(xbase::Table& log, const platform::Clock& clock, std::string_view fileroom,
                      std::string_view code, std::string_view text, long docs_found) {
  // One write, so that lines from other threads never cut into it; first,
  // so that the journal has the event even when the table refuses the row.
  const std::string line = event_line(fileroom, code, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  log.append({{"fileroom", left_chars(fileroom, 200)},
              {"wake_sleep", std::string(code)},
              {"timestamp", table_datetime(clock)},
              {"descrip", left_chars(text, 200)},
              {"docs_found", int64_t{docs_found}}});
}

void log_qan_event(xbase::Table* log, const platform::Clock& clock, std::string_view fileroom,
                   std::string_view code, std::string_view text, long docs_found) {
  if (!log || (text.empty() && docs_found == 0)) return;
  try {
    append_event_row(*log, clock, fileroom, code, text, docs_found);
  } catch (...) {
    // The event log never fails its caller.
  }
}

namespace {

// Tries the whole-table lock until the wait runs out on the monotonic clock.
bool lock_counter(xbase::Table& scontrol, platform::Clock& clock) {
  const auto deadline = clock.now_monotonic() + kCounterLockWait;
  for (;;) {
    if (scontrol.lock_file()) return true;
    if (clock.now_monotonic() >= deadline) return false;
    clock.sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::string log_mainlog(FileRoom& room, const std::string& fileroom, platform::Clock& clock,
                        std::string_view text) {
  const std::string fr = fileroom_text(fileroom);
  // The Korvane session stands on the file room being worked; it is pointed
  // at the current file room only when it has none.
  if (room.empty() && !fr.empty()) room.set_path(fr);
  auto* scontrol = room.get("scontrol");
  if (!scontrol) scontrol = room.open("scontrol");
  if (!scontrol) return {};  // no counter: no number, no row

  std::optional<int64_t> logid;
  if (!lock_counter(*scontrol, clock)) {
    return "Unable to lock SCONTROL to take a main-log number in \"" + fr + "\"";
  }
  try {
    if (scontrol->record_count() > 0) {
      auto v = scontrol->get(1, "logid");
      // The counter keeps the type its field has (integer or numeric).
      if (auto* i = std::get_if<int64_t>(&v)) {
        logid = *i + 1;
        scontrol->replace(1, {{"logid", *logid}});
      } else if (auto* d = std::get_if<double>(&v)) {
        logid = static_cast<int64_t>(*d) + 1;
        scontrol->replace(1, {{"logid", static_cast<double>(*logid)}});
      }
    }
  } catch (...) {
    scontrol->unlock_file();
    throw;
  }
  scontrol->unlock_file();

  // A main log held by its other users past the wait is an answer like a
  // held counter, not a failure of the caller's operation.
  try {
    auto* mainloag = room.get("mainloag");
    if (!mainloag) mainloag = room.open("mainloag");
    if (mainloag && logid) {
      mainloag->append({{"logid", *logid},
                        {"logtext", std::string(text)},
                        {"logdate", table_datetime(clock)},
                        {"userid", std::string("QAN4")}});
    }
  } catch (const xbase::Error& e) {
    return "Unable to write the main log in \"" + fr + "\": " + e.what();
  }
  return {};
}

}  // namespace records
