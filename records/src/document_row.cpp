/*
 * Files a document as an imagedata row under a drawer and folder and, when the sweep row names a
 * workflow, opens that workflow's first step as an activity. The drawer, folder, title and any id
 * already drawn come from ctx.props. The drawer and folder are settled before the row is appended,
 * because the row stores both names. An empty display id is the sign that no row was reported as
 * added. The two public functions wrap their _steps counterparts and turn an exception into an
 * event.
 */
#include "records/document_row.h"

#include <cstdio>

#include "records/display_id.h"
#include "records/event_log.h"
#include "records/field_values.h"
#include "records/record_ids.h"
#include "records/drawers_folders.h"
#include "records/text.h"

namespace records {

using xbase::Value;

namespace {

// A table already open under the alias is used in whatever mode it has; callers must test the
// answer for null.
xbase::Table* open_shared(FileRoom& room, std::string_view alias) {
  if (xbase::Table* t = room.get(alias)) return t;
  return room.open(alias, xbase::OpenMode::Shared);
}

xbase::Date today_of(const platform::Clock& clock) {
  platform::LocalDateTime now = clock.now_local();
  return xbase::Date{now.year, now.month, now.day};
}

// "MM/DD/YYYY".
std::string mdy_text(const xbase::Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.month, d.day, d.year);
  return buf;
}

// STR(n,4): right-aligned in four characters.
std::string str4(int64_t n) {
  std::string s = std::to_string(n);
  // 12 becomes two spaces and "12"; 12345 is not cut and stays five characters long.
  return s.size() >= 4 ? s : std::string(4 - s.size(), ' ') + s;
}

}  // namespace

SweepDirRow sweep_dir_row(const xbase::Record& r) {
  SweepDirRow row;
  row.crt_mis = field_text(r, "crt_mis");
  row.drt_desc = field_text(r, "drt_desc");
  row.flt_desc = field_text(r, "flt_desc");
  row.ddf_id = field_int(r, "ddf_id");
  row.wkf_id = field_int(r, "wkf_id");
  return row;
}

std::string document_type_description(FileRoom& room, int64_t ddf_id) {
  xbase::Table* ddfmaster = open_shared(room, "ddfmaster");
  if (!ddfmaster) return "NOT FOUND";
  std::string found;
  // Kept apart from the text, so that a matching row with a blank description gives "" and not
  // "NOT FOUND".
  bool hit = false;
  ddfmaster->scan([&](const xbase::Record& r) {
    if (value_int(r.get("ddf_id")) != ddf_id) return true;
    found = trim(value_text(r.get("ddf_doc")));
    hit = true;
    return false;
  });
  return hit ? found : "NOT FOUND";
}

static std::string add_document_to_tables_steps(RoomContext& ctx, const std::string& /*fileroom*/, const std::string& sweep_dir,
                                   const SweepDirRow& dir_row, const xbase::Date& acctdate) {
  MainProps& props = ctx.props;
  // Ids are kept as the drawer and folder creation stores them, so that the
  // row belongs to the pair it names.
  std::string drawer = key_text(props.drawer_from_name);
  std::string folder = key_text(props.folder_from_name);
  // Both names must be UNKNOWN; a single one is handled like an ordinary pair.
  bool misfiled = drawer == "UNKNOWN" && folder == "UNKNOWN";
  auto pair_exists = [&] {
    return drawer_exists(ctx.room, drawer) && folder_exists(ctx.room, drawer, folder);
  };
  // A missing pair is created only when crt_mis is "C". The second pair_exists() looks the pair up
  // again, so the row relies on what the tables hold and not on create_df's answer alone.
  if (!misfiled && !pair_exists()) {
    // A pair that could not be made is misfiled: a row never names a drawer
    // or folder the tables do not hold.
    misfiled = key_text(dir_row.crt_mis) != "C" ||
               !create_df(ctx, drawer, folder, "SWEEP", trim(dir_row.drt_desc), trim(dir_row.flt_desc)) ||
               !pair_exists();
  }
  if (misfiled) {
    drawer = "UNKNOWN";
    folder = "UNKNOWN";
    // Adds nothing when the UNKNOWN pair is already there.
    create_df(ctx, "UNKNOWN", "UNKNOWN", "ADD");
  }
  const std::string doc_type = document_type_description(ctx.room, dir_row.ddf_id);

  // create_kvz leaves the id of the archive it wrote here, so the row gets the same number as its
  // archive. Zero means none was drawn, and a new one is taken.
  if (props.next_scontrol_id == 0) props.next_scontrol_id = getnextid(ctx.room, "IMAGEDATA", ctx.clock);
  const int64_t id = props.next_scontrol_id;
  // Cleared before the steps that can fail, so that the next document does not pick up this id
  // even when this row is not added.
  props.next_scontrol_id = 0;
  // A row without an id would clash with every other row that lacks one.
  if (id == 0) return "";
  xbase::Table* imagedata = open_shared(ctx.room, "imagedata");
  if (!imagedata) return "";

  const std::string disp = display_id(id);
  const std::string& title = props.title_from_name;
  uint32_t recno = 0;
  try {
    // Mind the column names: folderid takes the drawer and account takes the folder.
    recno = imagedata->append({{"id", Value{id}},
                               {"folderid", Value{drawer}},
                               {"account", Value{folder}},
                               {"title", Value{title}},
                               {"docname", Value{title}},
                               {"scandate", Value{table_datetime(ctx.clock)}},
                               {"acctdate", Value{acctdate}},
                               {"dispname", Value{disp}},
                               {"ddf_id", Value{dir_row.ddf_id}},
                               {"doc_type", Value{doc_type}}});
  } catch (const std::exception&) {
    return "";
  }
  ctx.mainlog("QAN4 Sweepdir=" + in_quotes(sweep_dir) + ", Added " + in_quotes(title) + " to Drawer " +
              in_quotes(drawer) + ", Folder " + in_quotes(folder) + " ");

  // The document row already stands at this point. A refused workflow update is passed over, the
  // activity is still tried, and the display id is returned either way.
  if (dir_row.wkf_id > 0) {
    try {
      imagedata->replace(recno, {{"wkfid", Value{dir_row.wkf_id}},
                                 {"wkfseq", Value{int64_t{1}}},
                                 {"wkfstepstart", Value{today_of(ctx.clock)}}});
    } catch (const std::exception&) {
    }
    add_act(ctx, trim(disp), dir_row.wkf_id);
  }
  return disp;
}

