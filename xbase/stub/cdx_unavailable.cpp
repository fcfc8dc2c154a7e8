// Stand-in used only while the compound index implementation has not yet
// landed in xbase/src (xbase/CMakeLists.txt decides). Opening a table that
// has a .cdx fails with a clear message instead of a link error.

#include "xbase/cdx.h"

namespace xbase {

namespace {
[[noreturn]] void unavailable(const std::filesystem::path& p) {
  throw Error(p.string() + ": compound index support is not built in yet");
}
}  // namespace

struct CompoundIndex::Impl {};
CompoundIndex::~CompoundIndex() = default;
void CompoundIndex::erase_file(const std::filesystem::path& cdx) {
  std::error_code ec;
  std::filesystem::remove(cdx, ec);
}
void CompoundIndex::set_rows(RecordSource*) {}

std::unique_ptr<CompoundIndex> CompoundIndex::open(const std::filesystem::path& cdx, const Schema&, bool) {
  unavailable(cdx);
}
std::unique_ptr<CompoundIndex> CompoundIndex::create(const std::filesystem::path& cdx, const Schema&) {
  unavailable(cdx);
}
std::vector<TagInfo> CompoundIndex::tags() const { return {}; }
void CompoundIndex::check_maintainable() const {}
void CompoundIndex::insert(uint32_t, const uint8_t*) {}
void CompoundIndex::update(uint32_t, const uint8_t*, const uint8_t*) {}
void CompoundIndex::add_tag(const TagSpec&, RecordSource&) {}
void CompoundIndex::remove_tag(std::string_view) {}
void CompoundIndex::reindex(RecordSource&) {}
std::optional<uint32_t> CompoundIndex::seek(std::string_view, const Value&, bool) { return std::nullopt; }
std::vector<uint32_t> CompoundIndex::seek_all(std::string_view, const Value&) { return {}; }
std::vector<uint32_t> CompoundIndex::scan(std::string_view) { return {}; }
std::string CompoundIndex::check(RecordSource&) { return {}; }
int CompoundIndex::native_handle() const { return -1; }
const std::filesystem::path& CompoundIndex::path() const {
  static const std::filesystem::path none;
  return none;
}

}  // namespace xbase
