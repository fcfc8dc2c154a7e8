/*
 * Converts between wall time and the local calendar, formats local times, and implements the real
 * and the simulated clock. The C library's calendar calls know whole seconds only, so to_local and
 * to_wall carry the milliseconds separately. SystemClock really waits, while FakeClock shifts two
 * stored time points instead.
 */
#include "platform/system/clock.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace platform {

namespace {

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::string LocalDateTime::time_text() const {
  return two(hour) + ":" + two(minute) + ":" + two(second);
}

std::string LocalDateTime::hhmm_text() const { return two(hour) + ":" + two(minute); }

std::string LocalDateTime::iso_text() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return buf;
}

LocalDateTime to_local(WallTime t) {
  using namespace std::chrono;
  auto secs = time_point_cast<seconds>(t);
  // The cast rounds toward zero. For -1.5 s it gives -1 s, which is later than t, so secs becomes
  // -2 s and millis 500 rather than negative.
  if (secs > t) secs -= seconds(1);  // floor for times before the epoch
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  LocalDateTime r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.millis = static_cast<int>(duration_cast<milliseconds>(t - secs).count());
  return r;
}

WallTime to_wall(const LocalDateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // -1 lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  std::time_t tt = std::mktime(&tm);
  return std::chrono::system_clock::from_time_t(tt) + std::chrono::milliseconds(local.millis);
}

WallTime SystemClock::now_wall() const { return std::chrono::system_clock::now(); }

MonoTime SystemClock::now_monotonic() const { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_for(std::chrono::milliseconds d) {
  // steady_clock based: immune to wall-clock changes.
  if (d.count() > 0) std::this_thread::sleep_until(std::chrono::steady_clock::now() + d);
}

Clock& system_clock() {
  // Built on the first call; C++ makes that initialization thread-safe.
  static SystemClock clock;
  return clock;
}

namespace {

WallTime wall_from_local_or_today(const LocalDateTime& start) {
  // Only the year decides: a start with just hour 9 set means today at 09:00.
  if (!start.empty()) return to_wall(start);
  LocalDateTime today = to_local(std::chrono::system_clock::now());
  today.hour = start.hour;
  today.minute = start.minute;
  today.second = start.second;
  today.millis = start.millis;
  return to_wall(today);
}

}  // namespace

FakeClock::FakeClock(const LocalDateTime& start)
    : m_wall(wall_from_local_or_today(start)), m_mono(std::chrono::hours(1000)) {}

// Monotonic time starts at a fixed 1000 hours, unrelated to the wall time, so only differences
// between readings mean something.
FakeClock::FakeClock(WallTime start) : m_wall(start), m_mono(std::chrono::hours(1000)) {}

void FakeClock::advance(std::chrono::milliseconds d) {
  m_wall += d;
  m_mono += d;
}

void FakeClock::sleep_for(std::chrono::milliseconds d) {
  // A zero d moves neither clock but still counts as a sleep and runs the hook.
  if (d.count() > 0) advance(d);
  ++m_sleeps;
  m_slept += d;
  // Runs last, so the hook sees the advanced clocks and, on the first sleep, the count 1.
  if (m_hook) m_hook(m_sleeps);
}

}  // namespace platform
