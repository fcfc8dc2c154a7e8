// The list query's filters and values, the messages as XML, and the
// message-file transport against a bridge answering in its folder.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/accounting/messages.h"
#include "platform/accounting/transport.h"
#include "platform/system/clock.h"
#include "provisioning/qb_query.h"
#include "qb_station.h"
#include "test_support/temp_dir.h"

namespace accounting_test {
namespace {

namespace acc = platform::accounting;
using provisioning::QbValues;

acc::Element vendor(const std::string& id, const std::string& count, const std::string& city) {
  acc::Element e;
  e.name = "vendor";
  acc::Element addr;
  addr.name = "VendorAddress";
  addr.children = {leaf("City", city)};
  e.children = {leaf("ListID", id), leaf("Count", count, "number"), addr};
  return e;
}

// Runs a vendor list whose slot 1 is the id and slot 2 the city, with one
// filter, over the given entries; the ids kept.
std::vector<std::string> kept(const std::string& field, const std::string& value, const std::string& to,
                              std::vector<acc::Element> entries) {
  QbValues list{{"qql_list", std::string("VENDOR")}, {"qql_dest", 1.0},
                {"qql_f1fl", field},                 {"qql_f1vl", value},
                {"qql_f1to", to}};
  provisioning::QbQuery q;
  q.destination = 1;
  q.field_array = {{"id", "vendor.ListID.value"}, {"city", "vendor.VendorAddress.City.value"}};
  q.widths = {0, 0};
  q.filter_array[0] = {field, value, to};
  auto script = std::make_shared<acc::CannedScript>();
  acc::ResponseSet set;
  set.responses.push_back({0, "", "", 1110, std::move(entries)});
  script->responses = {acc::response_xml(set)};
  auto log = std::make_shared<acc::CannedLog>();
  EXPECT_EQ(provisioning::qb_connect(q, list, {2026, 1, 1, 0, 0, 0}, acc::canned_factory(script, log)), "");
  std::vector<std::string> ids;
  for (auto& row : q.qb_output) ids.push_back(row[0]);
  return ids;
}

TEST(QbQuery, FiltersCompareTextsPaddedWithBlanks) {
  const std::vector<acc::Element> entries{vendor("V1", "3", "Oslo"), vendor("V2", "10", ""),
                                          vendor("V3", "7.6", "Bergen")};
  // A numeric field by the text range "1".."5" keeps 10 but not 7.6 (read as "8").
  EXPECT_EQ(kept("vendor.Count.value", "1", "5", entries), (std::vector<std::string>{"V1", "V2"}));
  // A field and no value keeps the entries whose value is empty.
  EXPECT_EQ(kept("vendor.VendorAddress.City.value", "", "", entries), std::vector<std::string>{"V2"});
  // A range end without a value keeps every value up to it.
  EXPECT_EQ(kept("vendor.VendorAddress.City.value", "", "Bz", entries), (std::vector<std::string>{"V2", "V3"}));
  // A field the list does not know reads as an empty text.
  EXPECT_EQ(kept("Shoe Size", "", "", entries), (std::vector<std::string>{"V1", "V2", "V3"}));
  EXPECT_TRUE(kept("Shoe Size", "9", "", entries).empty());
}

TEST(QbQuery, ValuesBecomeTextAndLongOnesAreCut) {
  acc::Element e;
  e.name = "customer";
  acc::Element nul = leaf("Fax", "", "");
  nul.null = true;
  e.children = {leaf("Name", "O'Brien & \"Sons\" <Ltd>"), leaf("Balance", "-2", "number"),
                leaf("Hired", "2024-02-29", "date"), leaf("Seen", "2024-02-29T13:05:09", "datetime"),
                leaf("Active", "true", "bool"), nul, leaf("Bad", "x1", "number")};
  acc::ResponseSet set;
  set.responses.push_back({0, "", "", 1015, {e}});
  const std::string xml = acc::response_xml(set);
  acc::ParsedResponse parsed = acc::parse_response(xml);
  ASSERT_EQ(parsed.problem, acc::ResponseProblem::None);
  const acc::Element& entry = parsed.set.responses[0].entries[0];
  auto text = [&](const std::string& path) { return provisioning::qb_value_text(acc::read_value(entry, path)); };
  EXPECT_EQ(text("customer.Name.value"), "O'Brien & \"Sons\" <Ltd>");
  EXPECT_EQ(text("customer.Balance.value"), "-2");
  EXPECT_EQ(text("customer.Hired.value"), "02/29/2024");
  EXPECT_EQ(text("customer.Seen.value"), "02/29/2024 13:05:09");
  EXPECT_EQ(text("customer.Active.value"), "TRUE");
  EXPECT_EQ(text("customer.Fax.value"), "");
  EXPECT_EQ(text("customer.Bad.value"), "");
  EXPECT_EQ(text("customer.Name"), "");          // no value step
  EXPECT_EQ(text("vendor.Name.value"), "");      // another list's entry name
  EXPECT_EQ(text("customer.Missing.value"), "");

  provisioning::QbQuery q;
  q.field_array = {{"Name", "customer.Name.value"}};
  q.widths = {5};
  auto script = std::make_shared<acc::CannedScript>();
  script->responses = {xml};
  auto log = std::make_shared<acc::CannedLog>();
  QbValues list{{"qql_list", std::string("CUSTOMER")}};
  EXPECT_EQ(provisioning::qb_connect(q, list, {2026, 1, 1, 0, 0, 0}, acc::canned_factory(script, log)), "");
  ASSERT_EQ(q.qb_output.size(), 1u);
  EXPECT_EQ(q.qb_output[0][0], "O'Bri");
}

TEST(QbMessages, ResponsesThatAreNotOursAreRefusedWithoutReachingOut) {
  // An external entity must be neither fetched nor expanded.
  const std::string xxe =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<ListResponseSet><ListResponse statusCode=\"0\" type=\"1015\"><customer><Name>&x;</Name></customer>"
      "</ListResponse></ListResponseSet>";
  acc::ParsedResponse p = acc::parse_response(xxe);
  if (p.problem == acc::ResponseProblem::None) {
    std::string name = acc::read_value(p.set.responses[0].entries[0], "customer.Name.value").text;
    EXPECT_EQ(name.find("root:"), std::string::npos);
  }
  EXPECT_EQ(acc::parse_response("not xml").problem, acc::ResponseProblem::NotParsed);
  EXPECT_EQ(acc::parse_response("<Other/>").problem, acc::ResponseProblem::NotParsed);
  EXPECT_EQ(acc::parse_response("<ListResponseSet/>").problem, acc::ResponseProblem::NoResponse);
  // A status that cannot be read is no success.
  EXPECT_EQ(acc::parse_response("<ListResponseSet><ListResponse/></ListResponseSet>").set.responses[0].status_code, -1);
}

// A refused query answers the package's status: a number as it stands, and
// a status that is no number as it came (not as "-1").
TEST(QbQuery, ARefusedQueryAnswersItsStatusAsItCame) {
  for (const std::string status : {"3120", "E-NOT-READY"}) {
    SCOPED_TRACE(status);
    QbValues list{{"qql_list", std::string("VENDOR")}, {"qql_dest", 1.0}};
    provisioning::QbQuery q;
    q.destination = 1;
    q.field_array = {{"id", "vendor.ListID.value"}};
    q.widths = {0};
    auto script = std::make_shared<acc::CannedScript>();
    script->responses = {"<ListResponseSet><ListResponse statusCode=\"" + status +
                         "\" type=\"1110\"/></ListResponseSet>"};
    auto log = std::make_shared<acc::CannedLog>();
    EXPECT_EQ(provisioning::qb_connect(q, list, {2026, 1, 1, 0, 0, 0}, acc::canned_factory(script, log)), status);
  }
}

TEST(QbFolderTransport, ExchangesMessageFilesWithABridge) {
  test_support::TempDir dir("qan-qbbridge");
  std::atomic<bool> stop{false};
  std::vector<std::string> seen;  // the bridge's own until it is joined
  std::atomic<int> answered{0};
  std::thread bridge([&] {
    while (!stop) {
      for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = f.path().filename().string();
        const std::string suffix = ".request.xml";
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
          continue;
        std::string body = test_support::read_file(f.path());
        std::filesystem::remove(f.path());
        seen.push_back(body);
        ++answered;
        const std::string stem = name.substr(0, name.size() - suffix.size());
        std::string answer;
        if (body.find("<OpenCompanyFile") != std::string::npos) answer = "<CompanyFileOpened/>";
        else if (body.find("<ListRequestSet") != std::string::npos) answer = "<ListResponseSet/>";
        else continue;  // closing is not answered
        test_support::write_file(dir.path() / (stem + ".tmp"), answer);
        std::filesystem::rename(dir.path() / (stem + ".tmp"), dir.path() / (stem + ".response.xml"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  {
    acc::FolderTransport t(dir.path(), platform::system_clock(), std::chrono::seconds(10));
    ASSERT_TRUE(t.open_connection("", "QAN", 3));
    ASSERT_TRUE(t.open_company_file("C:\\Books\\a&b.qbw", 2));
    auto answer = t.send("<ListRequestSet country=\"US\" version=\"7.0\"/>");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "<ListResponseSet/>");
    t.close_company_file();
    t.close_connection();
  }
  while (answered < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  bridge.join();
  EXPECT_NE(seen[0].find(">C:\\Books\\a&amp;b.qbw</OpenCompanyFile>"), std::string::npos);
  EXPECT_NE(seen[2].find("<CloseCompanyFile/>"), std::string::npos);
  // Nothing is left behind in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // No bridge: the request is taken back after the time-out.
  platform::FakeClock clock;
  acc::FolderTransport lonely(dir.path(), clock, std::chrono::seconds(2));
  ASSERT_TRUE(lonely.open_connection("", "QAN", 3));
  EXPECT_FALSE(lonely.open_company_file("x.qbw", 2));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(acc::FolderTransport(dir.path() / "missing", clock).open_connection("", "QAN", 3));
}

}  // namespace
}  // namespace accounting_test
