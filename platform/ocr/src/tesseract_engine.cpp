#include "platform/ocr/tesseract_engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/leptonica.h"

namespace platform::ocr {
namespace fs = std::filesystem;
using platform::image::Bitmap;

fs::path system_tessdata_dir() {
  std::error_code ec;
  // A prefix that is set but leads to no eng.traineddata, directly or in its tessdata subfolder,
  // does not end the search; the install folders are tried next.
  if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env) {
    fs::path p(env);
    if (fs::exists(p / "eng.traineddata", ec)) return p;
    if (fs::exists(p / "tessdata" / "eng.traineddata", ec)) return p / "tessdata";
  }
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
    if (fs::exists(fs::path(dir) / "eng.traineddata", ec)) return dir;
  }
  return {};
}

namespace {

// Pages are read side by side by engines of their own, one thread each; the
// engine's OpenMP loops would start a team of threads per reading thread on
// top of that and oversubscribe the cores. The OpenMP runtime takes
// OMP_THREAD_LIMIT from the environment when it is loaded, before any code
// of ours runs, so setting the variable here would come too late: instead
// each reading thread allows no parallel region of its own (a per-thread
// setting in the runtime). An OMP_THREAD_LIMIT given by whoever started the
// program is its choice and stays in force instead.
void one_thread_per_reading() {
  using SetLevels = void (*)(int);
  static const SetLevels set_levels = []() -> SetLevels {
    if (const char* limit = std::getenv("OMP_THREAD_LIMIT"); limit && *limit) return nullptr;
    // Looked up at run time: the runtime comes with the engine's library,
    // and a build of it without OpenMP has none.
    return reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  }();
  if (set_levels) set_levels(0);
}

}  // namespace

struct TesseractEngine::Impl {
  tesseract::TessBaseAPI api;
  bool ready = false;
  fs::path data_dir;
  std::unique_ptr<tesseract::TessPDFRenderer> pdf;
  fs::path pdf_target;
  std::string pdf_base;  // temporary base name; the renderer adds ".pdf"
  int pdf_pages = 0;

  // The resolution is set after SetImage because it belongs to the image in hand. It is rounded to
  // the nearest whole number, so 199.6 becomes 200.
  void set_page(PIX* pix, const Bitmap& page) {
    api.SetImage(pix);
    const double dpi = page.y_resolution() > 0 ? page.y_resolution() : 300;
    api.SetSourceResolution(static_cast<int>(dpi + 0.5));
  }
  // Closes the renderer before removing its output and the placeholder that mkstemp made. The
  // check on pdf_base matters: with an empty base the first unlink would aim at a file called
  // ".pdf" in the working folder.
  void drop_pdf() {
    pdf.reset();
    if (!pdf_base.empty()) {
      ::unlink((pdf_base + ".pdf").c_str());
      ::unlink(pdf_base.c_str());
    }
    pdf_base.clear();
    pdf_pages = 0;
  }
};

TesseractEngine::TesseractEngine() : m_impl(std::make_unique<Impl>()) {}
TesseractEngine::~TesseractEngine() {
  m_impl->drop_pdf();
  m_impl->api.End();
}

