#pragma once
// MDB index files left in the auto-index directories of a file room: each
// row of their table `DATA1` names a drawer, a folder and optionally a
// document with its index data; the row is deleted from the file once it
// was worked. Manual index entry text goes with the filed document.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/file_room.h"
#include "filing/filing.h"
#include "records/room_context.h"
#include "provisioning/drawer_lists.h"

namespace provisioning {

// `add_folders`: the row's folder in `drawer`, updated by the over-write
// rule when `found` names it (a record of `accounts`), else created (its id
// `fldr_name`, or the first free number) with the drawer's security rows.
// Answers "" and the folder id in `folder`.
std::string add_folders(records::RoomContext& ctx, const IncomingRow& row, std::string_view drawer,
                        std::optional<uint32_t> found, bool overwrite, std::string& folder);

// `save_mietext`: stores manual index text with the current document row
// (`imagedata` record `recno`, id `id`): appended to its `comments`, or, in
// a room holding SAVE_NEW_MANUAL_INDEX_ENTRY.TXT, in the numbered tables
// `save_MIE<n>.dbf`, the last of which is the working table: once its
// memo file and the text held pass `limit`, the next table is made. Always
// "".
inline constexpr uintmax_t kMieTableLimit = 1'000'000'000;
std::string save_mietext(records::RoomContext& ctx, uint32_t recno, int64_t id, std::string_view text,
                         uintmax_t limit = kMieTableLimit);

struct IndexFileSetup {
  records::FileRoom* own_tables = nullptr;
  // What the filing road calls for the documents the rows name.
  filing::FilingServices* filing = nullptr;
  // The settings' create-with-templates flag: a template applied to a filed
  // document creates its drawer and folder (else misfiles).
  bool create_with_templates = false;
  // The ODBC driver for Access files; index files go through it when the
  // driver manager knows it, else through our own MDB layer.
  std::string odbc_driver = "Microsoft Access Driver (*.mdb)";
  // The limit of a numbered manual-index table (tests lower it).
  uintmax_t mie_limit = kMieTableLimit;
};

// The auto-index directory being swept: its `qan_auto_index` row.
struct AutoIndexDir {
  std::string windir;  // with a trailing separator
  bool overwrite = false;
  std::string mie_ext;
  filing::SweepDirectory filing;  // OCR, template and side-file choices
};

// `import_mdb`: works every row of one index file. "" or the error text
// ("Wrong Extension", "File is Open - cannot import.", "Unable to process
// MDB file.", a refusal of its name, or an answer of `add_folders` or
// `add_autofolders`).
std::string import_mdb(records::RoomContext& ctx, const IndexFileSetup& setup, const AutoIndexDir& def,
                       const std::string& name);

// `get_auto_index`: sweeps every auto-index directory of the current room.
// Always "".
std::string get_auto_index(records::RoomContext& ctx, const IndexFileSetup& setup);

}  // namespace provisioning
