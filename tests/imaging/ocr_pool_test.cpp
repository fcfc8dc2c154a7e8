// The pool of OCR engine instances: results in item order whatever order
// the lanes finish in, few items in hand at once, one thread per lane at a
// time, a stop or a failure of the caller's, and the pool's size.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "imaging/ocr_pool.h"
#include "station.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using imaging::OcrPool;
using imaging::PageRead;

namespace {

// Lanes that read the item number written in the file, slower for early
// items, and check that one thread at a time uses each lane.
struct Lanes {
  // The readers capture this, so the object must outlive the pool's use of them and must not be
  // moved or copied meanwhile.
  explicit Lanes(int n) : in_use(n) {
    for (int lane = 0; lane < n; ++lane) {
      readers.push_back([this, lane](const fs::path& file) {
        // The old count comes back, so 0 means no other thread is inside this lane. Two
        // overlapping reads on one lane would see 1 and fail here.
        EXPECT_EQ(in_use[lane]++, 0);
        const std::string item = imaging_test::read_file(file);
        // Item 0 sleeps 20 ms, item 19 sleeps 1 ms and items from 20 on do not sleep. Later items
        // therefore tend to finish first, which makes the pool put results back in order.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, 20 - std::stoi(item))));
        if (item == fail_at) {
          // The lane is released before the throw as well, or its next read would find it in use.
          in_use[lane]--;
          throw std::runtime_error("engine gone");
        }
        {
          // Lanes may run on different threads but share this one set, so inserts need the lock.
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        in_use[lane]--;
        return PageRead{"item " + item, false};
      });
    }
  }
  std::vector<std::atomic<int>> in_use;
  std::vector<imaging::PageReader> readers;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // Compared with the file's whole content, so "none" matches no item number. It is read without a
  // lock and must be set between runs.
  std::string fail_at = "none";
};

}  // namespace

TEST(OcrPool, ResultsInItemOrderWithFewItemsInHand) {
  imaging_test::ScratchDir dir;
  Lanes lanes(4);
  OcrPool pool(lanes.readers);
  // in_hand counts items made but not yet taken, and most keeps its peak.
  std::atomic<int> in_hand{0}, most{0};
  std::vector<std::string> taken;
  OcrPool::Job job;
  job.count = 30;
  job.make = [&](int i, int lane) -> std::optional<fs::path> {
    const fs::path f = imaging::lane_file(dir.path() / "page.tif", lane);
    imaging_test::write_file(f, std::to_string(i));
    const int now = ++in_hand;
    // Raises most to now without a lock. A failed exchange reloads m with the current peak: with
    // now 5 and m 3, a peak of 6 set by another lane ends the loop.
    for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
    }
    return f;
  };
  job.take = [&](int i, OcrPool::Item item) {
    --in_hand;
    EXPECT_TRUE(item.made);
    EXPECT_EQ(item.read.text, "item " + std::to_string(i));
    taken.push_back(item.read.text);
    return true;
  };
  pool.run(job);
  ASSERT_EQ(taken.size(), 30u);
  // Only more than one thread is required, since scheduling may leave a lane without work. The
  // bound below is 2 items times 4 lanes, 8.
  EXPECT_GT(lanes.threads.size(), 1u);
  // Two items per lane ahead of the one the caller waits for, at most.
  EXPECT_LE(most.load(), 8);
  // Every lane's file was erased once read.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OcrPool, StopsWhereTheCallerStopsAndPassesOnAFailure) {
  imaging_test::ScratchDir dir;
  Lanes lanes(3);
  OcrPool pool(lanes.readers);
  auto make = [&](int i, int lane) -> std::optional<fs::path> {
    if (i == 7) return std::nullopt;  // cannot be made
    const fs::path f = imaging::lane_file(dir.path() / "page.tif", lane);
    imaging_test::write_file(f, std::to_string(i));
    return f;
  };
  std::vector<int> taken;
  // take returns item.made, so the unmade item 7 is still delivered and then ends the run. That is
  // why 7 is in the expected list.
  pool.run({20, make, nullptr, [&](int i, OcrPool::Item item) {
              taken.push_back(i);
              return item.made;
            }});
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Item 4 sleeps 16 ms and item 5 only 15, so later items may be done before the failure. The
  // caller must still get 0 to 3 first and then the exception. The same pool is used again after
  // its early stop.
  lanes.fail_at = "4";
  taken.clear();
  EXPECT_THROW(pool.run({20, make, nullptr,
                         [&](int i, OcrPool::Item) {
                           taken.push_back(i);
                           return true;
                         }}),
               std::runtime_error);
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3}));
}

TEST(OcrPool, OneLaneReadsOnTheCallersThreadOneItemAfterTheOther) {
  imaging_test::ScratchDir dir;
  Lanes lanes(1);
  OcrPool pool(lanes.readers);
  std::vector<std::string> steps;
  pool.run({3,
            [&](int i, int lane) -> std::optional<fs::path> {
              steps.push_back("make " + std::to_string(i));
              const fs::path f = imaging::lane_file(dir.path() / "page.tif", lane);
              imaging_test::write_file(f, std::to_string(i));
              return f;
            },
            [&](int i) { steps.push_back("start " + std::to_string(i)); },
            [&](int, OcrPool::Item item) {
              steps.push_back("take " + item.read.text);
              return true;
            }});
  // The steps do not interleave: item 1 is not started until item 0 has been taken. The unlocked
  // steps vector relies on that.
  EXPECT_EQ(steps, (std::vector<std::string>{"start 0", "make 0", "take item 0", "start 1", "make 1", "take item 1",
                                             "start 2", "make 2", "take item 2"}));
  EXPECT_EQ(lanes.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(OcrPool, SizeFollowsTheMachineAndCanBeLowered) {
  const char* old = std::getenv("QAN_OCR_INSTANCES");
  // The value is copied because changing the environment may invalidate the pointer from getenv.
  const std::string kept = old ? old : "";
  unsetenv("QAN_OCR_INSTANCES");
  const int full = imaging::default_pool_size();
  EXPECT_GE(full, 1);
  // hardware_concurrency may return 0 when the count is unknown, so the bound is at least 1.
  EXPECT_LE(full, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  // The variable can lower the size but not raise it. On a one-core machine "2" gives 1, hence the
  // min; zero, text and too large a number fall back to the full size.
  for (auto [value, expected] : {std::pair{"1", 1}, std::pair{"2", std::min(2, full)}, std::pair{"0", full},
                                 std::pair{"many", full}, std::pair{"100000", full}}) {
    setenv("QAN_OCR_INSTANCES", value, 1);
    EXPECT_EQ(imaging::default_pool_size(), expected) << value;
  }
  if (old) setenv("QAN_OCR_INSTANCES", kept.c_str(), 1);
  else unsetenv("QAN_OCR_INSTANCES");
  // Lane 0 keeps the plain name and lane 3 gets "-3" before the extension, so lanes do not
  // overwrite each other's page.
  EXPECT_EQ(imaging::lane_file("/w/ocr_page.tif", 0), fs::path("/w/ocr_page.tif"));
  EXPECT_EQ(imaging::lane_file("/w/ocr_page.tif", 3), fs::path("/w/ocr_page-3.tif"));
}