std::string TesseractEngine::init(const fs::path& data_dir, const std::string& language) {
  // Cleared first, so a failed second init leaves the engine marked not ready.
  m_impl->ready = false;
  fs::path dir = data_dir.empty() ? system_tessdata_dir() : data_dir;
  if (dir.empty()) return "no OCR data folder found";
  std::error_code ec;
  if (!fs::exists(dir / (language + ".traineddata"), ec))
    return "OCR data \"" + (dir / (language + ".traineddata")).string() + "\" not found";
  if (m_impl->api.Init(dir.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    return "OCR engine failed to start with \"" + dir.string() + "\"";
  // Keep the engine's chatter (resolution guesses and the like) off stderr.
  m_impl->api.SetVariable("debug_file", "/dev/null");
  m_impl->api.SetPageSegMode(tesseract::PSM_AUTO);
  m_impl->data_dir = dir;
  m_impl->ready = true;
  return {};
}

bool TesseractEngine::ready() const { return m_impl->ready; }

std::string TesseractEngine::recognise(const Bitmap& page, std::string* error) {
  Reading r = read(page);
  if (error && !r.error.empty()) *error = r.error;
  return r.text;
}

namespace {

// The text-only page of what `api` has just recognised, written to `file`.
std::string write_text_layer(tesseract::TessBaseAPI& api, const fs::path& data_dir, const fs::path& file) {
  fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::string base = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(base.data());
  if (fd < 0) return "cannot write in \"" + dir.string() + "\": " + std::strerror(errno);
  ::close(fd);
  const std::string written = base + ".pdf";
  std::string err;
  {
    tesseract::TessPDFRenderer renderer(base.c_str(), data_dir.c_str(), true);
    api.SetInputName("-");
    if (!renderer.happy() || !renderer.BeginDocument("") || !renderer.AddImage(&api) || !renderer.EndDocument() ||
        !renderer.happy())
      err = "cannot write the text layer \"" + file.string() + "\"";
  }
  if (err.empty()) {
    ::chmod(written.c_str(), 0644);
    if (std::rename(written.c_str(), file.c_str()) != 0)
      err = "cannot write \"" + file.string() + "\": " + std::strerror(errno);
  }
  ::unlink(written.c_str());
  ::unlink(base.c_str());
  return err;
}

}  // namespace

TesseractEngine::Reading TesseractEngine::read(const Bitmap& page, std::chrono::milliseconds limit,
                                               const std::atomic<bool>* cancel, const fs::path& text_layer) {
  Reading r;
  if (!m_impl->ready) {
    r.error = "OCR engine not started";
    return r;
  }
  if (page.empty()) {
    r.error = "empty page";
    return r;
  }
  platform::image::PixPtr pix = platform::image::to_pix(page);
  if (!pix) {
    r.error = "cannot hand the page to the OCR engine";
    return r;
  }
  m_impl->set_page(pix.get(), page);
  // The engine asks the monitor between words whether to go on.
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = [](void* flag, int) { return flag && static_cast<const std::atomic<bool>*>(flag)->load(); };
  monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
  if (limit.count() > 0) monitor.set_deadline_msecs(static_cast<int32_t>(std::min<int64_t>(limit.count(), INT32_MAX)));
  one_thread_per_reading();
  const int rc = m_impl->api.Recognize(&monitor);
  const bool stopped = monitor.deadline_exceeded() || (cancel && cancel->load());
  if (rc != 0 || stopped) {
    m_impl->api.Clear();
    r.given_up = stopped;
    r.error = stopped ? "the page was given up at its time limit" : "recognition failed";
    return r;
  }
  std::unique_ptr<char[]> text(m_impl->api.GetUTF8Text());
  if (!text_layer.empty()) r.layer_error = write_text_layer(m_impl->api, m_impl->data_dir, text_layer);
  m_impl->api.Clear();
  if (!text) {
    r.error = "recognition failed";
    return r;
  }
  r.text = text.get();
  return r;
}

bool TesseractEngine::pdf_open() const { return m_impl->pdf != nullptr; }

std::string TesseractEngine::begin_pdf(const fs::path& pdf_file, const std::string& title) {
  if (!m_impl->ready) return "OCR engine not started";
  if (m_impl->pdf) return "a PDF is already open";
  fs::path dir = pdf_file.parent_path().empty() ? fs::path(".") : pdf_file.parent_path();
  // The temporary file sits in the target's own folder so that the final rename stays within one
  // file system. For out/book.pdf the base might become out/.book.pdf.k3Xw9Q, and the renderer
  // then writes out/.book.pdf.k3Xw9Q.pdf.
  std::string base = (dir / ("." + pdf_file.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(base.data());
  if (fd < 0) return "cannot write in \"" + dir.string() + "\": " + std::strerror(errno);
  ::close(fd);
  m_impl->pdf_base = base;
  m_impl->pdf_target = pdf_file;
  m_impl->pdf_pages = 0;
  m_impl->pdf = std::make_unique<tesseract::TessPDFRenderer>(base.c_str(), m_impl->data_dir.c_str(), false);
  if (!m_impl->pdf->happy() || !m_impl->pdf->BeginDocument(title.c_str())) {
    m_impl->drop_pdf();
    return "cannot start PDF \"" + pdf_file.string() + "\"";
  }
  return {};
}

std::string TesseractEngine::add_pdf_page(const Bitmap& page) {
  if (!m_impl->pdf) return "no PDF open";
  if (page.empty()) return "empty page";
  platform::image::PixPtr pix = platform::image::to_pix(page);
  if (!pix) return "cannot hand the page to the OCR engine";
  m_impl->set_page(pix.get(), page);
  // The renderer reads the image from the engine; "-" tells it there is no
  // file to take the compressed data from, so it encodes the page itself.
  m_impl->api.SetInputName("-");
  std::string err;
  one_thread_per_reading();
  if (m_impl->api.Recognize(nullptr) != 0)
    err = "recognition failed";
  else if (!m_impl->pdf->AddImage(&m_impl->api))
    err = "cannot add page to PDF";
  m_impl->api.Clear();
  if (err.empty()) ++m_impl->pdf_pages;
  return err;
}

std::string TesseractEngine::end_pdf() {
  if (!m_impl->pdf) return "no PDF open";
  bool ok = m_impl->pdf->EndDocument() && m_impl->pdf->happy();
  m_impl->pdf.reset();  // closes the file
  std::string written = m_impl->pdf_base + ".pdf";
  std::string err;
  if (!ok || m_impl->pdf_pages == 0) {
    err = m_impl->pdf_pages == 0 ? "no page in PDF" : "cannot finish PDF";
  } else {
    ::chmod(written.c_str(), 0644);
    // The message takes errno at once, since the unlinks in drop_pdf below could change it.
    if (std::rename(written.c_str(), m_impl->pdf_target.c_str()) != 0)
      err = "cannot write \"" + m_impl->pdf_target.string() + "\": " + std::strerror(errno);
  }
  m_impl->drop_pdf();
  return err;
}

}  // namespace platform::ocr
