/*
 * Checks a table file with its memo and index and returns what it finds as lines of text. The path
 * overload opens the table read-only and passes it to the overload that does the work, so a failed
 * open still gives a report. That overload compares the file size with the header, judges the raw
 * bytes of the rows, follows their memo references and last has the index check itself. Damage
 * goes to problems; oddities such as values that read as empty go to warnings, whose number is
 * capped.
 */
#include "xbase/check.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>

#include "os_file.h"
#include "tail_records.h"
#include "xbase/codepage.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace xbase {

namespace fs = std::filesystem;

namespace {

// Why a stored value reads as empty, 0 or .F. although it is not blank
// ("" when it is valid or blank). Other engines accept such values.
std::string invalid_value(const Field& f, const uint8_t* p) {
  // The stored text is copied only to tell what is wrong with it.
  auto text = [&] { return std::string(reinterpret_cast<const char*>(p), f.length); };
  auto blank = [&] {
    for (uint32_t i = 0; i < f.length; ++i)
      if (p[i] != ' ' && p[i] != 0) return false;
    return true;
  };
  switch (f.type) {
    case FieldType::Date: {
      if (blank() || f.length < 8) return "";
      int n[3] = {0, 0, 0};
      bool digits = true;
      for (int i = 0; i < 8; ++i) {
        digits = digits && p[i] >= '0' && p[i] <= '9';
        // Digits 0-3 build the year, 4-5 the month and 6-7 the day: "20240131" gives 2024, 1, 31.
        // After a non-digit the sums mean nothing, which is why digits is tested first below.
        n[i < 4 ? 0 : i < 6 ? 1 : 2] = n[i < 4 ? 0 : i < 6 ? 1 : 2] * 10 + (p[i] - '0');
      }
      const Date d{n[0], n[1], n[2]};
      // Digits alone are not enough: the date must come back unchanged from its Julian day, which
      // a day such as 30 February does not.
      if (digits && d.year >= 1 && Date::from_julian(d.julian()) == d) return "";
      return "the stored date '" + text() + "' is not a valid date (reads as empty)";
    }
    case FieldType::Numeric:
    case FieldType::Float: {
      // Must come first: with a byte that is neither space nor NUL present, both searches below
      // find real positions.
      if (blank()) return "";
      const std::string_view t(reinterpret_cast<const char*>(p), f.length);
      // The length 2 is needed because the set contains a NUL, which would otherwise end it.
      size_t b = t.find_first_not_of(std::string_view(" \0", 2)), e = t.find_last_not_of(std::string_view(" \0", 2));
      std::string_view v(t.data() + b, e - b + 1);
      // std::from_chars does not accept a leading plus sign.
      if (!v.empty() && v.front() == '+') v.remove_prefix(1);
      double d;
      auto r = std::from_chars(v.data(), v.data() + v.size(), d);
      // The number must use up the whole text: "12A" stops at the A and is reported.
      if (r.ec == std::errc() && r.ptr == v.data() + v.size()) return "";
      return "the stored number '" + text() + "' is not a number (reads as 0)";
    }
    case FieldType::Logical:
      if (std::string_view("TtFfYyNn? ").find(char(p[0])) != std::string_view::npos) return "";
      return "the stored logical '" + text() + "' is not T, F, Y, N or ? (reads as .F.)";
    case FieldType::DateTime: {
      if (f.length < 8) return "";
      uint64_t all = 0;
      std::memcpy(&all, p, 8);
      // The eight bytes of each pattern are alike, so the comparison holds in either byte order.
      if (all == 0 || all == 0x2020202020202020ull) return "";
      // Both halves are stored low byte first and put together by shifts, whatever the byte order
      // of the machine.
      const int32_t day = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
      const int32_t ms = int32_t(uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24);
      if (Date::from_julian(day).empty())
        return "the stored datetime has Julian day " + std::to_string(day) + ", not a date (reads as empty)";
      // A day has 24 * 60 * 60 * 1000 = 86,400,000 milliseconds, so the last valid value is
      // 86,399,999.
      if (ms < 0 || ms >= 86400000)
        return "the stored datetime has " + std::to_string(ms) + " milliseconds past midnight (reads as midnight)";
      return "";
    }
    case FieldType::Char: {
      // Text with NUL bytes in it: readers cut the text at the first one
      // or keep the NULs, so it neither shows nor matches as written.
      const void* nul = std::memchr(p, 0, f.length);
      if (!nul || f.flags & kFieldBinary || blank()) return "";
      // Offsets count from 0 but the message from 1: in "AB", NUL, "D" the offset is 2 and the
      // text says position 3.
      const size_t at = size_t(static_cast<const uint8_t*>(nul) - p);
      return "the stored text holds a NUL byte at position " + std::to_string(at + 1);
    }
    default:
      return "";
  }
}

// Warnings beyond this number are counted but not stored; one closing line gives their count.
constexpr size_t kMostReported = 100;

}  // namespace

