/*
 * Decides by the names of the files present whether a directory can serve as a file room, and
 * whether the program itself sits in an unsuitable path. Each refusal carries the title and lines
 * for the message box. No file is opened.
 */
#include "engine/fileroom_checks.h"

#include "records/text.h"
#include "platform/fs/names.h"

using records::upper_case;

namespace engine {

namespace fs = platform::fs;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// True when the last component of the directory is "data" in any case.
bool is_data_subdirectory(const std::filesystem::path& dir) {
  // A path with a trailing slash has no filename: "room/data/" first becomes "room/data", whose
  // last component is then compared.
  auto p = dir;
  if (!p.has_filename()) p = p.parent_path();
  return fs::iequals(p.filename().string(), "DATA");
}

}  // namespace

// The checks run in order and the first failure decides the message, so a directory with
// control.dbf is called a Work Station even when file room tables are missing too. An empty result
// means the directory is accepted.
std::optional<Refusal> check_picked_fileroom(const std::filesystem::path& dir,
                                             const std::string& shown) {
  const std::string d = " Directory " + quoted(shown);
  if (is_data_subdirectory(dir)) {
    return Refusal{" FILE ROOM NOT FOUND ",
                   {d + " is a DATA SubDirectory.   ", "      Please select a File Room. "}};
  }
  if (fs::has_name(dir, "control.dbf")) {
    return Refusal{" FILE ROOM NOT FOUND ",
                   {d + " is a Work Station. ", "     (because a control file is present) ",
                    "         Please select a File Room. "}};
  }
  if (!fs::has_name(dir, "mainscan.dbc") || !fs::has_name(dir, "folders.dbf") ||
      !fs::has_name(dir, "accounts.dbf")) {
    return Refusal{" FILE ROOM NOT FOUND ",
                   {d + " is not a valid FileRoom ",
                    "   because some required files are not present. ",
                    "          Please select a File Room. "}};
  }
  // Reached only when the basic file room tables are there, so a missing type table points to the
  // room's version.
  if (!fs::has_name(dir, "drtmast.dbf") || !fs::has_name(dir, "fldtmast.dbf")) {
    return Refusal{" 4.0 FILE ROOM NOT FOUND ",
                   {d + "  ", "     is not a version 4.0 FileRoom ",
                    "     because some " + quoted("type") + " files are not present. ",
                    "  Please select a version 4.0 File Room. "}};
  }
  return std::nullopt;
}

bool installed_in_wrong_place(const std::filesystem::path& prog_dir) {
  // A POSIX path has no drive letter to leave out: the whole path counts.
  return upper_case(prog_dir.string()).find("CHANGE") != std::string::npos;
}

}  // namespace engine
