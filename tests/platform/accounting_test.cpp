// Accounting messages from outside: oversized answers and statuses that are
// not numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/accounting/messages.h"
#include "platform/accounting/transport.h"
#include "platform/system/clock.h"
#include "test_support/temp_dir.h"

namespace acc = platform::accounting;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A sound response set of exactly `size` bytes (whitespace pads it).
std::string response_of_size(size_t size) {
  const std::string head =
      "<ListResponseSet><ListResponse statusCode=\"0\" statusMessage=\"\" type=\"1015\">"
      "<customer><ListID>80000001</ListID></customer>";
  const std::string tail = "</ListResponse></ListResponseSet>";
  // `size` must be at least the length of head and tail together. The subtraction is unsigned, so
  // a smaller value would wrap round to a huge padding length.
  return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

}  // namespace

// Pins both sides of the limit: exactly kMaxResponseBytes is parsed in full, and a single byte
// more gives NotParsed, too_large and an empty set.
TEST(AccountingResponse, OneLongerThanTheLimitIsRefusedUnparsed) {
  acc::ParsedResponse at_limit = acc::parse_response(response_of_size(acc::kMaxResponseBytes));
  EXPECT_EQ(at_limit.problem, acc::ResponseProblem::None);
  EXPECT_FALSE(at_limit.too_large);
  ASSERT_EQ(at_limit.set.responses.size(), 1u);
  EXPECT_EQ(at_limit.set.responses[0].entries.size(), 1u);

  acc::ParsedResponse over = acc::parse_response(response_of_size(acc::kMaxResponseBytes + 1));
  EXPECT_EQ(over.problem, acc::ResponseProblem::NotParsed);
  EXPECT_TRUE(over.too_large);
  EXPECT_TRUE(over.set.responses.empty());
}

TEST(AccountingResponse, StatusIsKeptAsItCame) {
  struct Case {
    const char* attribute;  // nullptr: no statusCode at all
    int code;
    std::string text;
  };
  // A code is a whole number, with spaces round it allowed: " 1 " gives 1, but "12a" gives -1 and
  // not 12. 99999999999 does not fit a 32-bit int and gives -1 too. The text keeps what came,
  // spaces included.
  const Case cases[] = {
      {"0", 0, "0"},        {"3100", 3100, "3100"}, {" 1 ", 1, " 1 "},
      {"abc", -1, "abc"},   {"12a", -1, "12a"},     {"", -1, ""},
      {nullptr, -1, ""},    {"99999999999", -1, "99999999999"},
  };
  for (const Case& c : cases) {
    // A null attribute leaves statusCode out altogether, while "" writes it empty. Both must end
    // as -1 with an empty text.
    const std::string attr = c.attribute ? std::string(" statusCode=\"") + c.attribute + "\"" : std::string();
    acc::ParsedResponse p =
        acc::parse_response("<ListResponseSet><ListResponse" + attr + " type=\"1015\"/></ListResponseSet>");
    ASSERT_EQ(p.problem, acc::ResponseProblem::None) << attr;
    EXPECT_EQ(p.set.responses[0].status_code, c.code) << attr;
    EXPECT_EQ(p.set.responses[0].status_text, c.text) << attr;
  }
  // Written back as it came, too.
  acc::ParsedResponse p = acc::parse_response(
      "<ListResponseSet><ListResponse statusCode=\"E&amp;1\" type=\"1015\"/></ListResponseSet>");
  ASSERT_EQ(p.problem, acc::ResponseProblem::None);
  // The parser turns E&amp;1 into E&1, so response_xml has to escape the ampersand again for the
  // second parse to return the same text.
  EXPECT_EQ(acc::parse_response(acc::response_xml(p.set)).set.responses.at(0).status_text, "E&1");
}

TEST(AccountingResponse, FolderTransportDoesNotReadAnOversizedAnswerWhole) {
  test_support::TempDir dir;
  // 8 MiB over the limit, so an answer read whole differs clearly in size from one cut off just
  // past the limit.
  const std::string big = response_of_size(acc::kMaxResponseBytes + (8u << 20));
  std::atomic<bool> done{false};
  // A bridge answering through the folder: the company file opens, the
  // query gets the oversized list.
  std::thread bridge([&] {
    while (!done) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir.path(), ec)) {
        const std::string name = e.path().filename().string();
        const std::string suffix = ".request.xml";
        // The `<=` also passes over a file named just ".request.xml", which would leave no stem to
        // name the answer after.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
          continue;
        const std::string body = test_support::read_file(e.path());
        const fs::path answer = dir / (name.substr(0, name.size() - suffix.size()) + ".response.xml");
        // A request stays in the listing after it is answered, so an existing answer marks it as
        // done.
        if (fs::exists(answer)) continue;
        const std::string text = body.find("OpenCompanyFile") != std::string::npos ? "<CompanyFileOpened/>"
                                 : body.find("ListRequestSet") != std::string::npos ? big
                                                                                     : std::string();
        // A request whose text matches neither kind gets no answer now and is read again on the
        // next round.
        if (text.empty()) continue;
        // Written under another name and then renamed, so the transport never finds a half-written
        // answer under the name it waits for.
        test_support::write_file(dir / "answer.tmp", text);
        fs::rename(dir / "answer.tmp", answer);
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  platform::SystemClock clock;
  acc::FolderTransport t(dir.path(), clock, 20s);
  ASSERT_TRUE(t.open_connection("", "test", 3));
  ASSERT_TRUE(t.open_company_file("books/company.dat", 2));
  acc::RequestSet set;
  set.queries.push_back({acc::ListKind::Customer, {1980, 1, 1, 0, 0, 1}, {2026, 3, 4, 9, 30, 0}});
  std::optional<std::string> answer = t.send(acc::request_xml(set));
  // Must come before join(): the bridge loops until it sees this flag.
  done = true;
  bridge.join();
  ASSERT_TRUE(answer.has_value());
  // One byte past the limit is enough for parse_response to tell that the answer is too large; the
  // rest of the 8 MiB is not returned.
  EXPECT_EQ(answer->size(), acc::kMaxResponseBytes + 1);
  EXPECT_TRUE(acc::parse_response(*answer).too_large);
}
