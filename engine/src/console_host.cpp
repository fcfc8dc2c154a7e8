/*
 * Turns a settings field into its name as text; the names follow the enumerators, so `batch_strt`
 * and `do_not_add` differ from the `QanProperties` members `batch_start`, `donotadd1` and
 * `donotadd2`.
 */
#include "engine/console_host.h"

namespace engine {

std::string_view setting_field_name(SettingField f) {
  switch (f) {
    case SettingField::qan_start: return "qan_start";
    case SettingField::qan_end: return "qan_end";
    case SettingField::ocr_start: return "ocr_start";
    case SettingField::ocr_end: return "ocr_end";
    case SettingField::batch_strt: return "batch_strt";
    case SettingField::batch_end: return "batch_end";
    case SettingField::sweepsecs: return "sweepsecs";
    case SettingField::autostart: return "autostart";
    case SettingField::priority: return "priority";
    case SettingField::do_not_add: return "do_not_add";
    case SettingField::batch_ind: return "batch_ind";
    case SettingField::def_drawer: return "def_drawer";
    case SettingField::def_folder: return "def_folder";
    case SettingField::crt_pwt: return "crt_pwt";
  }
  // Reached only by a value that matches no case; the caller then gets an empty name.
  return "";
}

}  // namespace engine
