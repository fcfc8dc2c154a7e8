#pragma once
// Keeping the sweeps away from files that are still being written: has a file
// stopped changing, and does another program hold it open?

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>
#include <functional>
#include <string_view>

#include "records/file_room.h"
#include "platform/fs/file_system.h"
#include "platform/system/clock.h"
#include "platform/ui/ui.h"

namespace records {

// A file last changed this long ago is stable without waiting.
inline constexpr std::chrono::seconds kSettledAge{3600};
// A file still changing after this long is given up for this cycle (not
// ready), so that one endless writer cannot hold the cycle for ever.
inline constexpr std::chrono::seconds kMaxStabilizeWait{600};

// True when the file is ready to be read: it exists, is not empty, and either
// was last changed an hour or more ago or kept its size over three
// one-second pauses in a row. Pauses run on the clock's monotonic time.
bool file_stabilize(const std::filesystem::path& file, platform::Clock& clock,
                    platform::fs::FileSystem& fs = platform::fs::real_file_system(),
                    std::chrono::seconds max_wait = kMaxStabilizeWait);

// The same test for many files at once: every file takes its readings in the
// same one-second pauses, so a listing of fresh files waits three seconds in
// all, not three a file. Answers the files that are ready, each with its
// last reading (see `still_as_read`).
std::map<std::filesystem::path, platform::fs::FileStat> stable_files(
    const std::vector<std::filesystem::path>& files, platform::Clock& clock,
    platform::fs::FileSystem& fs = platform::fs::real_file_system(),
    std::chrono::seconds max_wait = kMaxStabilizeWait);

// Whether `file` still has the size and the time of last change that an
// earlier reading found.
bool still_as_read(const std::filesystem::path& file, const platform::fs::FileStat& reading,
                   platform::fs::FileSystem& fs = platform::fs::real_file_system());

// Why the file's own format shows it not yet whole, or "" when it looks
// whole (or is of a format with no such sign): a PDF without "startxref" and
// "%%EOF" at its end or whose cross-reference lies past the end; a TIFF with
// a directory, strip or tile past the end; a JPEG without its end marker; a
// PNG without its IEND chunk; a ZIP file (office documents among them)
// without the end of its central directory. Read through one opening that
// follows no link.
std::string incomplete_by_format(const std::filesystem::path& file);

// Writes one event of the event log: file room, code, text, count.
using EventWriter =
    std::function<void(std::string_view fileroom, std::string_view code, std::string_view text, long count)>;

// True when dir + file_name cannot be opened for reading and writing or
// another descriptor holds it; it is then already reported: a one-second
// notice and an "E" event for the file room in proper case. `dir` ends in a
// separator (one is added when missing).
bool check_file_open(std::string_view fileroom, std::string_view dir, std::string_view file_name,
                     platform::Ui& ui, const EventWriter& log_event,
                     platform::fs::FileSystem& fs = platform::fs::real_file_system());

// True when no definition of the room uses `directory` yet: not an
// auto-drawer directory (`qan_auto_drawers.ad_windir`, exactly as stored),
// not an auto-index directory (`qan_auto_index.ai_windir`, likewise), not a
// sweep directory (`newdirlist.sweep_dir`, trimmed, with its trailing
// separator or without, without regard to case), nor any of these once
// links are resolved (a link to a directory a definition sweeps is that
// directory). A used directory is refused with a message box naming the list that holds
// it ("AUTO_DRAWERS", "AUTO_INDEX", "FILING"). `definitions` holds the
// current room's definition tables (the workstation's `own_tables()`); a
// table it has not open is opened shared, and a table the room lacks holds
// no directory.
bool check_existing_auto(FileRoom& definitions, std::string_view directory, platform::Ui& ui);

}  // namespace records
