/*
 * Runs queries and statements against a database through ODBC, keeping the driver's work out of
 * the calling process: each job is a function handed to detail::run_bounded, and its error and
 * results come back as WireOut bytes. OdbcConnection holds no live handle, just the connection
 * text and a flag; select_all and execute open a new Session from that text, do one job and drop
 * it. connect has to succeed first, since it stores the text. Errors are returned as text, and an
 * empty one means success.
 */
#include "platform/office/odbc_mdb.h"

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <vector>

#include "bounded.h"
#include "wire.h"

namespace platform::office {
namespace fs = std::filesystem;

namespace {

// Joins the diagnostic records left on a handle, so records A and B give "A; B". Call it before
// the handle is freed or used again, which discards them. It never returns an empty text, because
// callers take empty for success.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  SQLCHAR state[8] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i) {
    if (!out.empty()) out += "; ";
    out += reinterpret_cast<char*>(text);
  }
  return out.empty() ? std::string("ODBC call failed") : out;
}

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// One connection of the driver manager, made and used inside a reader's
// child (the driver for Access files is libmdb again).
struct Session {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;

  // ODBC wants this order: disconnect, then free the connection, then its environment. The checks
  // let a session that stopped partway through connect be torn down too.
  ~Session() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  std::string connect(const std::string& text) {
    if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return "no ODBC environment";
    // The version has to be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return "no ODBC connection handle";
    std::vector<SQLCHAR> in(text.begin(), text.end());
    in.push_back(0);
    SQLCHAR out[1024];
    SQLSMALLINT out_len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, in.data(), SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    if (!ok(rc)) return diagnostics(SQL_HANDLE_DBC, dbc);
    connected = true;
    return {};
  }

  std::string select_all(std::string_view table, MdbTable& out) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return "no ODBC statement handle";
    // The table name is the caller's constant, never outside input.
    std::string sql = "select * from " + std::string(table);
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    std::string why;
    if (!ok(SQLExecDirect(st, text.data(), SQL_NTS))) {
      why = diagnostics(SQL_HANDLE_STMT, st);
    } else {
      SQLSMALLINT cols = 0;
      SQLNumResultCols(st, &cols);
      for (SQLSMALLINT c = 1; c <= cols; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(st, static_cast<SQLUSMALLINT>(c), name, sizeof name, &len, &type, &size, &digits, &nullable);
        out.columns.emplace_back(reinterpret_cast<char*>(name));
      }
      while (ok(SQLFetch(st))) {
        std::vector<std::string> row(static_cast<size_t>(cols));
        for (SQLSMALLINT c = 1; c <= cols; ++c) {
          std::string value;
          char buf[4096];
          SQLLEN got = 0;
          SQLRETURN rc;
          // A value longer than the buffer arrives in pieces, each but the last with
          // SQL_SUCCESS_WITH_INFO. For 10000 characters got is 10000, then 5905, then 1810: two
          // pieces of 4095, the buffer less its terminating zero, and a last one of 1810.
          while (ok(rc = SQLGetData(st, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &got))) {
            // NULL leaves the value empty, so the caller cannot tell it from an empty text.
            if (got == SQL_NULL_DATA) break;
            const size_t n = (got == SQL_NO_TOTAL || got >= static_cast<SQLLEN>(sizeof buf)) ? sizeof buf - 1
                                                                                           : static_cast<size_t>(got);
            value.append(buf, n);
            if (rc == SQL_SUCCESS) break;
          }
          row[static_cast<size_t>(c - 1)] = std::move(value);
        }
        out.rows.push_back(std::move(row));
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return why;
  }

  std::string execute(const std::string& statement) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return "no ODBC statement handle";
    std::vector<SQLCHAR> text(statement.begin(), statement.end());
    text.push_back(0);
    std::string why;
    if (!ok(SQLExecDirect(st, text.data(), SQL_NTS))) why = diagnostics(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return why;
  }
};

// Runs `work` on a fresh session of `text` in a reader's child; its error
// text, or why the child gave no answer.
std::string in_session(const std::string& text, const std::function<std::string(Session&, detail::WireOut&)>& work,
                       std::string& answer) {
  std::string raw;
  std::string why = detail::run_bounded(
      [&] {
        detail::WireOut out;
        detail::WireOut body;
        Session session;
        std::string err = session.connect(text);
        // When connecting fails, work is skipped and body stays empty. The error goes first and
        // body second as one nested text, so both can be taken apart without knowing what work
        // wrote.
        if (err.empty()) err = work(session, body);
        out.text(err);
        out.text(body.take());
        return out.take();
      },
      raw);
  if (!why.empty()) return "the ODBC driver could not be used: " + why;
  detail::WireIn in(raw);
  std::string err;
  if (!in.text(err) || !in.text(answer)) return "the ODBC driver could not be used: the reader's answer is garbled";
  return err;
}

}  // namespace

