#pragma once
// The AUTOMATION page's handlers, without a window toolkit: the current file
// room's auto-drawer directories (`qan_auto_drawers`, through the working
// copy `oAD_record`) and auto-index directories (`qan_auto_index`, through
// `oAI_record`), each a list with its edit panel. While one panel is open the
// other list's buttons are disabled, so each Save writes the entry its own
// panel opened.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_model.h"
#include "console/edit_panel.h"

namespace engine {
class Workstation;
}  // namespace engine
namespace records {
struct MainProps;
}  // namespace records

namespace xbase {
class Table;
}

namespace console {

inline constexpr std::string_view kNoAutofolders = "NO AUTOFOLDERS";
inline constexpr int kAutoDirWidth = 200;

struct AutoList {
  std::vector<std::vector<std::string>> grid;
  std::vector<uint32_t> recno;
  int current = -1;
  bool buttons_enabled = true;  // New (the other list's panel may be open)
  bool modify_enabled = false;
  bool delete_enabled = false;
};

struct AutomationView {
  std::string fileroom;

  AutoList drawers;
  PanelFrame drawers_panel = closed_panel("DRAWERS");
  std::string drawers_dir;
  bool drawers_browse_enabled = true;
  ChoiceBox autofolder, drwrtype;
  bool overwrite_drawers = false;

  AutoList index;
  PanelFrame index_panel = closed_panel("INDEX");
  std::string index_dir;
  bool index_browse_enabled = true;
  ChoiceBox ocr_index, template_index, tmplt_ltr_index, ocr_ext_index, mie_ext_index;
  std::string page_from, page_to;
  bool pages_visible = false;
  bool overwrite_index = false;

  std::string focus;
};

class AutomationPage {
 public:
  AutomationPage(engine::Workstation& ws, records::MainProps& main, engine::ConsoleModel& model);

  AutomationView view;
  bool drawers_newitem = false;
  bool index_newitem = false;

  // The page was selected: file-room box, both lists and their buttons.
  void refresh();
  void select_drawers_row(int row);
  void select_index_row(int row);

  void new_drawers();
  void modify_drawers();
  void delete_drawers();
  void browse_drawers();
  void choose_autofolder(int row);
  void choose_drwrtype(int row);
  void set_overwrite_drawers(bool on);
  void save_drawers();
  void cancel_drawers();

  void new_index();
  void modify_index();
  void delete_index();
  void browse_index();
  void choose_ocr_index(int row);
  void choose_template_index(int row);
  void choose_tmplt_ltr_index(int row);
  void choose_ocr_ext_index(int row);
  void choose_mie_ext_index(int row);
  void set_pages(const std::string& first, const std::string& last);
  void set_overwrite_index(bool on);
  void save_index();
  void cancel_index();

  void click_back();

  std::function<void()> on_changed;
  std::function<void()> on_back;

 private:
  xbase::Table* drawers_table();
  xbase::Table* index_table();
  void read_list(xbase::Table* t, std::string_view dir_field, AutoList& list, bool drawers);
  void refresh_buttons();
  void layout();
  void fill_lists();
  void rebuild(std::string_view mode, std::string_view notice);
  void remove(xbase::Table* t, AutoList& list, std::string_view dir_field);
  bool refuse_directory(const std::string& dir, std::size_t width);
  void changed();

  engine::Workstation& m_ws;
  records::MainProps& m_main;
  engine::ConsoleModel& m_model;
};

// `autofolder` as stored: the category trimmed and filled to 30 characters,
// then the drawer type's first 20 characters filled to 20.
std::string autofolder_field(std::string_view category, std::string_view drawer_type);
// The two parts of a stored `autofolder`: category (trimmed), drawer type
// (characters 31 to 50, as stored).
std::pair<std::string, std::string> autofolder_parts(std::string_view stored);

}  // namespace console
