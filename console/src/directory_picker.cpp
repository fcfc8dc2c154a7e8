/*
 * Lets the operator pick a directory to be swept for files and turns down those where a sweep
 * would do harm. check_dir() shows the picker and runs the answer through a chain of tests; the
 * first failure ends it with an empty text, which is also the result of cancelling. start_folder()
 * and remember_folder() carry the last directory from one use to the next in a small text file in
 * the program directory.
 */
#include "console/directory_picker.h"

#include <chrono>
#include <filesystem>

#include "records/field_values.h"
#include "engine/workstation.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/listing.h"
#include "platform/fs/names.h"
#include "platform/fs/volume.h"
#include "records/readiness.h"
#include "records/text.h"

using engine::Workstation;
using records::in_quotes;
using records::trim;
using records::upper;

namespace console {
namespace {

namespace pfs = platform::fs;
using namespace std::chrono_literals;

constexpr auto kBoxTimeout = 15s;

// Both questions asked here name a default answer to go with the timeout: No for a volume's root,
// Yes for a directory that already has files. Plain information boxes leave it unset.
platform::Answer box(Workstation& ws, platform::Icon icon, std::string title, std::vector<std::string> lines,
                     platform::Buttons buttons = platform::Buttons::Ok,
                     std::optional<platform::Answer> def = std::nullopt) {
  platform::Message m;
  m.icon = icon;
  m.title = std::move(title);
  m.text = platform::message_lines(lines);
  m.buttons = buttons;
  m.default_answer = def;
  m.timeout = kBoxTimeout;
  return ws.ui().message_box(m);
}

// Only shows the message; the caller still has to return the empty text.
void refuse(Workstation& ws, const std::string& title, const std::string& first_line) {
  box(ws, platform::Icon::Information, title, {first_line, "   Please select another directory. "});
}

bool holds(const std::string& dir, std::string_view name) { return pfs::has_name(dir, name); }

// Either file is enough to mark a file room.
bool holds_file_room(const std::string& dir) { return holds(dir, "mainscan.dbc") || holds(dir, "scontrol.dbf"); }

}  // namespace

// Judges by the first name below the root, from the text alone. "/usr/local/in" and "/srv/../etc"
// are system directories; "/home/usr" and "/library" are not, because whole names are compared at
// that one level.
bool is_system_directory(std::string_view dir) {
  static constexpr std::string_view kSystem[] = {"bin", "boot", "dev",  "etc", "lib",
                                                 "lib32", "lib64", "libx32", "proc", "run",
                                                 "sbin", "sys",  "usr"};
  std::filesystem::path p = std::filesystem::path(std::string(dir)).lexically_normal();
  auto it = p.begin();
  // A relative path has no root element and is never taken for a system directory.
  if (it == p.end() || it->string() != "/") return false;
  ++it;
  // The root alone has no name to compare; check_dir() refuses it by a test of its own.
  if (it == p.end()) return false;
  for (std::string_view s : kSystem)
    if (it->string() == s) return true;
  return false;
}

// Falls back to the program directory when the remembered file is absent, unreadable or blank, or
// names a directory that is no longer there.
std::string start_folder(Workstation& ws, std::string_view remembered_file) {
  if (auto file = pfs::find_name(ws.prog_dir(), remembered_file)) {
    std::string text;
    if (pfs::read_file(*file, text)) {
      std::string dir = trim(text);
      if (!dir.empty() && pfs::is_directory(dir)) return dir;
    }
  }
  return pfs::dir_text(ws.prog_dir());
}

void remember_folder(Workstation& ws, std::string_view remembered_file, std::string_view dir) {
  // A file that is already there is overwritten under the name it was found by; otherwise one is
  // made with the given name.
  std::filesystem::path file = pfs::find_name(ws.prog_dir(), remembered_file)
                                   .value_or(ws.prog_dir() / std::string(remembered_file));
  pfs::atomic_write(file, dir);
}

std::string check_dir(Workstation& ws, std::string_view start, std::string_view select_for) {
  platform::FolderPick pick;
  pick.start_folder = std::string(start);
  pick.prompt = " Select directory that will contain " + std::string(select_for);
  pick.caption = " Select Directory ";
  pick.allow_typed_path = true;
  std::optional<std::string> answer = ws.ui().pick_folder(pick);
  if (!answer) return "";
  std::string picked = trim(*answer);
  if (picked.empty()) return "";
  // The tests below compare texts, so the pick is first put in the form dir_text() gives, the same
  // one used for the volume's root.
  const std::string dir = pfs::dir_text(std::string_view(picked));
  const std::string q = in_quotes(dir);
  using platform::Icon;

  if (holds(dir, "AUTOEXEC.BAT")) {
    refuse(ws, " CANNOT SELECT THIS SYSTEM DIRECTORY ", " " + q + " contains AUTOEXEC.BAT file. ");
    return "";
  }
  // The file system's root stands where the system drive's root stood.
  if (dir == "/") {
    refuse(ws, " CANNOT SELECT \"C:\\\" ROOT DIRECTORY ", " " + q + " is the root directory of the C: drive. ");
    return "";
  }
  // The file system's root is also a volume root, so it has to be refused before this point or it
  // would merely be asked about. What gets here is the root of another volume, such as a mounted
  // disk.
  if (pfs::dir_text(pfs::volume_root(dir)) == dir) {
    platform::Answer a = box(ws, Icon::Question, " CONFIRMATION REQUESTED ",
                             {" " + q + " is a root directory. ", "   Are you certain you want to sweep this directory? "},
                             platform::Buttons::YesNo, platform::Answer::No);
    if (!platform::is_yes(a)) return "";
  }
  if (holds_file_room(dir)) {
    refuse(ws, " CANNOT SELECT A FILEROOM ", " " + q + " is a File Room. ");
    return "";
  }
  // A file room's data folder holds its document archives: a sweep there
  // would take them in and erase them.
  {
    // For "/srv/room/data/" parent_path() takes off just the last slash, so `p` is the data folder
    // and its own parent, "/srv/room", is tested for file room files.
    std::filesystem::path p = std::filesystem::path(dir).parent_path();
    if (pfs::iequals(p.filename().string(), "data") && holds_file_room(pfs::dir_text(p.parent_path()))) {
      refuse(ws, " CANNOT SELECT A FILEROOM ", " " + q + " is a DATA SubDirectory. ");
      return "";
    }
  }
  if (holds(dir, "control.dbf") || holds(dir, "dbloc.dbf")) {
    refuse(ws, " CANNOT SELECT A WORK STATION DIRECTORY ", " " + q + " is a Work Station Directory. ");
    return "";
  }
  // The word counts anywhere in the path and in either case, so "/mnt/Windows/in" is refused as
  // well.
  if (upper(dir).find("WINDOWS") != std::string::npos || is_system_directory(dir)) {
    refuse(ws, " CANNOT SELECT A WINDOWS DIRECTORY ", " " + q + " is a Windows System Directory. ");
    return "";
  }
  if (!records::check_existing_auto(ws.own_tables(), dir, ws.ui())) return "";
  pfs::Listing listing = pfs::list_files(dir);
  if (listing.ok() && !listing.files.empty()) {
    // Files already present do not rule a directory out, but the operator sees their number first,
    // since a sweep would take them in.
    platform::Answer a = box(ws, Icon::Question, " CONFIRM DIRECTORY SELECTION ",
                             {" There are " + std::to_string(listing.files.size()) + " files in ",
                              " " + q + " directory. ", "        Continue with this selection? "},
                             platform::Buttons::YesNo, platform::Answer::Yes);
    if (!platform::is_yes(a)) return "";
  }
  return dir;
}

}  // namespace console
