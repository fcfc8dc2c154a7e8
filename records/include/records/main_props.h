#pragma once
// The main window's shared properties: the state every processing operation
// of the sweep, imaging, provisioning and recognition code shares with the
// console. One instance lives as long as the program and is handed to the
// operations that use it.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace records {

struct MainProps {
  std::filesystem::path prog_dir;   // set by Load, trailing separator
  std::filesystem::path work_dir;   // prog_dir / "QAN_WORKS/"
  std::filesystem::path temp_file;  // work_dir / "temp_image.tif" (Init)
  std::filesystem::path ocr_file;   // work_dir / "ocr_file.tif" (Init)
  std::filesystem::path new_file;   // work_dir / "batch.tif" (Init)
  std::filesystem::path image_file; // the item in hand during auto-merge
  std::filesystem::path load_file;  // the source document in hand
  long long next_scontrol_id = 0;   // id being created, 0 when none
  std::string drawer_from_name;
  std::string folder_from_name;
  std::string title_from_name;
  std::string ext_from_name;        // upper case
  int document_throttle = 25;
  // [0] import window open, [1] OCR window open, [2] batch and template window open.
  std::array<bool, 3> check_times{false, false, false};
  bool qan_is_awake = true;
  std::string defdrawer = "UNKNOWN";
  std::string deffolder = "UNKNOWN";
  std::vector<std::string> ar_defdrawer{"UNKNOWN"};
  std::vector<std::string> ar_deffolder{"UNKNOWN"};
  std::vector<std::string> ar_qan_drum;  // monitored file rooms in list order (Init)
  std::string fileroom_loc;
  bool load_fail = false;
  bool init_fired = false;
  int ocr_engine = 0;               // 0 none, 1 or 2
  std::string sqlconn_string;
  std::string ss_ocr;
  std::string drwr_type;
  std::string qb_editmode = "SHOW";
  int qb_addto = 0;
  // The countdown label: seconds until the next cycle.
  int countdown = 0;
};

}  // namespace records
