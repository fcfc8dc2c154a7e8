#pragma once
// "The drive of a path" on POSIX: the mount point that holds it. A volume
// that fstab lists but that is not mounted, or a mounted one that does not
// answer (a dead network share), is a drive that is not connected: never to be
// taken for a missing directory.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

struct Mount {
  std::filesystem::path point;
  std::string type;  // file-system type ("ext4", "nfs4", "cifs"...)
};

struct MountTable {
  std::vector<Mount> mounted;                 // mount points now mounted
  std::vector<std::filesystem::path> listed;  // mount points fstab names

  // The live table of this process (/proc/self/mountinfo, /etc/fstab).
  static MountTable current();
  // From the texts of a mountinfo and an fstab file (tests, other sources).
  static MountTable parse(std::string_view mountinfo, std::string_view fstab);
};

enum class VolumeState {
  Reachable,     // mounted and answering
  NotMounted,    // listed in fstab, not mounted
  NotReachable,  // mounted, but the mount point does not answer
};

// The mount point that holds `p` (absolute, lexically normal; symbolic links
// are not followed so that a dead share is never touched). A path under a
// listed-but-unmounted mount point belongs to that mount point.
std::filesystem::path volume_root(const std::filesystem::path& p, const MountTable& table);
std::filesystem::path volume_root(const std::filesystem::path& p);

VolumeState volume_state(const std::filesystem::path& p, const MountTable& table);
VolumeState volume_state(const std::filesystem::path& p);
inline bool volume_reachable(const std::filesystem::path& p) {
  return volume_state(p) == VolumeState::Reachable;
}

// An absolute path on a volume that is mounted and answers, whose volume
// root exists. A share name ("\\server\room") or a relative path has none,
// and an unmounted volume's empty mount point does not count as the drive.
bool volume_root_exists(const std::filesystem::path& p);

// The volume root as messages name it, with a trailing separator.
std::string volume_root_text(const std::filesystem::path& p);

}  // namespace platform::fs
