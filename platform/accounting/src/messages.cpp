/*
 * Turns request and response sets into XML text and back, and reads typed values out of the
 * entries of a list. Reading goes through libxml2: parse builds a document, small helpers copy
 * names, attributes and text out of its nodes, and the results are plain structs that hold no
 * pointer into it. Writing joins strings, with free text passed through xml_escaped. The entries
 * parse_response returns are trees built by element_of, which read_value then walks by a dotted
 * path. The functions share no state, so calls do not affect one another.
 */
#include "platform/accounting/messages.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

namespace platform::accounting {

namespace {

// Strips spaces and tabs only, so a line break after a value stays and makes the integer, stamp,
// number and bool readers refuse it. Letters are raised by ASCII arithmetic, whatever the locale;
// bytes above 0x7F pass unchanged.
std::string upper_trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool iequal(std::string_view a, std::string_view b) { return upper_trimmed(a) == upper_trimmed(b); }

// Frees the whole tree on whichever path a reader returns. Node pointers lead into that tree, so
// they must not outlive the Doc they came from.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parsed without network access and without expanding entities, so that a
// message can neither reach out nor grow without bound.
Doc parse(std::string_view xml) {
  // xmlReadMemory takes its length as an int; a longer text would not survive the cast below.
  if (xml.size() > size_t(INT32_MAX)) return nullptr;
  return Doc(xmlReadMemory(xml.data(), int(xml.size()), "message.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string name_of(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// A missing attribute and an empty one both come back as an empty string. xmlGetProp hands over an
// allocated copy, which has to be freed here.
std::string attr(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

std::string content(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// Skips the text nodes that indentation leaves between elements, as well as comments. A null
// parent gives an empty list.
std::vector<const xmlNode*> elements(const xmlNode* parent) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

const xmlNode* first_element(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* c : elements(parent))
    if (name_of(c) == name) return c;
  return nullptr;
}

// The whole trimmed text must be one integer that fits an int: "1015" reads, while "12x", "+5", an
// empty text and an overflowing number give nothing.
std::optional<int> to_int(std::string_view s) {
  std::string t = upper_trimmed(s);
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

// Copies a node and, by recursion, everything below it. Text is kept only for an element without
// nested elements, so the white space that lays out an aggregate such as an address never passes
// for its value.
Element element_of(const xmlNode* n) {
  Element e;
  e.name = name_of(n);
  e.type = attr(n, "type");
  e.null = attr(n, "null") == "true";
  std::vector<const xmlNode*> kids = elements(n);
  if (kids.empty()) e.text = content(n);
  for (const xmlNode* k : kids) e.children.push_back(element_of(k));
  return e;
}

// Mirrors element_of: text is written only when there are no children. The element name goes out
// unescaped, so it must already be a valid XML name.
void write_element(std::string& out, const Element& e) {
  out += "<" + e.name;
  if (!e.type.empty()) out += " type=\"" + xml_escaped(e.type) + "\"";
  if (e.null) out += " null=\"true\"";
  out += ">";
  if (e.children.empty()) out += xml_escaped(e.text);
  for (const Element& c : e.children) write_element(out, c);
  out += "</" + e.name + ">";
}

// Keeps empty steps: "a..b" gives "a", "" and "b", and an empty path gives one empty part. The
// callers' count of parts therefore includes them.
std::vector<std::string> split_dots(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    parts.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (auto& p : parts) {
    size_t b = 0, e = p.size();
    while (b < e && p[b] == ' ') ++b;
    while (e > b && p[e - 1] == ' ') --e;
    p = p.substr(b, e - b);
  }
  return parts;
}

}  // namespace

std::string xml_escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // The test needs the unsigned byte: where char is signed, the bytes of a UTF-8 sequence
        // are negative and would be dropped as control characters.
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

std::optional<ListKind> list_kind(std::string_view list_type) {
  const std::string t = upper_trimmed(list_type);
  if (t == "CUSTOMER") return ListKind::Customer;
  if (t == "EMPLOYEE") return ListKind::Employee;
  if (t == "VENDOR") return ListKind::Vendor;
  return std::nullopt;
}

int response_type(ListKind kind) {
  switch (kind) {
    case ListKind::Customer: return 1015;
    case ListKind::Employee: return 1002;
    case ListKind::Vendor: return 1110;
  }
  return 0;
}

std::string_view query_element(ListKind kind) {
  switch (kind) {
    case ListKind::Customer: return "CustomerQuery";
    case ListKind::Employee: return "EmployeeQuery";
    case ListKind::Vendor: return "VendorQuery";
  }
  return "";
}

std::string_view entry_element(ListKind kind) {
  switch (kind) {
    case ListKind::Customer: return "customer";
    case ListKind::Employee: return "employee";
    case ListKind::Vendor: return "vendor";
  }
  return "";
}

// A default Stamp prints as "0000-00-00T00:00:00", which parse_stamp refuses because its month is
// 0; a query needs both its stamps set to be read back.
std::string stamp_text(const Stamp& s) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute,
                s.second);
  return buf;
}

std::optional<Stamp> parse_stamp(std::string_view text) {
  std::string t = upper_trimmed(text);
  Stamp s;
  char tail = 0;
  // The last %c catches anything after the seconds. "2026-03-04T09:30:00" converts 6 fields, but
  // with a "Z" or a fraction behind it 7, which is refused. A date alone converts 3 and must be
  // exactly 10 characters, so "2026-03-04x" is refused too.
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &s.year, &s.month, &s.day, &s.hour, &s.minute,
                      &s.second, &tail);
  if (n == 3 && t.size() == 10) {
    s.hour = s.minute = s.second = 0;
  } else if (n != 6) {
    return std::nullopt;
  }
  // %2d also accepts a sign, so "-1" can arrive as an hour; hence the checks below zero.
  if (s.month < 1 || s.month > 12 || s.day < 1 || s.day > 31 || s.hour > 23 || s.minute > 59 || s.second > 59 ||
      s.hour < 0 || s.minute < 0 || s.second < 0)
    return std::nullopt;
  return s;
}

std::string request_xml(const RequestSet& set) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<ListRequestSet country=\"" + xml_escaped(set.country) + "\" version=\"" + std::to_string(set.major) + "." +
         std::to_string(set.minor) + "\">\n";
  for (const ListQuery& q : set.queries) {
    const std::string el(query_element(q.kind));
    out += "  <" + el + "><FromModifiedDate>" + stamp_text(q.from_modified) + "</FromModifiedDate><ToModifiedDate>" +
           stamp_text(q.to_modified) + "</ToModifiedDate></" + el + ">\n";
  }
  out += "</ListRequestSet>\n";
  return out;
}

// All or nothing: one unknown query element, or one missing or unreadable date, refuses the whole
// set. A set without queries is accepted.
std::optional<RequestSet> parse_request(std::string_view xml) {
  Doc doc = parse(xml);
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || name_of(root) != "ListRequestSet") return std::nullopt;
  RequestSet set;
  set.country = attr(root, "country");
  const std::string version = attr(root, "version");
  // Both numbers are required: "7.0" gives 7 and 0, while "7" alone converts one and is refused.
  if (std::sscanf(version.c_str(), "%d.%d", &set.major, &set.minor) != 2) return std::nullopt;
  for (const xmlNode* q : elements(root)) {
    ListQuery query;
    bool known = false;
    for (ListKind k : {ListKind::Customer, ListKind::Employee, ListKind::Vendor})
      if (name_of(q) == query_element(k)) {
        query.kind = k;
        known = true;
      }
    if (!known) return std::nullopt;
    const xmlNode* from = first_element(q, "FromModifiedDate");
    const xmlNode* to = first_element(q, "ToModifiedDate");
    auto f = from ? parse_stamp(content(from)) : std::nullopt;
    auto t = to ? parse_stamp(content(to)) : std::nullopt;
    if (!f || !t) return std::nullopt;
    query.from_modified = *f;
    query.to_modified = *t;
    set.queries.push_back(query);
  }
  return set;
}

// The pointer leads into this element's own children, so it is good only while the element lives
// and that vector is unchanged.
const Element* Element::child(std::string_view n) const {
  for (const Element& c : children)
    if (c.name == n) return &c;
  return nullptr;
}

ParsedResponse parse_response(std::string_view xml) {
  ParsedResponse out;
  // Checked before parsing, since the tree is what costs the memory. too_large lets the caller
  // tell this case from malformed XML, which has the same problem code.
  if (xml.size() > kMaxResponseBytes) {
    out.problem = ResponseProblem::NotParsed;
    out.too_large = true;
    return out;
  }
  Doc doc = parse(xml);
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || (name_of(root) != "ListResponseSet")) {
    out.problem = ResponseProblem::NotParsed;
    return out;
  }
  std::vector<const xmlNode*> responses;
  for (const xmlNode* r : elements(root))
    if (name_of(r) == "ListResponse") responses.push_back(r);
  if (responses.empty()) {
    out.problem = ResponseProblem::NoResponse;
    return out;
  }
  // Entries are kept whatever the status says, so a caller has to look at status_code before using
  // them.
  for (const xmlNode* r : responses) {
    Response resp;
    resp.status_text = attr(r, "statusCode");
    auto code = to_int(resp.status_text);
    auto type = to_int(attr(r, "type"));
    // A response without a readable status cannot be trusted as a success.
    resp.status_code = code.value_or(-1);
    resp.type = type.value_or(0);
    resp.status_message = attr(r, "statusMessage");
    for (const xmlNode* e : elements(r)) resp.entries.push_back(element_of(e));
    out.set.responses.push_back(std::move(resp));
  }
  return out;
}

