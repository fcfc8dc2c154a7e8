// Structure changes: pack and add column write new files beside the old
// ones and rename them into place, so a failure never leaves a half-written
// table where the good one was.

#include <unistd.h>

#include <cstring>

#include "held_containers.h"
#include "os_file.h"
#include "xbase/database.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace xbase {

namespace fs = std::filesystem;

namespace {

fs::path temp_beside(const fs::path& p) {
  return p.parent_path() / (p.filename().string() + ".tmp" + std::to_string(::getpid()));
}

void sync_path(const fs::path& p) {
  auto f = detail::OsFile::open(p, true);
  f.sync();
}

}  // namespace

void Table::reopen() {
  const fs::path path = m_path;
  const OpenMode mode = m_mode;
  const auto wait = m_lock_wait;
  m_index.reset();
  m_memo.reset();
  m_file.reset();
  m_known_count.reset();
  auto fresh = Table::open(path, mode);
  m_file = std::move(fresh->m_file);
  m_memo = std::move(fresh->m_memo);
  m_index = std::move(fresh->m_index);
  m_schema = fresh->m_schema;
  m_version = fresh->m_version;
  m_table_flags = fresh->m_table_flags;
  m_header_length = fresh->m_header_length;
  m_backlink = fresh->m_backlink;
  m_database = fresh->m_database;
  m_names_problem = fresh->m_names_problem;
  m_lock_wait = wait;
}

