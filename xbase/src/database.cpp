/*
 * Handles a database container, which is itself a table whose rows describe objects: tables hang
 * below the database row, and fields hang below their table by PARENTID. Opening or creating one
 * also enters it in a process-wide list, so that with_held_container() can find a container this
 * process already has open; the destructor takes it out again. The read methods build on
 * objects(), a fresh scan at each call, so nothing is cached. The methods that add rows take the
 * container's file lock before they choose new ids.
 */
#include "xbase/database.h"

#include <algorithm>
#include <mutex>

#include "held_containers.h"
#include "os_file.h"
#include "table_locks.h"

namespace xbase {

namespace fs = std::filesystem;

namespace {

// How long a change of the container waits for its file lock.
constexpr std::chrono::milliseconds kContainerLockWait{10000};

// Character fields are padded to full width, so blanks and zeros at the end are cut. A value that
// is not text, .NULL. included, gives an empty string.
std::string trimmed(const Value& v) {
  auto s = std::get_if<std::string>(&v);
  if (!s) return {};
  std::string r = *s;
  while (!r.empty() && (r.back() == ' ' || r.back() == '\0')) r.pop_back();
  return r;
}

// Ids may arrive as an integer or as a double; anything else gives 0, which field_names() and
// add_field() treat as no table.
int32_t as_int(const Value& v) {
  if (auto i = std::get_if<int64_t>(&v)) return int32_t(*i);
  if (auto d = std::get_if<double>(&v)) return int32_t(*d);
  return 0;
}

// Function-local statics are built at first use, so the list and its mutex work even when another
// static object opens a container during start-up.
std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}

std::vector<Database*>& held() {
  static std::vector<Database*> v;
  return v;
}

}  // namespace

namespace detail {

void hold_container(Database* db) {
  std::lock_guard lock(held_mutex());
  held().push_back(db);
}

void release_container(Database* db) {
  std::lock_guard lock(held_mutex());
  auto& v = held();
  // A container that was never entered is simply not found, so releasing it does no harm.
  v.erase(std::remove(v.begin(), v.end(), db), v.end());
}

bool with_held_container(const fs::path& path, const std::function<void(Database&)>& fn, bool for_writing) {
  // The mutex stays locked while fn runs, so that the container cannot be destroyed under it. For
  // the same reason fn must not open, create or destroy a Database: the mutex is not recursive.
  std::lock_guard lock(held_mutex());
  for (Database* db : held()) {
    if (for_writing && db->table().mode() == OpenMode::ReadOnly) continue;
    // equivalent() compares the files themselves, so different spellings of one path match. An
    // error, for instance from a missing file, counts as no match.
    std::error_code ec;
    if (fs::equivalent(db->path(), path, ec) && !ec) {
      fn(*db);
      return true;
    }
  }
  return false;
}

}  // namespace detail

Database::~Database() {
  // m_table is still null when Table::open() threw.
  if (m_table) detail::release_container(this);
}

std::unique_ptr<Database> Database::open(const fs::path& path, OpenMode mode) {
  std::unique_ptr<Database> db(new Database);
  db->m_table = Table::open(path, mode);
  const Schema& s = db->m_table->schema();
  // These four fields are needed by objects(), which uses their positions without checking them
  // again.
  for (const char* need : {"OBJECTID", "PARENTID", "OBJECTTYPE", "OBJECTNAME"})
    if (s.index_of(need) < 0) db->m_table->fail(std::string("not a database container (no field ") + need + ")");
  detail::hold_container(db.get());
  return db;
}

std::unique_ptr<Database> Database::create(const fs::path& path) {
  CreateOptions o;
  o.container = true;
  std::vector<FieldSpec> fields = {
      {"OBJECTID", FieldType::Integer},        {"PARENTID", FieldType::Integer},
      {"OBJECTTYPE", FieldType::Char, 10},     {"OBJECTNAME", FieldType::Char, 128},
      {"PROPERTY", FieldType::Memo, 0, 0, false, true}, {"CODE", FieldType::Memo, 0, 0, false, true},
      {"RIINFO", FieldType::Char, 6},          {"USER", FieldType::Memo, 0, 0, false, true},
  };
  auto t = Table::create(path, fields, o);
  int32_t id = 1;
  for (const char* name : {"Database", "TransactionLog", "StoredProceduresSource", "StoredProceduresObject",
                           "StoredProceduresDependencies"}) {
    // Ids run from 1 to 5. All five rows name row 1, the database itself, as their parent, and so
    // do the tables added later.
    t->append({{"OBJECTID", int64_t(id)}, {"PARENTID", int64_t(1)}, {"OBJECTTYPE", std::string("Database")},
               {"OBJECTNAME", std::string(name)}});
    ++id;
  }
  // The container's own index, as FoxPro keeps it.
  t->add_tag({"OBJECTNAME", "STR(parentid)+objecttype+LOWER(objectname)", ".NOT.DELETED()"});
  t->add_tag({"OBJECTTYPE", "STR(parentid)+objecttype", ".NOT.DELETED()"});
  std::unique_ptr<Database> db(new Database);
  db->m_table = std::move(t);
  detail::hold_container(db.get());
  return db;
}

