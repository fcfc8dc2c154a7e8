#pragma once
// --help and --version, the same in every tool: they print and end the tool
// with 0 before it looks at anything else or touches a file. A misuse is
// told the same way everywhere too: one line naming the fault, then the
// usage, on stderr, and the tool ends with 2 having touched nothing.

#include <cctype>
#include <cstdio>
#include <string>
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

// "name: fault" and the usage on stderr; returns the exit status 2.
inline int misuse(std::string_view name, std::string_view fault, std::string_view usage) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(fault.size()), fault.data());
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

// A word that is meant as an option: a dash and more, but not a negative
// number (a key to look up may be one). A file whose name begins with a
// dash is given as ./-name.
inline bool is_option(std::string_view a) {
  if (a.size() < 2 || a[0] != '-') return false;
  const char c = a[1];
  return !(std::isdigit(static_cast<unsigned char>(c)) || c == '.');
}

// The fault of an argument the tool has no use for where it stands.
inline std::string unexpected(std::string_view a) {
  return std::string(is_option(a) ? "unknown option " : "unexpected argument ") + std::string(a);
}

}  // namespace tools
