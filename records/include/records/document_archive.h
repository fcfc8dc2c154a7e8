#pragma once
// Writing and reading document archives (format: archive_format.h). The
// working copies "<id>.kvr" and "<id>.kvv" are staged in `work_dir` and
// erased afterwards.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "records/room_context.h"

namespace records {

// Writes the archive of a new document: reserves an "IMAGEDATA" id into
// `props.next_scontrol_id` (kept there also when a later step fails), copies
// `source_dir` + `document_name` as the raw copy and, when `view_file` is
// the window's `temp_file` or `new_file` and exists, the view. The archive
// holds these entries and nothing else. Needs `imagedata` and `scontrol`
// open in the room. True when the archive exists afterwards; every failure
// but a missing id writes its "E" event. `before_archive`, when given, runs
// once the id is taken and before anything is written; an error text from
// it stops the operation (with its "E" event).
// Why the room's data folder cannot take a new archive of about `bytes`
// bytes, with the system's reason ("No space left on device", "Read-only
// file system"), or "" when it can: the folder is tried by making a file in
// it, and its free space against `bytes` and a margin.
std::string archive_room_refusal(const std::filesystem::path& room, uintmax_t bytes);
// The same for the workstation's work folder, which takes a document's raw
// copy and view before they are archived.
std::string work_folder_refusal(const std::filesystem::path& work_dir, uintmax_t bytes);

bool create_kvz(RoomContext& ctx, const std::string& source_dir, const std::string& document_name,
                const std::filesystem::path& view_file,
                const std::function<std::string(int64_t id)>& before_archive = {});

// The raw copy of document `id` into `props.load_file`, which the caller
// names. True when `load_file` exists afterwards.
bool unzip_kvr(RoomContext& ctx, int64_t id);

// The view of document `id` into `props.temp_file`. True when `temp_file`
// exists afterwards (false, without an event, when the archive has no view).
bool unzip_kvv(RoomContext& ctx, int64_t id);

// Writes a document archive from a document file (the raw copy) and a view
// file, for the existing document `id`, or for a new id when `id` is below 1
// (which also becomes `next_scontrol_id`). The archive is replaced as a
// whole. Needs `imagedata` and `scontrol` open. When the archive was
// written, the two input files are erased. True when the room's archive for
// the id exists afterwards.
bool ss_createkvz(RoomContext& ctx, const std::filesystem::path& document_file,
                  const std::filesystem::path& view_file, int64_t id = 0);

}  // namespace records
