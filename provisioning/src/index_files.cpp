/*
 * Works through Access index files whose rows name a drawer, a folder and often a document to
 * file. get_auto_index copies the directory definitions, lets go of their table and passes the
 * files it finds to import_mdb, which loads DATA1 into memory and gives its rows to work_row.
 * There the drawer, folder, auto folders and document are handled in that order. A row is deleted
 * from the index file only after its work, so the file acts as a queue and what stays is met again
 * by a later run. Errors travel up as text, an empty string meaning none.
 */
#include "provisioning/index_files.h"

#include <functional>

#include "records/field_values.h"
#include "records/text.h"
#include "platform/system/stop_request.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/listing.h"
#include "platform/fs/names.h"
#include "platform/fs/open_elsewhere.h"
#include "platform/office/mdb.h"
#include "platform/office/odbc_mdb.h"
#include "records/auto_folders.h"
#include "records/drawers_folders.h"
#include "records/readiness.h"
#include "records/room_tables.h"
#include "sweep_support.h"

using records::AutofolderRoute;
using records::TypeRow;
using records::add_autofolders;
using records::add_folder_security;
using records::check_file_open;
using records::file_stabilize;
using records::find_folder;
using records::folder_exists;
using records::get_default_ftype;
using records::get_flt_desc;

namespace provisioning {

using records::key_text;
using records::proper_case;
using records::trim;
using xbase::Value;
namespace d = detail;
namespace rd = records::detail;
using d::event_writer;
using d::extension_upper;
using d::room_folder_name;
using d::ui_of;
static const auto& q = records::in_quotes;
namespace fs = std::filesystem;
namespace pfs = platform::fs;

namespace {

// The incoming folder fields and the `accounts` fields they fill.
constexpr std::pair<std::string_view, std::string_view> kFolderFields[] = {
    {"f4_data", "phone1"},  {"f5_data", "phone2"}, {"f6_email", "email1"}, {"f7_docindx", "email2"},
    {"f8_data", "addr1"},   {"f9_data", "addr2"},  {"f10_data", "city"},   {"f11_data", "state"},
    {"f12_data", "zip"}};

// A date as the readers give it ("m/d/Y", or "Y-m-d" through a driver);
// empty when it is none.
xbase::Date date_of(const std::string& text) {
  int m = 0, dd = 0, y = 0;
  // "2024-03-05" yields one number to the slash form, which fails; the dash form then reads y
  // 2024, m 3 and dd 5 over whatever the first try left. Reading ends at the third number, so a
  // time behind the date is ignored.
  if (std::sscanf(text.c_str(), "%d/%d/%d", &m, &dd, &y) != 3 && std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &dd) != 3)
    return {};
  if (m < 1 || m > 12 || dd < 1 || dd > 31) return {};
  return xbase::Date{y, m, dd};
}

// A folder name in the row decides alone: when no folder bears it the result is empty, even if the
// keys would match an account, and add_folders then creates that name. The keys are used only for
// a row without a name.
std::optional<uint32_t> find_row_folder(records::FileRoom& room, const IncomingRow& row, const std::string& drawer) {
  const std::string name = key_text(row.get("fldr_name"));
  if (!name.empty()) return find_folder(room, drawer, name);
  const std::string key1 = key_text(row.get("fldr_key1")), key2 = key_text(row.get("fldr_key2"));
  if (key1.empty() && key2.empty()) return std::nullopt;
  xbase::Table* accounts = rd::open_shared(room, "accounts");
  if (!accounts) return std::nullopt;
  std::vector<uint32_t> rows = rd::scan_rows(*accounts, [&](const xbase::Record& r) {
    // An empty second key matches any contact. With the keys SMITH and blank, accounts SMITH/JANE
    // and SMITH/JOHN both qualify, and the one stored later is taken.
    return rd::field_key(r, "folderid") == drawer && rd::field_key(r, "accountname") == key1 &&
           (key2.empty() || rd::field_key(r, "contactname") == key2);
  });
  if (rows.empty()) return std::nullopt;
  return rows.back();  // the last in stored order wins
}

// Holds back exceptions derived from std::exception and undoes nothing that fn did before it
// threw. The caller gets no result, so one that must know the outcome sets a flag at the end of
// fn, as add_folders does.
template <typename Fn>
void row_step(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
    // A refused row operation is skipped; the rest of the row is worked.
  }
}

}  // namespace

