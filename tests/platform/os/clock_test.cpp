/*
 * Checks that simulated time moves only when told to, and that real time and its text forms agree
 * with the system. FakeClock keeps a wall time and a monotonic time: sleeping advances both at
 * once, while setting the local time touches only the first.
 */
#include <gtest/gtest.h>

#include <platform/system/clock.h>

using namespace std::chrono_literals;
using platform::FakeClock;
using platform::LocalDateTime;

TEST(FakeClock, SleepsCostNothingAndMoveBothClocks) {
  FakeClock clock(LocalDateTime{2026, 3, 1, 23, 59, 58});
  auto mono0 = clock.now_monotonic();
  std::vector<std::string> seen;
  // The callback gets the running number of the sleep and runs after the time has moved, so the
  // first entry already reads 23:59:59.
  clock.on_sleep([&](int n) { seen.push_back(std::to_string(n) + " " + clock.now_local().time_text()); });

  auto real0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) clock.sleep_for(1s);
  clock.sleep_for(10min);
  EXPECT_LT(std::chrono::steady_clock::now() - real0, 1s);

  EXPECT_EQ(seen, (std::vector<std::string>{"1 23:59:59", "2 00:00:00", "3 00:00:01", "4 00:10:01"}));
  EXPECT_EQ(clock.now_local().day, 2);
  // Three sleeps of 1 s and one of 600 s, across midnight.
  EXPECT_EQ(clock.now_monotonic() - mono0, 603s);
  EXPECT_EQ(clock.sleeps(), 4);
  EXPECT_EQ(clock.slept(), 603s);
}

TEST(FakeClock, AWallClockChangeLeavesTheMonotonicClock) {
  FakeClock clock(LocalDateTime{2026, 3, 1, 12, 0, 0});
  auto mono0 = clock.now_monotonic();
  clock.set_local(LocalDateTime{2026, 2, 28, 8, 30, 0});
  EXPECT_EQ(clock.now_local(), (LocalDateTime{2026, 2, 28, 8, 30, 0}));
  EXPECT_EQ(clock.now_monotonic(), mono0);
  // A time of day alone means today.
  FakeClock today(LocalDateTime{0, 0, 0, 6, 0, 0});
  EXPECT_EQ(today.now_local().time_text(), "06:00:00");
  EXPECT_FALSE(today.now_local().empty());
}

TEST(SystemClock, LocalTextsAndRealSleep) {
  auto& clock = platform::system_clock();
  auto t0 = clock.now_monotonic();
  clock.sleep_for(20ms);
  EXPECT_GE(clock.now_monotonic() - t0, 20ms);
  LocalDateTime t{2009, 1, 2, 3, 4, 5};
  EXPECT_EQ(t.time_text(), "03:04:05");
  EXPECT_EQ(t.hhmm_text(), "03:04");
  EXPECT_EQ(t.iso_text(), "2009-01-02 03:04:05");
  // Converting to wall time and back must give the same local fields.
  EXPECT_EQ(platform::to_local(platform::to_wall(t)), t);
}
