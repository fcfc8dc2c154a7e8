/*
 * Carries accounting messages by files in a shared folder, or replays canned answers for tests. In
 * FolderTransport, open_connection must succeed before open_company_file, and that before send;
 * two flags enforce this, and a call out of order fails without writing a file. Opening and
 * sending both go through exchange, which posts a request under a fresh name and polls for the
 * answer. CannedTransport enforces no order: it records each call in a shared log and answers from
 * a shared script.
 */
#include "platform/accounting/transport.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>

#include "platform/accounting/messages.h"
#include "platform/fs/file_ops.h"

namespace platform::accounting {

namespace {

// At most one byte more than a response may hold, so that an oversized
// answer is refused by the parser without being read whole.
bool read_response(const std::filesystem::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // The extra byte is what marks an oversized answer: a 40 MiB file is read as 33554433 bytes, one
  // above the limit, and parse_response refuses it.
  out.assign(size < 0 ? kMaxResponseBytes + 1 : std::min<size_t>(size_t(size), kMaxResponseBytes + 1), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // A file shorter than expected sets the end and fail bits but not the bad bit, so what was read
  // is still returned, cut to the count received.
  if (in.bad()) return false;
  out.resize(static_cast<size_t>(in.gcount()));
  return true;
}

}  // namespace

// Keeps a reference to the clock, which must outlive the transport.
FolderTransport::FolderTransport(std::filesystem::path folder, Clock& clock, std::chrono::milliseconds timeout)
    : m_folder(std::move(folder)), m_clock(clock), m_timeout(timeout) {}

std::string FolderTransport::next_name() {
  // Unique across the processes and runs that share the folder.
  static std::atomic<unsigned> seq{0};
  // The time tells apart runs that get the same process id, the id tells apart processes, and the
  // counter, shared by all transports in the process, tells apart names made in one millisecond.
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now_wall().time_since_epoch());
  return "qan-" + std::to_string(wall.count()) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++seq);
}

bool FolderTransport::post(const std::string& name, const std::string& body) {
  return fs::atomic_write(m_folder / (name + ".request.xml"), body).empty();
}

std::optional<std::string> FolderTransport::exchange(const std::string& body) {
  const std::string name = next_name();
  const std::filesystem::path request = m_folder / (name + ".request.xml");
  const std::filesystem::path response = m_folder / (name + ".response.xml");
  if (!post(name, body)) return std::nullopt;
  // Measured on the monotonic clock, so that setting the wall clock neither cuts the wait short
  // nor stretches it.
  const MonoTime until = m_clock.now_monotonic() + m_timeout;
  std::error_code ec;
  while (true) {
    // The file's presence is taken to mean it is complete, which holds because the bridge renames
    // it into place.
    if (std::filesystem::is_regular_file(response, ec)) {
      std::string text;
      const bool ok = read_response(response, text);
      std::filesystem::remove(response, ec);
      std::filesystem::remove(request, ec);
      // Tested after both files are removed, so a failed read leaves nothing behind in the folder.
      if (!ok) return std::nullopt;
      return text;
    }
    // The deadline is tested after looking, so even a zero time-out looks once. With 250 ms the
    // looks fall at about 0, 100, 200 and 300 ms.
    if (m_clock.now_monotonic() >= until) break;
    m_clock.sleep_for(std::chrono::milliseconds(100));
  }
  // Taken back, so that a late bridge does not answer a question nobody waits for.
  std::filesystem::remove(request, ec);
  return std::nullopt;
}

// Sends nothing: it only checks that the folder exists and keeps the name and type for the message
// that opens the company file.
bool FolderTransport::open_connection(std::string_view, std::string_view app_name, int connection_type) {
  std::error_code ec;
  m_connected = std::filesystem::is_directory(m_folder, ec);
  m_app_name = std::string(app_name);
  m_connection_type = connection_type;
  return m_connected;
}

bool FolderTransport::open_company_file(std::string_view path, int open_mode) {
  if (!m_connected) return false;
  const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpenCompanyFile application=\"" +
                           xml_escaped(m_app_name) + "\" connectionType=\"" + std::to_string(m_connection_type) +
                           "\" mode=\"" + std::to_string(open_mode) + "\">" + xml_escaped(path) +
                           "</OpenCompanyFile>\n";
  std::optional<std::string> answer = exchange(body);
  // No answer counts as a refusal. Reopening overwrites the flag, so a failed second opening also
  // stops send.
  m_company_open = answer && answer->find("<CompanyFileOpened") != std::string::npos;
  return m_company_open;
}

std::optional<std::string> FolderTransport::send(const std::string& request) {
  if (!m_company_open) return std::nullopt;
  return exchange(request);
}

void FolderTransport::close_company_file() {
  if (!m_company_open) return;
  // Cleared first, so a second call posts nothing. The posted file is not awaited or removed here,
  // and a failure to write it goes unreported.
  m_company_open = false;
  post(next_name(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CloseCompanyFile/>\n");
}

void FolderTransport::close_connection() { m_connected = false; }

CannedTransport::CannedTransport(std::shared_ptr<CannedScript> script, std::shared_ptr<CannedLog> log)
    : m_script(std::move(script)), m_log(std::move(log)) {}

bool CannedTransport::open_connection(std::string_view, std::string_view, int connection_type) {
  m_log->connection_types.push_back(connection_type);
  return !m_script->connection_fails;
}

bool CannedTransport::open_company_file(std::string_view path, int) {
  m_log->company_files.emplace_back(path);
  return !m_script->company_fails;
}

std::optional<std::string> CannedTransport::send(const std::string& request) {
  m_log->requests.push_back(request);
  if (m_script->no_answer || m_script->responses.empty()) return std::nullopt;
  // Counts the requests in the shared log, so a new transport from the same factory carries on
  // where the last one stopped. With two responses, requests 1, 2 and 3 get the first, the second
  // and the second again.
  const size_t n = std::min(m_log->requests.size(), m_script->responses.size());
  return m_script->responses[n - 1];
}

void CannedTransport::close_company_file() { ++m_log->company_closes; }
void CannedTransport::close_connection() { ++m_log->connection_closes; }

TransportFactory canned_factory(std::shared_ptr<CannedScript> script, std::shared_ptr<CannedLog> log) {
  // The captured pointers keep script and log alive as long as the factory, and changes a test
  // makes to the script reach transports already handed out.
  return [script, log]() -> std::unique_ptr<Transport> { return std::make_unique<CannedTransport>(script, log); };
}

}  // namespace platform::accounting
