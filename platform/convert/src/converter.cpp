#include "platform/convert/converter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/tiff.h"
#include "platform/image/transform.h"
#include "platform/process/process.h"

namespace platform::convert {
namespace fs = std::filesystem;
namespace proc = platform::process;
using Clock = std::chrono::steady_clock;

namespace {

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

using proc::ScratchDir;

// Moves `from` to `to` atomically: rename when on the same volume, else a
// copy under a temporary name beside `to`, then rename.
std::string move_into_place(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return "cannot write " + quoted(to) + ": " + std::strerror(errno);
  fs::path dir = to.parent_path().empty() ? fs::path(".") : to.parent_path();
  std::string tmp = (dir / ("." + to.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmp.data());
  if (fd < 0) return "cannot write in " + quoted(dir) + ": " + std::strerror(errno);
  ::close(fd);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec || std::rename(tmp.c_str(), to.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return "cannot write " + quoted(to) + (ec ? ": " + ec.message() : "");
  }
  ::chmod(to.c_str(), 0644);
  return {};
}

bool starts_with_file(const fs::path& file, std::string_view magic) {
  std::ifstream in(file, std::ios::binary);
  std::string head(magic.size(), '\0');
  return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == magic;
}

std::string tail(const std::string& text, size_t n = 400) {
  std::string t = text.size() > n ? text.substr(text.size() - n) : text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  return t;
}

std::string run_failure(const std::string& what, const proc::Result& r) {
  if (!r.started) return what + ": " + r.error;
  if (r.timed_out) return what + ": timed out";
  std::string detail = tail(r.err.empty() ? r.out : r.err);
  std::string code = r.signal ? "signal " + std::to_string(r.signal) : "exit code " + std::to_string(r.exit_code);
  return what + " (" + code + ")" + (detail.empty() ? "" : ": " + detail);
}

// LibreOffice's own program rather than its launcher: the launcher starts it
// as a grandchild that would outlive us if we were killed.
std::string office_program() {
  for (const char* name : {"soffice", "libreoffice"}) {
    fs::path found = proc::find_program(name);
    if (found.empty()) continue;
    std::error_code ec;
    fs::path real = fs::canonical(found, ec);
    if (!ec && ::access((real.parent_path() / "soffice.bin").c_str(), X_OK) == 0)
      return (real.parent_path() / "soffice.bin").string();
    return found.string();
  }
  return {};
}

// What one child may take: far more than any sound document needs, far less
// than a decompression bomb would.
constexpr size_t kOfficeMemory = size_t{3} << 30;
constexpr size_t kGhostscriptMemory = size_t{2} << 30;

// A time limit that fits the document: a base for starting up and a share
// for each megabyte, never above what the caller allows.
std::chrono::milliseconds fitted(const fs::path& input, std::chrono::seconds base, std::chrono::seconds per_mb,
                                 std::chrono::milliseconds most) {
  std::error_code ec;
  const auto size = fs::file_size(input, ec);
  const double mb = ec ? 0.0 : static_cast<double>(size) / (1 << 20);
  const auto share = std::chrono::milliseconds(static_cast<long long>(mb * 1000.0 * static_cast<double>(per_mb.count())));
  return std::min<std::chrono::milliseconds>(most, base + share);
}

std::chrono::milliseconds left(Clock::time_point deadline) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(d, std::chrono::milliseconds(1));
}

}  // namespace

bool office_available() { return !office_program().empty(); }
bool ghostscript_available() { return !proc::find_program("gs").empty(); }

proc::Result run_office(const fs::path& scratch, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout) {
  proc::Options opts;
  opts.timeout = timeout;
  opts.memory_limit = kOfficeMemory;
  // Everything it writes for itself stays in the scratch folder.
  opts.env = {{"HOME", scratch.string()}, {"TMPDIR", scratch.string()}};
  std::vector<std::string> argv = {office_program(), "--headless", "--invisible", "--nologo", "--norestore",
                                   "--nodefault", "--nolockcheck",
                                   "-env:UserInstallation=file://" + (scratch / "profile").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto deadline = Clock::now() + timeout;
  proc::Result r = proc::run(argv, opts);
  // Its first start in a new profile ends with 81, asking to be started again
  // (its launcher would do that).
  if (r.started && !r.timed_out && r.exit_code == 81) {
    opts.timeout = left(deadline);
    r = proc::run(argv, opts);
  }
  return r;
}

std::string office_to_pdf(const fs::path& input, const fs::path& output_pdf, std::chrono::milliseconds timeout) {
  std::error_code ec;
  if (!fs::is_regular_file(input, ec)) return "document " + quoted(input) + " not found";
  if (office_program().empty()) return "LibreOffice is not installed";
  ScratchDir scratch("office");
  if (!scratch.ok()) return std::string("cannot make a work folder: ") + std::strerror(errno);
  fs::path out = scratch.path() / "out";
  fs::create_directories(out, ec);
  // An absolute path can never be taken for an option or a URL.
  fs::path source = fs::absolute(input, ec);
  proc::Result r = run_office(scratch.path(), {"--convert-to", "pdf", "--outdir", out.string(), source.string()},
                              fitted(input, std::chrono::seconds(60), std::chrono::seconds(60), timeout));
  if (!r.started || r.timed_out) return run_failure("LibreOffice could not convert " + quoted(input), r);
  // Its exit code says nothing: the output decides.
  fs::path made;
  for (const auto& e : fs::directory_iterator(out, ec))
    if (e.path().extension() == ".pdf") made = e.path();
  if (made.empty() || fs::file_size(made, ec) == 0 || !starts_with_file(made, "%PDF"))
    return run_failure("LibreOffice could not convert " + quoted(input), r);
  return move_into_place(made, output_pdf);
}

namespace {

std::vector<std::string> ghostscript_args(const std::string& device, int dpi, const fs::path& out) {
  return {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sDEVICE=" + device,
          "-r" + std::to_string(dpi), "-sOutputFile=" + out.string()};
}

// Raw PGM frames ("P5", width, height, maximum, one blank, the bytes), one
// after the other as Ghostscript writes a multi-page document, read piece
// by piece; each whole frame is handed on as an 8-bit page.
class PgmFrames {
 public:
  explicit PgmFrames(std::function<void(platform::image::Bitmap)> on_page) : m_on_page(std::move(on_page)) {}

  // False when the bytes are not PGM frames.
  bool feed(const uint8_t* data, size_t n) {
    while (n > 0) {
      if (m_page.empty()) {
        m_head.append(reinterpret_cast<const char*>(data), 1);
        ++data, --n;
        if (m_head.size() > 512) return false;
        if (!parse_head()) return false;
        continue;
      }
      const size_t take = std::min(n, m_page.data().size() - m_filled);
      std::memcpy(m_page.data().data() + m_filled, data, take);
      m_filled += take, data += take, n -= take;
      if (m_filled == m_page.data().size()) {
        m_on_page(std::move(m_page));
        m_page = {};
        m_filled = 0;
      }
    }
    return true;
  }
  // Whether the stream ended between frames.
  bool at_boundary() const { return m_page.empty() && m_head.empty(); }
  // Why a frame was refused for its size ("" when none was): its pixels and
  // the limit. `m_frames` counts the frames begun, that one included.
  const std::string& oversized() const { return m_oversized; }
  int frames() const { return m_frames; }

 private:
  // True while the head is sound so far; makes the page once it is whole.
  bool parse_head() {
    // Fields: magic, width, height, maximum; '#' starts a comment line.
    std::vector<std::string> fields;
    std::string word;
    bool comment = false;
    for (size_t i = 0; i < m_head.size(); ++i) {
      const char c = m_head[i];
      if (comment) {
        comment = c != '\n';
        continue;
      }
      if (c == '#' && word.empty()) {
        comment = true;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) fields.push_back(word), word.clear();
        if (fields.size() == 4) {
          if (i + 1 != m_head.size()) return false;
          return start_page(fields);
        }
      } else {
        word += c;
      }
    }
    if (!fields.empty() && fields[0] != "P5") return false;
    return word.size() < 12;
  }
  bool start_page(const std::vector<std::string>& f) {
    int w = 0, h = 0, max = 0;
    try {
      w = std::stoi(f[1]), h = std::stoi(f[2]), max = std::stoi(f[3]);
    } catch (...) {
      return false;
    }
    ++m_frames;
    if (w > 0 && h > 0 && static_cast<long long>(w) * h > kMaxPagePixels) {
      m_oversized = std::to_string(w) + " x " + std::to_string(h) + " pixels, more than the " +
                    std::to_string(kMaxPagePixels) + " pixels a view page may have";
      return false;
    }
    if (w <= 0 || h <= 0 || max != 255) return false;
    m_head.clear();
    m_page = platform::image::Bitmap(w, h, 8);
    m_filled = 0;
    return true;
  }

  std::function<void(platform::image::Bitmap)> m_on_page;
  std::string m_head;
  platform::image::Bitmap m_page;
  size_t m_filled = 0;
  std::string m_oversized;
  int m_frames = 0;
};

// A page's size in points (1/72 inch) as Ghostscript renders it: its media
// box; zero when the page gave none.
struct PageBox {
  double width = 0;
  double height = 0;
};

// The pages of a PDF as Ghostscript reads them; none when it cannot
// (PostScript, a damaged file).
std::vector<PageBox> pdf_page_boxes(const fs::path& pdf, std::chrono::milliseconds timeout) {
  // The name goes in as a defined string, never as program text.
  const std::string file = pdf.string();
  proc::Options opts;
  opts.timeout = std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(30));
  opts.memory_limit = kGhostscriptMemory;
  proc::Result r = proc::run({"gs", "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE", "--permit-file-read=" + file,
                              "-sQanPdf=" + file, "-c",
                              "QanPdf (r) file runpdfbegin 1 1 pdfpagecount { pdfgetpage (qanpage) print "
                              "dup /MediaBox pget { { ( ) print =only } forall } if (\n) print pop } for quit"},
                             opts);
  std::vector<PageBox> pages;
  if (!r.ok()) return pages;
  // Ghostscript's own complaints about a damaged file share the output.
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("qanpage", 0) != 0) continue;
    double v[4] = {};
    int n = 0;
    const char* p = line.c_str() + 7;
    while (n < 4) {
      char* next = nullptr;
      v[n] = std::strtod(p, &next);
      if (next == p) break;
      p = next;
      ++n;
    }
    PageBox box;
    if (n == 4) box = {std::abs(v[2] - v[0]), std::abs(v[3] - v[1])};
    pages.push_back(box);
  }
  return pages;
}