// `found` is a record number in accounts; without one a new folder is appended. `folder` receives
// the account id that the caller files under. The answer is non-empty only when accounts cannot be
// opened: an update or append that throws is swallowed by row_step and still answers with an empty
// string.
std::string add_folders(records::RoomContext& ctx, const IncomingRow& row, std::string_view drawer_in,
                        std::optional<uint32_t> found, bool overwrite, std::string& folder) {
  records::FileRoom& room = ctx.room;
  const std::string drawer = key_text(drawer_in);
  xbase::Table* accounts = rd::open_shared(room, "accounts");
  xbase::Table* folders = rd::open_shared(room, "folders");
  if (!accounts) return "Unable to open ACCOUNTS in ADD_FOLDERS method";
  // If the folders table does not open, this is false and the two type fields, flt_id and
  // fld_type, are left out of both the update and the append.
  const bool fmt40 = folders && rd::format40(*folders, *accounts);
  TypeRow type;
  if (fmt40) {
    const std::string wanted = trim(row.get("ftype_desc"));
    if (!wanted.empty()) type = get_flt_desc(room, wanted);
    if (type.found) {
      type.description = wanted;
    } else {
      // The failed lookup's row is thrown away whole, so the default description is not paired
      // with anything left over from it.
      type = TypeRow{};
      type.description = get_default_ftype(room);
    }
  }
  std::vector<std::pair<std::string, std::string>> fields{{"accountname", key_text(row.get("fldr_key1"))},
                                                          {"contactname", key_text(row.get("fldr_key2"))}};
  for (const auto& [from, to] : kFolderFields) fields.emplace_back(std::string(to), row.get(from));

  if (found) {
    xbase::Record current = accounts->read(*found);
    folder = rd::field_text(current, "accountid");
    row_step([&] {
      xbase::FieldValues values;
      // Without overwrite only blanks are filled: a stored city stays, an empty one takes the
      // incoming text. With overwrite the incoming value goes in even when it is empty, which
      // blanks the stored one.
      for (const auto& [field, value] : fields)
        if (overwrite || rd::field_text(current, field).empty()) values.emplace_back(field, Value{value});
      if (fmt40) {
        const std::string stored = key_text(rd::field_text(current, "fld_type"));
        // Without overwrite a type already chosen is kept, and only DEFAULT gives way. A stored
        // DEFAULT becomes LEGAL when the row asks for LEGAL, while a stored LEGAL stays when the
        // row asks for TAX.
        if (overwrite || (stored == "DEFAULT" && key_text(type.description) != stored)) {
          values.emplace_back("flt_id", Value{type.id});
          values.emplace_back("fld_type", Value{type.description});
        }
      }
      if (!values.empty()) accounts->replace(*found, values);
    });
    return "";
  }
  folder = key_text(row.get("fldr_name"));
  // A new folder without a name gets the lowest free number in its drawer: with 1, 2 and 4 taken
  // it becomes 3.
  if (folder.empty())
    for (long n = 1; folder.empty(); ++n)
      if (!folder_exists(room, drawer, std::to_string(n))) folder = std::to_string(n);
  bool added = false;
  row_step([&] {
    xbase::FieldValues values{{"folderid", Value{drawer}}, {"accountid", Value{folder}}};
    for (const auto& [field, value] : fields) values.emplace_back(field, Value{value});
    if (fmt40) {
      values.emplace_back("flt_id", Value{type.id});
      values.emplace_back("fld_type", Value{type.description});
    }
    accounts->append(values);
    // Reached only if append did not throw, so no security is added for a folder that was never
    // stored.
    added = true;
  });
  if (added) add_folder_security(ctx, drawer, folder);
  return "";
}