// An in-use message comes back as if it were the sole problem, and warnings are dropped. Callers
// that must tell these apart need check_table_report.
std::vector<std::string> check_table(const fs::path& dbf) {
  CheckReport r = check_table_report(dbf);
  if (!r.in_use.empty()) return {r.in_use};
  return r.problems;
}
std::vector<std::string> check_table(Table& table) { return check_table_report(table).problems; }

CheckReport check_table_report(const fs::path& dbf) {
  std::unique_ptr<Table> t;
  try {
    t = Table::open(dbf, OpenMode::ReadOnly);
  } catch (const InUse& e) {
    CheckReport r;
    r.in_use = e.what();
    return r;
  } catch (const Error& e) {
    CheckReport r;
    r.problems.push_back(e.what());
    return r;
  }
  return check_table_report(*t);
}

CheckReport check_table_report(Table& table) {
  CheckReport report;
  std::vector<std::string>& problems = report.problems;
  std::vector<std::string>& warnings = report.warnings;
  size_t unreported_warnings = 0;
  auto warn = [&](std::string w) {
    if (warnings.size() < kMostReported) warnings.push_back(std::move(w));
    else ++unreported_warnings;
  };
  Table* t = &table;
  const fs::path dbf = t->path();
  const std::string name = dbf.string();
  const uint32_t count = t->record_count();
  const uint64_t size = fs::file_size(dbf);
  // Widened to 64 bits before multiplying, so large tables do not wrap. A 296-byte header and 10
  // rows of 50 bytes give 796.
  const uint64_t end = t->header_length() + uint64_t(count) * t->schema().record_length;
  if (size > end) {
    // Whole records past the count that hold data are rows a writer left
    // uncounted (a writable open adopts them); anything else there is
    // padding (a writable open cuts it).
    const uint32_t reclen = t->schema().record_length;
    // Counts rows from the first record on, the counted ones included: with 951 bytes in the
    // example above, 655 / 50 = 13, so rows 11 to 13 are looked at.
    const uint64_t whole = (size - t->header_length()) / reclen;
    uint64_t uncounted = 0;
    // About 1 MiB is read at a time, but at least one row however long it is.
    const uint64_t per_chunk = std::max<uint64_t>(1, (1u << 20) / reclen);
    std::ifstream in(dbf, std::ios::binary);
    auto read_at = [&](uint64_t at, uint8_t* to, size_t n) {
      in.seekg(std::streamoff(at));
      in.read(reinterpret_cast<char*>(to), std::streamsize(n));
      if (!in) std::memset(to, 0, n);
      // Without clearing the state, one short read would make the reads after it fail too.
      in.clear();
    };
    std::vector<uint8_t> buf;
    for (uint64_t r = uint64_t(count) + 1; r <= whole; r += per_chunk) {
      const uint64_t n = std::min<uint64_t>(per_chunk, whole - r + 1);
      buf.resize(size_t(n) * reclen);
      read_at(t->header_length() + (r - 1) * reclen, buf.data(), buf.size());
      // The last row with data decides: with 10 counted rows and data in row 12 alone, uncounted
      // is 2 and takes in the empty row 11.
      for (uint64_t i = 0; i < n; ++i)
        if (!detail::plainly_no_row(buf.data() + i * reclen, reclen)) uncounted = r + i - count;
    }
    uint8_t first = 0;
    read_at(end, &first, 1);
    // A file that ends in exactly one 0x1A byte after the last row is normal and gives no message.
    if (uncounted > 0)
      problems.push_back(name + ": the header counts " + std::to_string(count) + " records but the " +
                         std::to_string(uncounted) + " whole records after them hold data (rows a writer left "
                         "uncounted; a writable open adopts them)");
    else if (size > end + 1 || first != 0x1A)
      warn(name + ": " + std::to_string(size - end - (first == 0x1A ? 1 : 0)) + " bytes after the last row" +
           (first == 0x1A ? " and its end-of-file mark" : "") + " (padding; a writable open cuts them)");
  }
  if (!t->index_problem().empty()) problems.push_back(t->index_problem());
  if (!codepage_mark_known(t->codepage_mark())) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", t->codepage_mark());
    warn(name + ": the code-page mark " + b + " names a code page this engine does not read; its text reads as Windows-1252");
  }

  // Memo blocks in use: (first block, blocks), to find overlaps.
  std::vector<std::pair<uint64_t, uint64_t>> used;
  MemoFile* memo = t->memo_file();
  const uint32_t next_free = memo ? memo->next_free() : 0;
  // Up to one block less is tolerated, as the last block may be stored short: with 64-byte blocks
  // and next free block 100 (byte 6400), the file is reported at 6336 bytes or fewer.
  if (memo && memo->block_size() != 512 &&
      uint64_t(next_free) * memo->block_size() >= memo->file_size() + memo->block_size())
    problems.push_back(memo->path().string() + ": the memo file is cut short: it holds " +
                       std::to_string(memo->file_size()) + " bytes but its header gives the next free block at byte " +
                       std::to_string(uint64_t(next_free) * memo->block_size()) + " (table " + name + ")");
  const auto& fields = t->schema().fields;
  t->scan([&](const Record& r) {
    auto row = [&] { return name + ": record " + std::to_string(r.recno()); };
    if (r.raw()[0] != ' ' && r.raw()[0] != '*') {
      char b[8];
      std::snprintf(b, sizeof b, "0x%02X", r.raw()[0]);
      warn(row() + " has an odd deletion flag (" + b + "; reads as present)");
    }
    for (size_t fi = 0; fi < fields.size(); ++fi) {
      const Field& f = fields[fi];
      // A field that reaches past the end of the row is not judged, as that would read foreign
      // bytes.
      if (f.offset + f.length <= t->schema().record_length) {
        std::string why = invalid_value(f, r.raw() + f.offset);
        if (!why.empty()) warn(row() + ", field " + f.name + ": " + why);
      }
      // Reading a field fails only where it leads to a memo block; any
      // other field reads from the row's bytes alone, which the lines
      // above have judged.
      if (!f.is_memo()) continue;
      try {
        if (f.is_memo() && memo) {
          Value v = decode(t->schema(), f, r.raw());
          auto ref = std::get_if<MemoRef>(&v);
          if (!ref || ref->block == 0) continue;
          // Read before the range tests: if this throws, the catch below reports it and the block
          // does not enter the overlap list.
          auto block = memo->read(ref->block);
          // A memo at block 40 that takes 3 blocks ends before block 43, so it is reported when
          // the next free block is 42.
          uint64_t n = memo->blocks_for(block.data.size());
          if (ref->block < memo->first_block())
            problems.push_back(memo->path().string() + ": record " + std::to_string(r.recno()) + " points into the memo header");
          else if (uint64_t(ref->block) + n > next_free && next_free > 0 && memo->block_size() != 512)
            problems.push_back(memo->path().string() + ": record " + std::to_string(r.recno()) +
                               " uses blocks past the header's next free block");
          used.emplace_back(ref->block, n);
        } else {
          // A memo field in a table without a memo file: the value is dropped, and just an
          // exception counts.
          r.get(fi);
        }
      } catch (const Error& e) {
        problems.push_back(std::string(e.what()) + " (record " + std::to_string(r.recno()) + ", field " + f.name + ")");
      }
    }
    // False once 100 problems are listed. The current row is finished first, so the list can grow
    // somewhat longer.
    return problems.size() < 100;
  }, true);
  // Once sorted by first block, an overlap shows between some pair of neighbours, so one pass
  // detects it, though not each overlapping pair is named. Two records that share a block count as
  // an overlap.
  std::sort(used.begin(), used.end());
  for (size_t i = 1; i < used.size(); ++i)
    if (used[i - 1].first + used[i - 1].second > used[i].first)
      problems.push_back(memo->path().string() + ": memo blocks " + std::to_string(used[i - 1].first) + " and " +
                         std::to_string(used[i].first) + " overlap");
  // Added directly and not through warn, which would just count it once the list is full.
  if (unreported_warnings)
    warnings.push_back(name + ": " + std::to_string(unreported_warnings) + " more warnings not listed");
  if (CompoundIndex* idx = t->index()) {
    try {
      std::string r = idx->check(*t);
      if (!r.empty()) problems.push_back(idx->path().string() + ": " + r);
    } catch (const Error& e) {
      problems.push_back(e.what());
    }
  }
  return report;
}

}  // namespace xbase
