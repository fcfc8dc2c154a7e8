#include "records/document_archive.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "records/archive_format.h"
#include "records/field_values.h"
#include "records/record_ids.h"
#include "records/text.h"

namespace records {

namespace fs = std::filesystem;

namespace {

bool exists_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

void erase(const fs::path& p) {
  std::error_code ec;
  if (!p.empty()) fs::remove(p, ec);
}

bool copy_bytes(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec && exists_file(to);
}

bool same_path_nocase(const fs::path& a, const fs::path& b) {
  return !a.empty() && !b.empty() && upper(a.lexically_normal().string()) == upper(b.lexically_normal().string());
}

// "Creating KVZ file..." shown while an archive is built, cleared however
// the building ends.
struct CreatingNotice {
  explicit CreatingNotice(RoomContext& c) : ctx(c) { ctx.notice("Creating KVZ file..."); }
  ~CreatingNotice() { ctx.clear_notice(); }
  CreatingNotice(const CreatingNotice&) = delete;
  CreatingNotice& operator=(const CreatingNotice&) = delete;
  RoomContext& ctx;
};

// The working copies of a document and its view that go into archive `id`:
// none left from an earlier attempt, and none left behind.
struct WorkCopies {
  fs::path raw, view;
  WorkCopies(const fs::path& work_dir, int64_t id)
      : raw(work_dir / raw_entry_name(id)), view(work_dir / view_entry_name(id)) {
    erase(raw);
    erase(view);
  }
  ~WorkCopies() {
    erase(raw);
    erase(view);
  }
  WorkCopies(const WorkCopies&) = delete;
  WorkCopies& operator=(const WorkCopies&) = delete;
};

// 'Table "imagedata.dbf"', 'Table "scontrol.dbf"' or both joined by " and ";
// empty when both are open.
std::string missing_tables(const FileRoom& room) {
  // A table that would not open says why: the file and the engine's reason.
  auto named = [&](const char* alias) {
    std::string text = "Table \"" + std::string(alias) + ".dbf\"";
    if (std::string why = room.open_problem(alias); !why.empty()) text += " (" + why + ")";
    return text;
  };
  std::string out;
  if (!room.is_open("imagedata")) out = named("imagedata");
  if (!room.is_open("scontrol")) out += std::string(out.empty() ? "" : " and ") + named("scontrol");
  return out;
}

// Extracts entry <id>.<ext> of the room's archive into `target` through a
// working copy in `work_dir`. `reader` names the operation in its event.
bool unzip_entry(RoomContext& ctx, int64_t id, const std::string& ext, const fs::path& target,
                 const std::string& reader) {
  erase(target);
  fs::path archive = archive_path(ctx.room.path(), id);
  if (!exists_file(archive)) {
    ctx.event(ctx.fileroom_proper(), "E",
              " During " + reader + "(), file " + in_quotes(std::to_string(id) + ".KVZ") + " not found. ", 0);
    return false;
  }
  std::string work_name = std::to_string(id) + "." + ext;
  fs::path work_copy = ctx.props.work_dir / work_name;
  erase(work_copy);
  std::string upper_name = std::to_string(id) + "." + upper(ext);
  if (extract_entry(archive, upper_name, ctx.props.work_dir, work_name).empty() && exists_file(work_copy)) {
    if (!target.empty()) copy_bytes(work_copy, target);
  }
  erase(work_copy);
  return exists_file(target);
}

}  // namespace

static bool create_kvz_steps(RoomContext& ctx, const std::string& source_dir, const std::string& document_name,
                const fs::path& view_file, const std::function<std::string(int64_t)>& before_archive) {
  const std::string source_text = source_dir + document_name;
  const fs::path source = fs::path(source_dir) / document_name;
  if (!exists_file(source)) {
    ctx.event(ctx.fileroom_proper(), "E", source_text + " not available to zip", 0);
    return false;
  }
  const CreatingNotice notice(ctx);

  if (std::string missing = missing_tables(ctx.room); !missing.empty()) {
    ctx.event(ctx.fileroom_proper(), "E",
              "Sweep dir=" + in_quotes(source_dir) + ", " + missing + " not open in CREATE_KVZ()" + ", (Doc: " +
                  in_quotes(document_name) + ") ",
              0);
    return false;
  }

  ctx.props.next_scontrol_id = getnextid(ctx.room, "IMAGEDATA", ctx.clock);
  const int64_t id = ctx.props.next_scontrol_id;
  if (id == 0) return false;
  if (before_archive) {
    if (std::string err = before_archive(id); !err.empty()) {
      ctx.event(ctx.fileroom_proper(), "E", "Sweep dir=" + in_quotes(source_dir) + ", " + err + ", (Doc: " +
                                                in_quotes(document_name) + ") ", 0);
      return false;
    }
  }

  const WorkCopies copies(ctx.props.work_dir, id);
  const fs::path& raw_copy = copies.raw;
  const fs::path& view_copy = copies.view;

  if (!copy_bytes(source, raw_copy)) {
    ctx.event(ctx.fileroom_proper(), "E", raw_copy.string() + " not copied.", 0);
    return false;
  }
  // Our own copy, written and closed: nothing is still writing it, so it is
  // judged whole at once (the source's size, not empty) rather than watched.
  std::error_code size_ec;
  const auto copied = fs::file_size(raw_copy, size_ec);
  const bool stable = !size_ec && copied > 0 && copied == fs::file_size(source, size_ec) && !size_ec;
  if (!stable) {
    ctx.event(ctx.fileroom_proper(), "E", raw_copy.string() + " not stabilized.", 0);
    return false;
  }

  fs::path view_in_archive;
  if (exists_file(view_file) &&
      (same_path_nocase(view_file, ctx.props.temp_file) || same_path_nocase(view_file, ctx.props.new_file))) {
    if (copy_bytes(view_file, view_copy)) view_in_archive = view_copy;
  }

  // A new id's archive holds only the new document's entries, even if a
  // file of that name appeared meanwhile.
  const fs::path archive = archive_path(ctx.room.path(), id);
  std::string err = write_archive(ctx.room.path(), id, raw_copy, view_in_archive);
  if (!err.empty() || !exists_file(archive)) {
    ctx.event(ctx.fileroom_proper(), "E",
              "Sweep dir=" + in_quotes(source_dir) + ", " + "Unable to zip " + archive.string() + " (" +
                  (err.empty() ? std::string("the archive is not there afterwards") : err) + "), (Doc: " +
                  in_quotes(document_name) + ") ",
              0);
    return false;
  }
  return true;
}

namespace {

// Why `folder` (named `what` in the answer) cannot take about `bytes` new
// bytes: tried by making the file `probe` (a mkstemps template with a
// suffix of 4, or of 0), and its free space against `bytes`, a quarter more
// for temporary copies, and a margin. "" when it can.
std::string folder_refusal(const fs::path& folder, const std::string& what, std::string probe, int suffix,
                           uintmax_t bytes) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return what + " " + in_quotes(folder.string()) + " is missing";
  const int fd = ::mkstemps(probe.data(), suffix);
  if (fd < 0) {
    const int err = errno;
    return what + " " + in_quotes(folder.string()) + " cannot be written (" + std::strerror(err) + ")";
  }
  ::close(fd);
  ::unlink(probe.c_str());
  struct statvfs vfs{};
  if (::statvfs(folder.c_str(), &vfs) == 0) {
    const uintmax_t free_bytes = uintmax_t{vfs.f_bavail} * vfs.f_frsize;
    const uintmax_t needed = bytes + bytes / 4 + (uintmax_t{1} << 20);
    if (free_bytes < needed)
      return what + " " + in_quotes(folder.string()) + " has " + std::to_string(free_bytes) +
             " bytes free, not enough for a document of " + std::to_string(bytes) + " bytes (" +
             std::strerror(ENOSPC) + ")";
  }
  return "";
}

}  // namespace