namespace {

// delete_row counts only while stop is empty, because import_mdb leaves its loop on a stop before
// it comes to the deletion.
struct RowResult {
  bool delete_row = true;  // the row leaves the index file
  std::string stop;        // ends the file
};

// The workflow and document type the row names.
int64_t workflow_id(records::FileRoom& room, const std::string& workflow) {
  const std::string want = key_text(workflow);
  if (want.empty()) return 0;
  xbase::Table* mainwkf = rd::open_shared(room, "mainwkf");
  if (!mainwkf) return 0;
  // The body returns at once, so the first match wins. No match gives 0, the same as a blank name
  // or a table that does not open.
  for (uint32_t rec : rd::scan_rows(*mainwkf, [&](const xbase::Record& r) { return rd::field_text(r, "wkfdesc") == want; }))
    return rd::field_int(mainwkf->read(rec), "wkfid");
  return 0;
}

// DEFAULT with `found` unset is the answer for a blank description, a table that does not open and
// a text without a match. The loop does not stop at a match, so among duplicates the last one
// wins, unlike in workflow_id.
TypeRow document_type(records::FileRoom& room, const std::string& description) {
  TypeRow t;
  t.description = "DEFAULT";
  const std::string want = trim(description);
  if (want.empty()) return t;
  xbase::Table* ddfmaster = rd::open_shared(room, "ddfmaster");
  if (!ddfmaster) return t;
  // Compared as stored: a text differing only in case names another type.
  for (uint32_t rec : rd::scan_rows(*ddfmaster, [&](const xbase::Record& r) { return rd::field_text(r, "ddf_doc") == want; })) {
    xbase::Record r = ddfmaster->read(rec);
    t.id = rd::field_int(r, "ddf_id");
    t.description = rd::field_text(r, "ddf_doc");
    t.found = true;
  }
  return t;
}

// Files the row's document and writes its index data; false when the
// document was not filed (its row then stays in the index file).
bool file_document(records::RoomContext& ctx, const IndexFileSetup& setup, const AutoIndexDir& def,
                   const IncomingRow& row, const std::string& drawer, const std::string& folder,
                   const fs::path& doc) {
  const std::string fileroom = ctx.fileroom_proper();
  const std::string doc_dir = pfs::dir_text(doc.parent_path());
  const std::string doc_name = doc.filename().string();
  // A document still being written, or held by another program, waits for
  // a later cycle with its row.
  if (!file_stabilize(doc, ctx.clock)) return false;
  if (check_file_open(ctx.fileroom_as_held(), doc_dir, doc_name, ui_of(ctx), event_writer(ctx))) return false;

  records::MainProps& props = ctx.props;
  const std::string title = trim(row.get("title")).empty() ? doc_name : trim(row.get("title"));
  // These props are shared and keep their values after the call, so all four must be set anew for
  // each document before process_doc runs; one left out would still hold the previous document's
  // value.
  props.drawer_from_name = drawer;
  props.folder_from_name = folder;
  props.title_from_name = title;
  props.ext_from_name = extension_upper(doc_name);
  const TypeRow doc_type = document_type(ctx.room, row.get("ddf_desc"));
  // A copy, because def serves all rows of the file; the ids and the mode set below belong to this
  // row alone.
  filing::SweepDirectory dir_row = def.filing;
  dir_row.row.crt_mis = setup.create_with_templates ? "C" : "M";
  dir_row.row.ddf_id = doc_type.id;
  dir_row.row.wkf_id = workflow_id(ctx.room, row.get("workflow"));
  for (const char* t : {"imagedata", "scontrol", "mainloag", "mainwkf", "ddfmaster"}) rd::open_shared(ctx.room, t);
  filing::FilingServices none;
  // Binds to the empty local object when the setup brings no services, so process_doc can be given
  // a reference either way. When the setup has them they are used in place, not copied.
  filing::FilingServices& services = setup.filing ? *setup.filing : none;
  filing::FiledDocument filed;
  // The OCR side file is named by the row's key, which its producer knows.
  const std::string key = trim(row.get("key_id"));
  filing::SweptFile swept{doc_name, rd::today(ctx.clock), doc_name, key.empty() ? "0" : key};
  const std::string answer = filing::process_doc(ctx, services, "AUTO_INDEX", dir_row, doc_dir, swept, &filed);
  // Either sign means failure: an error text, or no text but an id still at 0. The second case
  // gets a message of its own, since there is no answer to log.
  if (!answer.empty() || filed.id == 0) {
    // No archive: nothing names the document, and its row stays.
    ctx.event(fileroom, "E", (answer.empty() ? std::string("Document not filed") : answer) + " - " +
                                 q(proper_case(doc.string())), 0);
    return false;
  }
  xbase::Table* imagedata = rd::open_shared(ctx.room, "imagedata");
  if (!imagedata) return false;
  if (const std::string mie = trim(row.get("mie_data")); !mie.empty())
    save_mietext(ctx, filed.recno, filed.id, mie, setup.mie_limit);
  if (const std::string ext = trim(def.mie_ext); !ext.empty()) {
    // With key_id 17 and mie_ext "txt" this looks for 17.txt in the swept directory. A side file
    // that is missing or unreadable is passed over without a message.
    if (auto side = pfs::find_name(def.windir, key + "." + ext); side && pfs::is_file(*side)) {
      std::string text;
      if (pfs::read_file(*side, text)) save_mietext(ctx, filed.recno, filed.id, text, setup.mie_limit);
    }
  }
  // The document is already filed here, so a refused replace does not turn the result into false;
  // the function goes on to its messages.
  row_step([&] {
    // An amount that does not begin with a number is stored as 0, as atof gives it. A blank
    // dateposted means today, but one that is filled and is no date is stored as an empty date.
    const std::string amount = trim(row.get("amount"));
    const std::string posted = trim(row.get("dateposted"));
    xbase::FieldValues values{
        {"title", Value{title}},
        {"docname", Value{doc_name}},
        {"amount", Value{amount.empty() ? 0.0 : std::atof(amount.c_str())}},
        {"purgedate", Value{date_of(trim(row.get("purge_date")))}},
        {"acctdate", Value{posted.empty() ? rd::today(ctx.clock) : date_of(posted)}},
        {"custom1", Value{row.get("custom1")}},
        {"ddf_id", Value{doc_type.id}},
        {"doc_type", Value{doc_type.description}},
    };
    for (int n = 1; n <= 5; ++n) values.emplace_back("user" + std::to_string(n), Value{row.get("user" + std::to_string(n))});
    imagedata->replace(filed.recno, values);
  });

  // Read back so that the messages show the title, drawer and folder as stored, not as the row
  // asked for them.
  const xbase::Record stored = imagedata->read(filed.recno);
  const std::string message = "Added " + q(rd::field_text(stored, "title")) + " to Drawer " +
                              q(rd::field_text(stored, "folderid")) + ", Folder " + q(rd::field_text(stored, "account")) +
                              " " + "DOCID=" + q(filed.display_id);
  // The archive already has the document, so a source file open elsewhere is merely left on disk.
  // The result is still true: keeping the row would file the same document again at the next run.
  if (pfs::probe_open_elsewhere(doc).state != pfs::OpenProbe::Free) {
    ctx.notice(" Document " + q(doc.string()) + " is open. \r         Skipping this file... ");
    ctx.event(fileroom, "E", "Could not open file-" + q(doc.string()), 0);
  } else {
    ctx.event(fileroom, "W", "Sweep dir=" + q(def.windir) + ", " + message, 1);
    ctx.mainlog("QAN4 " + message);
    pfs::erase_file(doc);
  }
  ctx.mainlog("QAN4 added " + q(rd::field_text(stored, "title")) + " to Drawer " + q(rd::field_text(stored, "folderid")) +
              ", Folder " + q(rd::field_text(stored, "account")) + " ");
  return true;
}

// The order matters: the folder is looked up in the drawer settled first, and the document is
// filed under the folder id that add_folders hands back.
RowResult work_row(records::RoomContext& ctx, const IndexFileSetup& setup, const AutoIndexDir& def,
                   const IncomingRow& row) {
  RowResult result;
  const std::string drawer = records::stored_drawer_id(ctx.room, row.get("drawerid"));
  add_drawers(ctx, ctx.fileroom_as_held(), row, DrawerRoute{"AUTO_INDEX", "", "", def.overwrite});
  std::string folder;
  const std::optional<uint32_t> found = find_row_folder(ctx.room, row, drawer);
  if (std::string answer = add_folders(ctx, row, drawer, found, def.overwrite, folder); !answer.empty()) {
    // A stop ends the whole file: this row is not deleted and the rows behind it are not touched.
    result.stop = answer;
    return result;
  }
  if (const std::string category = row.get("autofolder"); !trim(category).empty()) {
    std::string answer = add_autofolders(ctx, ctx.fileroom_as_held(), drawer, "AUTO_INDEX",
                                         AutofolderRoute{category, def.overwrite});
    if (!answer.empty()) {
      result.stop = answer;
      return result;
    }
  }
  // delete_row keeps its default of true unless file_document returns false, so a row that names
  // no document, or one that is not found, also leaves the index file.
  const std::string outfile = trim(row.get("outfile"));
  if (!outfile.empty()) {
    fs::path doc = fs::path(outfile);
    // Only an absolute path gets this second try; a relative one must match as written.
    if (!pfs::is_file(doc) && doc.is_absolute()) doc = pfs::resolve_case(doc.root_path(), doc.relative_path());
    if (pfs::is_file(doc)) result.delete_row = file_document(ctx, setup, def, row, drawer, folder, doc);
  }
  return result;
}

}  // namespace

