#pragma once
// Cleaning the names of files that arrive in a sweep directory: blanks around
// the stem and underscores in front of the name go.

#include <string>
#include <string_view>

namespace filing {

// The cleaned name: the stem (before the last ".") trimmed of blanks and the
// extension kept as it is (a name without "." is trimmed whole), then leading
// underscores removed.
std::string groomed_name(std::string_view file_name);

// `groom_filename`: renames the file in `sweep_dir` to its cleaned name and
// answers the name the sweep is to handle it under. A file is never replaced:
// when the cleaned name is empty, taken, or would hide the file (a leading
// "."), nothing is touched and the given
// name comes back. A file that is not there gets its cleaned name back and is
// left alone.
std::string groom_filename(std::string_view sweep_dir, std::string_view file_name);

}  // namespace filing
