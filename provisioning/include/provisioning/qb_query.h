#pragma once
// One import list's query to the accounting package: the entries of its
// customer, vendor or employee list modified between the list's last-run
// time and the run's start, kept when they pass the list's filters, their
// mapped values written as rows of `qb_output`.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounting/messages.h"
#include "platform/accounting/transport.h"
#include "provisioning/qb_lists.h"
#include "xbase/table.h"

namespace provisioning {

// The name this system gives the accounting package when it connects.
inline constexpr std::string_view kQbApplicationName = "QAN Document Intake";

struct QbFieldSlot {
  std::string name;  // the QuickBooks field of map slot n
  std::string path;  // its element path; "" when unmapped or unknown
};

struct QbFilter {
  std::string path;  // "" when the filter is not in use
  std::string value;
  std::string range_end;
};

// A list's query as prepared for its run.
struct QbQuery {
  int destination = 1;
  std::vector<QbFieldSlot> field_array;  // columns 1 to 9 (drawers) or 13 (folders)
  std::array<QbFilter, 5> filter_array;
  std::vector<size_t> widths;            // each column's width in the target table
  std::vector<std::vector<std::string>> qb_output;
};

// Columns of `qb_output` and the target fields whose widths they take.
std::vector<std::string_view> qb_output_fields(int destination);

// Prepares the query of list `list` (a row of `qan_qb_list`): field and
// filter arrays from `qb_fields`, widths from `target` (`folders` for
// destination 1, else `accounts`; none: no limit).
QbQuery prepare_qb_query(const QbValues& list, xbase::Table* qb_fields, const xbase::Table* target);

// Runs the query with the run's start time as the end of the modified-date
// range: "" (rows in `query.qb_output`), the response's non-zero status code
// as text, or the error text of the step that failed. The company file and
// the connection are closed as far as they were opened.
std::string qb_connect(QbQuery& query, const QbValues& list, const platform::accounting::Stamp& run_start,
                       const platform::accounting::TransportFactory& transport);

// A value as text for the output and the filters: text unchanged, numbers
// rounded to whole numbers, dates "MM/DD/YYYY", date-times with
// " HH:MM:SS", yes/no "TRUE"/"FALSE", anything missing or null "".
std::string qb_value_text(const platform::accounting::Value& v);

// The connection type the package is given for a list's `qql_srvr`.
int qb_connection_type(int64_t server);

}  // namespace provisioning
