#include "provisioning/qb_query.h"

#include <cmath>
#include <cstdio>

#include "records/field_values.h"
#include "provisioning/qb_fields.h"

namespace provisioning {

namespace acc = platform::accounting;
using records::trim;

namespace {

// The position is the slot number: the fourth column, email, belongs to qql_fm4. The id column
// must stay first, because qb_connect drops rows whose first value is empty.
constexpr std::string_view kDrawerColumns[] = {"folderid", "contactname", "phone", "email", "addr1",
                                               "addr2",    "city",        "state", "zip"};
constexpr std::string_view kFolderColumns[] = {"accountid", "accountname", "contactname", "phone1", "phone2",
                                               "email1",    "email2",      "addr1",       "addr2",  "city",
                                               "state",     "zip",         "custom1"};

// Blank-padded comparison by character code, as the filters compare.
int compare_padded(std::string_view a, std::string_view b) {
  // The shorter text counts as filled up with blanks, so "AB" equals "AB  ". Order goes by
  // character and not by amount, so "10" comes before "9".
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

bool passes(const QbFilter& f, const std::string& value) {
  // With an end value the range includes both ends; without one the value must be equal.
  if (!f.range_end.empty()) return compare_padded(value, f.value) >= 0 && compare_padded(value, f.range_end) <= 0;
  return compare_padded(value, f.value) == 0;
}

// At most `width` characters of UTF-8 text; 0 means no limit.
std::string cut(std::string text, size_t width) {
  if (width == 0) return text;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes belong to the character before them and are not counted, so the cut never
    // splits one. "Zoë" is four bytes: width 3 keeps it whole, width 2 leaves "Zo".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == width) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string date_text(const acc::Stamp& s) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", s.month, s.day, s.year);
  return buf;
}

// Closes what was opened, whatever happened in between.
struct OpenedSteps {
  acc::Transport* t = nullptr;
  bool connection = false, company = false;
  ~OpenedSteps() {
    if (!t) return;
    // The company file is closed before the connection it was opened through. The flags are set
    // only after a step succeeds, so a failed step is not closed.
    if (company) t->close_company_file();
    if (connection) t->close_connection();
  }
};

}  // namespace

std::vector<std::string_view> qb_output_fields(int destination) {
  if (destination == 1) return {std::begin(kDrawerColumns), std::end(kDrawerColumns)};
  return {std::begin(kFolderColumns), std::end(kFolderColumns)};
}

int qb_connection_type(int64_t server) {
  // A list with no server choice reads as 0 and so takes the default, type 1.
  switch (server) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 4;
    default: return 1;
  }
}

// Gives the one text form used both for filters and for filed values, so a filter has to be
// written the same way, with dates as 03/07/2024.
std::string qb_value_text(const acc::Value& v) {
  switch (v.kind) {
    case acc::Value::Kind::Text: return v.text;
    // Rounded to a whole number, halves away from zero: 1250.75 becomes "1251".
    case acc::Value::Kind::Number: return std::to_string(static_cast<long long>(std::llround(v.number)));
    case acc::Value::Kind::Date: return date_text(v.stamp);
    case acc::Value::Kind::DateTime: {
      char buf[16];
      std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", v.stamp.hour, v.stamp.minute, v.stamp.second);
      return date_text(v.stamp) + buf;
    }
    case acc::Value::Kind::Bool: return v.yes ? "TRUE" : "FALSE";
    default: return "";
  }
}

// Builds the query without contacting QuickBooks. Both tables may be null: without qb_fields no
// name resolves to a path, and without the target nothing is cut.
QbQuery prepare_qb_query(const QbValues& list, xbase::Table* qb_fields, const xbase::Table* target) {
  QbQuery q;
  q.destination = qb_number(list, "qql_dest") == 1 ? 1 : 2;
  const std::string type = qb_text(list, "qql_list");
  auto path_of = [&](const std::string& name) {
    return qb_fields && !name.empty() ? qb_field_path(*qb_fields, name, type) : std::string();
  };
  for (std::string_view column : qb_output_fields(q.destination)) {
    QbFieldSlot slot;
    // The slot about to be added gives the number, so the first is qql_fm1.
    slot.name = qb_text(list, "qql_fm" + std::to_string(q.field_array.size() + 1));
    slot.path = path_of(slot.name);
    q.field_array.push_back(slot);
    size_t width = 0;
    if (target) {
      try {
        // A column the table lacks keeps width 0, which `cut` takes as no limit.
        width = target->field(column).length;
      } catch (const std::exception&) {
      }
    }
    q.widths.push_back(width);
  }
  for (int n = 1; n <= kQbFilters; ++n) {
    const std::string prefix = "qql_f" + std::to_string(n);
    const std::string name = qb_text(list, prefix + "fl");
    // An unused filter keeps an empty path, and qb_connect passes over it.
    if (name.empty()) continue;
    QbFilter& f = q.filter_array[n - 1];
    const std::string path = path_of(name);
    // A name not in the field table is taken as a path itself, so a filter can reach elements the
    // table does not list.
    f.path = path.empty() ? name : path;
    f.value = qb_text(list, prefix + "vl");
    f.range_end = qb_text(list, prefix + "to");
  }
  return q;
}

std::string qb_connect(QbQuery& query, const QbValues& list, const acc::Stamp& run_start,
                       const acc::TransportFactory& transport) {
  query.qb_output.clear();
  acc::Stamp from{1980, 1, 1, 0, 0, 1};
  for (const auto& [name, value] : list) {
    if (name != "qql_lstm") continue;
    if (auto p = std::get_if<xbase::DateTime>(&value); p && !p->empty()) {
      const int32_t secs = p->millis / 1000;
      from = {p->date.year, p->date.month, p->date.day, secs / 3600, secs / 60 % 60, secs % 60};
    }
  }

  std::unique_ptr<acc::Transport> t = transport ? transport() : nullptr;
  if (!t) return "Unable to create QuickBooks Interface object.";
  OpenedSteps opened{t.get()};
  if (!t->open_connection("", kQbApplicationName, qb_connection_type(qb_number(list, "qql_srvr"))))
    return "Unable to open a connection to QuickBooks.";
  opened.connection = true;
  if (!t->open_company_file(qb_text(list, "qql_cmpy"), 2))
    return "Unable to open a connection to QuickBooks Company File.";
  opened.company = true;

  const std::optional<acc::ListKind> kind = acc::list_kind(qb_text(list, "qql_list"));
  if (!kind) return "Unable to create QuickBooks Message Query Object (reqQuery).";
  acc::RequestSet set;
  set.queries.push_back({*kind, from, run_start});

  std::optional<std::string> answer = t->send(acc::request_xml(set));
  if (!answer) return "Unable to Process QuickBooks request.";
  acc::ParsedResponse parsed = acc::parse_response(*answer);
  if (parsed.problem == acc::ResponseProblem::NotParsed) return "Unable to Process QuickBooks request.";
  if (parsed.problem == acc::ResponseProblem::NoResponse)
    return "Unable to access QuickBooks Response List (CurResp).";
  const acc::Response& response = parsed.set.responses.front();
  // A status that is no number is answered as it came.
  if (response.status_code != 0)
    return response.status_text.empty() ? std::to_string(response.status_code) : response.status_text;
  if (response.type != acc::response_type(*kind)) return "";

  for (const acc::Element& entry : response.entries) {
    bool keep = true;
    for (const QbFilter& f : query.filter_array) {
      if (f.path.empty()) continue;
      if (!passes(f, qb_value_text(acc::read_value(entry, f.path)))) {
        keep = false;
        break;
      }
    }
    if (!keep) continue;
    std::vector<std::string> row;
    for (size_t n = 0; n < query.field_array.size(); ++n) {
      const std::string& path = query.field_array[n].path;
      std::string value = path.empty() ? std::string() : trim(qb_value_text(acc::read_value(entry, path)));
      row.push_back(cut(std::move(value), query.widths[n]));
    }
    if (row.front().empty()) continue;
    query.qb_output.push_back(std::move(row));
  }
  return "";
}

}  // namespace provisioning