// Why a page cannot have a view at `dpi`: the first page beyond
// kMaxPagePixels, its size and the limit; "" when all fit.
std::string page_too_large(const fs::path& pdf, const std::vector<PageBox>& pages, int dpi) {
  for (size_t i = 0; i < pages.size(); ++i) {
    const double w = pages[i].width / 72.0 * dpi, h = pages[i].height / 72.0 * dpi;
    if (w * h <= static_cast<double>(kMaxPagePixels)) continue;
    auto mm = [](double pt) { return std::to_string(std::lround(pt / 72.0 * 25.4)); };
    return "page " + std::to_string(i + 1) + " of " + quoted(pdf) + " is " + mm(pages[i].width) + " x " +
           mm(pages[i].height) + " mm: " + std::to_string(std::llround(w)) + " x " + std::to_string(std::llround(h)) +
           " pixels at " + std::to_string(dpi) + " dpi, more than the " + std::to_string(kMaxPagePixels) +
           " pixels a view page may have";
  }
  return {};
}

struct RenderedRange {
  proc::Result gs;
  bool sound = true;                 // the output was whole PGM frames
  std::vector<fs::path> page_files;  // one G4 page each, in order
  std::string error;                 // of thresholding or writing a page
  std::string oversized;             // a page refused for its size, and why
};

