#pragma once
// The QUICKBOOKS page's handlers, without a window toolkit: the inner pages
// "Import Lists", "List Definition" and "List Filters" over the file room's
// import-list definitions (QbListPage), their edit modes, which
// lock the rest of the console, and the two field selectors.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/console_model.h"
#include "console/edit_panel.h"
#include "console/qb_list_page.h"

namespace engine {
class Workstation;
}  // namespace engine
namespace records {
struct MainProps;
}  // namespace records

namespace console {

inline constexpr std::string_view kQbMapNote =
    "NOTE -\n\nThe first field must contain a unique ID. Make sure that the QuickBooks field you select to map for "
    "the first field is unique. Use the QuickBooks ListID if possible.\n\nDouble-Click on a QuickBooks Field to "
    "open the field selector.";

struct QbFilterLine {
  std::string field, value, to;
  bool range = false;
};

struct QbView {
  std::string fileroom;
  int inner = 1;  // the inner page shown
  bool inner_enabled[4] = {false, true, false, false};
  int editing = 0;  // the inner page being edited, 0 none
  bool exit_enabled = true;
  bool exit_visible = true;

  // Import Lists
  std::vector<std::vector<std::string>> grid;  // list type, description
  std::vector<int64_t> grid_id;
  int current = -1;
  bool modify_enabled = false;
  ChoiceBox list_type;  // shown in edit mode only
  std::string description;

  // List Definition
  int connection = 1;
  std::string company_file;
  int destination = 1;
  ChoiceBox auto_folder_category, drawer_type, drawer, folder_type;
  std::string map_caption;
  std::vector<provisioning::QbFieldMapRow> map;
  int map_row = -1;
  bool selector_open = false;  // the field selector of List Definition
  std::string note;

  // List Filters
  std::array<QbFilterLine, 5> filters;
  bool filter_selector_open = false;

  // Both selectors' rows (`field_list_ary`).
  std::vector<std::string> field_names{""};
};

class QbPage {
 public:
  QbPage(engine::Workstation& ws, records::MainProps& main, engine::ConsoleModel& model);

  QbView view;
  QbListPage lists;

  // The QUICKBOOKS tab was chosen.
  void open_page();
  void select_inner(int page);

  // Import Lists
  void select_row(int row);
  void click_new();
  void click_modify();
  void click_delete();
  void set_list_type(int row);
  void set_description(const std::string& text);

  // List Definition
  void modify_definition();
  void set_connection(int n);
  void browse_company_file();
  void set_destination(int n);
  void choose_category(int row);
  void choose_drawer_type(int row);
  void choose_drawer(int row);
  void choose_folder_type(int row);
  // A double-click on a map row's QuickBooks field.
  void open_field_selector(int map_row);
  void selector_select(int row);
  void selector_cancel();

  // List Filters
  void modify_filters();
  void set_filter_value(int n, const std::string& text);
  void set_filter_to(int n, const std::string& text);
  void set_range(int n, bool on);
  void set_filter(int n);  // "Set Filter n"
  void filter_select(int row);
  void filter_cancel();

  // Save and Cancel of the inner page being edited.
  void click_save();
  void click_cancel();
  void click_back();

  std::function<void()> on_changed;
  std::function<void()> on_back;

 private:
  void show_values();
  void read_grid();
  void edit(int page, bool on);
  void destination_step(bool asked_by_operator);
  void field_names();
  void changed();
  engine::Workstation& m_ws;
  records::MainProps& m_main;
  engine::ConsoleModel& m_model;
};

}  // namespace console