// The connection text; each call connects anew in a child of its own.
struct OdbcConnection::Impl {
  std::string text;
  bool connected = false;
};

bool odbc_driver_installed(std::string_view driver) {
  SQLHENV env = SQL_NULL_HENV;
  if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLCHAR name[256], attrs[1024];
  SQLSMALLINT name_len = 0, attrs_len = 0;
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
       ok(SQLDrivers(env, dir, name, sizeof name, &name_len, attrs, sizeof attrs, &attrs_len)); dir = SQL_FETCH_NEXT)
    if (std::string_view(reinterpret_cast<char*>(name)) == driver) found = true;
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

// Gives for example DBQ=/data/a.mdb;DefaultDir=/data;Driver={X}. A path holding a semicolon or
// brace is refused with nullopt, because these characters delimit the parts of a connection text.
std::optional<std::string> access_connection_text(const fs::path& file, std::string_view driver) {
  const std::string path = file.string();
  const std::string dir = file.parent_path().string();
  for (const std::string* part : {&path, &dir})
    if (part->find_first_of(";{}") != std::string::npos) return std::nullopt;
  return "DBQ=" + path + ";" + "DefaultDir=" + dir + ";" + "Driver={" + std::string(driver) + "}";
}

OdbcConnection::OdbcConnection() : m_impl(new Impl) {}
OdbcConnection::~OdbcConnection() { delete m_impl; }

// Tries the text out with work that does nothing, then keeps it for later calls. Disconnecting
// first means that a failed attempt leaves the object unconnected, whatever it was before.
std::string OdbcConnection::connect(const std::string& text) {
  disconnect();
  std::string unused;
  std::string err = in_session(text, [](Session&, detail::WireOut&) { return std::string(); }, unused);
  if (!err.empty()) return err;
  m_impl->text = text;
  m_impl->connected = true;
  return {};
}

void OdbcConnection::disconnect() { *m_impl = Impl{}; }

std::string OdbcConnection::select_all(std::string_view table, MdbTable& out) {
  out = MdbTable{};
  if (!m_impl->connected) return "not connected";
  std::string answer;
  std::string err = in_session(
      m_impl->text,
      [&](Session& s, detail::WireOut& w) {
        MdbTable found;
        std::string why = s.select_all(table, found);
        w.number(found.columns.size());
        for (const std::string& c : found.columns) w.text(c);
        w.number(found.rows.size());
        for (const auto& row : found.rows)
          for (const std::string& v : row) w.text(v);
        return why;
      },
      answer);
  detail::WireIn in(answer);
  uint64_t ncols = 0, nrows = 0;
  // A text takes at least its 8 length bytes, which bounds both counts before anything is built
  // from them. With 3 columns a row needs 24 bytes, so 100 bytes left allow 4 rows at most. The
  // product 8 * ncols cannot overflow, as ncols has passed the first check.
  bool sound = in.count(ncols, 8);
  for (uint64_t c = 0; sound && c < ncols; ++c) sound = in.text(out.columns.emplace_back());
  sound = sound && in.count(nrows, 8 * ncols);
  if (sound && ncols == 0 && nrows > (1u << 24)) sound = false;
  for (uint64_t r = 0; sound && r < nrows; ++r) {
    std::vector<std::string> row(static_cast<size_t>(ncols));
    for (std::string& v : row) sound = sound && in.text(v);
    out.rows.push_back(std::move(row));
  }
  // After a failed connect the answer is empty and does not parse either, so the reported error
  // takes precedence over the garbled one. Both ways out is emptied, and no partial table gets
  // out.
  if (!err.empty() || !sound) {
    out = MdbTable{};
    return err.empty() ? "the ODBC driver could not be used: the reader's answer is garbled" : err;
  }
  return {};
}

// Each statement gets a connection of its own, so nothing tied to a connection, such as an open
// transaction, carries over to the next call.
std::string OdbcConnection::execute(const std::string& statement) {
  if (!m_impl->connected) return "not connected";
  std::string unused;
  return in_session(m_impl->text, [&](Session& s, detail::WireOut&) { return s.execute(statement); }, unused);
}

}  // namespace platform::office
