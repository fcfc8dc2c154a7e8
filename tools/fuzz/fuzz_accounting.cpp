// Accounting-package messages: the input is a response set (or a request
// set, which a bridge reads); every value of every entry is read by the
// element paths an import would use.

#include <string>
#include <string_view>

#include "platform/accounting/messages.h"

namespace acc = platform::accounting;

namespace {

void read_all(const acc::Element& entry, const acc::Element& at, const std::string& path) {
  const std::string here = path + "." + at.name;
  acc::read_value(entry, here + ".value");
  for (const acc::Element& c : at.children) read_all(entry, c, here);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  acc::ParsedResponse p = acc::parse_response(xml);
  for (const acc::Response& r : p.set.responses)
    for (const acc::Element& e : r.entries) {
      e.child("ListID");
      for (const acc::Element& c : e.children) read_all(e, c, e.name);
    }
  if (p.problem == acc::ResponseProblem::None) acc::parse_response(acc::response_xml(p.set));
  if (auto req = acc::parse_request(xml)) acc::parse_request(acc::request_xml(*req));
  acc::parse_stamp(xml.substr(0, 40));
  return 0;
}