// Pages `first` to `last` (0, 0: all) rendered grey by one Ghostscript into
// a pipe; each page is thresholded (never dithered, which leaves OCR
// nothing to read on tinted or grey paper) and coded G4 into a file of its
// own while the next page renders.
RenderedRange render_bilevel_range(const fs::path& pdf, int first, int last, const fs::path& dir,
                                   const std::string& prefix, const TiffOptions& o,
                                   std::chrono::milliseconds timeout) {
  namespace img = platform::image;
  RenderedRange out;
  std::error_code ec;
  const fs::path pipe_path = dir / (prefix + ".pgm");
  if (::mkfifo(pipe_path.c_str(), 0600) != 0) {
    out.gs.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return out;
  }
  // Opened before Ghostscript starts and without waiting for a writer, so a
  // Ghostscript that fails before it opens the pipe cannot leave us waiting.
  const int fd = ::open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.gs.error = std::string("cannot open a pipe: ") + std::strerror(errno);
    return out;
  }
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);

  std::vector<std::string> args = ghostscript_args("pgmraw", o.dpi, pipe_path);
  if (first > 0) {
    args.push_back("-dFirstPage=" + std::to_string(first));
    args.push_back("-dLastPage=" + std::to_string(last));
  }
  args.push_back("-f");
  args.push_back(fs::absolute(pdf, ec).string());
  proc::Options opts;
  opts.timeout = timeout;
  opts.memory_limit = kGhostscriptMemory;
  opts.env = {{"TMPDIR", dir.string()}};
  std::atomic<bool> gs_done{false};
  std::future<proc::Result> gs = std::async(std::launch::async, [&] {
    proc::Result r = proc::run(args, opts);
    gs_done = true;
    return r;
  });

  img::PageFormat g4;
  g4.compression = img::Compression::CcittG4;
  g4.fill_order = o.fill_order == 2 ? img::FillOrder::LsbFirst : img::FillOrder::MsbFirst;
  constexpr size_t kInHand = 2;  // pages thresholded at once: bounds memory
  std::vector<std::future<std::string>> pages;
  PgmFrames frames([&](img::Bitmap grey) {
    if (pages.size() >= kInHand) pages[pages.size() - kInHand].wait();
    out.page_files.push_back(dir / (prefix + "-" + std::to_string(pages.size()) + ".tif"));
    pages.push_back(std::async(std::launch::async, [grey = std::move(grey), file = out.page_files.back(), g4,
                                                    dpi = o.dpi] {
      img::Bitmap page = img::to_bilevel(grey, img::Threshold::Adaptive);
      if (page.empty()) return std::string("a page could not be thresholded");
      page.set_resolution(dpi, dpi);
      return img::save_tiff_page(file, 0, page, g4);
    }));
  });

  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const bool finished = gs_done;
    const int ready = ::poll(&p, 1, finished ? 0 : 50);
    if (ready > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        if (out.sound) out.sound = frames.feed(buf.data(), static_cast<size_t>(n));
        continue;
      }
      if (n == 0) break;
      if (errno == EAGAIN || errno == EINTR) continue;
      break;
    }
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) break;
    if (finished) break;
  }
  ::close(fd);
  out.gs = gs.get();
  out.sound = out.sound && frames.at_boundary();
  if (!frames.oversized().empty())
    out.oversized = "Ghostscript rendered page " + std::to_string((first > 0 ? first : 1) + frames.frames() - 1) +
                    " of " + quoted(pdf) + " at " + frames.oversized();
  for (auto& page : pages)
    if (std::string e = page.get(); out.error.empty() && !e.empty()) out.error = e;
  return out;
}