// Returns an empty string when the rows were worked to the end, otherwise the reason. After a stop
// in the middle, rows deleted earlier stay deleted and the others remain for a later run.
std::string import_mdb(records::RoomContext& ctx, const IndexFileSetup& setup, const AutoIndexDir& def,
                       const std::string& name) {
  const std::string& dir = def.windir;
  // get_auto_index lets through any extension that begins with MDB, so a file ending in .mdbx
  // comes this far and is turned away here.
  if (extension_upper(name) != "MDB") return "Wrong Extension";
  // The file is opened by its path, never through a connection text, so a
  // name cannot point the reader anywhere else.
  if (check_file_open(ctx.fileroom_as_held(), dir, name, ui_of(ctx), event_writer(ctx)))
    return "File is Open - cannot import.";
  const std::string shown = records::upper_case(name);
  const std::string room_name = room_folder_name(ctx.fileroom_as_held());
  ctx.notice(" Importing " + q(dir + shown) + "  (starting ODBC)\r (for " + q(room_name) + " file room). ");
  const fs::path file = fs::path(dir) / name;
  platform::office::MdbFile mdb;
  platform::office::MdbTable data;
  // Where a driver for Access files is installed the rows come through it;
  // otherwise they are read, and deleted, by our own MDB layer.
  std::function<std::string(size_t row, long key)> remove;
  // Both branches must fill `data` and set `remove`, since the loop below does not know which
  // reader is in use. The driver deletes by key, our own layer by the row's position.
  if (!setup.odbc_driver.empty() && platform::office::odbc_driver_installed(setup.odbc_driver)) {
    const std::optional<std::string> text = platform::office::access_connection_text(file, setup.odbc_driver);
    if (!text) {
      ctx.clear_notice();
      return "File name cannot be given to the ODBC driver (it holds ; { or })";
    }
    platform::office::OdbcConnection odbc;
    if (!odbc.connect(*text).empty() || !odbc.select_all("data1", data).empty()) {
      ctx.clear_notice();
      return "Unable to process MDB file.";
    }
    ctx.props.sqlconn_string = *text;
    // The text is captured by value, and each deletion opens its own connection, because `odbc`
    // ends with this block while `remove` is called later. The key arrives as a long, so nothing
    // but a number is joined to the statement.
    remove = [text = *text](size_t, long key) {
      platform::office::OdbcConnection c;
      if (std::string why = c.connect(text); !why.empty()) return why;
      return c.execute("delete from DATA1 where key_id = " + std::to_string(key));
    };
  } else {
    if (!mdb.open(file).empty() || !mdb.read_table("DATA1", data).empty()) {
      ctx.clear_notice();
      return "Unable to process MDB file.";
    }
    // Captures mdb and data by reference, so it may be called only while both live and before
    // mdb.close(). The position is that of the row in data as read, which is why the loop passes
    // its own index.
    remove = [&](size_t row, long) { return mdb.delete_row(data, row); };
  }
  ctx.notice(" Importing " + q(dir + shown) + "  (ODBC completed)\r (for " + q(room_name) + " file room). ");

  std::string stop;
  size_t worked = 0;
  for (size_t i = 0; i < data.rows.size() && stop.empty(); ++i) {
    IncomingRow row;
    // The fields are asked for by lower-case names such as "drawerid", so a column called DRAWERID
    // has to be lowered to be found.
    for (size_t c = 0; c < data.columns.size(); ++c) row.values[records::lower_case(data.columns[c])] = data.rows[i][c];
    const std::string drawer = trim(row.get("drawerid"));
    if (drawer.empty()) continue;  // stays in the file
    ctx.notice(" Processing Drawer " + q(drawer) + " in MDB... \r (for " + q(room_name) + " file room). ");
    // Counted before the work, so a row that causes a stop is in the total, while rows without a
    // drawer are not.
    ++worked;
    RowResult r = work_row(ctx, setup, def, row);
    if (!r.stop.empty()) {
      stop = r.stop;
      break;
    }
    const std::string key = trim(row.get("key_id"));
    // A row without a positive key is worked but never deleted, with either reader, so it comes
    // round again at the next run.
    if (r.delete_row && !key.empty() && std::atol(key.c_str()) > 0) {
      // A failed deletion is only logged; the loop goes on with the next row.
      if (std::string why = remove(i, std::atol(key.c_str())); !why.empty())
        ctx.event(ctx.fileroom_proper(), "E", why + " - " + q(proper_case(dir) + shown), 0);
    }
  }
  mdb.close();
  ctx.notice("     Processing of MDB file is complete...    \r      (" + std::to_string(worked) +
             " records processed. )  ");
  ctx.clear_notice();
  // The work directory is emptied after each file that could be read, also after a stop, so
  // nothing meant to last may be kept there.
  if (pfs::is_directory(ctx.props.work_dir)) pfs::empty_directory(ctx.props.work_dir);
  return stop;
}

