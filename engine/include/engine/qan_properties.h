#pragma once
// The settings object `qan_props` and the settings row `save_qan_settings`.
//
// The workstation keeps one set of settings for every file room it monitors,
// stored as the single row of `save_qan_settings` in the program directory.
// `QanProperties` mirrors that row while the program runs; the console binds
// its SYSTEM page controls to these members, so the object stands in for the
// controls in `get_qan_props` and `update_qan_props`.

#include <string>

namespace engine {

// Leader-page choices: 1 keeps the leader page with the document, 2 drops it.
inline constexpr int kKeepLeaderPage = 1;
inline constexpr int kDropLeaderPage = 2;

struct LeaderPageChoices {
  int batch = kKeepLeaderPage;      // `donotadd1`, units digit of `do_not_add`
  int razevodor = kKeepLeaderPage;  // `donotadd2`, tens digit of `do_not_add`
  friend bool operator==(const LeaderPageChoices&, const LeaderPageChoices&) = default;
};

// `do_not_add` -> choices. An empty value (0) keeps both leader pages.
LeaderPageChoices decode_do_not_add(long value);
// choices -> `do_not_add`: RazevOdor choice x 10 + batch choice (11, 12, 21, 22).
int encode_do_not_add(const LeaderPageChoices& choices);

// Class `qan_properties`: a plain holder. Its defaults are those a field that
// is empty in the row falls back to (sweep seconds 600, not a new row's 180).
struct QanProperties {
  std::string qan_start = "06:00";
  std::string qan_end = "23:00";
  std::string ocr_start = "06:00";
  std::string ocr_end = "23:00";
  std::string batch_start = "06:00";
  std::string batch_end = "23:00";
  int autostart = 0;
  int sweepsecs = 600;
  // The current file room with its trailing separator; "" when none. Paths
  // keep their case, which POSIX file systems tell apart.
  std::string fileroom;
  int donotadd1 = kKeepLeaderPage;
  int priority = 1;
  std::string batch_ind = "XXXYYZZ";
  std::string def_drawer = "UNKNOWN";
  std::string def_folder = "UNKNOWN";
  int crt_pwt = 0;
  int donotadd2 = kKeepLeaderPage;

  LeaderPageChoices leader_pages() const { return {donotadd1, donotadd2}; }
  void set_leader_pages(const LeaderPageChoices& c) {
    donotadd1 = c.batch;
    donotadd2 = c.razevodor;
  }
};

// Sweep seconds and leader pages of a row the table loader makes.
inline constexpr int kNewRowSweepSecs = 180;
inline constexpr int kNewRowDoNotAdd = 11;

}  // namespace engine