std::string archive_room_refusal(const fs::path& room, uintmax_t bytes) {
  // The probe is named as an archive's temporary file, so that one a power
  // cut leaves is cleared away with those.
  return folder_refusal(data_folder(room), "the file room's data folder", staging_template(room, "probe"), 4, bytes);
}

std::string work_folder_refusal(const fs::path& work_dir, uintmax_t bytes) {
  // The work folder is emptied at start-up: a probe a power cut leaves goes then.
  return folder_refusal(work_dir, "the work folder", (work_dir / ".qan_probe.XXXXXX").string(), 0, bytes);
}

bool unzip_kvr(RoomContext& ctx, int64_t id) {
  try {
    return unzip_entry(ctx, id, "kvr", ctx.props.load_file, "UNZIP_KVR");
  } catch (const std::exception& e) {
    ctx.event(ctx.fileroom_proper(), "E", std::string("UNZIP_KVR(): ") + e.what(), 0);
    return false;
  }
}

bool unzip_kvv(RoomContext& ctx, int64_t id) {
  try {
    return unzip_entry(ctx, id, "kvv", ctx.props.temp_file, "UNZIP_KVV");
  } catch (const std::exception& e) {
    ctx.event(ctx.fileroom_proper(), "E", std::string("UNZIP_KVV(): ") + e.what(), 0);
    return false;
  }
}

