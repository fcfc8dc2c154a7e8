#include "records/document_row.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "records/field_values.h"
#include "room_harness.h"

namespace {

using records::value_int;
using records::value_text;
using records_test::RoomHarness;

struct Sweep : RoomHarness {
  std::string sweep_dir = "/scan/in/";
  Sweep() {
    for (const char* t : {"folders", "accounts", "imagedata"}) ctx.room.open(t);
  }
  std::string file(const std::string& drawer, const std::string& folder, const std::string& title,
                   const records::SweepDirRow& row) {
    props.drawer_from_name = drawer;
    props.folder_from_name = folder;
    props.title_from_name = title;
    return records::add_document_to_tables(ctx, room_dir().string(), sweep_dir, row, xbase::Date{2026, 3, 14});
  }
};

// Zero-pads month and day to match the text in act_desc, so 4 March 2026 gives 03/04/2026.
std::string mdy(const platform::LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year);
  return buf;
}

TEST(AddDocumentToTables, MissingPairMisfilesOrCreatesByTheFlag) {
  struct Case {
    const char* flag;
    std::string want_drawer, want_folder, first_log;
  } cases[] = {{"M", "UNKNOWN", "UNKNOWN", "QAN4 ADD added new drawer 'UNKNOWN'"},
               {"N", "UNKNOWN", "UNKNOWN", "QAN4 ADD added new drawer 'UNKNOWN'"},
               {"C", "ACME", "BILLS", "QAN4 SWEEP added new drawer 'ACME'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    Sweep h;
    int invoices = h.builder.add_document_type("Invoices");
    records::SweepDirRow row;
    row.crt_mis = c.flag;
    row.ddf_id = invoices;
    std::string disp = h.file("ACME", "BILLS", "march.pdf", row);
    EXPECT_EQ(disp, "DOC556");
    EXPECT_EQ(h.props.next_scontrol_id, 0);
    h.ctx.room.close_all();

    auto docs = h.rows("imagedata");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(value_int(docs[0]["id"]), 1);
    EXPECT_EQ(value_text(docs[0]["folderid"]), c.want_drawer);
    EXPECT_EQ(value_text(docs[0]["account"]), c.want_folder);
    EXPECT_EQ(value_text(docs[0]["title"]), "march.pdf");
    EXPECT_EQ(value_text(docs[0]["docname"]), "march.pdf");
    EXPECT_EQ(value_text(docs[0]["dispname"]), "DOC556");
    EXPECT_EQ(value_text(docs[0]["doc_type"]), "Invoices");
    EXPECT_EQ(std::get<xbase::Date>(docs[0]["acctdate"]), (xbase::Date{2026, 3, 14}));
    EXPECT_EQ(value_int(docs[0]["wkfid"]), 0);
    bool pair_exists = false;
    for (const auto& a : h.rows("accounts"))
      pair_exists |= value_text(a.at("folderid")) == c.want_drawer && value_text(a.at("accountid")) == c.want_folder;
    EXPECT_TRUE(pair_exists);
    EXPECT_EQ(h.mainlog().front(), c.first_log);
    EXPECT_EQ(h.mainlog().back(), "QAN4 Sweepdir=\"/scan/in/\", Added \"march.pdf\" to Drawer \"" + c.want_drawer +
                                      "\", Folder \"" + c.want_folder + "\" ");
    EXPECT_EQ(h.index_problems("imagedata"), "");
  }
}

TEST(AddDocumentToTables, UnknownPairNeedsNoLookUpAndTypeMayBeMissing) {
  Sweep h;
  records::SweepDirRow row;
  row.crt_mis = "C";
  row.ddf_id = 42;
  h.props.next_scontrol_id = 9;  // reserved by the archive writer
  EXPECT_EQ(h.file("UNKNOWN", "UNKNOWN", "x.tif", row), "DOC564");
  h.ctx.room.close_all();
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(value_int(docs[0]["id"]), 9);
  EXPECT_EQ(value_text(docs[0]["doc_type"]), "NOT FOUND");
  EXPECT_EQ(value_int(docs[0]["ddf_id"]), 42);
  EXPECT_EQ(h.mainlog(), (std::vector<std::string>{"QAN4 ADD added new drawer 'UNKNOWN'",
                                                   "QAN4 ADD added new folder 'UNKNOWN' in drawer 'UNKNOWN'",
                                                   "QAN4 Sweepdir=\"/scan/in/\", Added \"x.tif\" to Drawer "
                                                   "\"UNKNOWN\", Folder \"UNKNOWN\" "}));
}

TEST(AddDocumentToTables, WorkflowStartsAnActivity) {
  for (bool has_step_one : {true, false}) {
    SCOPED_TRACE(has_step_one ? "with step 1" : "without step 1");
    Sweep h;
    h.builder.add_folder("ACME", "BILLS");
    int wkf;
    if (has_step_one) {
      wkf = h.builder.add_workflow("Approve", {{3, "BOB"}, {5, "ANN"}});
    } else {
      wkf = h.builder.add_workflow("Empty", {});
      h.builder.append_row("wkfdetail", {{"wkfid", xbase::Value{int64_t{wkf}}},
                                         {"wkfseq", xbase::Value{int64_t{2}}},
                                         {"userid", xbase::Value{std::string("ANN")}}});
    }
    records::SweepDirRow row;
    row.crt_mis = "M";
    row.wkf_id = wkf;
    std::string disp = h.file("ACME", "BILLS", "po.pdf", row);
    h.ctx.room.close_all();
    auto docs = h.rows("imagedata");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(value_int(docs[0]["wkfid"]), wkf);
    EXPECT_EQ(value_int(docs[0]["wkfseq"]), 1);
    const platform::LocalDateTime now = h.clock.now_local();
    const xbase::Date today{now.year, now.month, now.day};
    EXPECT_EQ(std::get<xbase::Date>(docs[0]["wkfstepstart"]), today);

    auto acts = h.rows("activity");
    auto users = h.rows("actuser");
    if (!has_step_one) {
      EXPECT_TRUE(acts.empty());
      EXPECT_TRUE(users.empty());
      continue;
    }
    ASSERT_EQ(acts.size(), 1u);
    ASSERT_EQ(users.size(), 1u);
    const int64_t act_id = value_int(acts[0]["act_id"]);
    EXPECT_GT(act_id, 0);
    EXPECT_EQ(value_text(acts[0]["docid"]), disp);
    EXPECT_EQ(std::get<xbase::Date>(acts[0]["createdate"]), today);
    EXPECT_EQ(std::get<xbase::Date>(acts[0]["act_date"]), xbase::Date::from_julian(today.julian() + 3));
    EXPECT_EQ(value_text(acts[0]["created_by"]), "QAN");
    EXPECT_EQ(value_text(acts[0]["act_title"]), "Workflow Step");
    EXPECT_EQ(value_text(acts[0]["act_desc"]), "QAN Automatically created on " + mdy(now));
    EXPECT_EQ(value_text(acts[0]["status"]), "open");
    EXPECT_EQ(value_int(acts[0]["act_thread"]), act_id);
    EXPECT_EQ(value_int(acts[0]["wkfid"]), wkf);
    EXPECT_EQ(value_int(users[0]["act_id"]), act_id);
    EXPECT_EQ(value_text(users[0]["userid"]), "BOB");
    EXPECT_EQ(h.builder.counter("act_key"), act_id + 1);
    for (const char* t : {"activity", "actuser", "imagedata"}) EXPECT_EQ(h.index_problems(t), "") << t;
  }
}

TEST(AddAct, NothingWithoutDocumentOrWorkflow) {
  RoomHarness h;
  int wkf = h.builder.add_workflow("Approve", {{1, "BOB"}});
  records::add_act(h.ctx, "  ", wkf);
  records::add_act(h.ctx, "DOC556", 0);
  h.ctx.room.close_all();
  EXPECT_TRUE(h.rows("activity").empty());
}

}  // namespace