// The return value is empty on every path; trouble with a file or a directory is reported through
// events instead. Definitions that cannot be held end the run without a message.
std::string get_auto_index(records::RoomContext& ctx, const IndexFileSetup& setup) {
  std::optional<d::HeldDefinitions> held = d::hold_definitions(ctx.room, setup.own_tables, "qan_auto_index");
  if (!held) return "";
  std::vector<AutoIndexDir> defs;
  {
    xbase::Table* table = held->table;
    table->scan([&](const xbase::Record& r) {
      AutoIndexDir def;
      def.windir = rd::field_text(r, "ai_windir");
      def.overwrite = records::value_int(r.get("over_write")) != 0;
      def.mie_ext = rd::field_text(r, "mie_ext");
      def.filing.ocr_desc = rd::field_text(r, "ocr_desc");
      def.filing.page_x = static_cast<int>(rd::field_int(r, "page_x"));
      def.filing.page_y = static_cast<int>(rd::field_int(r, "page_y"));
      def.filing.templ_desc = rd::field_text(r, "templ_desc");
      if (def.filing.templ_desc.empty()) def.filing.templ_desc = "NONE";
      def.filing.tmplt_ltr = rd::field_text(r, "tmplt_ltr");
      def.filing.ocr_ext = rd::field_text(r, "ocr_ext");
      def.filing.over_write = def.overwrite;
      defs.push_back(std::move(def));
      return true;
    });
  }
  // The definitions are let go before the sweep, which can take long; from here on only the copies
  // in defs are used.
  held.reset();
  const std::string fileroom = ctx.fileroom_proper();
  for (AutoIndexDir& def : defs) {
    if (def.windir.empty() || !pfs::is_directory(def.windir)) continue;
    // Paths are later built by plain joining, as in def.windir + name, so the directory must have
    // its dir_text form before it is passed on.
    def.windir = pfs::dir_text(std::string_view(def.windir));
    def.filing.sweep_dir = def.windir;
    // The try spans the whole directory, so an exception that leaves import_mdb also drops the
    // names still waiting in this one.
    try {
      pfs::Listing listing = pfs::list_files(def.windir);
      if (!listing.ok()) continue;
      std::vector<std::string> names;
      // The names are gathered before the first import, so the loop below does not depend on the
      // listing while documents are being erased from disk.
      for (const pfs::FileEntry& f : listing.files)
        if (extension_upper(f.name).rfind("MDB", 0) == 0) names.push_back(f.name);
      for (const std::string& name : names) {
        // A stop leaves the files behind the one in hand for the next run.
        if (platform::stop_requested()) break;
        const std::string shown = records::upper_case(name);
        const std::string answer = import_mdb(ctx, setup, def, name);
        // A file the reader cannot take stays, and would be named at every
        // cycle: once a run is enough.
        const bool again = answer == "Unable to process MDB file." && setup.filing &&
                           !setup.filing->first_report("unreadable index file " + def.windir + name);
        if (answer.empty())
          ctx.mainlog("Added documents from MDB file " + q(shown));
        else if (!again)
          ctx.event(fileroom, "E", answer + " - " + q(proper_case(def.windir) + shown), 0);
      }
    } catch (const std::exception& e) {
      // One directory's failure must not keep the others from being swept.
      ctx.event(fileroom, "E", std::string("GET_AUTO_INDEX(): ") + e.what(), 0);
    }
  }
  ctx.clear_notice();
  return "";
}

}  // namespace provisioning
