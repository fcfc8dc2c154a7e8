#pragma once
// Page access for one call on a compound index. Pages are read from the file
// when first needed and held only until the call ends, so that what another
// process wrote between two calls is always seen; pages written during the
// call go out together at flush(). Freed nodes form a list headed at byte 4
// of the file header (0 = empty), each freed page holding the next one's
// offset in its first four bytes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cdx/cdx_node.h"
#include "os_file.h"

namespace xbase::cdx {

class Pager {
 public:
  explicit Pager(detail::OsFile& file);

  const std::string& file_name() const { return m_name; }
  uint64_t size() const { return m_size; }
  // Throws Error when the offset is not a whole page inside the file.
  const uint8_t* read(uint32_t offset);
  uint8_t* write(uint32_t offset);  // read-for-update, marked dirty
  // Reads `pages` consecutive pages with one system call (tag headers).
  void prefetch(uint32_t offset, int pages);
  // A zeroed page: from the free list, else at the end of the file.
  uint32_t allocate();
  // `pages` contiguous zeroed pages at the end of the file (tag headers).
  uint32_t allocate_run(int pages);
  void release(uint32_t offset);
  // Starts the file afresh (reindex): nothing is read from disk any more,
  // and flush() cuts the file to what was written.
  void start_empty();
  void flush();

  // Decoded node with bounds checks.
  Node node(uint32_t offset, int keylen, uint8_t pad);
  void put_node(uint32_t offset, const Node& n, uint8_t pad);

 private:
  uint32_t check(uint32_t offset) const;
  detail::OsFile& m_file;
  std::string m_name;
  uint64_t m_size = 0;
  bool m_fresh = false;
  struct Page {
    std::vector<uint8_t> bytes;
    bool dirty = false;
  };
  std::map<uint32_t, Page> m_pages;
};

}  // namespace xbase::cdx
