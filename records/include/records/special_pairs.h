#pragma once
// The fixed drawers and folders that batches, misfiled documents, zone
// templates, RazevOdor and auto-merge file into, in the order they are made.

#include <array>
#include <string_view>

namespace records {

struct DrawerFolder {
  std::string_view drawer;
  std::string_view folder;
};

inline constexpr std::array<DrawerFolder, 18> kSpecialPairs{{
    {"BATCH", "BATCH"},
    {"BATCHES PROCESSED", "PROCESSED"},
    {"BATCHES PROCESSED", "NO LEADER PAGE"},
    {"BATCHES PROCESSED", "OTHER"},
    {"UNKNOWN", "UNKNOWN"},
    {"TEMPLATES TBF", "TEMPLATES TBF"},
    {"RAZEVODOR", "SINGLE PAGE"},
    {"RAZEVODOR", "MULTI-PAGE"},
    {"RAZEVODOR", "NATIVE"},
    {"RAZEVODOR PROCESSED", "SINGLE PAGE"},
    {"RAZEVODOR PROCESSED", "MULTI-PAGE"},
    {"RAZEVODOR PROCESSED", "NATIVE"},
    {"NORV", "FORMS"},
    {"AUTO-MERGE", "SAVE HERE"},
    {"AUTO-MERGE", "NO DOC ID"},
    {"AUTO-MERGE", "COMPLETED"},
    {"AUTO-MERGE", "OTHER"},
    {"AUTO-MERGE", "NOT TIF"},
}};

}  // namespace records
