#pragma once
// The durable record of one document being filed, kept in the workstation
// from before its `imagedata` row is written until its source is erased. A
// run that dies in between leaves it, and the next sweep of that room
// settles what it left: a row and the source both there means the erase is
// finished; no row means the archive made for it is dropped and the source
// files again. So a source is filed exactly once, whatever instruction a
// kill or a power cut stops at.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace filing {

struct FilingIntent {
  std::filesystem::path record;  // the record's own file (set when written or read)
  std::string room;              // the file room's directory text
  std::filesystem::path source;  // the document in its sweep directory
  uintmax_t size = 0;            // the source's size and change time when filed
  int64_t modified_ns = 0;
  uint64_t inode = 0;            // the source's file (0: not recorded)
  int64_t id = 0;                // the `imagedata` id it is filed under
  // The reading its view is due ("" when none): queued again if a run died
  // before queueing it.
  std::string read_choice;
  int page_x = 0, page_y = 0;
  bool over_write = false;
  // The directory's reading choice, for a PDF's searchable copy: queued
  // again if a run died before queueing it (none in older records).
  std::optional<std::string> copy_choice;
  // The side file whose text belongs to the document, and the durable copy
  // of that text (with its note) kept in the records' folder: taken before
  // the source goes, so a run that dies after the erase leaves the text to
  // be stored by the settling. Empty when there is none.
  std::filesystem::path side;
  std::filesystem::path side_copy;
  std::string side_note;
  bool side_over_write = false;
};

// The workstation folder that holds the records.
std::filesystem::path intent_folder(const std::filesystem::path& prog_dir);

// The record of filing `source` under `id`, with the source's size and time
// as they are now; nothing when the source cannot be read.
std::optional<FilingIntent> intent_for(const std::string& room, const std::filesystem::path& source, int64_t id);

// Writes the record durably (its file and folder flushed). "" or the error.
std::string write_intent(const std::filesystem::path& prog_dir, FilingIntent& intent);
// The path of the durable copy of a side file's text for the record of `id`.
std::filesystem::path side_copy_path(const std::filesystem::path& prog_dir, int64_t id);
// Erases the record durably. "" or the error.
std::string remove_intent(const FilingIntent& intent);
// Every record in the workstation; unreadable ones are left out.
std::vector<FilingIntent> read_intents(const std::filesystem::path& prog_dir);

// Whether the record's source is there and still the file it was: the same
// file (inode), size and change time.
bool source_unchanged(const FilingIntent& intent);
// How the source differs from the record ("" when it does not).
std::string source_change(const FilingIntent& intent);

}  // namespace filing
