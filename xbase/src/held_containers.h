#pragma once
// Containers held open in this process. A table that opens while its
// container is held here (often exclusively, right after it was made) reads
// its long names through that handle: a second open of the same file from
// this process would be refused by the container's own open lock.

#include <filesystem>
#include <functional>

namespace xbase {
class Database;
}

namespace xbase::detail {

void hold_container(Database* db);
void release_container(Database* db);
// Calls fn with the held container that is the file `path`, if any (for
// writing: one open for writing); false when none is held.
bool with_held_container(const std::filesystem::path& path, const std::function<void(Database&)>& fn,
                         bool for_writing = false);

}  // namespace xbase::detail
