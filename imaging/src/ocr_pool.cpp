/*
 * Reads a run of items on several engine instances at once and hands the results to the caller in
 * item order. In run, each lane thread takes the next index, makes its file, reads it and puts the
 * result in a shared map, from which the calling thread takes item 0, 1, 2 and so on. One mutex
 * guards the map and the counters. With one worker no thread is started.
 */
#include "imaging/ocr_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/fs/file_ops.h"

namespace imaging {
namespace fs = std::filesystem;

namespace {

// What one engine instance holds: its language data, the engine's tables
// and a page or two in hand (measured near 60 MB with English; counted
// generously so that a busy machine keeps its room).
constexpr long long kBytesPerInstance = 200LL << 20;

long long available_memory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  long long kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit) {
    if (key == "MemAvailable:") return kb * 1024;
  }
  // Without the entry the answer is 0, which default_pool_size takes as unknown and not as no
  // memory.
  return 0;
}

}  // namespace

// The smaller of the processor's threads and what a third of the free memory holds. With 8 threads
// and 3 GB available, 1024 MB at 200 MB each gives 5.
int default_pool_size() {
  int n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (const long long mem = available_memory(); mem > 0)
    n = static_cast<int>(std::min<long long>(n, std::max<long long>(1, mem / 3 / kBytesPerInstance)));
  // The variable can lower the number but not raise it: with 5 worked out above, "3" gives 3 and
  // "20" leaves 5. Text that is not wholly a number of at least 1 is ignored.
  if (const char* env = std::getenv("QAN_OCR_INSTANCES"); env && *env) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end && *end == '\0' && v >= 1) n = static_cast<int>(std::min<long>(n, v));
  }
  return std::max(1, n);
}

// Gives each lane its own work file so that lanes do not overwrite each other: page.tif is
// page-2.tif for lane 2.
fs::path lane_file(const fs::path& file, int lane) {
  if (lane == 0) return file;
  return file.parent_path() / (file.stem().string() + "-" + std::to_string(lane) + file.extension().string());
}

OcrPool::OcrPool(std::vector<PageReader> lanes, std::chrono::milliseconds page_limit)
    : m_lanes(std::move(lanes)), m_limit(page_limit) {
  // Guarantees a lane 0, which run uses without checking.
  if (m_lanes.empty()) m_lanes.push_back([](const fs::path&) { return PageRead{}; });
}

namespace {

OcrPool::Item read_one(const OcrPool::Job& job, const PageReader& reader, const LayerReader* layer_reader, int index,
                       int lane) {
  OcrPool::Item item;
  std::optional<fs::path> file = job.make ? job.make(index, lane) : std::nullopt;
  if (!file) return item;
  // The destructor erases the work file when the reader throws, too. It refers to the file above,
  // which is declared earlier and so outlives it.
  struct Erase {
    const fs::path& f;
    bool keep;
    ~Erase() {
      if (!keep) platform::fs::erase_file(f);
    }
  } erase{*file, job.keep_files};
  item.made = true;
  const fs::path layer = layer_reader && *layer_reader && job.text_layer ? job.text_layer(index) : fs::path();
  if (!layer.empty())
    item.read = (*layer_reader)(*file, layer);
  else
    item.read = reader ? reader(*file) : PageRead{};
  return item;
}

}  // namespace

void OcrPool::run(const Job& job) {
  if (job.count <= 0) return;
  const int workers = std::min(size(), job.count);
  if (workers <= 1) {
    // The serial road: each item made, read and taken before the next.
    for (int i = 0; i < job.count; ++i) {
      if (job.starting) job.starting(i);
      if (!job.take(i, read_one(job, m_lanes[0], writes_layers() ? &m_layer_lanes[0] : nullptr, i, 0))) return;
    }
    return;
  }

  struct Slot {
    Item item;
    std::exception_ptr error;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, Slot> done;
  int next_out = 0;   // next item to hand to a lane
  int next_take = 0;  // next item the caller takes
  bool stop = false;
  // Bounds how far lanes run ahead of the caller, and so the results waiting in memory: 4 workers
  // start at most 8 items beyond those taken.
  const int window = 2 * workers;

  auto lane_loop = [&](int lane) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next_out >= job.count || next_out < next_take + window; });
      if (stop || next_out >= job.count) return;
      const int index = next_out++;
      lock.unlock();
      Slot slot;
      // An exception leaving a thread would end the program, so it is stored and thrown again in
      // the caller when this item's turn comes.
      try {
        slot.item = read_one(job, m_lanes[lane], writes_layers() ? &m_layer_lanes[static_cast<size_t>(lane)] : nullptr, index, lane);
      } catch (...) {
        slot.error = std::current_exception();
      }
      lock.lock();
      done.emplace(index, std::move(slot));
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  // Declared after the threads, so it joins them on every way out, exceptions included, before the
  // state they use is destroyed. stop is set under the mutex so that no waiting lane misses it.
  struct Join {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~Join() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (auto& t : threads) t.join();
    }
  } join{threads, mutex, changed, stop};
  for (int lane = 0; lane < workers; ++lane) threads.emplace_back(lane_loop, lane);

  for (int i = 0; i < job.count; ++i) {
    if (job.starting) job.starting(i);
    Slot slot;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done.count(i) > 0; });
      slot = std::move(done.at(i));
      done.erase(i);
    }
    if (slot.error) std::rethrow_exception(slot.error);
    // Called without the lock, so lanes go on reading while the caller works on this item.
    const bool go_on = job.take(i, std::move(slot.item));
    {
      std::lock_guard lock(mutex);
      next_take = i + 1;
      if (!go_on) stop = true;
    }
    changed.notify_all();
    if (!go_on) return;
  }
}

// Relies on run taking items in order: out[i] belongs to item i.
std::vector<OcrPool::Item> OcrPool::read_all(int count,
                                             std::function<std::optional<fs::path>(int, int)> make) {
  std::vector<Item> out;
  out.reserve(static_cast<size_t>(std::max(count, 0)));
  run({count, std::move(make), nullptr, [&](int, Item item) {
         out.push_back(std::move(item));
         return true;
       }});
  return out;
}

}  // namespace imaging