// Writes nothing unless all three tables open and the workflow has an undeleted step 1.
static void add_act_steps(RoomContext& ctx, std::string_view display_id_text, int64_t wkf_id) {
  const std::string disp = trim(display_id_text);
  if (disp.empty() || wkf_id == 0) return;
  FileRoom& room = ctx.room;
  // Closing first lets the opens below start afresh in shared mode, whatever mode was in use
  // before.
  for (std::string_view name : {"activity", "actuser", "wkfdetail"}) room.close(name);
  xbase::Table* activity = room.open("activity", xbase::OpenMode::Shared);
  xbase::Table* actuser = room.open("actuser", xbase::OpenMode::Shared);
  xbase::Table* wkfdetail = room.open("wkfdetail", xbase::OpenMode::Shared);
  if (!activity || !actuser || !wkfdetail) return;

  std::optional<xbase::Record> step;
  // Tests the row itself, so that the index search and the scan follow one rule and a deleted row
  // is passed over.
  auto is_step_one = [&](const xbase::Record& r) {
    return !r.deleted() && value_int(r.get("wkfid")) == wkf_id && value_int(r.get("wkfseq")) == 1;
  };
  try {
    // The key is two numbers of four characters each: workflow 12, step 1 is sought as "  12   1".
    // Among several matches the lowest record number wins.
    for (uint32_t rec : wkfdetail->seek_all("idseq", Value{str4(wkf_id) + str4(1)})) {
      xbase::Record r = wkfdetail->read(rec);
      if (is_step_one(r) && (!step || r.recno() < step->recno())) step = r;
    }
  } catch (const std::exception&) {
  }
  // Reached when the index search threw as well as when it found nothing, so a room whose index
  // cannot be used still gets its activity.
  if (!step) {
    wkfdetail->scan([&](const xbase::Record& r) {
      if (!is_step_one(r)) return true;
      step = r;
      return false;
    });
  }
  if (!step) return;

  const int64_t act_id = getnextid(room, "ACTIVITY", ctx.clock);
  if (act_id == 0) return;
  const xbase::Date today = today_of(ctx.clock);
  // Adding to the day number carries over month ends: 30 January and 3 days gives 2 February.
  const xbase::Date due = xbase::Date::from_julian(today.julian() + static_cast<int32_t>(value_int(step->get("numdays"))));
  try {
    // The activity goes in first: if its insert is refused, the actuser row is skipped too and
    // does not point at an activity that was not added. act_thread holds the activity's own id.
    activity->append({{"act_id", Value{act_id}},
                      {"docid", Value{disp}},
                      {"createdate", Value{today}},
                      {"created_by", Value{std::string("QAN")}},
                      {"act_date", Value{due}},
                      {"act_title", Value{std::string("Workflow Step")}},
                      {"act_desc", Value{"QAN Automatically created on " + mdy_text(today)}},
                      {"status", Value{std::string("open")}},
                      {"act_thread", Value{act_id}},
                      {"wkfid", Value{wkf_id}}});
    actuser->append({{"act_id", Value{act_id}}, {"userid", Value{trim(value_text(step->get("userid")))}}});
  } catch (const std::exception&) {
  }
}

std::string add_document_to_tables(RoomContext& ctx, const std::string& fileroom, const std::string& sweep_dir, const SweepDirRow& dir_row, const xbase::Date& acctdate) {
  try {
    return add_document_to_tables_steps(ctx, fileroom, sweep_dir, dir_row, acctdate);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("ADD_DOCUMENT_TO_TABLES(): ") + e.what(), 0);
    return "";
  }
}

void add_act(RoomContext& ctx, std::string_view display_id_text, int64_t wkf_id) {
  try {
    return add_act_steps(ctx, display_id_text, wkf_id);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("ADD_ACT(): ") + e.what(), 0);
    return;
  }
}

}  // namespace records
