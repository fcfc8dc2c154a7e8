#include "platform/convert/converter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/tiff.h"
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

std::string pdf_to_tiff(const fs::path& pdf, const fs::path& output_tiff, const TiffOptions& o,
                        std::chrono::milliseconds timeout) {
  std::error_code ec;
  if (!fs::is_regular_file(pdf, ec)) return "document " + quoted(pdf) + " not found";
  if (!ghostscript_available()) return "Ghostscript is not installed";
  const char* device = o.bits == 1 ? "tiffg4" : o.bits == 8 ? "tiffgray" : o.bits == 24 ? "tiff24nc" : nullptr;
  if (!device) return "bits per pixel must be 1, 8 or 24";
  if (o.dpi <= 0 || o.dpi > 2400) return "bad resolution";
  ScratchDir scratch("gs");
  if (!scratch.ok()) return std::string("cannot make a work folder: ") + std::strerror(errno);
  // Ghostscript reads '%' in the output name as a page-number pattern; our
  // scratch name holds none.
  fs::path made = scratch.path() / "pages.tif";
  std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT",
                                   std::string("-sDEVICE=") + device, "-r" + std::to_string(o.dpi),
                                   "-sOutputFile=" + made.string()};
  if (o.bits == 1 && o.fill_order == 2) args.push_back("-dFillOrder=2");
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
