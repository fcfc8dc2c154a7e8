// Rebuilding a structural index from the rows: the new file is written in
// full and synced under a temporary name, and only then takes the old one's
// place, so a failure leaves the table as it was.

#include "xbase/index_repair.h"

#include <unistd.h>

#include "os_file.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace xbase {

namespace fs = std::filesystem;

IndexRepair repair_index(const fs::path& dbf, const std::optional<std::vector<TagSpec>>& layout) {
  std::unique_ptr<Table> t(new Table);
  t->m_path = dbf;
  t->m_mode = OpenMode::Exclusive;
  t->m_file = std::make_unique<detail::OsFile>(detail::OsFile::open(dbf, true));
  if (!t->m_file->lock(kOpenLock, 1, true, std::chrono::milliseconds(0)))
    throw InUse(dbf.string() + ": cannot repair the index: the table is open elsewhere");
  t->load_header();
  // A count past the rows on disk is mended first: the rows are what the
  // index is built from.
  t->count_whole_rows();
  t->load_backlink_names();
  // Read-only companions: the memo file for keys over memo fields, and the
  // old index only as far as it can be read (its problem is kept).
  t->open_companions(false);

  IndexRepair out;
  out.old_problem = t->m_index_problem;
  out.repairs = t->m_repairs;
  if (layout) {
    out.tags = *layout;
  } else {
    if (!t->m_index) {
      const std::string ext = (t->m_table_flags & kTableIsDbc) ? ".dcx" : ".cdx";
      if (!out.old_problem.empty() && detail::find_companion(dbf, ext))
        t->fail("the index header cannot be read (" + out.old_problem + "); name the layout its tags come from");
      t->fail("the table has no index to take the tags from; name the layout they come from");
    }
    try {
      for (const TagInfo& info : t->m_index->tags())
        out.tags.push_back({info.name, info.key, info.for_expr, info.descending, info.unique, info.candidate});
    } catch (const Error& e) {
      t->fail(std::string("the index's tags cannot be read (") + e.what() + "); name the layout they come from");
    }
    out.from_header = true;
  }
  if (out.tags.empty()) t->fail("no tags to build the index from");

  const std::string ext = (t->m_table_flags & kTableIsDbc) ? ".dcx" : ".cdx";
  out.index = t->m_index ? t->m_index->path() : detail::find_companion(dbf, ext).value_or(detail::companion_path(dbf, ext));
  const fs::path tmp = out.index.parent_path() / (out.index.filename().string() + ".tmp" + std::to_string(::getpid()));
  try {
    auto fresh = CompoundIndex::create(tmp, t->m_schema);
    for (const TagSpec& spec : out.tags) fresh->add_tag(spec, *t);
    fresh->sync();
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  t->m_index.reset();
  std::error_code ec;
  fs::rename(tmp, out.index, ec);
  if (ec) {
    fs::remove(tmp, ec);
    t->fail("cannot put the new index in place: " + ec.message());
  }
  if ((t->m_table_flags & kTableHasCdx) == 0) {
    t->m_table_flags |= kTableHasCdx;
    t->m_file->write_exact(28, &t->m_table_flags, 1);
    t->m_file->sync();
  }
  detail::sync_directory(out.index.parent_path());
  return out;
}

}  // namespace xbase
