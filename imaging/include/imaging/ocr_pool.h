#pragma once
// A pool of OCR engine instances that read one-page files side by side and
// hand the results back in the order the pages were given.
//
// Each lane of the pool is one engine instance with its own reader, started
// once and kept for the run; a lane is used by one thread at a time, so the
// engine's output for a page is what the serial reading gives. A caller
// describes its items (pages of a view, zones of a page) by a function that
// makes item i's one-page TIFF on a lane's thread, and takes the results on
// its own thread in item order:
//
//   pool.run({count,
//             [&](int i, int lane) { ...write item i to lane_file(base, lane)...; return path; },
//             [&](int i) { ...notice for item i... },
//             [&](int i, OcrPool::Item item) { ...use item.read.text...; return true; }});
//
// Items are made only as lanes take them up (at most two per lane ahead of
// the one the caller waits for), so a long view is never held whole in
// memory. A pool of one lane does everything on the caller's thread, one
// item after the other.

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

// What one page gave.
struct PageRead {
  std::string text;
  bool given_up = false;  // stopped at its time limit (no text)
};

// A lane's reader of a one-page TIFF.
using PageReader = std::function<PageRead(const std::filesystem::path& page_file)>;
// The same reading that also writes the page's text-only PDF page (its text
// layer) to `text_layer`, from the one recognition.
using LayerReader =
    std::function<PageRead(const std::filesystem::path& page_file, const std::filesystem::path& text_layer)>;

class OcrPool {
 public:
  explicit OcrPool(std::vector<PageReader> lanes, std::chrono::milliseconds page_limit = std::chrono::seconds(120));

  int size() const { return static_cast<int>(m_lanes.size()); }
  // Readers that can also write text layers, one per lane (engines that
  // cannot leave them unset).
  void set_layer_readers(std::vector<LayerReader> lanes) { m_layer_lanes = std::move(lanes); }
  bool writes_layers() const { return m_layer_lanes.size() == m_lanes.size(); }
  // The limit one page has in each lane (for the messages that name it).
  std::chrono::milliseconds page_limit() const { return m_limit; }
  void set_page_limit(std::chrono::milliseconds limit) { m_limit = limit; }

  struct Item {
    bool made = false;  // the page file was made (and read)
    PageRead read;
  };
  struct Job {
    int count = 0;
    // On a lane's thread: item i's one-page TIFF (nothing when it cannot be
    // made). The file is erased once it has been read, unless `keep_files`.
    std::function<std::optional<std::filesystem::path>(int index, int lane)> make;
    // On the caller's thread, before item i is waited for (may be empty).
    std::function<void(int index)> starting;
    // On the caller's thread, in item order; false stops the run (items
    // already being read are finished and dropped).
    std::function<bool(int index, Item item)> take;
    bool keep_files = false;  // the caller's own files, read where they are
    // Where item i's text layer goes (empty: none); used only when the pool
    // `writes_layers`.
    std::function<std::filesystem::path(int index)> text_layer;
  };
  // Runs the job; an exception of `make`, a reader or `take` reaches the
  // caller once every lane has stopped.
  void run(const Job& job);

  // Every item's result, in order.
  std::vector<Item> read_all(int count, std::function<std::optional<std::filesystem::path>(int, int)> make);

 private:
  std::vector<PageReader> m_lanes;
  std::vector<LayerReader> m_layer_lanes;
  std::chrono::milliseconds m_limit;
};

// `file` for lane 0; lane n's own file beside it ("ocr_page.tif" becomes
// "ocr_page-n.tif").
std::filesystem::path lane_file(const std::filesystem::path& file, int lane);

// How many engine instances this machine runs side by side: one per core,
// no more than a third of the available memory holds (each instance keeps
// its language data), lowered by the environment variable
// QAN_OCR_INSTANCES; at least one.
int default_pool_size();

}  // namespace imaging