void Table::rebuild(const std::vector<Field>& new_fields,
                    const std::function<void(const uint8_t* old, uint8_t* fresh, const Schema& ns)>& convert) {
  // Header of the new file: the old one with new descriptors.
  Schema ns;
  ns.codepage = m_schema.codepage;
  ns.fields = new_fields;
  bool need_null = false, any_var = false, any_memo = false, any_autoinc = false;
  for (auto& f : ns.fields) {
    need_null |= f.nullable();
    any_var |= f.type == FieldType::Varchar || f.type == FieldType::Varbinary || f.type == FieldType::Blob;
    any_memo |= f.is_memo();
    any_autoinc |= f.autoinc();
  }
  ns.fields.erase(std::remove_if(ns.fields.begin(), ns.fields.end(),
                                 [](const Field& f) { return f.type == FieldType::NullFlags; }),
                  ns.fields.end());
  if (need_null || any_var) append_null_flags(ns);
  lay_out(ns);
  if (ns.record_length > 65535) fail("record too long");

  uint8_t version = m_version;
  if (version == kVersionVfp && any_autoinc) version = kVersionVfpAutoinc;
  if ((version == kVersionVfp || version == kVersionVfpAutoinc) && any_var) version = kVersionVfpVarchar;
  if (!(version == 0x30 || version == 0x31 || version == 0x32) && (need_null || any_var || any_autoinc))
    version = any_var ? kVersionVfpVarchar : kVersionVfp;
  const bool vfp = version == 0x30 || version == 0x31 || version == 0x32;
  const uint32_t nfields = uint32_t(ns.fields.size());
  const uint32_t header_len = 32 + 32 * nfields + 1 + (vfp ? 263 : 0);

  std::vector<uint8_t> old_header(m_header_length);
  m_file->read_exact(0, old_header.data(), old_header.size(), "header");
  std::vector<uint8_t> h(header_len, 0);
  std::memcpy(h.data(), old_header.data(), 32);
  h[0] = version;
  detail::put_u16le(h.data() + 8, uint16_t(header_len));
  detail::put_u16le(h.data() + 10, uint16_t(ns.record_length));
  uint8_t flags = uint8_t(m_table_flags & ~kTableHasMemo);
  if (any_memo) flags |= kTableHasMemo;
  h[28] = flags;
  for (uint32_t i = 0; i < nfields; ++i) {
    const Field& f = ns.fields[i];
    uint8_t* d = h.data() + 32 + 32 * i;
    std::string nm = f.type == FieldType::NullFlags ? "_NullFlags" : f.name;
    std::memcpy(d, nm.data(), std::min<size_t>(nm.size(), 10));
    d[11] = uint8_t(f.type);
    detail::put_u32le(d + 12, f.offset);
    d[16] = f.length;
    d[17] = f.decimals;
    d[18] = f.flags;
    if (f.autoinc()) {
      detail::put_u32le(d + 19, f.autoinc_next);
      d[23] = f.autoinc_step;
    }
  }
  h[32 + 32 * nfields] = 0x0D;
  if (vfp && !m_backlink.empty()) std::memcpy(h.data() + 32 + 32 * nfields + 1, m_backlink.data(), std::min<size_t>(m_backlink.size(), 262));

  const fs::path tmp = temp_beside(m_path);
  fs::path memo_final, memo_tmp;
  std::unique_ptr<MemoFile> new_memo;
  if (any_memo) {
    memo_final = m_memo ? m_memo->path() : detail::companion_path(m_path, (m_table_flags & kTableIsDbc) ? ".dct" : ".fpt");
    memo_tmp = temp_beside(memo_final);
    new_memo = MemoFile::create(memo_tmp, uint16_t(m_memo ? m_memo->block_size() : 64));
  }
  uint32_t count = 0;
  try {
    auto out = detail::OsFile::create(tmp);
    std::vector<uint8_t> fresh(ns.record_length);
    std::vector<uint8_t> chunk;
    uint64_t pos = header_len;
    const uint32_t old_count = read_header_count();
    std::vector<uint8_t> old(m_schema.record_length);
    for (uint32_t r = 1; r <= old_count; ++r) {
      read_record(r, old.data());
      blank_record(ns, fresh.data());
      convert(old.data(), fresh.data(), ns);
      if (fresh[0] == 0) continue;  // dropped by the conversion
      // Memos move to the new memo file, keeping only what rows use.
      for (const auto& f : ns.fields) {
        if (!f.is_memo()) continue;
        Value v = decode(ns, f, fresh.data());
        auto mr = std::get_if<MemoRef>(&v);
        if (!mr || mr->block == 0 || !m_memo) continue;
        auto block = m_memo->read(mr->block);
        encode(ns, f, fresh.data(), MemoRef{new_memo->append(block.type, block.data)});
      }
      chunk.insert(chunk.end(), fresh.begin(), fresh.end());
      ++count;
      if (chunk.size() >= (1u << 20)) {
        out.write_exact(pos, chunk.data(), chunk.size());
        pos += chunk.size();
        chunk.clear();
      }
    }
    chunk.push_back(0x1A);
    out.write_exact(pos, chunk.data(), chunk.size());
    detail::put_u32le(h.data() + 4, count);
    out.write_exact(0, h.data(), h.size());
    out.sync();
    new_memo.reset();
    if (any_memo) sync_path(memo_tmp);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    if (!memo_tmp.empty()) fs::remove(memo_tmp, ec);
    throw;
  }
  // Memo first: a crash between the renames leaves the old rows pointing
  // into the new memo file only when both were written in full; the table
  // rename is the commit.
  std::error_code ec;
  const fs::path old_memo = m_memo ? m_memo->path() : fs::path();
  m_index.reset();
  m_memo.reset();
  if (any_memo) {
    fs::rename(memo_tmp, memo_final, ec);
    if (ec) fail("cannot replace the memo file: " + ec.message());
  }
  fs::rename(tmp, m_path, ec);
  if (ec) fail("cannot replace the table: " + ec.message());
  if (!any_memo && !old_memo.empty()) fs::remove(old_memo, ec);
  // The renames are durable only once the folder is.
  detail::sync_directory(m_path.parent_path());
  m_folder_synced = true;
  // Our open lock was on the old file; take it on the new one.
  reopen();
  if (m_index) index_locked([&] { m_index->reindex(*this); });
}

void Table::pack() {
  refuse_in_batch("pack");
  require_exclusive("pack");
  rebuild(m_schema.fields, [&](const uint8_t* old, uint8_t* fresh, const Schema&) {
    if (old[0] == '*') {
      fresh[0] = 0;
      return;
    }
    std::memcpy(fresh, old, m_schema.record_length);
  });
}

