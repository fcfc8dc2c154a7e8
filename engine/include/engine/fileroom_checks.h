#pragma once
// The tests a directory chosen in the start-up folder picker must pass before
// it is taken as the initial file room, in the order they are made.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Refusal {
  std::string title;
  std::vector<std::string> lines;
};

// Nothing when `dir` is a file room that start-up accepts; else the notice
// of the first test it fails: a DATA subdirectory, a workstation (it holds
// control.dbf), no mainscan.dbc / folders.dbf / accounts.dbf, no drtmast.dbf /
// fldtmast.dbf. `shown` is the path as the notice names it.
std::optional<Refusal> check_picked_fileroom(const std::filesystem::path& dir,
                                             const std::string& shown);

// The install-place guard: a program directory whose path holds "CHANGE" in
// any case is no workstation location.
bool installed_in_wrong_place(const std::filesystem::path& prog_dir);

}  // namespace engine
