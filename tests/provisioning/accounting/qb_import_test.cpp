// The import of accounting-package lists into a built room, through the
// canned transport: what is filed, logged and remembered per list.

#include <gtest/gtest.h>

#include <algorithm>

#include "records/field_values.h"
#include "platform/accounting/messages.h"
#include "platform/accounting/transport.h"
#include "provisioning/qb_import.h"
#include "qb_station.h"

namespace accounting_test {
namespace {

namespace acc = platform::accounting;
using records::value_int;

// The child names are the ones add_list maps through qql_fm1 to qql_fm3, so both have to change
// together.
acc::Element customer(const std::string& name, const std::string& contact, const std::string& phone) {
  acc::Element e;
  e.name = "customer";
  e.children = {leaf("Name", name), leaf("Contact", contact), leaf("Phone", phone)};
  return e;
}

// One answer of the accounting package as XML. A status other than 0 also gets a message text; the
// tests pass such answers type 0 and no entries.
std::string response(int status, int type, std::vector<acc::Element> entries = {}) {
  acc::ResponseSet set;
  set.responses.push_back({status, "", status ? "refused" : "", type, std::move(entries)});
  return acc::response_xml(set);
}

// A station with an accounting package played from a script. Tests fill script before run() and
// read log after it; both are shared with the transport that run() creates, so they outlive each
// run and the log adds up over several.
struct ImportStation : QbStation {
  std::shared_ptr<acc::CannedScript> script = std::make_shared<acc::CannedScript>();
  std::shared_ptr<acc::CannedLog> log = std::make_shared<acc::CannedLog>();

  // The import needs both tables open: with accounts closed it ends at once with "Unable to access
  // ACCOUNTS".
  ImportStation() {
    ws->room().set_path(room);
    ws->room().open("folders");
    ws->room().open("accounts");
  }

  // Opens the table on first use and hands out the same open table afterwards, so tests can call
  // it before, between and after runs.
  xbase::Table& lists() {
    records::FileRoom& own = ws->own_tables();
    if (!own.is_open("qan_qb_list")) own.open("qan_qb_list", xbase::OpenMode::Exclusive);
    return *own.get("qan_qb_list");
  }

  // A customer list: name -> drawer id, contact, phone.
  uint32_t add_list(int64_t id, const std::string& type = "CUSTOMER", int dest = 1, const std::string& drawer = "") {
    // Destination 1 files the entries as drawers, 2 as folders of the drawer named in qql_drid,
    // and then Phone is not mapped. The time of the last run, qql_lstm, is left out and therefore
    // starts empty. The result is the record number, for tests that change the row later.
    return lists().append({{"qql_id", id},
                           {"qql_list", type},
                           {"qql_desc", std::string("list ") + std::to_string(id)},
                           {"qql_srvr", int64_t{1}},
                           {"qql_cmpy", std::string("C:\\Books\\company.qbw")},
                           {"qql_dest", int64_t{dest}},
                           {"qql_drid", drawer},
                           {"qql_fm1", std::string("Name")},
                           {"qql_fm2", std::string("Contact")},
                           {"qql_fm3", std::string(dest == 1 ? "Phone" : "")}});
  }

  // Context and services are built anew on each call, so calls in a row act like successive
  // cycles. An empty answer does not mean that each list was filed: a list refused with a status
  // code shows only in the events and boxes.
  std::string run() {
    records::RoomContext ctx = context();
    provisioning::QbImportServices services{acc::canned_factory(script, log)};
    return provisioning::import_qb(ctx, ws->own_tables(), ws->tables(), services);
  }