std::vector<DbcObject> Database::objects() {
  std::vector<DbcObject> out;
  const Schema& s = m_table->schema();
  const size_t id = size_t(s.index_of("OBJECTID")), parent = size_t(s.index_of("PARENTID")),
               type = size_t(s.index_of("OBJECTTYPE")), name = size_t(s.index_of("OBJECTNAME"));
  m_table->scan([&](const Record& r) {
    DbcObject o;
    o.recno = r.recno();
    o.id = as_int(r.get(id));
    o.parent = as_int(r.get(parent));
    o.type = trimmed(r.get(type));
    o.name = trimmed(r.get(name));
    out.push_back(std::move(o));
    return true;
  });
  return out;
}

std::vector<std::string> Database::tables() {
  std::vector<std::string> out;
  for (const auto& o : objects())
    if (detail::iequals(o.type, "Table")) out.push_back(o.name);
  return out;
}

std::optional<DbcObject> Database::find_table(std::string_view name) {
  for (const auto& o : objects())
    if (detail::iequals(o.type, "Table") && detail::iequals(o.name, name)) return o;
  return std::nullopt;
}

std::vector<std::string> Database::field_names(std::string_view table) {
  auto objs = objects();
  int32_t tid = 0;
  for (const auto& o : objs)
    if (detail::iequals(o.type, "Table") && detail::iequals(o.name, table)) tid = o.id;
  std::vector<std::string> out;
  // Id 0 means that no table row matched. New ids start at 1, so it cannot clash with one.
  if (!tid) return out;
  std::vector<const DbcObject*> fields;
  for (const auto& o : objs)
    if (o.parent == tid && detail::iequals(o.type, "Field")) fields.push_back(&o);
  // Ids grow in the order fields are added, so sorting by id restores the field order whatever the
  // order of the rows.
  std::stable_sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->id < b->id; });
  for (auto* f : fields) out.push_back(f->name);
  return out;
}

std::optional<fs::path> Database::table_path(std::string_view table) {
  // The path is made from the requested name and looked up in the container's own directory; a
  // name the container does not list gives nullopt before the disk is searched.
  if (!find_table(table)) return std::nullopt;
  return detail::find_in_dir(path().parent_path(), std::string(table) + ".dbf");
}

std::unique_ptr<Table> Database::create_table(const fs::path& table, const std::vector<FieldSpec>& fields,
                                              CreateOptions options) {
  // options is a copy, so the caller's settings stay as they were.
  options.container_handle = this;
  options.database = path();
  return Table::create(table, fields, options);
}

void Database::add_table(const fs::path& table, const std::vector<std::string>& field_names) {
  std::string name = table.stem().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (find_table(name)) m_table->fail("the container already holds a table " + name);
  detail::FileLockGuard guard(*m_table, kContainerLockWait, "the container is locked by another user");
  // New ids follow the highest one in use. In a fresh container that is 5, so the first table gets
  // 6 and its fields 7, 8 and so on.
  int32_t next = 0;
  for (const auto& o : objects()) next = std::max(next, o.id);
  ++next;
  const int32_t tid = next++;
  m_table->append({{"OBJECTID", int64_t(tid)}, {"PARENTID", int64_t(1)}, {"OBJECTTYPE", std::string("Table")},
                   {"OBJECTNAME", name}});
  for (const auto& f : field_names) {
    std::string lower = f;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    m_table->append({{"OBJECTID", int64_t(next++)}, {"PARENTID", int64_t(tid)}, {"OBJECTTYPE", std::string("Field")},
                     {"OBJECTNAME", lower}});
  }
}

uint32_t Database::add_field(std::string_view table, size_t fields_before, const std::string& field_name) {
  // Locked before the rows are read, so that the highest id and the field count still hold when
  // the new row is appended.
  detail::FileLockGuard guard(*m_table, kContainerLockWait, "the container is locked by another user");
  auto objs = objects();
  int32_t tid = 0, next = 0;
  for (const auto& o : objs) {
    next = std::max(next, o.id);
    if (detail::iequals(o.type, "Table") && detail::iequals(o.name, table)) tid = o.id;
  }
  if (!tid) m_table->fail("the container holds no table " + std::string(table));
  size_t listed = 0;
  // Each comparison adds 0 or 1, which makes this a count of the table's Field rows.
  for (const auto& o : objs) listed += o.parent == tid && detail::iequals(o.type, "Field");
  // The n-th Field row names the n-th field: a list out of step would give
  // the new name to another field.
  if (listed != fields_before)
    m_table->fail("the container lists " + std::to_string(listed) + " fields of " + std::string(table) + ", the table has " +
                  std::to_string(fields_before));
  std::string lower = field_name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The new id is above all others, so field_names() lists the new field last.
  return m_table->append({{"OBJECTID", int64_t(next + 1)}, {"PARENTID", int64_t(tid)},
                          {"OBJECTTYPE", std::string("Field")}, {"OBJECTNAME", lower}});
}

}  // namespace xbase
