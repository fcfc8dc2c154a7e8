/*
 * Rewrites TIFF pages at 300 dpi ahead of OCR, for a whole view or a single zone file. Both paths
 * load a page, set its resolution and save it through a second file in the work area. The view is
 * replaced only when every page came through, so its page count cannot shrink.
 */
#include "imaging/resolution.h"

#include "imaging/compression.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/names.h"
#include "platform/image/tiff.h"

namespace imaging {
namespace fs = std::filesystem;
namespace img = platform::image;

namespace {

// The error_code overload makes a failed query count as "no file" instead of throwing.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Both axes must match: a 300 by 200 page is set to 300 by 300.
void to_300_dpi(img::Bitmap& page) {
  if (page.x_resolution() != 300 || page.y_resolution() != 300) page.set_resolution(300, 300);
}

}  // namespace

int check_resolution(records::RoomContext& ctx) {
  records::MainProps& p = ctx.props;
  const bool leave_as_is = platform::fs::has_name(p.prog_dir, kNoResolutionCheckFile);
  if (!leave_as_is) ctx.notice("  Checking resolution for OCR  ");
  platform::fs::erase_file(p.ocr_file);
  // Stays -1 when the view is missing or its pages cannot be counted; a count of 0 also skips the
  // rewrite.
  int count = -1;
  if (file_exists(p.temp_file)) {
    const int n = img::tiff_page_count(p.temp_file);
    if (n >= 0) count = n;
  }
  if (count > 0 && !leave_as_is) {
    // One-based, so 0 means no page was lost. Later pages are still tried, but only the first loss
    // is reported.
    int lost_page = 0;
    std::string why;
    for (int page_no = 0; page_no < count; ++page_no) {
      ctx.notice(" Checking page " + std::to_string(page_no + 1) + " of " + std::to_string(count));
      std::string err;
      img::Bitmap page = img::read_tiff_page(p.temp_file, page_no, &err);
      if (page.empty()) {
        if (!lost_page) lost_page = page_no + 1, why = err.empty() ? "it could not be loaded" : err;
        continue;
      }
      const int code = code_for_depth(page.bits_per_pixel());
      to_300_dpi(page);
      err = save_page(p.ocr_file, page_no, page, code, NORM_BIT_ORDER);
      if (!err.empty() && !lost_page) lost_page = page_no + 1, why = err;
    }
    if (lost_page) {
      ctx.event(ctx.fileroom_proper(), "E",
                "Page " + std::to_string(lost_page) + " of \"" + p.temp_file.string() +
                    "\" could not be rewritten at 300 dpi (" + why + "); the view was kept as it was.",
                0);
    } else if (file_exists(p.ocr_file)) {
      platform::fs::erase_file(p.temp_file);
      platform::fs::copy_file(p.ocr_file, p.temp_file, true);
    }
    platform::fs::erase_file(p.ocr_file);
  }
  ctx.clear_notice();
  return count;
}

void zone_resolution(records::RoomContext& ctx, const fs::path& tcZonename) {
  const fs::path copy = ctx.props.work_dir / "ocr_zone.tif";
  platform::fs::erase_file(copy);
  platform::fs::copy_file(tcZonename, copy, true);
  // Without a copy the zone file must stay, because the next step erases it.
  if (!file_exists(copy)) return;
  platform::fs::erase_file(tcZonename);
  // Read from the copy, so the zone is saved again with the compression code it came with.
  const int code = getcompression(copy, 0);
  img::Bitmap page = img::read_tiff_page(copy, 0);
  if (!page.empty()) {
    to_300_dpi(page);
    save_page(tcZonename, 0, page, code, REV_BIT_ORDER);
  }
  platform::fs::erase_file(copy);
  ctx.clear_notice();
}

}  // namespace imaging
