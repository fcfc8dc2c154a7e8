#pragma once
// The accounting package's request and response messages, as XML text.
//
// A request set names its country and version and holds list queries, each
// with a modified-date range:
//   <ListRequestSet country="US" version="7.0">
//     <CustomerQuery><FromModifiedDate>1980-01-01T00:00:01</FromModifiedDate>
//       <ToModifiedDate>2026-03-04T09:30:00</ToModifiedDate></CustomerQuery>
//   </ListRequestSet>
// A response set holds one response per query: its status code (0 success),
// message, response type code and, on success, the list's entries. An
// entry's elements carry their value as text; a `type` attribute ("number",
// "date", "datetime", "bool"; text when absent) says how to read it and
// null="true" marks a null value:
//   <ListResponseSet>
//     <ListResponse statusCode="0" statusMessage="" type="1015">
//       <customer><ListID>80000001</ListID><Balance type="number">7.6</Balance>
//         <BillAddress><City>Springfield</City></BillAddress></customer>
//     </ListResponse>
//   </ListResponseSet>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::accounting {

enum class ListKind { Customer, Employee, Vendor };

// "CUSTOMER", "EMPLOYEE" or "VENDOR" (any case, trimmed); nothing else.
std::optional<ListKind> list_kind(std::string_view list_type);
// The response type code of each list: 1015, 1002, 1110.
int response_type(ListKind kind);
// The element of a list's query ("CustomerQuery") and of one of its entries
// ("customer").
std::string_view query_element(ListKind kind);
std::string_view entry_element(ListKind kind);

// A date and time of day as messages carry them ("YYYY-MM-DDTHH:MM:SS").
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
std::string stamp_text(const Stamp& s);
std::optional<Stamp> parse_stamp(std::string_view text);  // a date alone gives 00:00:00

struct ListQuery {
  ListKind kind = ListKind::Customer;
  Stamp from_modified, to_modified;
};

struct RequestSet {
  std::string country = "US";
  int major = 7, minor = 0;
  std::vector<ListQuery> queries;
};

// Text as XML character data or attribute value; characters XML cannot
// carry at all are left out.
std::string xml_escaped(std::string_view text);

std::string request_xml(const RequestSet& set);
// A request set read back (a bridge answering it, tests checking it);
// nothing when the text is not one.
std::optional<RequestSet> parse_request(std::string_view xml);

// One element of an entry, with its nested elements.
struct Element {
  std::string name;
  std::string text;
  std::string type;  // "" text, "number", "date", "datetime", "bool"
  bool null = false;
  std::vector<Element> children;

  const Element* child(std::string_view name) const;  // first of that name
};

struct Response {
  int status_code = 0;      // -1 when the status is missing or not a number
  std::string status_text;  // the status as it came, for the log
  std::string status_message;
  int type = 0;
  std::vector<Element> entries;
};

struct ResponseSet {
  std::vector<Response> responses;
};

// Why a response text could not be taken.
enum class ResponseProblem { None, NotParsed, NoResponse };

// A response text longer than this is refused unread: the lists a filing
// room takes are far smaller, and the parsed tree takes many times the
// text's size.
inline constexpr size_t kMaxResponseBytes = size_t{32} << 20;

struct ParsedResponse {
  ResponseProblem problem = ResponseProblem::None;
  bool too_large = false;  // NotParsed because of kMaxResponseBytes
  ResponseSet set;
};
// NotParsed: not XML, not a response set, or longer than kMaxResponseBytes;
// NoResponse: a response set without a first response.
ParsedResponse parse_response(std::string_view xml);
std::string response_xml(const ResponseSet& set);

// A value read from an entry by an element path (see provisioning's
// `qb_fields`): the entry's name, the nested element names, the value step,
// separated by dots.
struct Value {
  enum class Kind { Missing, Null, Text, Number, Date, DateTime, Bool };
  Kind kind = Kind::Missing;
  std::string text;
  double number = 0;
  Stamp stamp;
  bool yes = false;
};

// Missing when the path does not start with the entry's own name, lacks the
// value step `value_step`, or names an element the entry does not have; a
// value that does not read as its type is Missing too.
Value read_value(const Element& entry, std::string_view path, std::string_view value_step = "value");

}  // namespace platform::accounting