static bool ss_createkvz_steps(RoomContext& ctx, const fs::path& document_file, const fs::path& view_file, int64_t id) {
  if (!exists_file(document_file)) {
    ctx.event("", "E", document_file.string() + " not available to zip", 0);
    return false;
  }
  const CreatingNotice notice(ctx);

  if (std::string missing = missing_tables(ctx.room); !missing.empty()) {
    std::string folder = document_file.parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    ctx.event(ctx.fileroom_proper(), "E",
              "Sweep dir=" + in_quotes(folder) + ", " + missing + " not open in CREATE_KVZ()" + ", (Doc: " +
                  in_quotes(document_file.string()) + ") ",
              0);
    return false;
  }
  if (id < 1) {
    id = getnextid(ctx.room, "IMAGEDATA", ctx.clock);
    ctx.props.next_scontrol_id = id;
    if (id == 0) return false;
  }

  const WorkCopies copies(ctx.props.work_dir, id);
  const fs::path& raw_copy = copies.raw;
  const fs::path& view_copy = copies.view;
  erase(ctx.props.work_dir / (std::to_string(id) + ".kvz"));
  if (!copy_bytes(document_file, raw_copy)) return false;
  fs::path view_in_archive;
  if (exists_file(view_file) && copy_bytes(view_file, view_copy)) view_in_archive = view_copy;

  // Built beside the old archive and renamed over it: a document's archive
  // is never missing or half written while it is replaced.
  std::string err = write_archive(ctx.room.path(), id, raw_copy, view_in_archive);
  if (!err.empty()) return false;
  erase(document_file);
  erase(view_file);
  return archive_exists(ctx.room.path(), id);
}

bool create_kvz(RoomContext& ctx, const std::string& source_dir, const std::string& document_name, const fs::path& view_file,
                const std::function<std::string(int64_t)>& before_archive) {
  try {
    return create_kvz_steps(ctx, source_dir, document_name, view_file, before_archive);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("CREATE_KVZ(): ") + e.what(), 0);
    return false;
  }
}

bool ss_createkvz(RoomContext& ctx, const fs::path& document_file, const fs::path& view_file, int64_t id) {
  try {
    return ss_createkvz_steps(ctx, document_file, view_file, id);
  } catch (const std::exception& e) {
    // An unexpected failure ends this operation only; the caller goes on.
    ctx.event(ctx.fileroom_proper(), "E", std::string("SS_CREATEKVZ(): ") + e.what(), 0);
    return false;
  }
}

}  // namespace records
