#pragma once
// --help and --version, the same in every tool: they print and end the tool
// with 0 before it looks at anything else or touches a file.

#include <cstdio>
#include <string_view>

#include "engine/version.h"

namespace tools {

// True when argv[1] is --help, -h or --version: the text is printed on
// stdout and the tool ends with 0.
inline bool standard_option(int argc, char** argv, std::string_view name, std::string_view usage) {
  if (argc < 2) return false;
  const std::string_view a = argv[1];
  if (a == "--help" || a == "-h") {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return true;
  }
  if (a == "--version") {
    std::printf("%.*s (%.*s)\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(engine::kVersionCaption.size()), engine::kVersionCaption.data());
    return true;
  }
  return false;
}

}  // namespace tools