std::string response_xml(const ResponseSet& set) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListResponseSet>\n";
  for (const Response& r : set.responses) {
    // The status goes out as it came, so one that was no number, and so reads as -1, keeps its
    // wording. The code stands in when there is no text.
    const std::string status = r.status_text.empty() ? std::to_string(r.status_code) : r.status_text;
    out += "  <ListResponse statusCode=\"" + xml_escaped(status) + "\" statusMessage=\"" +
           xml_escaped(r.status_message) + "\" type=\"" + std::to_string(r.type) + "\">\n";
    for (const Element& e : r.entries) {
      out += "    ";
      write_element(out, e);
      out += "\n";
    }
    out += "  </ListResponse>\n";
  }
  out += "</ListResponseSet>\n";
  return out;
}

// For "customer.BillAddress.City.value" the first part must match the entry's name in any case,
// the last must equal value_step exactly, and the loop steps through the two between, whose case
// matters. At least one element must lie between them, hence the minimum of three parts.
Value read_value(const Element& entry, std::string_view path, std::string_view value_step) {
  Value v;
  std::vector<std::string> parts = split_dots(path);
  if (parts.size() < 3 || parts.back() != value_step || !iequal(parts.front(), entry.name)) return v;
  const Element* at = &entry;
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    at = at->child(parts[i]);
    if (!at) return v;
  }
  // Tested before the type, so that a null number, whose text is empty, reads as Null and not as
  // Missing.
  if (at->null) {
    v.kind = Value::Kind::Null;
    return v;
  }
  if (!at->children.empty()) return v;  // an aggregate holds no value of its own
  const std::string type = upper_trimmed(at->type);
  if (type.empty() || type == "TEXT") {
    v.kind = Value::Kind::Text;
    v.text = at->text;
  } else if (type == "NUMBER") {
    std::string t = upper_trimmed(at->text);
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    // An empty text must be refused by itself, since strtod would stop at its end and give 0. The
    // end check refuses "7.6 USD"; the finite check refuses "inf", "nan" and overflow such as
    // "1e999".
    if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(d)) return v;
    v.kind = Value::Kind::Number;
    v.number = d;
  } else if (type == "DATE" || type == "DATETIME") {
    auto s = parse_stamp(at->text);
    if (!s) return v;
    // The kind follows the declared type, not the text: a datetime holding only a date is still
    // DateTime, at 00:00:00.
    v.kind = type == "DATE" ? Value::Kind::Date : Value::Kind::DateTime;
    v.stamp = *s;
  } else if (type == "BOOL") {
    std::string t = upper_trimmed(at->text);
    if (t != "TRUE" && t != "FALSE" && t != "1" && t != "0") return v;
    v.kind = Value::Kind::Bool;
    v.yes = t == "TRUE" || t == "1";
  }
  // A type not handled above arrives here still Missing.
  return v;
}

}  // namespace platform::accounting
