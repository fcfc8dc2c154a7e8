/*
 * Turns the text of a leader page into the index values that the pages behind it are filed under.
 * Values stand in the text as `key=*value*`; close_up_equals first removes the spaces around the
 * equals signs, so that leader_value can look for the exact key. read_leader_page settles the
 * document type first, because field_keys takes the labels to search for from that type. Drawer
 * and folder live in the caller's CurrentDrawer and carry over from one leader page to the next
 * until a page names new ones.
 */
#include "recognition/leader_text.h"

#include <algorithm>
#include <cctype>

#include "records/date_text.h"
#include "records/field_values.h"
#include "imaging/ocr_later.h"
#include "platform/fs/names.h"
#include "recognition/zone_templates.h"
#include "xbase/table.h"

namespace recognition {
namespace fs = std::filesystem;
using records::field_int;
using records::field_text;
using records::key_text;
using records::trim;
using records::upper;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A table of the room, opened shared for the call when it is not open.
xbase::Table* room_table(records::RoomContext& ctx, std::string_view name) {
  if (xbase::Table* t = ctx.room.get(name)) return t;
  if (!ctx.room.has_table(name)) return nullptr;
  return ctx.room.open(name, xbase::OpenMode::Shared);
}

bool offered(const std::vector<std::string>& fields, std::string_view name) {
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

}  // namespace

std::string close_up_equals(std::string text) {
  // Each search starts again at the front, so runs of blanks shrink step by step: "a  =  b"
  // becomes "a = b" and then "a=b". Each replacement shortens the text, which ends the loop.
  for (std::string_view from : {" = ", " =", "= "}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), "=");
  }
  return text;
}

// The key carries its own "=*", so "drawer=*" in "Drawer=*acme*" yields "acme". The first hit
// counts, and a value without a closing star is treated as absent.
std::string leader_value(std::string_view text, std::string_view key) {
  if (key.empty()) return {};
  // The position found in the capitalised copy is used on the original text, so `upper` must keep
  // the length unchanged.
  const std::string hay = upper(text);
  const size_t at = hay.find(upper(key));
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  const size_t end = text.find('*', from);
  if (end == std::string_view::npos) return {};
  return trim(text.substr(from, end - from));
}

bool is_leader_page(std::string_view text, std::string_view indicator) {
  std::string ind = key_text(indicator);
  // A blank indicator would be found in every text, so the default takes its place.
  if (ind.empty()) ind = kDefaultBatchIndicator;
  return upper(text).find(ind) != std::string::npos;
}

std::vector<std::string> offered_fields(const fs::path& prog_dir) {
  std::vector<std::string> out;
  const auto file = platform::fs::find_name(prog_dir, "dyna_grids4.dbf");
  if (file) {
    try {
      auto grids = xbase::Table::open(*file, xbase::OpenMode::Shared);
      constexpr std::string_view kLeftOut = "DOCNAME  DISPNAME  DOC_TYPE";
      grids->scan([&](const xbase::Record& r) {
        if (r.deleted()) return true;
        // Only grids whose name begins with "image" count, in either case. Returning true just
        // moves the scan on to the next row.
        if (lower(trim(field_text(r, "gridname"))).rfind("image", 0) != 0) return true;
        const std::string col = lower(trim(field_text(r, "col_name")));
        if (col.empty() || kLeftOut.find(upper(col)) != std::string_view::npos || offered(out, col)) return true;
        out.push_back(col);
        return true;
      });
    } catch (const std::exception&) {
      // A table that cannot be read offers nothing beyond the comments.
    }
  }
  // Columns collected before a read error are kept, and "comments" is present on every path.
  if (!offered(out, "comments")) out.push_back("comments");
  return out;
}

std::map<std::string, std::string> field_keys(records::RoomContext& ctx, int64_t ddf_id) {
  std::map<std::string, std::string> keys;
  // All ten names get a default key here, so read_leader_page can use `keys.at` on them without a
  // throw.
  for (const char* f : {"title", "custom1", "user1", "user2", "user3", "user4", "user5", "acctdate", "amount",
                        "comments"})
    keys[f] = std::string(f) + "=*";
  xbase::Table* labels = nullptr;
  // A label table that fails to open leaves `labels` null, and the default keys are used.
  try {
    labels = room_table(ctx, "ddftmplt");
  } catch (const std::exception&) {
  }
  if (!labels) return keys;
  auto take = [&](const xbase::Record& r) {
    if (r.deleted() || field_int(r, "dt_id") != ddf_id) return;
    const std::string field = lower(trim(field_text(r, "dt_udfld")));
    const std::string label = trim(field_text(r, "dt_fld_nam"));
    // A label "Invoice No" for user1 turns its key into "Invoice No=*". Rows with an unknown field
    // or a blank label change nothing; of several rows for one field, the last read wins.
    if (auto it = keys.find(field); it != keys.end() && !label.empty()) it->second = label + "=*";
  };
  if (labels->index()) {
    for (uint32_t r : labels->seek_all("dt_id", xbase::Value(ddf_id))) take(labels->read(r));
  } else {
    labels->scan([&](const xbase::Record& r) {
      take(r);
      return true;
    });
  }
  return keys;
}

