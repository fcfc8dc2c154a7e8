#pragma once
// How the accounting package is reached: a connection, an open company
// file, and request sets sent for response sets. The package itself runs on
// a machine of its own; a transport carries the messages there and back.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/clock.h"

namespace platform::accounting {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool open_connection(std::string_view app_id, std::string_view app_name, int connection_type) = 0;
  // Open mode 2: single-user or multi-user, whichever the package grants.
  virtual bool open_company_file(std::string_view path, int open_mode) = 0;
  // The response set's text; nothing when no answer came.
  virtual std::optional<std::string> send(const std::string& request) = 0;
  virtual void close_company_file() = 0;
  virtual void close_connection() = 0;
};

// A new transport per query; nullptr when none can be had.
using TransportFactory = std::function<std::unique_ptr<Transport>()>;

// Exchanges message files with a bridge through a folder: each message is
// written as "<name>.request.xml" (whole, through a temporary name) and the
// answer awaited as "<name>.response.xml", which the bridge must also put
// in place whole (write elsewhere, then rename); both are removed afterwards, and
// a request left unanswered past the time-out is taken back.
//   opening:  <OpenCompanyFile application=".." connectionType="3" mode="2">path</OpenCompanyFile>
//             answered by <CompanyFileOpened/> (anything else refuses);
//   a query:  the request set, answered by the response set;
//   closing:  <CloseCompanyFile/>, not answered.
class FolderTransport final : public Transport {
 public:
  FolderTransport(std::filesystem::path folder, Clock& clock,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
  bool open_connection(std::string_view app_id, std::string_view app_name, int connection_type) override;
  bool open_company_file(std::string_view path, int open_mode) override;
  std::optional<std::string> send(const std::string& request) override;
  void close_company_file() override;
  void close_connection() override;

 private:
  std::string next_name();
  bool post(const std::string& name, const std::string& body);
  std::optional<std::string> exchange(const std::string& body);

  std::filesystem::path m_folder;
  Clock& m_clock;
  std::chrono::milliseconds m_timeout;
  std::string m_app_name;
  int m_connection_type = 0;
  bool m_connected = false;
  bool m_company_open = false;
};

// Canned answers for tests, recording what was asked. Failures are set per
// step; `responses` are answered in turn to the requests sent (the last one
// again when they run out; nothing when there are none).
struct CannedScript {
  bool connection_fails = false;
  bool company_fails = false;
  bool no_answer = false;
  std::vector<std::string> responses;
};

struct CannedLog {
  std::vector<std::string> requests;
  std::vector<std::string> company_files;
  std::vector<int> connection_types;
  int company_closes = 0;
  int connection_closes = 0;
};

class CannedTransport final : public Transport {
 public:
  CannedTransport(std::shared_ptr<CannedScript> script, std::shared_ptr<CannedLog> log);
  bool open_connection(std::string_view app_id, std::string_view app_name, int connection_type) override;
  bool open_company_file(std::string_view path, int open_mode) override;
  std::optional<std::string> send(const std::string& request) override;
  void close_company_file() override;
  void close_connection() override;

 private:
  std::shared_ptr<CannedScript> m_script;
  std::shared_ptr<CannedLog> m_log;
};

// A factory handing out canned transports that share one script and log.
TransportFactory canned_factory(std::shared_ptr<CannedScript> script, std::shared_ptr<CannedLog> log);

}  // namespace platform::accounting
