#include "filing/groom_filename.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "records/text.h"

namespace filing {

using records::trim_blanks;

namespace {

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool entry_exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string groomed_name(std::string_view file_name) {
  std::string clean;
  auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    clean = std::string(trim_blanks(file_name.substr(0, dot))) + "." + std::string(file_name.substr(dot + 1));
  } else {
    clean = std::string(trim_blanks(file_name));
  }
  size_t underscores = 0;
  while (underscores < clean.size() && clean[underscores] == '_') ++underscores;
  return clean.substr(underscores);
}

std::string groom_filename(std::string_view sweep_dir, std::string_view file_name) {
  const std::string given(file_name);
  const std::string clean = groomed_name(file_name);
  if (trim_right(clean) == trim_right(given)) return given;

  const std::string dir = platform::fs::dir_text(sweep_dir);
  if (!entry_exists(dir + given)) return clean;
  // A name that would begin with "." would hide the file from every listing.
  if (clean.empty() || clean[0] == '.' || entry_exists(dir + clean)) return given;

  // The rename refuses to replace a file that appeared meanwhile under the
  // cleaned name; the file is then handled under its given name.
  std::string err = platform::fs::rename_no_replace(dir + given, dir + clean);
  if (!err.empty() && entry_exists(dir + given) && entry_exists(dir + clean)) return given;
  return clean;
}

}  // namespace filing
