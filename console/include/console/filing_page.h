#pragma once
// The FILING page's handlers, without a window toolkit: the grid of the
// current file room's sweep directories (`newdirlist`), and the edit panel
// "DIRLIST" that makes and changes one entry through the working copy
// `oRecord` (the workstation's `o_record`). The Qt page draws `view` and
// forwards the operator's actions here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_model.h"
#include "console/edit_panel.h"

namespace engine {
class Workstation;
}  // namespace engine

namespace xbase {
class Table;
}

namespace console {

inline constexpr std::string_view kGetFromName = "(get from name)";
inline constexpr std::string_view kGetFromWeb = "(get from web)";
inline constexpr std::string_view kWebFolderName = "QANWEB";
inline constexpr int kSweepDirWidth = 150;

// One column of the grid: header, field, width.
struct GridColumn {
  std::string_view header;
  std::string_view field;
  int width;
};
extern const GridColumn kDirlistColumns[16];

struct FilingView {
  std::string fileroom;  // the read-only box; paths keep their case
  // The grid: one row of column texts per entry not marked deleted, in
  // table order, with its record number.
  std::vector<std::vector<std::string>> grid;
  std::vector<uint32_t> grid_recno;
  int current = -1;
  bool modify_enabled = false;
  bool delete_enabled = false;

  PanelFrame panel = closed_panel("DIRLIST");
  std::string directory;
  bool directory_enabled = true;
  bool web = false;
  bool from_name = false;
  bool from_name_visible = false;
  ChoiceBox drawer, folder, drawer_type, folder_type, doctype, workflow, ocr, templ, tmplt_ltr, crt_mis, ocr_ext;
  std::string page_x, page_y;
  bool pages_visible = false;
  bool note_visible = false;
  // The control that takes the focus next ("" none).
  std::string focus;
};

class FilingPage {
 public:
  FilingPage(engine::Workstation& ws, engine::ConsoleModel& model);

  FilingView view;
  // True while the panel holds a new entry.
  bool newitem = false;

  // The page was selected (or the room changed): file-room box, grid, Modify and Delete.
  void refresh();
  void select_row(int row);

  void click_new();
  void click_modify();
  void click_delete();
  void click_browse();
  void click_save();
  void click_cancel();
  void click_back();  // "Back to System Tab"

  void set_from_name(bool ticked);
  void set_web(bool ticked);
  void choose_drawer(int row);
  void choose_folder(int row);
  void choose_drawer_type(int row);
  void choose_folder_type(int row);
  void choose_doctype(int row);
  void choose_workflow(int row);
  void choose_ocr(int row);
  void choose_template(int row);
  void choose_tmplt_ltr(int row);
  void choose_crt_mis(int row);
  void choose_ocr_ext(int row);
  void set_pages(const std::string& first, const std::string& last);

  // `update_cursors(mode)`: "CBO_FOLDER" rebuilds the folder list for the
  // panel's drawer and applies the special-drawer rule; the other modes
  // build their lists (build_lookup_lists) and the page's lists follow.
  void update_cursors(std::string_view mode);
  // `df_requery`: the drawer list follows the working copy, then its folders.
  void df_requery();

  // Runs after every change the Qt page should draw.
  std::function<void()> on_changed;
  // "Back to System Tab" selects the SYSTEM page.
  std::function<void()> on_back;

 private:
  xbase::Table* table();
  std::string rec_text(std::string_view field) const;
  int64_t rec_int(std::string_view field) const;
  void rec_set(std::string_view field, xbase::Value v);
  void copy_current_row();
  void fill_lists();
  void refresh_buttons();
  void read_grid();
  void layout();
  void special_drawer_rule();
  void crt_mis_refresh();
  void set_ocr(std::string_view text, bool lock);
  // A special-use drawer forces and locks its OCR choice; the choice the
  // entry had is kept and given back when an ordinary drawer is picked (or
  // the drawer comes from the name).
  void force_ocr(std::string_view text);
  void release_ocr();
  bool template_chosen() const;
  void info(std::string title, std::vector<std::string> lines, std::string focus);
  void changed();

  engine::Workstation& m_ws;
  engine::ConsoleModel& m_model;
  struct OcrChoice {
    std::string text, page_x, page_y;
  };
  std::optional<OcrChoice> m_ocr_before_forced;
};

}  // namespace console
