#pragma once
// The directory picker `check_dir` of the AUTOMATION and FILING pages: the
// directories it hands back are swept, their files taken in and erased, so
// it refuses folders that must never be swept and asks before a folder that
// already holds files.

#include <string>
#include <string_view>

namespace engine {
class Workstation;
}  // namespace engine

namespace console {

// Remembered start folders, plain text in the program directory.
inline constexpr std::string_view kLastDrawersDirFile = "SAVE_LAST_DRAWERS_WINDIR_SELECTED.TXT";
inline constexpr std::string_view kLastIndexDirFile = "SAVE_LAST_INDEX_WINDIR_SELECTED.TXT";
inline constexpr std::string_view kLastFilingDirFile = "SAVE_LAST_FILING_SWEEP_DIR_SELECTED.TXT";

// The trimmed content of the remembered-folder file when it names an
// existing directory, else the program directory.
std::string start_folder(engine::Workstation& ws, std::string_view remembered_file);
// Replaces the file's content with `dir` (no line end).
void remember_folder(engine::Workstation& ws, std::string_view remembered_file, std::string_view dir);

// Shows the folder picker at `start` for a folder that will hold
// `select_for`, then runs the refusals in order. The chosen folder trimmed
// and with a trailing separator (its case kept: POSIX tells case apart); ""
// when cancelled, refused or a question declined. The current room's
// definition tables are the workstation's `own_tables()`.
std::string check_dir(engine::Workstation& ws, std::string_view start, std::string_view select_for);

// The system's own directories, which are never swept (the root's bin, boot,
// dev, etc, lib..., proc, run, sbin, sys, usr and everything below them).
bool is_system_directory(std::string_view dir);

}  // namespace console
