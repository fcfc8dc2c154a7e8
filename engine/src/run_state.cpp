/*
 * Reads the running state from the button's picture or caption. The tests differ: the countdown
 * takes any picture without the stopped name as running, while refresh needs an exact match.
 */
#include "engine/run_state.h"

#include <algorithm>
#include <cctype>


namespace engine {
namespace {

std::string folded(std::string_view s, bool upper) {
  std::string out(s);
  // unsigned char keeps bytes above 127 valid for toupper and tolower.
  std::transform(out.begin(), out.end(), out.begin(), [upper](unsigned char c) {
    return static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
  });
  return out;
}

}  // namespace

bool RunButton::countdown_sees_running() const {
  return folded(picture, false).find(kPictureStopped) == std::string::npos;
}

bool RunButton::status_writer_sees_running() const {
  return folded(caption, true).find("STOP QAN MONITORING") != std::string::npos;
}

bool RunButton::refresh_sees_running() const { return picture == kPictureRunning; }

bool RunButton::click_sees_running() const {
  return folded(picture, false).find(kPictureRunning) != std::string::npos;
}

}  // namespace engine
