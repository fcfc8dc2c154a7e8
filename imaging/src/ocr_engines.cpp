/*
 * Chooses between two ways of reading a page, OcrJob (choice 1) and OcrLibrary (choice 2), and
 * reads image files through the chosen one. set_ocr_engine sets m_choice and builds the engines,
 * and read_with follows that choice for the run's own engine as for the lanes. A lane is a further
 * instance with a core of its own, started at its first use, which lets the OcrPool made here read
 * several pages at once. release empties engines and lanes but leaves the pool usable, its reads
 * then giving empty results.
 */
#include "imaging/ocr_engines.h"

#include "platform/fs/names.h"

namespace imaging {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each search starts again from the front, so blanks in front of the sign go one by one: "KEY   =
// *" becomes "KEY  =*", then "KEY =*", then "KEY=*". Every replacement shortens the text, which is
// why the loop ends.
std::string fold_key_markers(std::string text) {
  for (std::string_view from : {" = *", " =*", "= *"}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
      text.replace(at, from.size(), "=*");
  }
  return text;
}

OcrEngines::OcrEngines(platform::Clock& clock, fs::path prog_dir, fs::path system_data)
    : m_clock(clock), m_prog_dir(std::move(prog_dir)), m_system_data(std::move(system_data)) {}

OcrEngines::~OcrEngines() = default;

// The program's own folder comes before the system data. An empty path means that neither holds
// the English data file.
fs::path OcrEngines::data_dir_for(std::string_view folder) const {
  if (auto dir = platform::fs::find_name(m_prog_dir, folder); dir && OcrCore::holds_data(*dir)) return *dir;
  if (OcrCore::holds_data(m_system_data)) return m_system_data;
  return {};
}

// One core for each data folder. When both engines resolve to the system data they share a core,
// and with it its language data and its reading lock.
std::shared_ptr<OcrCore> OcrEngines::core_for(const fs::path& data_dir) {
  auto& core = m_cores[data_dir];
  if (!core) core = std::make_shared<OcrCore>(data_dir);
  return core;
}

int OcrEngines::set_ocr_engine(platform::Ui* ui) {
  int choice = 0;
  if (fs::path dir = data_dir_for(kEngine1Folder); !dir.empty()) {
    // The job was built on *m_job_engine, so it must go before that engine is replaced on the next
    // line.
    m_tranocr.reset();
    m_job_engine = std::make_unique<TesseractJobEngine>(core_for(dir));
    m_tranocr = std::make_unique<OcrJob>(*m_job_engine, m_clock, m_prog_dir);
    m_tranocr->status_deadline = m_page_limit;
    choice = 1;
  }
  // Tested second and so preferred: when both engines are present the choice ends as 2. Its data
  // must also load, since ocr_available starts the core; if that fails, choice keeps the value
  // from above.
  if (fs::path dir = data_dir_for(kEngine2Folder); !dir.empty()) {
    m_library = std::make_unique<OcrLibrary>(core_for(dir));
    m_library->set_page_limit(m_page_limit);
    if (m_library->ocr_available() == 1 && m_library->engine_available(1) == 1 && m_library->select_engine(1) == 1)
      choice = 2;
  }
  if (choice == 0) {
    if (ui) {
      platform::Message box;
      box.icon = platform::Icon::Error;
      box.buttons = platform::Buttons::Ok;
      box.title = "OCR Engine missing";
      box.text = std::string("*** WARNING ***") + "\r\r" + "QAN is unable to detect a valid OCR engine." + "\r\r" +
                 "QAN provides OCR services for Batch, Template, OCR, and RazevOdor. " +
                 "Without a valid OCR engine, these features will not function correctly and " +
                 "may yield unpredictable or undesirable results." + "\r\r" +
                 "Please contact your vendor for information on how to obtain " + "a valid OCR engine." + "\r\r" +
                 "Note - QAN can still be used to sweep files and import data, however " +
                 "any OCR service requests will not return any OCR text.";
      box.timeout = 15s;
      ui->message_box(box);
    }
  } else if (ui) {
    ui->show_notice(platform::Notice{"Setting OCR Engine to " + std::to_string(choice), 2000ms});
  }
  m_choice = choice;
  return choice;
}

std::string OcrEngines::get_ocrtext(const fs::path& cOCRFile) { return read_page(cOCRFile).text; }

PageRead OcrEngines::read_page(const fs::path& cOCRFile) {
  return read_with(m_tranocr.get(), m_library.get(), cOCRFile);
}

// Reads the first page of the file with the engine m_choice names. A missing file, a null engine
// or an image that does not load gives empty text, not an error; the caller can tell a page given
// up by given_up. text_layer is used by the library engine alone.
PageRead OcrEngines::read_with(OcrJob* job, OcrLibrary* library, const fs::path& cOCRFile,
                               const fs::path& text_layer) {
  std::error_code ec;
  if (!fs::is_regular_file(cOCRFile, ec)) return {};
  PageRead read;
  if (m_choice == 1) {
    if (job) {
      job->delayseconds = 0.3;
      // The zero byte is added as a one-character string because appending the literal "\0" would
      // add nothing.
      job->ImageFile = cOCRFile.string() + std::string(1, '\0');
      job->pageno = 0;
      job->OCRResult.clear();
      if (job->processimage()) read.text = job->OCRResult;
      read.given_up = job->gave_up;
    }
  } else if (m_choice == 2 && library) {
    library->clear_text();
    if (library->page_count(cOCRFile) > 0) {
      const int32_t bitmap = library->load_page(cOCRFile, 0);
      // Handle 0 is load_page's sign of failure, so there is nothing to free in that case.
      if (bitmap != 0) {
        std::error_code made;
        if (!text_layer.empty()) fs::create_directories(text_layer.parent_path(), made);
        library->recognise(bitmap, text_layer);
        read.text = library->recognised_text();
        read.given_up = library->given_up();
        // The library keeps each loaded bitmap until it is freed; without this, every page read
        // would stay in memory.
        library->free_bitmap(bitmap);
        library->clear_text();
      }
    }
  }
  read.text = fold_key_markers(std::move(read.text));
  return read;
}

// Does nothing for a lane that already has its engine. The core is made directly and not through
// core_for: a shared core reads one page at a time, so lanes on it would wait for each other.
void OcrEngines::start_lane(Lane& lane) {
  if (m_choice == 1 && !lane.tranocr) {
    if (fs::path dir = data_dir_for(kEngine1Folder); !dir.empty()) {
      lane.core = std::make_shared<OcrCore>(dir);
      lane.job_engine = std::make_unique<TesseractJobEngine>(lane.core);
      lane.tranocr = std::make_unique<OcrJob>(*lane.job_engine, m_clock, m_prog_dir);
      lane.tranocr->status_deadline = m_page_limit;
    }
  } else if (m_choice == 2 && !lane.library) {
    if (fs::path dir = data_dir_for(kEngine2Folder); !dir.empty()) {
      lane.core = std::make_shared<OcrCore>(dir);
      lane.library = std::make_unique<OcrLibrary>(lane.core);
      lane.library->set_page_limit(m_page_limit);
      lane.library->select_engine(1);
    }
  }
}

PageRead OcrEngines::read_lane(Lane& lane, const fs::path& file, const fs::path& text_layer) {
  // A further instance only follows the run's own engine: none once the
  // engines are released.
  if ((m_choice == 1 && !m_tranocr) || (m_choice == 2 && !m_library)) return {};
  start_lane(lane);
  return read_with(lane.tranocr.get(), lane.library.get(), file, text_layer);
}

// Lane 0 is the run's own library; lane k from 1 up is m_lanes[k - 1]. Null when the choice is not
// 2 or the number is out of range.
OcrLibrary* OcrEngines::lane_library(int lane) {
  if (m_choice != 2 || !m_library) return nullptr;
  if (lane == 0) return m_library.get();
  // Called for its side effect: making the pool fills m_lanes.
  pool();
  if (lane < 1 || lane > static_cast<int>(m_lanes.size())) return nullptr;
  Lane& l = *m_lanes[static_cast<size_t>(lane - 1)];
  start_lane(l);
  return l.library.get();
}

// Made at the first call and kept, so a pool size set later does not change it. A size of 4 gives
// lane 0, the run's own engine, and three Lane objects. The readers capture this, so the pool must
// not be run after this object is gone.
std::shared_ptr<OcrPool> OcrEngines::pool() {
  if (!m_pool) {
    const int n = m_pool_size >= 1 ? m_pool_size : default_pool_size();
    std::vector<PageReader> readers;
    std::vector<LayerReader> layered;
    // Looks the engine up at each read, so the pool follows a later set_ocr_engine.
    readers.push_back([this](const fs::path& f) { return read_page(f); });
    layered.push_back([this](const fs::path& f, const fs::path& layer) {
      return read_with(m_tranocr.get(), m_library.get(), f, layer);
    });
    m_lanes.clear();
    for (int k = 1; k < n; ++k) {
      auto lane = std::make_shared<Lane>();
      m_lanes.push_back(lane);
      readers.push_back([this, lane](const fs::path& f) { return read_lane(*lane, f); });
      layered.push_back([this, lane](const fs::path& f, const fs::path& layer) { return read_lane(*lane, f, layer); });
    }
    m_pool = std::make_shared<OcrPool>(std::move(readers), m_page_limit);
    m_pool->set_layer_readers(std::move(layered));
  }
  return m_pool;
}

// Passes the limit to what exists now; engines and lanes built later take it from m_page_limit.
void OcrEngines::set_page_limit(std::chrono::milliseconds limit) {
  m_page_limit = limit;
  if (m_tranocr) m_tranocr->status_deadline = limit;
  if (m_library) m_library->set_page_limit(limit);
  for (auto& lane : m_lanes) {
    if (lane->tranocr) lane->tranocr->status_deadline = limit;
    if (lane->library) lane->library->set_page_limit(limit);
  }
  if (m_pool) m_pool->set_page_limit(limit);
}

void OcrEngines::release() {
  // The pool may still be held by its callers: its lanes stay, empty.
  for (auto& lane : m_lanes) *lane = Lane{};
  m_tranocr.reset();
  m_job_engine.reset();
  m_library.reset();
  m_cores.clear();
}

// A null engine leaves no job at all. The choice is not touched, so the engine is used for reading
// while m_choice is 1.
void OcrEngines::use_job_engine(std::unique_ptr<OcrJobEngine> engine) {
  m_tranocr.reset();
  m_job_engine = std::move(engine);
  if (m_job_engine) {
    m_tranocr = std::make_unique<OcrJob>(*m_job_engine, m_clock, m_prog_dir);
    m_tranocr->status_deadline = m_page_limit;
  }
}

}  // namespace imaging
