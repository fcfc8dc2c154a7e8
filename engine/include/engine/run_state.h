#pragma once
// Whether monitoring runs is carried by the SYSTEM page's start/stop button
// `cmd_togglerun`: its picture and its caption. Several readers look at it,
// each by its own test, so the exact texts below are an interface.

#include <string>
#include <string_view>

namespace engine {

inline constexpr std::string_view kPictureStopped = "window_time.ico";
inline constexpr std::string_view kPictureRunning = "button3e.gif";

inline constexpr std::string_view kCaptionAsLoaded = "   START QAN MONITORING";
inline constexpr std::string_view kCaptionStopped = "  START QAN MONITORING";
inline constexpr std::string_view kCaptionRunning = "  STOP QAN MONITORING";
// The start while asleep uses one leading blank, the countdown two.
inline constexpr std::string_view kCaptionAsleepAtStart = " QAN IS ASLEEP, and will wake up at ";
inline constexpr std::string_view kCaptionAsleepTick = "  QAN IS ASLEEP, and will wake up at ";
inline constexpr std::string_view kCaptionLayoutMissing = " LAYOUT FILE IS MISSING ";

struct RunButton {
  std::string picture{kPictureStopped};
  std::string caption{kCaptionAsLoaded};
  bool enabled = true;
  bool visible = true;

  // The countdown: running while the picture does not name window_time.ico.
  bool countdown_sees_running() const;
  // The status-file writer: running while the caption says STOP QAN MONITORING.
  bool status_writer_sees_running() const;
  // The SYSTEM page refresh: running while the picture is button3e.gif.
  bool refresh_sees_running() const;
  // The start/stop click: running while the picture names button3e.gif.
  bool click_sees_running() const;
};

}  // namespace engine
