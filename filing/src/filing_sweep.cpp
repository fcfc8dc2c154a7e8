// The filing sweep: every sweep directory of the room, at most
// `document_throttle` entries each per cycle, each entry cleaned, tested and
// handed to its handler.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "records/archive_format.h"
#include "records/field_values.h"
#include "records/room_tables.h"
#include "filing/file_names.h"
#include "filing/filing.h"
#include "records/text.h"
#include "platform/system/stop_request.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/listing.h"
#include "platform/fs/names.h"
#include "records/readiness.h"
#include "filing/groom_filename.h"

using platform::stop_requested;
using records::FileRoom;
using records::MainProps;
using records::RoomContext;
using records::data_folder;
using records::field_int;
using records::field_text;
using records::in_quotes;
using records::key_text;
using records::left_chars;
using records::proper_case;
using records::sweep_dir_row;
using records::trim;
using records::upper;
using records::upper_extension;
using records::value_int;

namespace filing {

namespace pfs = platform::fs;
using std::chrono::seconds;

namespace {

bool bool_of(const xbase::Record& r, std::string_view field) {
  try {
    xbase::Value v = r.get(field);
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return value_int(v) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

xbase::Date date_of(const platform::LocalDateTime& t) { return xbase::Date{t.year, t.month, t.day}; }

// The sweep directories of `newdirlist`, in table order. The table is held
// exclusively while the room is swept (by the workstation's own hold when
// it has the room's table open, else by a second opening); nullopt when it
// cannot be had.
std::optional<records::detail::HeldTable> hold_newdirlist(const FileRoom& room, FilingServices& services,
                                                          std::string& why) {
  return records::detail::hold_room_table(room, services.own_tables, "newdirlist", xbase::OpenMode::Exclusive, &why);
}

}  // namespace

SweepDirectory sweep_directory(const xbase::Record& r) {
  SweepDirectory d;
  d.sweep_dir = field_text(r, "sweep_dir");
  d.ocr_ext = field_text(r, "ocr_ext");
  d.templ_desc = field_text(r, "templ_desc");
  d.from_name = field_int(r, "from_name");
  d.drawer = field_text(r, "drawer");
  d.folder = field_text(r, "folder");
  d.from_web = field_int(r, "from_web");
  d.ocr_desc = field_text(r, "ocr_desc");
  d.page_x = static_cast<int>(field_int(r, "page_x"));
  d.page_y = static_cast<int>(field_int(r, "page_y"));
  d.tmplt_ltr = field_text(r, "tmplt_ltr");
  d.over_write = bool_of(r, "over_write");
  d.drawer_typ = field_int(r, "drawer_typ");
  d.row = sweep_dir_row(r);
  return d;
}

bool names_for_directory(MainProps& props, const SweepDirectory& dir_row, const std::string& name,
                         std::string& docname) {
  docname.clear();
  if (upper(dir_row.templ_desc) != "NONE") {
    // The template files the document later; until then it is misfiled.
    props.drawer_from_name = "UNKNOWN";
    props.folder_from_name = "UNKNOWN";
    props.title_from_name = name;
    props.ext_from_name = upper_extension(name);
  } else if (dir_row.from_name == 0) {
    props.drawer_from_name = key_text(dir_row.drawer);
    props.folder_from_name = key_text(dir_row.folder);
    props.title_from_name = title_after_second_plus(name);
    props.ext_from_name = upper_extension(name);
  } else if (dir_row.from_web == 1) {
    return false;
  } else {
    NamesFromFile n = get_names(name);
    props.drawer_from_name = n.drawer;
    props.folder_from_name = n.folder;
    props.title_from_name = n.title;
    props.ext_from_name = n.ext;
    if (n.docname != n.title) docname = n.docname;
  }
  return true;
}

std::vector<std::string> names_in_listing_line(std::string_view line_in) {
  std::vector<std::string> names;
  std::string rest = trim(line_in);
  for (;;) {
    // A name ends three characters after a "." whose fourth following
    // character is a blank or lies at or beyond the line's end.
    size_t end = std::string::npos;
    for (size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.', dot + 1)) {
      size_t fourth = dot + 4;
      if (fourth >= rest.size() - 1 || rest[fourth] == ' ') {
        end = std::min(dot + 4, rest.size());
        break;
      }
    }
    if (end == std::string::npos) break;
    names.push_back(rest.substr(0, end));
    std::string behind = rest.substr(end);
    while (!behind.empty() && behind.back() == ' ') behind.pop_back();
    while (!behind.empty() && behind.front() == ' ') behind.erase(behind.begin());
    if (behind.empty()) break;
    rest = behind;
  }
  return names;
}

std::vector<CountedFile> countdocs(RoomContext& ctx, const std::filesystem::path& dir,
                                   const std::filesystem::path& listing_file) {
  std::vector<CountedFile> rows;
  ctx.notice("Counting large number of files");
  pfs::erase_file(listing_file);
  {
    // The platform's text listing: one name a line, then three summary lines.
    std::ofstream out(listing_file, std::ios::binary);
    std::error_code ec;
    uintmax_t count = 0, bytes = 0;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code fec;
      // Links are never followed: only a file that stands here is taken.
      if (!it->is_regular_file(fec) || it->is_symlink(fec)) continue;
      std::string name = it->path().filename().string();
      if (pfs::is_hidden_name(name)) continue;
      out << name << "\r\n";
      ++count;
      bytes += it->file_size(fec);
    }
    out << "\r\n" << count << " File(s) " << bytes << " bytes\r\n" << "0 Dir(s)\r\n";
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(listing_file, std::ios::binary);
    std::string line;
    while (lines.size() < 1000 && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    // The three summary lines never count.
    std::string extra;
    int more = 0;
    while (more < 3 && std::getline(in, extra)) ++more;
    for (int drop = 3 - more; drop > 0 && !lines.empty(); --drop) lines.pop_back();
  }
  for (const std::string& line : lines) {
    for (const std::string& found : names_in_listing_line(line)) {
      auto st = pfs::real_file_system().stat_file(dir / found);
      if (!st) continue;
      // The list keeps 32 characters of a name; a longer one then names no
      // file, and the sweep says so and passes it over.
      platform::LocalDateTime t = platform::to_local(st->modified);
      rows.push_back({left_chars(found, 32), st->size, date_of(t), t.time_text()});
    }
    if (rows.size() > 1001) break;
  }
  pfs::erase_file(listing_file);
  ctx.clear_notice();
  return rows;
}

namespace {

// One entry of the listing, however it was listed.
struct Entry {
  std::string name;
  xbase::Date date;
  uintmax_t size = 0;
};

std::string extension_as_written(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string{} : name.substr(dot + 1);
}

std::string stem_of(const std::string& name) {
  auto dot = name.rfind('.');
  return upper(dot == std::string::npos ? name : name.substr(0, dot));
}

// An entry that is never filed as it stands names itself once a run, so that
// it does not sit in the directory for ever without a word.
void report_passed_over(RoomContext& ctx, FilingServices& services, const std::string& dir, const std::string& name,
                        const std::string& why) {
  if (services.first_report("passed over: " + dir + name))
    ctx.event(ctx.fileroom_proper(), "E",
              "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + " is not filed: " + why + ". ", 0);
}

// The entries that are documents to file, in listing order. Side files wait
// for their documents and are no documents themselves; hidden and empty
// files are passed over, each named once a run.
std::vector<Entry> documents_of(RoomContext& ctx, FilingServices& services, const SweepDirectory& row,
                                const std::string& dir, const std::vector<Entry>& entries) {
  const std::string side_ext = trim(row.ocr_ext);
  std::set<std::string> stems;
  for (const Entry& e : entries)
    if (side_ext.empty() || extension_as_written(e.name) != side_ext) stems.insert(stem_of(e.name));
  std::vector<Entry> documents;
  for (const Entry& e : entries) {
    if (!side_ext.empty() && extension_as_written(e.name) == side_ext) {
      if (!stems.count(stem_of(e.name))) {
        std::string why = "its extension " + in_quotes(side_ext) +
                          " is this directory's side-file extension, and no document of that name is here";
        if (e.name.rfind("NEWADM", 0) == 0)
          why += " (a new-patient file is read only where the side-file extension is not " + in_quotes(side_ext) + ")";
        report_passed_over(ctx, services, dir, e.name, why);
      }
      continue;
    }
    if (e.size == 0) {
      report_passed_over(ctx, services, dir, e.name, "it is empty (0 bytes) and stays until it has content");
      continue;
    }
    documents.push_back(e);
  }
  return documents;
}

// One entry of the listing, the `position`-th of `listed`.
// `ready`: the listing's files that passed the readiness test together, with
// their last readings.
void sweep_entry(RoomContext& ctx, FilingServices& services, const SweepDirectory& row, const std::string& dir,
                 const Entry& entry, size_t position, long listed,
                 const std::map<std::filesystem::path, platform::fs::FileStat>& ready, bool& no_data_told) {
  MainProps& props = ctx.props;
  const std::string fileroom = ctx.fileroom_proper();
  const std::string side_ext = trim(row.ocr_ext);
  std::string name = groom_filename(dir, entry.name);
  if (!pfs::is_plain_file(dir + name)) {
    if (ctx.ui)
      ctx.ui->show_notice({platform::message_lines({"There is a problem with the file name:", name}), seconds(3)});
    return;
  }
  const std::string ext_as_written = extension_as_written(name);
  if (upper(ext_as_written) == "TMP") return;
  if (ctx.ui)
    ctx.ui->show_notice({platform::message_lines({"Processing document " + std::to_string(position) + " of " +
                                                      std::to_string(listed),
                                                  "Document: " + name, "Sweep Directory: " + dir}),
                         seconds(2)});
  // A file that passed with the listing and has not changed since is ready;
  // any other takes its own readings now.
  const auto read_with_listing = ready.find(std::filesystem::path(dir + entry.name));
  const bool ready_now =
      read_with_listing != ready.end() && records::still_as_read(dir + name, read_with_listing->second);
  if (!ready_now && !records::file_stabilize(dir + name, ctx.clock)) return;
  if (!side_ext.empty() && ext_as_written == side_ext) return;
  // A writer that pauses longer than the readings above is seen by the
  // file's own format: a file not yet whole waits, named once a run, until
  // it is whole or has not changed for an hour, and is then filed as it is.
  if (std::string why = records::incomplete_by_format(dir + name); !why.empty()) {
    struct stat st{};
    const bool known = ::lstat((dir + name).c_str(), &st) == 0;
    const auto modified_wall = std::chrono::system_clock::from_time_t(known ? st.st_mtim.tv_sec : 0);
    if (!known || ctx.clock.now_wall() - modified_wall < records::kSettledAge) {
      if (services.first_report("incomplete: " + dir + name))
        ctx.event(fileroom, "E",
                  "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(name) + " is not filed yet: it is " + why +
                      ", as if still being written; it waits until it is whole or has not changed for an hour. ",
                  0);
      return;
    }
  }
  platform::Ui& ui = ctx.ui ? *ctx.ui : platform::quiet_ui();
  auto event = [&](std::string_view fr, std::string_view code, std::string_view text, long count) {
    ctx.event(std::string(fr), code, std::string(text), static_cast<int>(count));
  };
  if (records::check_file_open(ctx.fileroom_as_held(), dir, name, ui, event)) return;
  if (name.rfind("NEWADM", 0) == 0 && ext_as_written == "TXT") {
    newpatient(ctx, row, dir, name);
    return;
  }
  if (row.from_web != 1 && !pfs::is_directory(data_folder(ctx.room.path()))) {
    // Without its data folder no archive can be written: no id is taken, and
    // the documents stay; said once a cycle, not once a document.
    if (!no_data_told)
      ctx.event(fileroom, "E",
                "Sweep dir=" + in_quotes(dir) + ", no document is filed: the file room's data folder " +
                    in_quotes(data_folder(ctx.room.path()).string()) + " is missing. ",
                0);
    no_data_told = true;
    return;
  }
  SweptFile file{name, entry.date, {}};
  names_for_directory(props, row, name, file.docname);
  std::string answer;
  if (row.from_web == 1) {
    if (services.process_web) answer = services.process_web(ctx, row, dir, name);
  } else {
    answer = process_doc(ctx, services, "NEWDIRLIST_TMP", row, dir, file);
  }
  if (!answer.empty()) ctx.event(fileroom, "E", answer + " - " + in_quotes(proper_case(dir) + name), 0);
}

void sweep_directory_row(RoomContext& ctx, FilingServices& services, const SweepDirectory& row, bool& no_data_told) {
  MainProps& props = ctx.props;
  const std::string fileroom = ctx.fileroom_proper();
  const std::string dir = pfs::dir_text(std::string_view(row.sweep_dir));
  if (row.sweep_dir.empty()) return;
  if (!pfs::is_directory(dir)) {
    // A directory that vanished (or whose share is gone) is named once a run.
    if (services.first_report("directory missing: " + dir))
      ctx.event(fileroom, "E",
                "Sweep dir=" + in_quotes(dir) + " is missing or cannot be reached; nothing is filed from it. ", 0);
    return;
  }

  std::vector<Entry> entries;
  pfs::Listing listing = pfs::list_files(dir);
  if (listing.ok()) {
    for (const pfs::FileEntry& f : listing.files) entries.push_back({f.name, date_of(f.modified_local), f.size});
    for (const std::string& name : listing.hidden)
      report_passed_over(ctx, services, dir, name, "its name begins with \".\" (a hidden file)");
    // Nothing is read through a link, a FIFO or a device: each stays where
    // it is, named once a run.
    for (const pfs::OtherEntry& other : listing.others)
      if (services.first_report(dir + other.name))
        ctx.event(fileroom, "E",
                  "Sweep dir=" + in_quotes(dir) + ", " + in_quotes(other.name) + " is a " + other.kind +
                      ", not a file: left alone. ",
                  0);
  } else {
    for (const CountedFile& f : countdocs(ctx, dir, props.prog_dir / "dcctr.txt"))
      entries.push_back({f.flname, f.fldate, f.flsize});
  }
  entries = documents_of(ctx, services, row, dir, entries);
  if (entries.empty()) return;
  const long listed = static_cast<long>(entries.size());
  ctx.event(fileroom, "W", "SweepDir-" + proper_case(dir), static_cast<int>(listed));

  const size_t throttle = static_cast<size_t>(std::max(0, props.document_throttle));
  // The readiness test's readings for the cycle's entries at once.
  std::vector<std::filesystem::path> to_read;
  for (size_t i = 0; i < entries.size() && i < throttle; ++i) to_read.push_back(dir + entries[i].name);
  const auto ready = records::stable_files(to_read, ctx.clock);
  for (size_t i = 0; i < entries.size() && i < throttle && !stop_requested(); ++i) {
    try {
      sweep_entry(ctx, services, row, dir, entries[i], i + 1, listed, ready, no_data_told);
    } catch (const std::exception& e) {
      // One file's failure must not hold back the entries behind it.
      ctx.event(fileroom, "E", std::string("IMPORT_DOCS(): ") + e.what(), 0);
    }
  }
}

}  // namespace

std::string import_docs(RoomContext& ctx, FilingServices& services) {
  std::string why;
  std::optional<records::detail::HeldTable> held = hold_newdirlist(ctx.room, services, why);
  if (!held) {
    // Another workstation sweeping this room holds its definitions; that
    // this one files nothing from it is said once a run.
    if (!why.empty() && services.first_report("newdirlist held: " + ctx.room.path().string()))
      ctx.event(ctx.fileroom_proper(), "E",
                "File room " + in_quotes(ctx.fileroom_proper()) +
                    ": its sweep directories are held by another workstation; this one files nothing from it (" +
                    why + "). ",
                0);
    return "";
  }
  services.cycle_reported.clear();
  resolve_filing_intents(ctx, services);
  std::vector<SweepDirectory> rows;
  held->table->scan([&](const xbase::Record& r) {
    rows.push_back(sweep_directory(r));
    return true;
  });
  bool no_data_told = false;
  for (const SweepDirectory& row : rows) {
    if (stop_requested()) break;
    try {
      sweep_directory_row(ctx, services, row, no_data_told);
    } catch (const std::exception& e) {
      // One directory's failure must not keep the others from being swept.
      ctx.event(ctx.fileroom_proper(), "E", std::string("IMPORT_DOCS(): ") + e.what(), 0);
    }
  }
  ctx.clear_notice();
  return "";
}

}  // namespace filing