// PDF -> 1-bit view. A longer document is cut into page ranges that
// Ghostscripts of their own render side by side; the pages come together in
// order at the end.
std::string pdf_to_bilevel_tiff(const fs::path& pdf, const fs::path& output_tiff, const TiffOptions& o, int count,
                                std::chrono::milliseconds timeout) {
  namespace img = platform::image;
  // A PostScript program can loop for ever: its time fits its size.
  const auto deadline = Clock::now() + fitted(pdf, std::chrono::seconds(15), std::chrono::seconds(60), timeout);
  ScratchDir scratch("gs");
  if (!scratch.ok()) return std::string("cannot make a work folder: ") + std::strerror(errno);
  const int ranges = std::clamp(std::min<int>(static_cast<int>(std::thread::hardware_concurrency()) / 3, count / 4), 1, 4);
  std::vector<std::future<RenderedRange>> runs;
  for (int i = 0; i < ranges; ++i) {
    const int first = ranges == 1 ? 0 : 1 + count * i / ranges;
    const int last = ranges == 1 ? 0 : count * (i + 1) / ranges;
    runs.push_back(std::async(std::launch::async, render_bilevel_range, pdf, first, last, scratch.path(),
                              "r" + std::to_string(i), o, left(deadline)));
  }
  std::vector<RenderedRange> done;
  for (auto& run : runs) done.push_back(run.get());
  std::vector<fs::path> files;
  for (const RenderedRange& r : done) {
    if (!r.oversized.empty()) return r.oversized;
    if (!r.gs.ok()) return run_failure("Ghostscript could not convert " + quoted(pdf), r.gs);
    if (!r.sound) return "Ghostscript wrote damaged pages for " + quoted(pdf);
    if (!r.error.empty()) return "cannot write the view of " + quoted(pdf) + ": " + r.error;
    files.insert(files.end(), r.page_files.begin(), r.page_files.end());
  }
  if (files.empty()) return run_failure("Ghostscript wrote no pages for " + quoted(pdf), done.front().gs);

  const fs::path made = scratch.path() / "pages.tif";
  img::TiffWriter writer;
  std::string err = writer.open(made, img::TiffWriter::Mode::Create);
  for (size_t i = 0; err.empty() && i < files.size(); ++i) {
    img::TiffReader reader;
    err = reader.open(files[i]);
    if (err.empty()) err = writer.copy_page(reader, 0);
  }
  if (err.empty()) err = writer.close();
  if (!err.empty()) return "cannot write the view of " + quoted(pdf) + ": " + err;
  return move_into_place(made, output_tiff);
}

}  // namespace

