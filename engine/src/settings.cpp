/*
 * Moves the program's settings between the first row of the settings table and ws.qan_props.
 * Reading puts a default in place of each absent or empty value, so the properties are usable even
 * without a table. Writing sends the current properties back to the same row.
 */
#include "engine/settings.h"

#include <cmath>
#include <optional>

#include "records/main_props.h"
#include "engine/qan_properties.h"
#include "engine/workstation.h"
#include "platform/ui/ui.h"

using records::MainProps;

namespace engine {

namespace {

// A view of the first row that tolerates a null table, an empty table and a missing field; these
// read as "" or 0, which the helpers below turn into defaults.
class Row {
 public:
  Row(xbase::Table* t) {
    if (t && t->record_count() > 0) {
      m_table = t;
      m_record = t->read(1);
    }
  }
  // The trimmed text of a field; "" when empty or missing.
  std::string text(const char* field) const {
    if (!has(field)) return {};
    std::string s = m_record->text(field);
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
  }
  long number(const char* field) const {
    if (!has(field)) return 0;
    auto v = m_record->get(field);
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<long>(*i);
    // Fractions are rounded to the nearest whole number, halves away from zero: 2.5 gives 3.
    if (auto* d = std::get_if<double>(&v)) return static_cast<long>(std::llround(*d));
    return 0;
  }

 private:
  bool has(const char* field) const {
    return m_table && m_table->schema().index_of(field) >= 0;
  }
  xbase::Table* m_table = nullptr;
  std::optional<xbase::Record> m_record;
};

std::string text_or(const Row& r, const char* field, const char* dflt) {
  auto s = r.text(field);
  return s.empty() ? std::string(dflt) : s;
}

// Zero counts as not set. A stored sweepsecs of 0 therefore reads back as 600, and a priority of 0
// as 1.
int number_or(const Row& r, const char* field, int dflt) {
  long n = r.number(field);
  return n == 0 ? dflt : static_cast<int>(n);
}

}  // namespace

void get_qan_props(Workstation& ws, MainProps* props) {
  Row r(ws.settings());
  QanProperties& p = ws.qan_props;
  p.sweepsecs = number_or(r, "sweepsecs", 600);
  p.qan_start = text_or(r, "qan_start", "06:00");
  p.qan_end = text_or(r, "qan_end", "23:00");
  p.ocr_start = text_or(r, "ocr_start", "06:00");
  p.ocr_end = text_or(r, "ocr_end", "23:00");
  // The table's field is named batch_strt, unlike the property; the writer below uses the same
  // short name.
  p.batch_start = text_or(r, "batch_strt", "06:00");
  p.batch_end = text_or(r, "batch_end", "23:00");
  p.set_leader_pages(decode_do_not_add(r.number("do_not_add")));
  p.priority = number_or(r, "priority", 1);
  p.crt_pwt = number_or(r, "crt_pwt", 0);
  p.batch_ind = text_or(r, "batch_ind", "XXXYYZZ");
  p.def_drawer = text_or(r, "def_drawer", "UNKNOWN");
  p.def_folder = text_or(r, "def_folder", "UNKNOWN");
  p.autostart = number_or(r, "autostart", 0);
  // props may be null when only the workstation's properties are wanted. The countdown starts at
  // the full sweep interval, 600 with no stored value.
  if (props) props->countdown = p.sweepsecs;
}

void update_qan_props(Workstation& ws) {
  auto* t = ws.settings();
  if (!t) return;
  // The notice goes also when a write fails, so that it never stays up.
  struct SavingNotice {
    platform::Ui& ui;
    explicit SavingNotice(platform::Ui& u) : ui(u) { ui.show_notice({" Saving QAN settings", std::nullopt}); }
    ~SavingNotice() { ui.clear_notice(); }
  } const notice(ws.ui());
  // The replace below addresses record 1, so an empty table first needs a row.
  if (t->record_count() == 0) t->append();
  const QanProperties& p = ws.qan_props;
  xbase::FieldValues v{{"qan_start", p.qan_start},
                       {"qan_end", p.qan_end},
                       {"ocr_start", p.ocr_start},
                       {"ocr_end", p.ocr_end},
                       {"batch_strt", p.batch_start},
                       {"batch_end", p.batch_end},
                       {"autostart", int64_t{p.autostart}},
                       {"sweepsecs", int64_t{p.sweepsecs}},
                       {"do_not_add", int64_t{encode_do_not_add(p.leader_pages())}},
                       {"priority", int64_t{p.priority}},
                       {"batch_ind", p.batch_ind},
                       {"def_drawer", p.def_drawer},
                       {"def_folder", p.def_folder},
                       {"crt_pwt", int64_t{p.crt_pwt}}};
  // An older table that the loader could not repair lacks some fields: write
  // the ones it has.
  xbase::FieldValues present;
  for (auto& f : v) {
    if (t->schema().index_of(f.first) >= 0) present.push_back(std::move(f));
  }
  t->replace(1, present);
}

}  // namespace engine
