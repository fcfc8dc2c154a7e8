#pragma once
// Stands in for a power cut at every moment of a piece of work. While a
// recording runs, every sync and every rename, link, erase and folder
// creation under its root is noted, with the tree as it stood just before.
// From that the recording can lay down, for each moment, what a disk would
// hold after the power went then: nothing written since a file's last sync
// survives.
//
// Two disks are modelled. An ordered disk keeps every change of names made
// before the cut, in order (as a journaling file system does); a strict
// disk keeps only the names a folder held when it was last synced.
//
// The test program that links this takes over the C library's fsync,
// fdatasync, rename, link, unlink, remove, rmdir and mkdir calls and their
// *at forms (power_cut_calls.c; they pass straight through when no
// recording runs).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace power_cut {

enum class Disk { Ordered, Strict };

class Recording {
 public:
  // Notes the tree under `root` as it stands, taken as durable, and starts.
  explicit Recording(const std::filesystem::path& root);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Notes the tree as the work left it, and stops.
  void stop();

  // The moments a cut can fall in: before each noted call, and at the end.
  size_t moments() const { return m_steps.size() + 1; }
  // What was about to happen at a moment, for a test's trace.
  std::string moment_name(size_t moment) const;

  // Lays down under `dest` the tree the disk would hold after a cut at
  // `moment` (dest is emptied first). A file of the starting tree named in
  // `kept` (its relative path -> another name of the same file, outside the
  // root) that the work never changed is laid down as a link to that name,
  // so it keeps its identity and times, as a source file a later run looks
  // at again would.
  void lay_down(size_t moment, Disk disk, const std::filesystem::path& dest,
                const std::map<std::string, std::filesystem::path>& kept = {}) const;

  // Called by the intercepted calls.
  void before_call(const std::string& what);
  void after_name_change();
  void synced(int fd);

 private:
  struct Entry {
    bool dir = false;
    std::string file;  // the file's identity (device, inode and generation)
  };
  using Tree = std::map<std::string, Entry>;  // relative path -> entry
  struct Step {
    std::string what;
    Tree before;
    std::string synced_file;     // a file's sync: its identity ...
    std::string synced_content;  // ... and what it held
    bool synced_folder = false;  // a folder's sync: which one, and its entries
    std::string folder;
    Tree folder_entries;
  };

  Tree take_tree();
  std::string identity(dev_t dev, ino_t ino);
  std::string content_at(const std::string& file, size_t moment) const;

  std::filesystem::path m_root;
  Tree m_initial;
  std::map<std::string, std::string> m_initial_content;
  std::vector<Step> m_steps;
  Tree m_final;
  bool m_running = false;
  // Inode numbers come back after an erase: a number is a new file's once
  // the files named by it have gone.
  std::map<std::pair<dev_t, ino_t>, int> m_generation;
  std::set<std::pair<dev_t, ino_t>> m_present;
};

}  // namespace power_cut