std::string pdf_to_tiff(const fs::path& pdf, const fs::path& output_tiff, const TiffOptions& o,
                        std::chrono::milliseconds timeout) {
  std::error_code ec;
  if (!fs::is_regular_file(pdf, ec)) return "document " + quoted(pdf) + " not found";
  if (!ghostscript_available()) return "Ghostscript is not installed";
  if (o.bits != 1 && o.bits != 8 && o.bits != 24) return "bits per pixel must be 1, 8 or 24";
  if (o.dpi <= 0 || o.dpi > 2400) return "bad resolution";
  // A page too large is refused before it is rendered, its size named.
  const std::vector<PageBox> pages = pdf_page_boxes(pdf, timeout);
  if (std::string why = page_too_large(pdf, pages, o.dpi); !why.empty()) return why;
  if (o.bits == 1) return pdf_to_bilevel_tiff(pdf, output_tiff, o, static_cast<int>(pages.size()), timeout);
  ScratchDir scratch("gs");
  if (!scratch.ok()) return std::string("cannot make a work folder: ") + std::strerror(errno);
  // Ghostscript reads '%' in the output name as a page-number pattern; our
  // scratch name holds none.
  fs::path made = scratch.path() / "pages.tif";
  std::vector<std::string> args = ghostscript_args(o.bits == 8 ? "tiffgray" : "tiff24nc", o.dpi, made);
  // "-f" makes the next argument a file name whatever its spelling.
  args.push_back("-f");
  args.push_back(fs::absolute(pdf, ec).string());
  proc::Options opts;
  // A PostScript program can loop for ever: its time fits its size.
  opts.timeout = fitted(pdf, std::chrono::seconds(15), std::chrono::seconds(60), timeout);
  opts.memory_limit = kGhostscriptMemory;
  opts.env = {{"TMPDIR", scratch.path().string()}};
  proc::Result r = proc::run(args, opts);
  if (!r.ok()) return run_failure("Ghostscript could not convert " + quoted(pdf), r);
  if (platform::image::tiff_page_count(made) <= 0)
    return run_failure("Ghostscript wrote no pages for " + quoted(pdf), r);
  return move_into_place(made, output_tiff);
}

std::string document_to_tiff(const fs::path& input, const fs::path& output_tiff, const TiffOptions& options,
                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string ext = input.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".pdf" || ext == ".ps" || ext == ".eps" || starts_with_file(input, "%PDF"))
    return pdf_to_tiff(input, output_tiff, options, timeout);
  ScratchDir scratch("doc");
  if (!scratch.ok()) return std::string("cannot make a work folder: ") + std::strerror(errno);
  fs::path pdf = scratch.path() / "document.pdf";
  std::string err = office_to_pdf(input, pdf, left(deadline));
  if (!err.empty()) return err;
  return pdf_to_tiff(pdf, output_tiff, options, left(deadline));
}

}  // namespace platform::convert
