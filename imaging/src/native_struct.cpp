/*
 * Builds records as packed bytes, low byte first and without padding, in which a string field
 * holds a four-byte handle instead of its text. The text itself sits in a process-wide map behind
 * one mutex, so code that gets only the record's bytes can look it up by handle while the record
 * that allocated it still lives. Adding a field appends its bytes and notes its name, offset and
 * width; later reads and writes find their bytes through those notes.
 */
#include "imaging/native_struct.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace imaging {

namespace {

std::mutex g_blocks_mutex;
std::map<uint32_t, std::string> g_blocks;
uint32_t g_next_handle = 1;

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

size_t width_of(Struct::Type t) {
  switch (t) {
    case Struct::Type::Byte: return 1;
    case Struct::Type::Word: return 2;
    case Struct::Type::Long:
    case Struct::Type::String: return 4;
    case Struct::Type::Nested: return 0;
  }
  return 0;
}

}  // namespace

uint32_t MemoryBlocks::allocate(std::string_view bytes) {
  std::lock_guard lock(g_blocks_mutex);
  uint32_t h = g_next_handle++;
  // Handle 0 stands for "no text" in a string field, so the counter skips it on wrapping:
  // 4294967295 is followed by 1.
  if (g_next_handle == 0) g_next_handle = 1;
  g_blocks[h] = std::string(bytes);
  return h;
}

void MemoryBlocks::free(uint32_t handle) {
  std::lock_guard lock(g_blocks_mutex);
  g_blocks.erase(handle);
}

std::optional<std::string> MemoryBlocks::read(uint32_t handle) {
  std::lock_guard lock(g_blocks_mutex);
  auto it = g_blocks.find(handle);
  if (it == g_blocks.end()) return std::nullopt;
  return it->second;
}

size_t MemoryBlocks::live_blocks() {
  std::lock_guard lock(g_blocks_mutex);
  return g_blocks.size();
}

// Handles copied out with the record's bytes stop resolving here, so the record has to outlive any
// reader of those bytes.
Struct::~Struct() {
  for (const Field& f : m_fields)
    if (f.type == Type::String) {
      auto h = fld(f.name);
      if (h && *h) MemoryBlocks::free(static_cast<uint32_t>(*h));
    }
}

void Struct::put_number(const Field& f, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  // Offsets count from 1, hence the - 1. Bits above the field's width are dropped: 300 put into a
  // Byte is stored as 44.
  for (size_t i = 0; i < f.width; ++i) m_bytes[f.offset - 1 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Struct::AddField(std::string_view pcfield, Type pctype, int64_t pvvalue) {
  if (pctype == Type::Nested || pctype == Type::String) return;
  Field f{upper(pcfield), pctype, m_bytes.size() + 1, width_of(pctype), nullptr};
  m_bytes.append(f.width, '\0');
  put_number(f, pvvalue);
  m_fields.push_back(std::move(f));
}

void Struct::AddField(std::string_view pcfield, std::string_view text) {
  Field f{upper(pcfield), Type::String, m_bytes.size() + 1, 4, nullptr};
  m_bytes.append(4, '\0');
  put_number(f, text.empty() ? 0 : MemoryBlocks::allocate(text));
  m_fields.push_back(std::move(f));
}

void Struct::AddField(std::string_view pcfield, std::shared_ptr<Struct> nested) {
  // The nested record's bytes are copied as they are now, so later changes to it do not show here.
  // The pointer is kept as well, because the copied string handles stay valid only while the
  // nested record lives.
  const std::string bytes = nested ? nested->structure() : std::string();
  Field f{upper(pcfield), Type::Nested, m_bytes.size() + 1, bytes.size(), std::move(nested)};
  m_bytes += bytes;
  m_fields.push_back(std::move(f));
}

Struct::Field* Struct::find(std::string_view name) {
  const std::string n = upper(name);
  for (Field& f : m_fields)
    if (f.name == n) return &f;
  return nullptr;
}

const Struct::Field* Struct::find(std::string_view name) const {
  return const_cast<Struct*>(this)->find(name);
}

bool Struct::fld(std::string_view name, int64_t value) {
  Field* f = find(name);
  if (!f || f->type == Type::Nested || f->type == Type::String) return false;
  put_number(*f, value);
  return true;
}

bool Struct::fld(std::string_view name, std::string_view text) {
  Field* f = find(name);
  if (!f || f->type != Type::String) return false;
  if (auto old = fld(name); old && *old) MemoryBlocks::free(static_cast<uint32_t>(*old));
  put_number(*f, text.empty() ? 0 : MemoryBlocks::allocate(text));
  return true;
}

std::optional<int64_t> Struct::fld(std::string_view name) const {
  const Field* f = find(name);
  if (!f || f->type == Type::Nested) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < f->width; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(m_bytes[f->offset - 1 + i])) << (8 * i);
  // Only a Long gets its sign back: four FF bytes read as -1, whereas -1 put into a Word reads as
  // 65535.
  if (f->type == Type::Long) return static_cast<int32_t>(v);
  if (f->type == Type::String) return static_cast<uint32_t>(v);
  return static_cast<int64_t>(v);
}

bool Struct::fld(size_t number, int64_t value) {
  if (number == 0 || number > m_fields.size()) return false;
  return fld(std::string_view(m_fields[number - 1].name), value);
}

std::optional<int64_t> Struct::fld(size_t number) const {
  if (number == 0 || number > m_fields.size()) return std::nullopt;
  return fld(m_fields[number - 1].name);
}

}  // namespace imaging
