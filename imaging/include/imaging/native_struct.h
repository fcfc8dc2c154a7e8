#pragma once
// A packed native structure built byte by byte, as the job-form OCR engine
// takes its job description: fields laid end to end without alignment gaps,
// numbers little-endian.
//
// A text field holds a 32-bit handle of a fixed memory block that keeps a
// copy of the text (0 for an empty text). Handles rather than addresses, so
// that the four-byte field means the same on every platform; the engine
// reads the block back through MemoryBlocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// The process's fixed memory blocks, by handle. Thread-safe.
class MemoryBlocks {
 public:
  static uint32_t allocate(std::string_view bytes);
  static void free(uint32_t handle);
  // The block's bytes; nothing for a handle that is not allocated.
  static std::optional<std::string> read(uint32_t handle);
  static size_t live_blocks();
};

class Struct {
 public:
  enum class Type { Byte, Word, Long, String, Nested };

  struct Field {
    std::string name;  // in capitals
    Type type;
    size_t offset;     // 1-based
    size_t width;
    std::shared_ptr<Struct> nested;
  };

  Struct() = default;
  ~Struct();
  Struct(const Struct&) = delete;
  Struct& operator=(const Struct&) = delete;

  // `AddField`: appends a field at the end of the buffer. Numbers for BYTE,
  // WORD and LONG (BYTE modulo 256), a text for STRING.
  void AddField(std::string_view pcfield, Type pctype, int64_t pvvalue);
  void AddField(std::string_view pcfield, std::string_view text);
  void AddField(std::string_view pcfield, std::shared_ptr<Struct> nested);

  // `fld`: writes a field in place, by name (any case) or 1-based number.
  // Writing a text field frees the block it pointed to before.
  bool fld(std::string_view name, int64_t value);
  bool fld(std::string_view name, std::string_view text);
  bool fld(size_t number, int64_t value);
  // Reads a numeric field (a text field gives its handle).
  std::optional<int64_t> fld(std::string_view name) const;
  std::optional<int64_t> fld(size_t number) const;

  size_t fieldcount() const { return m_fields.size(); }
  const std::vector<Field>& arrfields() const { return m_fields; }
  const std::string& structure() const { return m_bytes; }

 private:
  Field* find(std::string_view name);
  const Field* find(std::string_view name) const;
  void put_number(const Field& f, int64_t value);

  std::vector<Field> m_fields;
  std::string m_bytes;
};

}  // namespace imaging
