#pragma once
// Locks a shared handle takes for the length of one change and gives back
// after, unless the handle held them already (then they stay held).

#include <chrono>
#include <cstdint>
#include <string>

#include "xbase/table.h"

namespace xbase::detail {

// The lock on one row.
class RecordLockGuard {
 public:
  RecordLockGuard(Table& t, uint32_t recno, std::chrono::milliseconds wait) : m_t(t), m_recno(recno) {
    if (t.mode() != OpenMode::Shared || t.file_locked() || t.record_locked(recno)) return;
    if (!t.lock_record(recno, wait)) t.fail("record " + std::to_string(recno) + " is locked by another user");
    m_took = true;
  }
  RecordLockGuard(const RecordLockGuard&) = delete;
  RecordLockGuard& operator=(const RecordLockGuard&) = delete;
  ~RecordLockGuard() {
    if (m_took) m_t.unlock_record(m_recno);
  }

 private:
  Table& m_t;
  uint32_t m_recno;
  bool m_took = false;
};

// The lock on the whole file; `refusal` is the failure when it cannot be had.
class FileLockGuard {
 public:
  FileLockGuard(Table& t, std::chrono::milliseconds wait, const char* refusal) : m_t(t) {
    if (t.mode() != OpenMode::Shared || t.file_locked()) return;
    if (!t.lock_file(wait)) t.fail(refusal);
    m_took = true;
  }
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;
  ~FileLockGuard() {
    if (m_took) m_t.unlock_file();
  }

 private:
  Table& m_t;
  bool m_took = false;
};

}  // namespace xbase::detail
