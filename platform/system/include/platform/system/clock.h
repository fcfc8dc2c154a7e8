#pragma once
// The program's only view of time. Waits and pauses always run on the
// monotonic clock so that a wait across midnight or a clock change lasts as
// long as any other; the wall clock gives dates, times of day and file ages.

#include <chrono>
#include <compare>
#include <functional>
#include <string>

namespace platform {

// A local date and time of day, as the workstation shows it.
struct LocalDateTime {
  int year = 0, month = 0, day = 0;  // all 0 = no date
  int hour = 0, minute = 0, second = 0;
  int millis = 0;

  bool empty() const { return year == 0; }
  // "HH:MM:SS", 24-hour clock.
  std::string time_text() const;
  // "HH:MM".
  std::string hhmm_text() const;
  // "YYYY-MM-DD HH:MM:SS", for logs and diagnostics.
  std::string iso_text() const;
  friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// Conversions between wall time and the local calendar of this process's time
// zone. to_wall of a local time that does not exist (a daylight-saving gap)
// takes the C library's answer.
LocalDateTime to_local(WallTime t);
WallTime to_wall(const LocalDateTime& local);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now_wall() const = 0;
  virtual MonoTime now_monotonic() const = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;

  LocalDateTime now_local() const { return to_local(now_wall()); }
};

class SystemClock final : public Clock {
 public:
  WallTime now_wall() const override;
  MonoTime now_monotonic() const override;
  void sleep_for(std::chrono::milliseconds d) override;
};

// One process-wide real clock for callers that take no clock of their own.
Clock& system_clock();

// A clock that moves only when told to or when someone sleeps on it: tests make
// long waits cost no time. The wall clock and the monotonic clock advance
// together unless the wall clock is set (a clock change).
class FakeClock final : public Clock {
 public:
  // Starts at the given local time (today's date when no date is given).
  explicit FakeClock(const LocalDateTime& start);
  explicit FakeClock(WallTime start = std::chrono::system_clock::now());

  WallTime now_wall() const override { return m_wall; }
  MonoTime now_monotonic() const override { return m_mono; }
  // Advances both clocks by d, then runs the sleep hook.
  void sleep_for(std::chrono::milliseconds d) override;

  void advance(std::chrono::milliseconds d);
  // Moves only the wall clock, as a clock change or a time-zone switch does.
  void set_wall(WallTime t) { m_wall = t; }
  void set_local(const LocalDateTime& local) { m_wall = to_wall(local); }

  // Runs after every sleep, with the number of sleeps so far: lets a test
  // change a file while the code under test waits.
  void on_sleep(std::function<void(int sleeps)> hook) { m_hook = std::move(hook); }

  int sleeps() const { return m_sleeps; }
  std::chrono::milliseconds slept() const { return m_slept; }

 private:
  WallTime m_wall;
  MonoTime m_mono;
  int m_sleeps = 0;
  std::chrono::milliseconds m_slept{0};
  std::function<void(int)> m_hook;
};

}  // namespace platform