namespace {

// The workflow a leader page names, by id (a number above 0) or by its
// description; 0 when there is none.
int64_t find_workflow(records::RoomContext& ctx, const std::string& value) {
  if (value.empty()) return 0;
  xbase::Table* wkf = room_table(ctx, "mainwkf");
  if (!wkf) return 0;
  const bool numeric = std::isdigit(static_cast<unsigned char>(value[0])) != 0;
  const int64_t number = numeric ? std::atoll(value.c_str()) : 0;
  int64_t found = 0;
  wkf->scan([&](const xbase::Record& r) {
    if (r.deleted()) return true;
    const int64_t id = field_int(r, "wkfid");
    // A value such as "12" is matched by id alone; "0" or plain words are compared with the
    // descriptions.
    if ((number > 0 && id == number) || (number <= 0 && key_text(field_text(r, "wkfdesc")) == key_text(value))) {
      found = id;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace

void follow_leader_page(std::string_view leader_text, CurrentDrawer& current) {
  const std::string text = close_up_equals(std::string(leader_text));
  // An absent value leaves the current drawer or folder standing.
  if (std::string d = upper(leader_value(text, "drawer=*")); !d.empty()) current.drawer = d;
  if (std::string f = upper(leader_value(text, "folder=*")); !f.empty()) current.folder = f;
}

LeaderIndex read_leader_page(records::RoomContext& ctx, std::string leader_text, const xbase::Record& batch_row,
                             CurrentDrawer& current, const std::vector<std::string>& offered_list,
                             const xbase::Date& today) {
  const std::string text = close_up_equals(std::move(leader_text));
  LeaderIndex out;

  follow_leader_page(text, current);
  out.drawer = current.drawer;
  out.folder = current.folder;

  // Document type: a number of 0 or more that `ddfmaster` knows, else the
  // batch row's type.
  out.ddf_id = std::max<int64_t>(0, field_int(batch_row, "ddf_id"));
  if (const std::string t = leader_value(text, "doctype=*"); !t.empty() && t[0] != '-') {
    // A type that does not start with a digit is tried as type 0.
    const int64_t named = std::isdigit(static_cast<unsigned char>(t[0])) ? std::atoll(t.c_str()) : 0;
    if (key_text(imaging::get_doc_type(ctx, named)) != "NOT FOUND") out.ddf_id = named;
  }
  out.doc_type = imaging::get_doc_type(ctx, out.ddf_id);
  if (key_text(out.doc_type) == "NOT FOUND") out.doc_type = "Default";

  // Must follow the choice of `ddf_id`, since the labels belong to that type.
  const std::map<std::string, std::string> keys = field_keys(ctx, out.ddf_id);
  for (const char* f : {"custom1", "user1", "user2", "user3", "user4", "user5"})
    if (offered(offered_list, f)) out.texts[f] = leader_value(text, keys.at(f));

  // Today stands unless the page gives a date that converts.
  out.acctdate = today;
  if (offered(offered_list, "acctdate")) {
    const xbase::Date d = records::dDateConv(leader_value(text, keys.at("acctdate")));
    if (!d.empty()) out.acctdate = d;
  }
  if (offered(offered_list, "amount")) out.amount = amount_value(leader_value(text, keys.at("amount")));

  // The title comes from the type's own label, then from plain "title=*", then from the batch row,
  // and last from the fixed text.
  out.title = trim(field_text(batch_row, "title"));
  if (offered(offered_list, "title")) {
    std::string title = leader_value(text, keys.at("title"));
    if (title.empty()) title = leader_value(text, "title=*");
    if (!title.empty()) out.title = title;
  }
  if (out.title.empty()) out.title = "Batch Processed";

  std::string wf = leader_value(text, "wf=*");
  if (wf.empty()) wf = leader_value(text, "wkfid=*");
  if (const int64_t id = find_workflow(ctx, wf); id > 0) {
    out.wkfid = id;
    // A workflow starts at step 1 today; without one these fields keep their initial values.
    out.wkfseq = 1;
    out.wkfstepstart = today;
  }
  out.purgedate = records::dDateConv(leader_value(text, "purgedate=*"));

  std::string comments = leader_value(text, keys.at("comments"));
  if (comments.empty()) comments = leader_value(text, "mie=*");
  out.texts["comments"] = comments;
  return out;
}

}  // namespace recognition
