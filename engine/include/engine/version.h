#pragma once
// The version caption: the application's title, the main window's caption
// and what every program of the project prints for --version.

#include <string_view>

namespace engine {

inline constexpr std::string_view kVersionCaption = "Brova Q.A.N. - Version 4.5.1229.2011";

}  // namespace engine
