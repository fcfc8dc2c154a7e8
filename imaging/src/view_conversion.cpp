#include "imaging/view_conversion.h"

#include <algorithm>
#include <cctype>

#include "records/text.h"
#include "imaging/compression.h"
#include "platform/fs/file_ops.h"
#include "platform/image/loader.h"
#include "platform/image/tiff.h"
#include "records/readiness.h"

namespace imaging {
namespace fs = std::filesystem;
namespace img = platform::image;
using namespace std::chrono_literals;

namespace {

// The most pixels a page of a TIFF source may have to become the view: an A3
// page at 600 dpi has 70 million.
constexpr uint64_t kViewPixels = 80ull * 1000 * 1000;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void timed_notice(records::RoomContext& ctx, const std::string& text) {
  if (ctx.ui) ctx.ui->show_notice(platform::Notice{text, std::chrono::milliseconds(2000)});
}

}  // namespace

bool in_image_list(const std::string& extension) {
  static const char* const list[] = {"BMP", "JPG", "PCX", "TGA", "CLP", "WMF", "EMF", "CALS", "PNG", "DCX", "FAX"};
  const std::string e = upper(extension);
  return std::any_of(std::begin(list), std::end(list), [&](const char* x) { return e == x; });
}

img::Bitmap make_image(const fs::path& fileName, int nImage, const std::string& cImageFormat, std::string* error) {
  const std::string f = upper(cImageFormat);
  std::string hint;
  if (f == "BMP") hint = "BMP";  // 32-bit pages come back as 24 bits
  else if (f == "JPG" || f == "FAX") hint = "JPEG";
  else if (f == "PCX" || f == "TGA" || f == "WMF" || f == "EMF" || f == "CALS" || f == "PNG" || f == "DCX") hint = f;
  else {
    // CLP, GIF and the rest have no loader.
    if (error) *error = "there is no loader for " + f + " images";
    return {};
  }
  // The loaders read by content, so a file of a one-image format can still
  // hold several (a fax that is a multi-page TIFF): each image is read by its
  // own number rather than the first over and over.
  if (nImage < 0) {
    if (error) *error = "bad image number";
    return {};
  }
  return img::load_image(fileName, nImage, error, hint);
}

bool convert_image(records::RoomContext& ctx, DocPrint& doc_print) {
  records::MainProps& p = ctx.props;
  const fs::path& temp_file = p.temp_file;
  std::string ext = records::upper_extension(p.load_file.filename().string());
  fs::path work_copy = p.work_dir / lower("qan_convert_temp." + ext);
  platform::fs::erase_file(work_copy);
  platform::fs::erase_file(temp_file);

  if (ext == "TIF" || ext == "TIFF") {
    // Taken as the view only when a viewer can open it and its pages fit the
    // memory every later reader of the view will spend on them.
    if (std::string why = img::check_tiff_view(p.load_file, kViewPixels); !why.empty()) {
      ctx.event(ctx.fileroom_proper(), "E",
                "\"" + p.load_file.filename().string() + "\" is no usable TIFF view: " + why + ". ", 0);
      return false;
    }
    platform::fs::copy_file(p.load_file, temp_file, true);
    return file_exists(temp_file);
  }
  if (ext == "MSG" || ext == "GIF") return file_exists(temp_file);

  platform::fs::copy_file(p.load_file, work_copy, true);
  fs::path file = work_copy;

  if (ext.find("XL") != std::string::npos) {
    const fs::path sheet_pdf = p.work_dir / "qan_convert_temp.pdf";
    platform::fs::erase_file(sheet_pdf);
    doc_print.convert_doc(work_copy, sheet_pdf, 1, p.load_file);
    ctx.clock.sleep_for(1s);
    if (file_exists(sheet_pdf)) {
      ext = "PDF";
      platform::fs::erase_file(work_copy);
      file = sheet_pdf;
    }
  }

  // Why no view was made, told beside the event that says so.
  auto no_view = [&](const std::string& why) {
    if (why.empty() || file_exists(temp_file)) return;
    const std::string name = p.load_file.filename().string();
    ctx.event(ctx.fileroom_proper(), "E",
              "\"" + name + "\" has no view: " + naming_document(why, temp_file, name) + ". ", 0);
  };

  if (in_image_list(ext)) {
    std::string why;
    const int count = img::image_count(file, &why, ext);
    for (int i = 1; i <= count; ++i) {
      std::string refused;
      img::Bitmap page = make_image(file, i - 1, ext, &refused);
      if (page.empty()) {
        if (why.empty()) why = refused;
        continue;
      }
      // Lossless, and fitting the depth: a photo stored raw would take a
      // hundred times its file's size in the archive.
      const int code = page.bits_per_pixel() == 1 ? TCOMP_CCITTG4 : TCOMP_LZW_DIFF;
      // Every page says its size on paper; one whose file gave none is taken
      // at the 300 dpi of the converter's pages.
      if (page.x_resolution() <= 0 || page.y_resolution() <= 0) page.set_resolution(300, 300);
      save_page(temp_file, i - 1, page, code, REV_BIT_ORDER);
    }
    no_view(why);
    return file_exists(temp_file);
  }

  if (!file_exists(file)) {
    // Messages name the user's document, never the program's work copy of it.
    timed_notice(ctx, "New file: \"" + p.load_file.string() + "\" was not found to convert.");
    return false;
  }
  if (doc_print.convert_doc(file, temp_file, 1, p.load_file)) {
    ctx.notice("Waiting for the document converter to finish the view image.");
    const auto deadline = ctx.clock.now_monotonic() + kViewWait;
    while (!file_exists(temp_file) && ctx.clock.now_monotonic() < deadline) ctx.clock.sleep_for(10ms);
    ctx.clear_notice();
    if (file_exists(temp_file)) {
      // A converter that puts its output in place whole leaves nothing to
      // wait for; one that writes in place is watched until it stops.
      if (!doc_print.writes_whole_files()) {
        ctx.notice("Stabilizing file before copying.");
        const bool stable = records::file_stabilize(temp_file, ctx.clock);
        ctx.clear_notice();
        if (!stable) timed_notice(ctx, "Viewable Image file could not be stabilized.");
      }
    } else {
      timed_notice(ctx, "The view image of \"" + p.load_file.string() + "\" was not created.");
    }
  } else {
    timed_notice(ctx, "\"" + p.load_file.string() + "\" could not be converted");
    no_view(doc_print.failure());
  }
  return file_exists(temp_file);
}

}  // namespace imaging
