// The settings row and the settings object: defaults by place, the copy in
// both directions.

#include <gtest/gtest.h>

#include "records/main_props.h"
#include "records/program_tables.h"
#include "engine/settings.h"
#include "station.h"

namespace startup_test {
namespace {

using engine::get_qan_props;
using engine::update_qan_props;

xbase::Table* make_settings(Station& s, const xbase::FieldValues& row, bool with_row = true) {
  const auto& layout = records::save_qan_settings_layout();
  auto* t = s.ws->tables().create(layout.name, layout.fields);
  if (with_row) t->append(row);
  // Held shared, as the loader leaves it.
  return s.ws->tables().reopen(layout.name, xbase::OpenMode::Shared);
}

TEST(Settings, ClosedTableGivesTheEmptyFieldDefaults) {
  Station s(false);
  s.ws->qan_props.sweepsecs = 42;
  s.ws->qan_props.batch_ind = "OTHER";
  records::MainProps props;
  get_qan_props(*s.ws, &props);
  const auto& p = s.ws->qan_props;
  EXPECT_EQ(p.sweepsecs, 600);
  EXPECT_EQ(props.countdown, 600);
  EXPECT_EQ(p.qan_start, "06:00");
  EXPECT_EQ(p.batch_end, "23:00");
  EXPECT_EQ(p.batch_ind, "XXXYYZZ");
  EXPECT_EQ(p.def_folder, "UNKNOWN");
  EXPECT_EQ(p.priority, 1);
  EXPECT_EQ(p.donotadd1, 1);
  EXPECT_EQ(p.donotadd2, 1);
  // Nothing to write to.
  update_qan_props(*s.ws);
  EXPECT_TRUE(s.ui.notices().empty());
}

TEST(Settings, RowValuesAndEmptyFields) {
  Station s(false);
  auto row = records::new_settings_row("/rooms/a/");
  for (auto& [k, v] : row) {
    if (k == "sweepsecs") v = int64_t{0};  // empty: shows 600
    if (k == "do_not_add") v = int64_t{21};
    if (k == "qan_start") v = std::string("07:15");
    if (k == "batch_ind") v = std::string();
  }
  make_settings(s, row);
  records::MainProps props;
  get_qan_props(*s.ws, &props);
  const auto& p = s.ws->qan_props;
  EXPECT_EQ(p.sweepsecs, 600);
  EXPECT_EQ(props.countdown, 600);
  EXPECT_EQ(p.qan_start, "07:15");
  EXPECT_EQ(p.batch_ind, "XXXYYZZ");
  EXPECT_EQ(p.donotadd1, 1);  // batches keep their leader page
  EXPECT_EQ(p.donotadd2, 2);  // RazevOdor drops it

  // Saving writes what is shown (600), codes the choices and leaves the
  // file room alone.
  s.ws->qan_props.fileroom = "/elsewhere/";
  s.ws->qan_props.donotadd1 = 2;
  update_qan_props(*s.ws);
  auto t = peek(s.prog_table("save_qan_settings"));
  auto r = t->read(1);
  EXPECT_EQ(std::get<int64_t>(r.get("sweepsecs")), 600);
  EXPECT_EQ(std::get<int64_t>(r.get("do_not_add")), 22);
  EXPECT_EQ(r.text("qan_start"), "07:15");
  EXPECT_EQ(r.text("batch_ind"), "XXXYYZZ");
  EXPECT_EQ(r.text("fileroom"), "/rooms/a/");
  ASSERT_FALSE(s.ui.notices().empty());
  EXPECT_EQ(s.ui.notices().front().text, " Saving QAN settings");
}

TEST(Settings, UpdateOnEmptyTableAppendsOneRow) {
  Station s(false);
  make_settings(s, {}, false);
  s.ws->qan_props.sweepsecs = 45;
  s.ws->qan_props.fileroom = "/rooms/b/";
  update_qan_props(*s.ws);
  update_qan_props(*s.ws);
  auto t = peek(s.prog_table("save_qan_settings"));
  ASSERT_EQ(t->record_count(), 1u);
  EXPECT_EQ(std::get<int64_t>(t->get(1, "sweepsecs")), 45);
  EXPECT_EQ(t->read(1).text("fileroom"), "");
}

TEST(Settings, FailedSaveStillClearsItsNotice) {
  Station s(false);
  make_settings(s, records::new_settings_row("/rooms/c/"));
  // A handle that cannot be written makes the save fail half-way.
  s.ws->tables().reopen("save_qan_settings", xbase::OpenMode::ReadOnly);
  EXPECT_ANY_THROW(update_qan_props(*s.ws));
  ASSERT_FALSE(s.ui.shown().empty());
  EXPECT_TRUE(std::holds_alternative<platform::ScriptedUi::ClearedNotice>(s.ui.shown().back()));
}

}  // namespace
}  // namespace startup_test