  std::vector<std::string> event_texts(const std::string& code) const {
    std::vector<std::string> out;
    for (const Event& e : events)
      if (e.code == code) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> box_titles() const {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes()) out.push_back(b.title);
    return out;
  }
  // Compares exactly, so the id has to be given as it is stored, in upper case: the entry "acme"
  // is found as "ACME".
  std::vector<test_support::Row> drawer_rows(const std::string& id) {
    std::vector<test_support::Row> out;
    for (auto& r : rows("folders"))
      if (std::get<std::string>(r["folderid"]) == id) out.push_back(r);
    return out;
  }
  // Used with fairies for rights on a drawer and with wands for rights on its folders; both tables
  // name the drawer in folderid.
  std::vector<test_support::Row> security(const std::string& table, const std::string& drawer) {
    std::vector<test_support::Row> out;
    for (auto& r : rows(table))
      if (std::get<std::string>(r["folderid"]) == drawer) out.push_back(r);
    return out;
  }
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(QbImport, CustomersBecomeDrawersWithSecurityAndTheListRemembersTheRun) {
  ImportStation s;
  s.add_list(1);
  // The nameless entry in the middle must be passed over quietly: no drawer with an empty id, no
  // "E" event, and Bolt behind it is still filed.
  s.script->responses = {response(0, 1015, {customer("acme", "Ann", "555-1"), customer("", "Nobody", "555-0"),
                                            customer("Bolt", "Bob", "555-2")})};
  EXPECT_EQ(s.run(), "");

  ASSERT_EQ(s.drawer_rows("ACME").size(), 1u);
  EXPECT_EQ(std::get<std::string>(s.drawer_rows("ACME")[0]["contactname"]), "Ann");
  EXPECT_EQ(s.drawer_rows("BOLT").size(), 1u);
  EXPECT_TRUE(s.drawer_rows("").empty());
  // The list names no drawer type, so the new drawer gets a single rights row, for group 0.
  auto sec = s.security("fairies", "ACME");
  ASSERT_EQ(sec.size(), 1u);
  EXPECT_EQ(value_int(sec[0]["groupid"]), 0);
  EXPECT_EQ(std::get<std::string>(sec[0]["createdby"]), "QANQB");
  EXPECT_TRUE(contains(s.event_texts("W"), "Added Drawer ACME"));
  EXPECT_TRUE(s.event_texts("E").empty());

  // The request asks from the first possible time up to the run's start.
  ASSERT_EQ(s.log->requests.size(), 1u);
  auto request = acc::parse_request(s.log->requests[0]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->country, "US");
  EXPECT_EQ(request->major, 7);
  ASSERT_EQ(request->queries.size(), 1u);
  EXPECT_EQ(acc::stamp_text(request->queries[0].from_modified), "1980-01-01T00:00:01");
  EXPECT_EQ(acc::stamp_text(request->queries[0].to_modified), "2026-03-04T09:30:00");
  EXPECT_EQ(s.log->connection_types, std::vector<int>{3});
  // Company file and connection are each closed once after a good run too, not only after a
  // failure.
  EXPECT_EQ(s.log->company_closes, 1);
  EXPECT_EQ(s.log->connection_closes, 1);

  // The next run asks only since then, and updates the drawer it made:
  // the mapped fields change, the others stay.
  {
    // The city is not among the list's mapped fields, so it survives the next run only if an
    // update leaves unmapped fields alone. The inner scope lets go of the table before that run.
    auto folders = s.builder->open("folders");
    for (uint32_t rec : folders->record_numbers())
      if (folders->read(rec).text("folderid") == "ACME") folders->replace(rec, {{"city", std::string("Oslo")}});
  }
  // Moves the second start to 09:40, so that the expected lower limit of 09:30 can only be the
  // start of the first run.
  s.clock.advance(std::chrono::minutes(10));
  s.script->responses = {response(0, 1015, {customer("ACME", "Anna", "555-9")})};
  EXPECT_EQ(s.run(), "");
  request = acc::parse_request(s.log->requests.back());
  EXPECT_EQ(acc::stamp_text(request->queries[0].from_modified), "2026-03-04T09:30:00");
  auto acme = s.drawer_rows("ACME");
  // "acme" and "ACME" are the same drawer: the second run has to find the existing row instead of
  // adding another.
  ASSERT_EQ(acme.size(), 1u);
  EXPECT_EQ(std::get<std::string>(acme[0]["contactname"]), "Anna");
  EXPECT_EQ(std::get<std::string>(acme[0]["city"]), "Oslo");
  EXPECT_TRUE(contains(s.event_texts("W"), "Updated Drawer ACME"));
  // An update adds no second rights row.
  EXPECT_EQ(s.security("fairies", "ACME").size(), 1u);
}

TEST(QbImport, NewDrawerTakesTheListsTypeGroupsAndAutomaticFolders) {
  ImportStation s;
  const int clerks = s.builder->add_group("CLERKS");
  // A group that `elves` knows but that has no default rights.
  s.builder->append_row("elves", {{"groupid", int64_t{5}}, {"groupname", std::string("AUDIT")}});
  s.builder->add_drawer_type("Client Drawer", "", {clerks, 5});
  s.builder->add_autofolder({"CLIENT SET", "INVOICES"});
  const uint32_t rec = s.add_list(1);
  // The list spells the type in capitals; it still matches, and the drawer takes the spelling of
  // the type table, "Client Drawer".
  s.lists().replace(rec, {{"qql_drtp", std::string("CLIENT DRAWER")}, {"qql_afc", std::string("CLIENT SET")}});
  s.script->responses = {response(0, 1015, {customer("Zed", "Zoe", "")})};
  EXPECT_EQ(s.run(), "");

  auto zed = s.drawer_rows("ZED");
  ASSERT_EQ(zed.size(), 1u);
  EXPECT_EQ(std::get<std::string>(zed[0]["dr_type"]), "Client Drawer");
  std::vector<int64_t> groups;
  for (auto& r : s.security("fairies", "ZED")) groups.push_back(value_int(r["groupid"]));
  // The type names the clerks and group 5. Group 5 drops out because it has no default rights, and
  // group 0 is added behind the type's own groups.
  EXPECT_EQ(groups, (std::vector<int64_t>{clerks, 0}));
  // The automatic folder of the set has to appear as an account row of the new drawer; other rows
  // in the table do not matter.
  bool invoices = false;
  for (auto& r : s.rows("accounts"))
    invoices |= std::get<std::string>(r["folderid"]) == "ZED" && std::get<std::string>(r["accountid"]) == "INVOICES";
  EXPECT_TRUE(invoices);
  std::vector<std::string> mainlog;
  for (auto& r : s.rows("mainloag")) mainlog.push_back(std::get<std::string>(r["logtext"]));
  // The main log puts the importer's name in front of the text, which the event log does not.
  EXPECT_TRUE(contains(mainlog, "QANQB Added Drawer ZED"));
}

TEST(QbImport, StatusCodesAreReportedPerListAndTheNextListImports) {
  ImportStation s;
  s.add_list(1);
  s.add_list(2);
  s.add_list(3);
  // The answers are used up in list order. Status 500 gives a box and an "E" event, status 1
  // passes without either, and neither keeps the third list from being filed.
  s.script->responses = {response(500, 0), response(1, 0), response(0, 1015, {customer("C1", "", "")})};
  EXPECT_EQ(s.run(), "");
  EXPECT_EQ(s.box_titles(), std::vector<std::string>{"QuickBooks Error"});
  EXPECT_EQ(s.event_texts("E"), std::vector<std::string>{"Error Message Status Code #500"});
  EXPECT_EQ(s.drawer_rows("C1").size(), 1u);
  // Only the list that was answered with status 0 gets its time stamped. The other two stay empty,
  // so their next request would again begin at the first possible time.
  xbase::Table& lists = s.lists();
  EXPECT_TRUE(std::get<xbase::DateTime>(lists.get(1, "qql_lstm")).empty());
  EXPECT_TRUE(std::get<xbase::DateTime>(lists.get(2, "qql_lstm")).empty());
  EXPECT_FALSE(std::get<xbase::DateTime>(lists.get(3, "qql_lstm")).empty());
}

TEST(QbImport, ConnectionFailuresEndTheRunAfterClosingWhatWasOpened) {
  struct Case {
    std::function<void(acc::CannedScript&)> fault;
    std::string type;
    std::string answer;
    // 0 when the company file was never opened, 1 when the failure came after that.
    int company_closes;
  };
  // The cases are ordered by how far the run gets. The unknown type SUPPLIER is noticed only when
  // the query is built, with connection and company file already open, so both must still be
  // closed.
  const std::vector<Case> cases{
      {[](acc::CannedScript& c) { c.connection_fails = true; }, "CUSTOMER", "Unable to open a connection to QuickBooks.", 0},
      {[](acc::CannedScript& c) { c.company_fails = true; }, "CUSTOMER",
       "Unable to open a connection to QuickBooks Company File.", 0},
      {[](acc::CannedScript& c) { c.no_answer = true; }, "CUSTOMER", "Unable to Process QuickBooks request.", 1},
      {[](acc::CannedScript& c) { c.responses = {"<ListResponseSet/>"}; }, "CUSTOMER",
       "Unable to access QuickBooks Response List (CurResp).", 1},
      {[](acc::CannedScript&) {}, "SUPPLIER", "Unable to create QuickBooks Message Query Object (reqQuery).", 1},
  };
  for (const Case& c : cases) {
    ImportStation s;
    s.add_list(1, c.type);
    // A list without any fault, there to show that the run stops at the first one: otherwise a
    // second connection would be logged.
    s.add_list(2);
    c.fault(*s.script);
    EXPECT_EQ(s.run(), c.answer);
    EXPECT_EQ(s.box_titles(), std::vector<std::string>{"QuickBooks Connection Error"}) << c.answer;
    EXPECT_EQ(s.log->connection_types.size(), 1u) << "the second list waits for the next cycle";
    EXPECT_EQ(s.log->company_closes, c.company_closes) << c.answer;
    // Only in the first case is there no connection to close; a company file that fails to open
    // still leaves one.
    EXPECT_EQ(s.log->connection_closes, c.answer == cases[0].answer ? 0 : 1) << c.answer;
  }
}

TEST(QbImport, FoldersOfADrawerWithoutSecurityGetOneGroupZeroRowOverRuns) {
  ImportStation s;
  s.builder->add_drawer(fixture_room::DrawerSpec{"CLIENTS", {}, "", {}, false});
  // The drawer is given in lower case and has to be matched to CLIENTS.
  s.add_list(1, "CUSTOMER", 2, "clients");
  s.script->responses = {response(0, 1015, {customer("f-1", "First Folder", "")})};
  // The same scripted answer serves all three runs. The first adds the folder, the later ones find
  // and update it, and its rights row must not be repeated.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(s.run(), "");
  auto wands = s.security("wands", "CLIENTS");
  ASSERT_EQ(wands.size(), 1u);
  EXPECT_EQ(value_int(wands[0]["groupid"]), 0);
  EXPECT_EQ(std::get<std::string>(wands[0]["accountid"]), "F-1");
  EXPECT_EQ(std::get<std::string>(wands[0]["createdby"]), "QANQB");
  // Filing a folder gives rights on the folder only; the drawer stays without any.
  EXPECT_EQ(s.security("fairies", "CLIENTS").size(), 0u);
  EXPECT_TRUE(contains(s.event_texts("W"), "Added folder F-1 in Drawer CLIENTS"));
  EXPECT_TRUE(contains(s.event_texts("W"), "Updated folder F-1 in Drawer CLIENTS"));
}

TEST(QbImport, EveryListsFilingErrorReachesTheEventLog) {
  ImportStation s;
  // The first list names a drawer that does not exist, the second names none. The run returns a
  // single text, here the second list's, so the first list's error is looked for in the events,
  // while each list has a box of its own.
  s.add_list(1, "CUSTOMER", 2, "NOWHERE");
  s.add_list(2, "CUSTOMER", 2, "");
  s.script->responses = {response(0, 1015, {customer("F1", "", "")})};
  // The first list's error used to be lost behind the last list's answer.
  EXPECT_EQ(s.run(), "Invalid Drawer ID");
  EXPECT_EQ(s.event_texts("E"), std::vector<std::string>{"No such drawer"});
  EXPECT_EQ(s.box_titles(), (std::vector<std::string>{"Import Error", "Import Error"}));
  xbase::Table& lists = s.lists();
  // Neither list is stamped, so entries that could not be filed stay within the period of the next
  // request.
  EXPECT_TRUE(std::get<xbase::DateTime>(lists.get(1, "qql_lstm")).empty());
  EXPECT_TRUE(std::get<xbase::DateTime>(lists.get(2, "qql_lstm")).empty());
}

TEST(QbImport, ARoomTheConsoleDoesNotShowLetsItsListTableGoAfterTheRun) {
  ImportStation s;
  s.add_list(1);
  s.ws->own_tables().set_path(s.prog);  // the console shows another room
  s.script->responses = {response(0, 1015, {customer("C1", "", "")})};
  EXPECT_EQ(s.run(), "");
  EXPECT_FALSE(s.ws->room().is_open("qan_qb_list"));
  // Opening exclusively is a check in itself, as it needs the import to have let go of the table.
  // lists() would not do here, since own_tables() now points to another folder.
  auto lists = xbase::Table::open(s.room / "qan_qb_list.dbf", xbase::OpenMode::Exclusive);
  EXPECT_FALSE(std::get<xbase::DateTime>(lists->get(1, "qql_lstm")).empty());
}

TEST(QbImport, RoomWithoutListsOrTablesAnswersWithoutQuerying) {
  ImportStation s;
  // Closed before the file is removed, so that the import cannot go on with a table that is still
  // open.
  s.ws->own_tables().close("qan_qb_list");
  std::filesystem::remove(s.room / "qan_qb_list.dbf");
  // A room without a list table simply has nothing to import, which is no error.
  EXPECT_EQ(s.run(), "");
  ImportStation t;
  t.add_list(1);
  t.ws->room().close("accounts");
  EXPECT_EQ(t.run(), "Unable to access ACCOUNTS");
  // The missing table is noticed before anything is asked of the accounting package.
  EXPECT_TRUE(t.log->requests.empty());
}

}  // namespace
}  // namespace accounting_test
