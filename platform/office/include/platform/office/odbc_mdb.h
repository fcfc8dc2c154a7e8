#pragma once
// Access files through an ODBC driver (unixODBC), the road index files take
// where a driver that can delete rows is installed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/office/mdb.h"

namespace platform::office {

inline constexpr std::string_view kAccessDriver = "Microsoft Access Driver (*.mdb)";

// Whether the driver manager knows a driver of this name.
bool odbc_driver_installed(std::string_view driver);

// "DBQ=" path ";DefaultDir=" directory ";Driver={" driver "}"; nothing when
// the path holds a character that would change what the text says (";",
// "{", "}"), so a file name can never point the driver elsewhere.
std::optional<std::string> access_connection_text(const std::filesystem::path& file,
                                                  std::string_view driver = kAccessDriver);

class OdbcConnection {
 public:
  OdbcConnection();
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // "" on success, else the driver's error text.
  std::string connect(const std::string& connection_text);
  void disconnect();
  // Every row of `select * from <table>` as text (no row references).
  std::string select_all(std::string_view table, MdbTable& out);
  // Runs one statement that returns no rows.
  std::string execute(const std::string& statement);

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace platform::office
