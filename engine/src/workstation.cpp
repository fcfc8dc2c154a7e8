#include "engine/workstation.h"

#include <cctype>
#include <fstream>

#include "engine/error_handler.h"
#include "engine/event_log.h"
#include "records/program_tables.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"

using records::LookupList;
using records::qan_is_running_layout;
using records::with_trailing_separator;

namespace engine {

Workstation::Workstation(std::filesystem::path prog_dir, platform::Clock& clock, platform::Ui& ui)
    : m_prog_dir(with_trailing_separator(prog_dir)),
      m_clock(clock),
      m_ui(ui),
      m_errors(std::make_unique<ErrorHandler>(*this)),
      m_tables(m_prog_dir) {
  // What the table engine mends on opening, and a missing index, reach the
  // error log and the event log: the operator learns of the damage.
  auto notice = [this](const std::filesystem::path& table, const std::string& text) {
    try {
      ErrorInfo e;
      e.number = kErrorTable;
      e.program = "OPEN TABLE";
      e.message = text;
      e.selected = SelectedTable{table.string(), false, 0};
      // The entry's fields are cut to their widths; the whole text follows.
      std::vector<std::string> lines = error_log_entry(e, m_errors->time_text());
      lines.insert(lines.end() - 2, "   Details : " + text);
      std::ofstream out(m_prog_dir / std::string(kErrorLogFile), std::ios::binary | std::ios::app);
      for (const auto& l : lines) out << l << "\r\n";
    } catch (const std::exception&) {
      // The event below still tells.
    }
    log_qan_event(*this, qan_props.fileroom, "E", text, 0);
  };
  m_tables.on_table_notice(notice);
  m_own.on_table_notice(notice);
  m_room.on_table_notice(notice);
}

Workstation::~Workstation() {
  m_room.close_all();
  m_own.close_all();
  m_tables.close_all();
}

std::filesystem::path Workstation::prog_file(std::string_view name) const {
  return platform::fs::name_in(m_prog_dir, name);
}

const LookupList* Workstation::list(std::string_view name) const {
  for (const auto& [k, v] : lists) {
    if (platform::fs::iequals(k, name)) return &v;
  }
  return nullptr;
}

bool Workstation::take_run_lock() {
  if (holds_run_lock()) return true;
  const auto& layout = qan_is_running_layout();
  if (!m_tables.has_table(layout.name)) {
    // Made and held in one step; a second start racing us here finds the
    // file and fails its own exclusive open below.
    if (m_tables.create(layout.name, layout.fields)) return true;
  }
  // The lock is the exclusive open, not the file: a table left behind by an ended run can be
  // opened again.
  return m_tables.open(layout.name, xbase::OpenMode::Exclusive) != nullptr;
}

void Workstation::close_all_but_run_lock() {
  m_room.close_all();
  m_own.close_all();
  // This name must match the one in qan_is_running_layout().
  m_tables.close_all_except({"qan_is_running"});
}

void Workstation::close_all() {
  m_room.close_all();
  m_own.close_all();
  m_tables.close_all();
}

// A missing file and a blank one both give an empty text.
std::string Workstation::read_saved_fileroom() const {
  std::string text;
  if (!platform::fs::read_file(prog_file(kSavedFileroomFile), text)) return {};
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

bool Workstation::write_saved_fileroom(const std::string& text) const {
  return platform::fs::atomic_write(prog_file(kSavedFileroomFile), text).empty();
}

}  // namespace engine