void Table::add_column(const FieldSpec& spec) {
  refuse_in_batch("adding a column");
  require_exclusive("adding a column");
  if (m_schema.index_of(spec.name) >= 0) fail("the table has a field named " + spec.name + " already");
  // Free tables keep the first ten characters of a name.
  const bool in_db = !m_database.empty();
  if (!in_db && !m_backlink.empty() && spec.name.size() > 10)
    fail("adding a column with a long name: the container " + m_backlink + " is not found");
  std::vector<Field> fields = m_schema.fields;
  fields.erase(std::remove_if(fields.begin(), fields.end(), [](const Field& f) { return f.type == FieldType::NullFlags; }),
               fields.end());
  Field f;
  const std::string up = detail::ascii_upper(spec.name);
  if (up.empty()) fail("a field without a name");
  f.name = up.substr(0, 10);
  // Unique short names: a long name cut to ten characters may collide.
  for (int n = 1; std::any_of(fields.begin(), fields.end(), [&](const Field& o) { return o.name == f.name; }); ++n) {
    std::string suffix = std::to_string(n);
    f.name = up.substr(0, 10 - suffix.size()) + suffix;
  }
  if (in_db && spec.name.size() > 10) f.long_name = spec.name;
  f.type = spec.type;
  int len = spec.length;
  switch (spec.type) {
    case FieldType::Integer: len = 4; break;
    case FieldType::Double: case FieldType::Currency: case FieldType::Date: case FieldType::DateTime: len = 8; break;
    case FieldType::Logical: len = 1; break;
    case FieldType::Memo: case FieldType::General: case FieldType::Blob: len = 4; break;
    default: break;
  }
  if (len < 1 || len > 254) fail("field " + f.name + " has a bad length");
  f.length = uint8_t(len);
  f.decimals = uint8_t(spec.decimals);
  if (spec.nullable) f.flags |= kFieldNullable;
  if (spec.binary || spec.type == FieldType::Varbinary || spec.type == FieldType::Blob) f.flags |= kFieldBinary;
  if (spec.autoinc) {
    f.flags |= kFieldAutoInc;
    f.autoinc_next = spec.autoinc_next;
    f.autoinc_step = spec.autoinc_step ? spec.autoinc_step : 1;
  }
  // A table of a container gets its Field row first (the long name comes
  // from there on the next open); should the rebuild fail, the row goes.
  std::unique_ptr<Database> opened;
  uint32_t field_row = 0;
  auto with_container = [&](const std::function<void(Database&)>& fn) {
    if (detail::with_held_container(m_database, fn, true)) return;
    if (!opened) opened = Database::open(m_database, OpenMode::Shared);
    fn(*opened);
  };
  if (in_db) {
    const size_t before = user_fields().size();
    try {
      with_container([&](Database& db) { field_row = db.add_field(m_path.stem().string(), before, spec.name); });
    } catch (const Error& e) {
      fail(std::string("adding a column: the container cannot take it: ") + e.what());
    }
  }
  fields.push_back(f);
  Schema old = m_schema;
  try {
    rebuild_with_column(fields, old);
  } catch (...) {
    if (field_row) {
      try {
        with_container([&](Database& db) { db.table().mark_deleted(field_row); });
      } catch (const Error&) {
        // An extra Field row names no field; the rebuild's error matters.
      }
    }
    throw;
  }
}

void Table::rebuild_with_column(const std::vector<Field>& fields, const Schema& old) {
  // Each old field keeps its bytes exactly (a decode and encode would round
  // long numbers and turn blanks into zeros); only offsets and _NullFlags
  // bits may move. Fields pair up by position: old tables may repeat a name.
  std::vector<std::pair<const Field*, size_t>> pairs;
  rebuild(fields, [&](const uint8_t* o, uint8_t* fresh, const Schema& ns) {
    if (pairs.empty()) {
      size_t k = 0;
      for (const auto& of : old.fields) {
        if (of.type == FieldType::NullFlags) continue;
        while (k < ns.fields.size() && ns.fields[k].type == FieldType::NullFlags) ++k;
        if (k < ns.fields.size()) pairs.emplace_back(&of, k++);
      }
    }
    const Field* onf = old.null_flags();
    const Field* nnf = ns.null_flags();
    auto bit = [&](const uint8_t* rec, const Field* nf, int b) {
      return nf && b >= 0 && uint32_t(b / 8) < nf->length && ((rec[nf->offset + uint32_t(b / 8)] >> (b % 8)) & 1);
    };
    auto set_bit = [&](uint8_t* rec, int b, bool on) {
      if (!nnf || b < 0 || uint32_t(b / 8) >= nnf->length) return;
      uint8_t& byte = rec[nnf->offset + uint32_t(b / 8)];
      byte = on ? uint8_t(byte | (1u << (b % 8))) : uint8_t(byte & ~(1u << (b % 8)));
    };
    fresh[0] = o[0];
    for (const auto& [of, k] : pairs) {
      const Field& nf = ns.fields[k];
      std::memcpy(fresh + nf.offset, o + of->offset, std::min(of->length, nf.length));
      set_bit(fresh, nf.null_bit, bit(o, onf, of->null_bit));
      set_bit(fresh, nf.varlen_bit, bit(o, onf, of->varlen_bit));
    }
  });
}

}  // namespace xbase
