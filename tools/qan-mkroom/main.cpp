// qan-mkroom: makes a Korvane workstation, a file room, or both.
//
//   qan-mkroom workstation DIR [--compname NAME] [--no-ocr] [--ocr-one]
//                              [--signature TEXT] [--no-layout] [--no-program-file]
//                              [--fileroom ROOM]
//   qan-mkroom fileroom DIR [--old-format] [--drawer NAME]... [--folder DRAWER/FOLDER]...
//                           [--group NAME]... [--document DRAWER/FOLDER=FILE]...
//   qan-mkroom sample DIR      (DIR/workstation and DIR/fileroom)

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fixture_room/file_room_builder.h"
#include "fixture_room/workstation_builder.h"
#include "tool_options.h"

namespace {

constexpr const char* kUsage =
    "usage: qan-mkroom workstation DIR [--compname NAME] [--no-ocr] [--ocr-one]\n"
    "                                  [--signature TEXT] [--no-layout] [--no-program-file]\n"
    "                                  [--fileroom ROOM]\n"
    "       qan-mkroom fileroom DIR [--old-format] [--drawer NAME]... [--folder DRAWER/FOLDER]...\n"
    "                               [--group NAME]... [--document DRAWER/FOLDER=FILE]...\n"
    "       qan-mkroom sample DIR\n";

// Callers return this value from main, so a misuse ends the tool with 2, against 1 for an
// exception.
int misuse(const std::string& fault) { return tools::misuse("qan-mkroom", fault, kUsage); }

// The fault of an option whose value is missing or malformed.
std::string bad_value(const std::string& option, bool more, const std::string& value, const char* form) {
  // With --folder as the last word: option --folder needs DRAWER/FOLDER. With --folder Smith:
  // option --folder takes DRAWER/FOLDER, not "Smith". The value is not looked at when more is
  // false.
  if (!more) return "option " + option + " needs " + form;
  return "option " + option + " takes " + form + ", not \"" + value + "\"";
}

// "A/B" -> {"A", "B"}; false when there is no slash.
bool split_pair(const std::string& s, char sep, std::string& a, std::string& b) {
  // The cut is at the first sep and the rest stays whole: "D1/F1=a=b.pdf" cut at '=' gives "D1/F1"
  // and "a=b.pdf". Without a sep, a and b are left as they were.
  auto at = s.find(sep);
  if (at == std::string::npos) return false;
  a = s.substr(0, at);
  b = s.substr(at + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::standard_option(argc, argv, "qan-mkroom", kUsage)) return 0;
  if (argc < 2) return misuse("missing what to make (workstation, fileroom or sample)");
  const std::string what = argv[1];
  if (what != "workstation" && what != "fileroom" && what != "sample")
    return misuse(tools::is_option(what) ? "unknown option " + what
                                         : "cannot make \"" + what + "\" (workstation, fileroom or sample)");
  if (argc < 3) return misuse("missing DIR after " + what);
  // An option where DIR belongs is a mistake, not a directory to make.
  if (tools::is_option(argv[2])) return misuse(tools::unexpected(argv[2]) + " (DIR comes first)");
  const std::filesystem::path dir = argv[2];
  // argc is at least 3 here, so the range is valid; it is empty when DIR is the last word.
  std::vector<std::string> args(argv + 3, argv + argc);
  try {
    if (what == "sample") {
      if (!args.empty()) return misuse(tools::unexpected(args[0]));
      fixture_room::make_sample(dir);
    } else if (what == "workstation") {
      fixture_room::WorkstationOptions o;
      for (size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        const bool more = k + 1 < args.size();
        // An option that takes a value but stands last fails the test of more, falls down the
        // chain and ends at the branch that says it needs a value. With a value, ++k also steps
        // over it.
        if (a == "--compname" && more) o.compname = args[++k];
        else if (a == "--no-ocr") o.ocr = false;
        else if (a == "--ocr-one") o.ocrone = true;
        else if (a == "--signature" && more) o.signature = args[++k];
        else if (a == "--no-layout") o.layout_list = false;
        else if (a == "--no-program-file") o.program_file = false;
        else if (a == "--fileroom" && more) o.fileroom = std::filesystem::absolute(args[++k]);
        else if (a == "--compname" || a == "--signature" || a == "--fileroom")
          return misuse("option " + a + " needs a value");
        else return misuse(tools::unexpected(a));
      }
      // Reached only with every option accepted; a misuse above returns before anything is made.
      fixture_room::WorkstationBuilder(dir, o).create();
    } else if (what == "fileroom") {
      // Every argument is checked before anything is made.
      struct Step {
        // The kind decides which strings count: a drawer or group has its name in a; a folder has
        // its drawer in a and its own name in b; a document has the file in c as well.
        std::string kind, a, b, c;
      };
      fixture_room::RoomOptions o;
      std::vector<Step> steps;
      for (size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        const bool more = k + 1 < args.size();
        std::string x, y, drawer, folder;
        if (a == "--old-format") {
          o.format40 = false;
        } else if (a == "--drawer" && more) {
          steps.push_back({"drawer", args[++k]});
        } else if (a == "--folder" && more && split_pair(args[k + 1], '/', x, y)) {
          steps.push_back({"folder", x, y});
          // The condition read the value as args[k + 1] without moving k, so that a malformed one
          // can still be quoted in the fault below. An accepted one is stepped over here.
          ++k;
        } else if (a == "--group" && more) {
          steps.push_back({"group", args[++k]});
        } else if (a == "--document" && more && split_pair(args[k + 1], '=', x, y) &&
                   split_pair(x, '/', drawer, folder)) {
          // The cut at '=' comes first because the file's path may hold slashes: D1/F1=scans/a.tif
          // gives D1/F1 and scans/a.tif, and then D1 and F1.
          steps.push_back({"document", drawer, folder, y});
          ++k;
        } else if (a == "--drawer" || a == "--group") {
          return misuse("option " + a + " needs a value");
        } else if (a == "--folder") {
          return misuse(bad_value(a, more, more ? args[k + 1] : "", "DRAWER/FOLDER"));
        } else if (a == "--document") {
          return misuse(bad_value(a, more, more ? args[k + 1] : "", "DRAWER/FOLDER=FILE"));
        } else {
          return misuse(tools::unexpected(a));
        }
      }
      fixture_room::FileRoomBuilder room(dir, o);
      room.create();
      // Steps run in the order of the command line, so a drawer is added before its folders only
      // if it was named before them.
      for (const auto& s : steps) {
        if (s.kind == "drawer") {
          room.add_drawer(s.a);
        } else if (s.kind == "folder") {
          room.add_folder(s.a, s.b);
        } else if (s.kind == "group") {
          room.add_group(s.a);
        } else {
          fixture_room::DocumentSpec doc;
          doc.drawer = s.a;
          doc.folder = s.b;
          doc.raw_file = s.c;
          // /tmp/a.tif gets the title a.tif: the directories are dropped, the extension stays.
          doc.title = std::filesystem::path(s.c).filename().string();
          // This way --document needs no --folder before it. Two documents in one folder call
          // add_folder twice with the same pair.
          room.add_folder(s.a, s.b);
          room.add_document(doc);
        }
      }
    }
  } catch (const std::exception& e) {
    // Steps done before the exception are not undone here.
    std::cerr << "qan-mkroom: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
