#pragma once
// The OCR engine of the run and one-page OCR.
//
// Engine 1 is the job-form engine, engine 2 the library-form one; both read
// with the one Tesseract core of the run. An engine is installed when its
// data is present in its folder under the program directory ("qan_ocr" for
// engine 1, "qan_ocr2" for engine 2) or in the system's OCR data folder.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/main_props.h"
#include "imaging/ocr_core.h"
#include "imaging/ocr_job.h"
#include "imaging/ocr_job_engine.h"
#include "imaging/ocr_library.h"
#include "imaging/ocr_pool.h"
#include "platform/system/clock.h"
#include "platform/ui/ui.h"

namespace imaging {

inline constexpr std::string_view kEngine1Folder = "qan_ocr";
inline constexpr std::string_view kEngine2Folder = "qan_ocr2";

// Leader-page key markers as OCR tends to read them (" = *", " =*", "= *")
// folded back into "=*".
std::string fold_key_markers(std::string text);

class OcrEngines {
 public:
  // `system_data`: the system's OCR data folder (empty: none counts).
  OcrEngines(platform::Clock& clock, std::filesystem::path prog_dir,
             std::filesystem::path system_data = platform::ocr::system_tessdata_dir());
  ~OcrEngines();
  OcrEngines(const OcrEngines&) = delete;
  OcrEngines& operator=(const OcrEngines&) = delete;

  // `set_ocr_engine`: 0, 1 or 2; with 0 a 15-second "OCR Engine missing"
  // box, else a 2-second notice naming the choice. The choice is kept as
  // `ocr_engine()`.
  int set_ocr_engine(platform::Ui* ui);
  int ocr_engine() const { return m_choice; }

  // `get_ocrtext`: the text of page 0 of a TIFF with the chosen engine,
  // key markers folded; "" when the file is missing, there is no engine or
  // the reading fails.
  std::string get_ocrtext(const std::filesystem::path& cOCRFile);
  // The same reading, telling also whether the page was given up at its
  // time limit.
  PageRead read_page(const std::filesystem::path& cOCRFile);

  // The pool of engine instances of the run: lane 0 is the instance
  // `get_ocrtext` reads with, every further lane an instance of its own with
  // its own front end of the chosen engine, started on its first page. Made
  // on first use with `pool_size` lanes (default_pool_size() unless set
  // before); it reads with the choice in force when a page is read.
  std::shared_ptr<OcrPool> pool();
  void set_pool_size(int lanes) { m_pool_size = lanes; }
  // How long one page may take in any instance (engine 1's job deadline,
  // engine 2's reading limit); 120 seconds unless set.
  void set_page_limit(std::chrono::milliseconds limit);
  std::chrono::milliseconds page_limit() const { return m_page_limit; }

  // The engine-2 library of lane `lane` of the pool (lane 0 is `library()`),
  // made on first use; null when engine 2 is not the choice. For work that a
  // pool's job does in a lane's own instance (a lane is used by one thread
  // at a time).
  OcrLibrary* lane_library(int lane);

  // `tranocr`, the engine-1 job object (null when engine 1 is not there).
  OcrJob* tranocr() { return m_tranocr.get(); }
  // The engine-2 library (null when its folder and the system lack it).
  OcrLibrary* library() { return m_library.get(); }
  // Releases the engines (the exit button).
  void release();

  // For tests of stuck or failing jobs: engine 1 over another job engine.
  void use_job_engine(std::unique_ptr<OcrJobEngine> engine);

 private:
  // A further engine instance of the pool with its own front ends.
  struct Lane {
    std::shared_ptr<OcrCore> core;
    std::unique_ptr<OcrJobEngine> job_engine;
    std::unique_ptr<OcrJob> tranocr;
    std::unique_ptr<OcrLibrary> library;
  };
  // With `text_layer` (engine 2 only), the page's text layer is written
  // there from the same recognition.
  PageRead read_with(OcrJob* job, OcrLibrary* library, const std::filesystem::path& file,
                     const std::filesystem::path& text_layer = {});
  PageRead read_lane(Lane& lane, const std::filesystem::path& file, const std::filesystem::path& text_layer = {});
  // Makes the lane's front end of the chosen engine when it has none.
  void start_lane(Lane& lane);
  std::shared_ptr<OcrCore> core_for(const std::filesystem::path& data_dir);
  std::filesystem::path data_dir_for(std::string_view folder) const;

  platform::Clock& m_clock;
  std::filesystem::path m_prog_dir;
  std::filesystem::path m_system_data;
  std::map<std::filesystem::path, std::shared_ptr<OcrCore>> m_cores;
  std::unique_ptr<OcrJobEngine> m_job_engine;
  std::unique_ptr<OcrJob> m_tranocr;
  std::unique_ptr<OcrLibrary> m_library;
  int m_choice = 0;
  int m_pool_size = 0;
  std::chrono::milliseconds m_page_limit{std::chrono::seconds(120)};
  std::vector<std::shared_ptr<Lane>> m_lanes;  // lanes 1 and on
  std::shared_ptr<OcrPool> m_pool;
};

}  // namespace imaging
