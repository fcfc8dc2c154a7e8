/*
 * Shows the event log table as a grid, exports it to a CSV file and purges its oldest records.
 * select() opens the table if necessary and goes to the last row; refresh() rebuilds the grid from
 * the table and is also the last stage of a purge. Each entry point copes with a log that isn't
 * open: refresh() blanks the count, saving explains, and purging does nothing.
 */
#include "console/event_log_page.h"

#include <cstdio>

#include "records/field_values.h"
#include "records/program_tables.h"
#include "engine/workstation.h"
#include "platform/fs/names.h"
#include "xbase/table.h"
#include "xbase/text_io.h"

using engine::Workstation;
using records::field_int;
using records::trim;

namespace console {
namespace {

constexpr std::string_view kLog = "QAN_event_log";

// The time is held as milliseconds since midnight: 45296000 is 45296 seconds and prints as
// 12:34:56. A value that is not a DateTime, or an empty one, gives no text.
std::string stamp(const xbase::Value& v) {
  const auto* t = std::get_if<xbase::DateTime>(&v);
  if (!t || t->empty()) return "";
  const int secs = t->millis / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t->date.month, t->date.day, t->date.year,
                secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

platform::Answer ask(Workstation& ws, std::string title, std::vector<std::string> lines) {
  platform::Message m;
  m.icon = platform::Icon::Question;
  m.title = std::move(title);
  m.text = platform::message_lines(lines);
  m.buttons = platform::Buttons::YesNo;
  return ws.ui().message_box(m);
}

void tell(Workstation& ws, platform::Icon icon, std::string title, std::vector<std::string> lines) {
  platform::Message m;
  m.icon = icon;
  m.title = std::move(title);
  m.text = platform::message_lines(lines);
  ws.ui().message_box(m);
}

}  // namespace

EventLogPage::EventLogPage(Workstation& ws) : m_ws(ws) {}

void EventLogPage::changed() {
  if (on_changed) on_changed();
}

void EventLogPage::select() {
  // Opened for exclusive use, which packing an xBase table calls for; purge() depends on it.
  if (!m_ws.event_log()) m_ws.tables().open(kLog, xbase::OpenMode::Exclusive);
  refresh();
  // refresh() has already reported a change, but with the old selection, so changed() is called
  // again after this.
  view.current = view.grid.empty() ? -1 : static_cast<int>(view.grid.size()) - 1;
  changed();
}

void EventLogPage::refresh() {
  xbase::Table* log = m_ws.event_log();
  if (!log) {
    // The grid keeps its earlier rows in this case.
    view.count = " ";
    changed();
    return;
  }
  view.grid.clear();
  log->scan([&](const xbase::Record& r) {
    view.grid.push_back({trim(r.text("fileroom")), trim(r.text("wake_sleep")), stamp(r.get("timestamp")),
                         trim(r.text("descrip")), std::to_string(field_int(r, "docs_found"))});
    return true;
  });
  // Fewer rows than before pull the selection back to the last one; an empty grid turns it into
  // -1.
  if (view.current >= static_cast<int>(view.grid.size())) view.current = static_cast<int>(view.grid.size()) - 1;
  view.count = std::to_string(view.grid.size()) + " records in this Log";
  view.scrolled_back = view.grid.size() > kEventLogScreenRows;
  changed();
}

void EventLogPage::save_to_file() {
  // The question comes before the check for an open log, so the operator may confirm and then
  // learn that there is nothing to save.
  if (!platform::is_yes(ask(m_ws, " CONFIRMATION REQUESTED ", {" Confirm saving Log File to QAN_EVENT_LOG.CSV? "})))
    return;
  xbase::Table* log = m_ws.event_log();
  if (!log) {
    tell(m_ws, platform::Icon::None, " FILE NOT OPEN ",
         {" Sorry, QAN_EVENT_LOG file is not open. ", " Please exit QAN and restart. "});
    return;
  }
  // An existing export is overwritten under the name it was found by.
  const auto file =
      platform::fs::find_name(m_ws.prog_dir(), kEventLogCsv).value_or(m_ws.prog_dir() / std::string(kEventLogCsv));
  xbase::export_csv(*log, file);
  tell(m_ws, platform::Icon::None, " LOG FILE SAVED ",
       {" Log File is saved to QAN_EVENT_LOG.CSV", " in QAN Program Directory. "});
}

void EventLogPage::purge() {
  xbase::Table* log = m_ws.event_log();
  if (!log) return;
  const std::vector<uint32_t> rows = log->record_numbers();
  const std::size_t n = rows.size();
  // Besides sparing a short log, this keeps the unsigned subtraction below from wrapping round to
  // a huge count.
  if (n <= kEventLogKeep) {
    tell(m_ws, platform::Icon::Information, " ONLY " + std::to_string(n) + " RECORDS ",
         {" There are not enough records in QAN_EVENT_LOG to purge, yet. "});
    return;
  }
  // With 1000 records kept, a log of 1250 loses its first 250 entries in record_numbers() order.
  const std::size_t drop = n - kEventLogKeep;
  if (!platform::is_yes(ask(m_ws, " CONFIRMATION REQUESTED ",
                            {" Purge the first " + std::to_string(drop) + " records from ",
                             " QAN_EVENT_LOG file? (in other words, keep the last 1000 records)"})))
    return;
  // All marking has to be done before pack(), because packing removes the marked records and
  // renumbers the rest, which would make `rows` stale.
  for (std::size_t i = 0; i < drop; ++i) log->mark_deleted(rows[i]);
  log->pack();
  // Counted afresh from the packed table, so the message reports what is really there.
  const std::size_t left = log->record_numbers().size();
  tell(m_ws, platform::Icon::None, " LOG FILE PURGED ",
       {" There are " + std::to_string(left), " records remaining in QAN_EVENT_LOG file. "});
  refresh();
  // Row positions have shifted after the purge, so the selection goes to the last row, as in
  // select().
  view.current = view.grid.empty() ? -1 : static_cast<int>(view.grid.size()) - 1;
  changed();
}

}  // namespace console
