#pragma once
// Paths keep their own case on a case-sensitive file system; fixed names
// (mainscan.dbc, FOLDERS.DBF, data/, <id>.KVZ, marker files) are found in
// their directory without regard to case, an exact match first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

namespace stdfs = std::filesystem;

// ASCII case folding; other bytes compare as they are.
bool iequals(std::string_view a, std::string_view b);
// Orders names without regard to case; names equal but for case by bytes.
bool iless(std::string_view a, std::string_view b);

// The entry of `dir` named `name` without regard to case: the exact name when
// it exists, else the first (in byte order) entry equal to it but for case.
std::optional<stdfs::path> find_name(const stdfs::path& dir, std::string_view name);
bool has_name(const stdfs::path& dir, std::string_view name);

// The path to use for `name` in `dir`: an existing entry of any case, else
// dir / name spelt as given (for files the system creates).
stdfs::path name_in(const stdfs::path& dir, std::string_view name);

// Resolves each component of `relative` under `base` without regard to case
// ("data/17.KVZ"); components not found keep their given spelling.
stdfs::path resolve_case(const stdfs::path& base, const stdfs::path& relative);

// A directory's text with exactly one trailing separator.
std::string dir_text(const stdfs::path& dir);
std::string dir_text(std::string_view dir);

// True when `p` names an existing directory (symbolic links followed).
bool is_directory(const stdfs::path& p);
// True when `p` names an existing regular file (symbolic links followed).
bool is_file(const stdfs::path& p);
// True when `p` itself is a regular file: a symbolic link never is.
bool is_plain_file(const stdfs::path& p);

}  // namespace platform::fs
