/*
 * Describes the program's tables, with their fields, widths and index tags, and builds starting
 * rows for them. Each layout is a local static made on the first call and returned by reference,
 * so it is built once, even with several threads, and the reference stays valid while the program
 * runs. blank_row walks such a layout and gives one value per field in the same order.
 */
#include "records/program_tables.h"

namespace records {

namespace {

using xbase::FieldSpec;
using xbase::FieldType;

FieldSpec C(const char* name, int len) { return FieldSpec{name, FieldType::Char, len}; }
FieldSpec I(const char* name) { return FieldSpec{name, FieldType::Integer}; }
FieldSpec L(const char* name) { return FieldSpec{name, FieldType::Logical}; }
// Only the length is given; anything else about the number, such as decimals, rests on FieldSpec's
// defaults.
FieldSpec N(const char* name, int len) { return FieldSpec{name, FieldType::Numeric, len}; }
FieldSpec T(const char* name) { return FieldSpec{name, FieldType::DateTime}; }
FieldSpec D(const char* name) { return FieldSpec{name, FieldType::Date}; }

}  // namespace

const TableLayout& qan_is_running_layout() {
  static const TableLayout t{"qan_is_running", {D("f1")}, {}};
  return t;
}

const TableLayout& save_qan_settings_layout() {
  // new_settings_row has a value for each of these 15 fields, in this order, so a field added here
  // needs one there as well. The six clock fields are five characters wide, just enough for
  // "06:00".
  static const TableLayout t{"save_qan_settings",
                             {I("autostart"), I("sweepsecs"), C("fileroom", 200), I("do_not_add"),
                              C("qan_start", 5), C("qan_end", 5), C("ocr_start", 5), C("ocr_end", 5),
                              C("batch_strt", 5), C("batch_end", 5), I("priority"), C("batch_ind", 30),
                              C("def_drawer", 100), C("def_folder", 100), I("crt_pwt")},
                             {}};
  return t;
}

const std::vector<std::string>& settings_later_fields() {
  // These names repeat fields of save_qan_settings_layout and must be renamed together with them.
  static const std::vector<std::string> f{"priority", "batch_ind", "def_drawer",
                                          "def_folder", "crt_pwt", "do_not_add"};
  return f;
}

xbase::FieldValues new_settings_row(const std::string& fileroom) {
  // The explicit types choose which alternative each value holds. value_text gives an empty string
  // for anything but std::string, and value_int tests for int64_t first, so a value put in under
  // another type could read back differently.
  return {{"autostart", int64_t{0}},       {"sweepsecs", int64_t{180}},
          {"fileroom", fileroom},          {"do_not_add", int64_t{11}},
          {"qan_start", std::string("06:00")}, {"qan_end", std::string("23:00")},
          {"ocr_start", std::string("06:00")}, {"ocr_end", std::string("23:00")},
          {"batch_strt", std::string("06:00")}, {"batch_end", std::string("23:00")},
          {"priority", int64_t{1}},        {"batch_ind", std::string("XXXYYZZ")},
          {"def_drawer", std::string("UNKNOWN")}, {"def_folder", std::string("UNKNOWN")},
          {"crt_pwt", int64_t{0}}};
}

const TableLayout& qan_drum_layout() {
  static const TableLayout t{"qan_drum",
                             {I("drum_key"), C("fileroom", 200), I("countdown"), L("paused")},
                             {}};
  return t;
}

const TableLayout& qan_event_log_layout() {
  // append_event_row cuts the file room and the description to these 200 characters but passes the
  // code as it is, so a code has to be a single character, such as "E".
  static const TableLayout t{"QAN_event_log",
                             {C("fileroom", 200), C("wake_sleep", 1), T("timestamp"),
                              C("descrip", 200), I("docs_found")},
                             {}};
  return t;
}

const TableLayout& newdirlist_layout() {
  // ocr_desc and templ_desc are as wide here, 21 and 30, as in process_later, so a text that fits
  // one table fits the other. check_existing_auto compares sweep_dir with a newly picked
  // directory.
  static const TableLayout t{
      "newdirlist",
      {I("ndl_key"),      C("sweep_dir", 150), I("from_name"),       C("fn_desc", 3),
       C("drawer", 100),  C("folder", 100),    I("drawer_typ"),      C("drt_desc", 50),
       I("folder_typ"),   C("flt_desc", 50),   I("ddf_id"),          C("ddf_desc", 50),
       I("wkf_id"),       C("wkf_desc", 100),  C("ocr_desc", 21),    I("page_x"),
       I("page_y"),       C("templ_desc", 30), C("tmplt_ltr", 3),    C("crt_mis", 1),
       C("ocr_ext", 5),   L("over_write"),     I("from_web")},
      {}};
  return t;
}

const TableLayout& qan_auto_drawers_layout() {
  // The tag bears the name of its field, because check_existing_auto passes that one name both to
  // look the directory up and to read the stored value. Renaming either one breaks the lookup.
  static const TableLayout t{"qan_auto_drawers",
                             {C("ad_windir", 200), C("autofolder", 50), L("over_write")},
                             {xbase::TagSpec{"ad_windir", "ad_windir", ""}}};
  return t;
}

const TableLayout& qan_auto_index_layout() {
  // As with the drawers, tag and field share a name that check_existing_auto relies on.
  static const TableLayout t{"qan_auto_index",
                             {C("ai_windir", 200), C("ocr_desc", 21), I("page_x"), I("page_y"),
                              C("templ_desc", 30), C("tmplt_ltr", 3), C("ocr_ext", 5),
                              C("mie_ext", 5), L("over_write")},
                             {xbase::TagSpec{"ai_windir", "ai_windir", ""}}};
  return t;
}

const TableLayout& qan_qb_list_layout() {
  // The layout is const once built, so the numbered fields are added to a local copy inside the
  // lambda. It ends with 10 fixed fields, 5 x 3 filter fields, 15 numbered ones and the closing
  // time: 41 in all.
  static const TableLayout t = [] {
    TableLayout l{"qan_qb_list",
                  {I("qql_id"), C("qql_list", 15), C("qql_desc", 30), N("qql_srvr", 1),
                   C("qql_cmpy", 250), N("qql_dest", 1), C("qql_afc", 20), C("qql_drtp", 20),
                   C("qql_drid", 50), C("qql_fltp", 20)},
                  {}};
    static const char* filters[] = {"fl", "vl", "to"};
    for (int n = 1; n <= 5; ++n) {
      for (const char* part : filters) {
        // The parts of one number stay together: qql_f1fl, qql_f1vl, qql_f1to, then qql_f2fl and
        // so on.
        std::string name = "qql_f" + std::to_string(n) + part;
        l.fields.push_back(FieldSpec{name, FieldType::Char, 30});
      }
    }
    for (int n = 1; n <= 15; ++n) {
      // Gives qql_fm1 to qql_fm15, within the ten characters a DBF field name may have.
      l.fields.push_back(FieldSpec{"qql_fm" + std::to_string(n), FieldType::Char, 30});
    }
    l.fields.push_back(T("qql_lstm"));
    return l;
  }();
  return t;
}

xbase::FieldValues blank_row(const TableLayout& layout) {
  xbase::FieldValues v;
  // Types are chosen per field, so a field added to a layout gets its blank value without a change
  // here.
  for (const auto& f : layout.fields) {
    switch (f.type) {
      case FieldType::Char:
      case FieldType::Memo:
      case FieldType::Varchar:
        v.emplace_back(f.name, std::string());
        break;
      case FieldType::Integer:
        v.emplace_back(f.name, int64_t{0});
        break;
      case FieldType::Numeric:
      case FieldType::Float:
      case FieldType::Double:
        // Written as 0.0 to hold a double; an integer zero would make it look like an Integer
        // field to code that tests the type.
        v.emplace_back(f.name, 0.0);
        break;
      case FieldType::Logical:
        v.emplace_back(f.name, false);
        break;
      case FieldType::Date:
        // A default Date, not Null, so the value still carries the type of its field.
        v.emplace_back(f.name, xbase::Date{});
        break;
      case FieldType::DateTime:
        v.emplace_back(f.name, xbase::DateTime{});
        break;
      default:
        // Types with no case above get Null, which keeps the row complete.
        v.emplace_back(f.name, xbase::Null{});
        break;
    }
  }
  return v;
}

}  // namespace records
