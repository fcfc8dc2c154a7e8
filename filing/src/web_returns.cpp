#include "filing/web_returns.h"
#include "records/field_values.h"

#include <cctype>

#include "records/archive_format.h"
#include "records/display_id.h"
#include "records/file_room.h"
#include "filing/process_later.h"
#include "imaging/ocr_pool.h"
#include "imaging/ocr_text.h"
#include "platform/fs/file_ops.h"
#include "platform/image/tiff.h"

using records::LaterRow;
using records::MainProps;
using records::RoomContext;
using records::add_process_later;
using records::archive_exists;
using records::display_id;
using records::fileroom_text;
using records::kProcessLaterTable;
using records::key_text;
using records::raw_entry_name;
using records::upper;
using records::view_entry_name;
using records::with_trailing_separator;
using records::write_archive;

namespace filing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int64_t leading_number(std::string_view s) {
  int64_t n = 0;
  size_t k = 0;
  while (k < s.size() && s[k] == ' ') ++k;
  for (; k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); ++k) {
    n = n * 10 + (s[k] - '0');
    if (n > (int64_t{1} << 50)) break;
  }
  return n;
}

// Moves the file into `folder` (made when missing), replacing a file of the
// same name there. The file is given up only once it stands whole in its new
// place.
void set_aside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path to = folder / file.filename();
  if (platform::fs::rename_replace(file, to).empty()) return;
  if (platform::fs::copy_file(file, to, true).empty()) platform::fs::erase_file(file);
}

void erase_work_archives(const fs::path& work_dir) {
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = upper(it->path().extension().string());
    if (ext == ".KVR" || ext == ".KVV" || ext == ".KVZ") doomed.push_back(it->path());
  }
  for (const fs::path& p : doomed) platform::fs::erase_file(p);
}

}  // namespace

std::string process_web(RoomContext& ctx, const imaging::OcrLaterServices& services, const std::string& fileroom,
                        const std::string& directory, const std::string& file_name, const WebDirectory& dir_row) {
  const std::string f = fileroom_text(fileroom);
  const fs::path dir = with_trailing_separator(fs::path(directory));
  const fs::path returned = dir / file_name;
  std::error_code ec;
  if (!fs::is_regular_file(returned, ec)) return {};

  const fs::path name(file_name);
  const std::string stem = upper(name.stem().string());
  const std::string ext = upper(name.extension().string());
  if (ext != ".KVW" || stem.rfind("DOC", 0) != 0 || leading_number(std::string_view(stem).substr(3)) < 555) {
    set_aside(returned, dir / std::string(kBadFilenameFolder));
    return "PROCESS_WEB - Bad file name ";
  }

  xbase::Table* imagedata = ctx.room.get("imagedata");
  if (!imagedata) imagedata = ctx.room.open("imagedata", xbase::OpenMode::Shared);
  if (!imagedata) return "PROCESS_WEB unable to access IMAGEDATA table.";

  std::optional<uint32_t> recno;
  for (uint32_t r : imagedata->seek_all("dispname", xbase::Value(stem)))
    if (!imagedata->deleted(r)) {
      recno = r;
      break;
    }
  if (!recno) {
    set_aside(returned, dir / std::string(kDeletedFolder));
    return "PROCESS_WEB unable to locate document in IMAGEDATA ";
  }
  const xbase::Value idv = imagedata->get(*recno, "id");
  const int64_t id = std::holds_alternative<int64_t>(idv) ? std::get<int64_t>(idv) : 0;
  std::string docname;
  if (const auto v = imagedata->get(*recno, "docname"); std::holds_alternative<std::string>(v))
    docname = std::get<std::string>(v);

  bool locked = false;
  for (int attempt = 0; attempt < 5 && !locked; ++attempt) locked = imagedata->lock_record(*recno, 0ms);

  MainProps& props = ctx.props;
  erase_work_archives(props.work_dir);
  props.temp_file = props.work_dir / "temp_image.tif";
  platform::fs::erase_file(props.temp_file);

  std::string work_ext = key_text(docname) == "NOFILE" ? "TIF" : upper(fs::path(key_text(docname)).extension().string());
  if (!work_ext.empty() && work_ext.front() == '.') work_ext.erase(0, 1);
  const fs::path work_copy = props.work_dir / (std::to_string(id) + "." + work_ext);
  const fs::path raw = props.work_dir / raw_entry_name(id);
  const fs::path view = props.work_dir / view_entry_name(id);
  const fs::path new_archive = props.work_dir / (std::to_string(id) + ".kvz");
  // Only the work files of this return are erased: `load_file` is the work
  // copy once a view was made, and until then still names the source
  // document filing had in hand, which may wait in its sweep directory.
  auto clean_up = [&] {
    imagedata->unlock_all();
    for (const fs::path& p : {work_copy, raw, view, new_archive, props.temp_file})
      if (!p.empty()) platform::fs::erase_file(p);
  };

  bool succeeded = false;
  bool have_view = false;
  if (locked) {
    for (const fs::path& p : {work_copy, raw, view, new_archive}) platform::fs::erase_file(p);
    platform::fs::copy_file(returned, work_copy, true);
    platform::fs::copy_file(returned, raw, true);
    if (!fs::exists(work_copy) || !fs::exists(raw)) {
      imagedata->unlock_all();
      return "PROCESS_WEB unable to copy " + file_name + " to local work directory";
    }
    props.load_file = work_copy;
    if (services.convert_image && services.convert_image(ctx) && fs::exists(props.temp_file))
      have_view = platform::fs::copy_file(props.temp_file, view, true).empty();
    // The stored archive is replaced whole, or stays as it was.
    succeeded = write_archive(ctx.room.path(), id, raw, have_view ? view : fs::path()).empty() &&
                archive_exists(ctx.room.path(), id);
  }

  if (succeeded) {
    if (!ctx.room.is_open(kProcessLaterTable) && ctx.room.has_table(kProcessLaterTable))
      ctx.room.open(kProcessLaterTable, xbase::OpenMode::Shared);
    const std::string message = "Imported " + file_name + " into " + std::to_string(id) + ".kvz via WEB";
    ctx.event(f, "W", "Sweep dir=\"" + dir.string() + "\", " + message, 1);
    ctx.mainlog("QAN4 " + message);
    platform::fs::erase_file(returned);

    const std::string choice = key_text(dir_row.ocr_desc);
    if (have_view && choice != "NO") {
      if (choice.find("LATER") != std::string::npos && !props.check_times[1]) {
        const std::string error = add_process_later(
            ctx, LaterRow{display_id(id), "O", choice, dir_row.page_x, dir_row.page_y, "", true});
        if (!error.empty()) ctx.event(f, "E", error, 1);
      } else {
        imaging::empty_ocr_text(ctx);
        const auto range = imaging::ocr_page_range(choice, dir_row.page_x, dir_row.page_y,
                                                   platform::image::tiff_page_count(props.temp_file));
        if (range && services.ocr_pool) imaging::ocr_pages(ctx, *services.ocr_pool, *range);
        else if (range) imaging::ocr_pages(ctx, services.get_ocrtext, *range);
        const std::string stored = imaging::save_ocrtext(ctx, *recno, imaging::ocr_text_file(ctx), true);
        if (!stored.empty()) ctx.event(f, "E", stored, 1);
      }
    }
  }
  clean_up();
  return {};
}

}  // namespace filing
