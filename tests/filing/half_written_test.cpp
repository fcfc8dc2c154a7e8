// Sources still being written: a file whose own format shows it is not yet
// whole waits, and a source that changes between its copy and its erase is
// not erased but filed whole later. The writers are real child processes
// that write a piece, pause and append, as a scanner over a share does.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "filing/filing_intent.h"
#include "filing_harness.h"
#include "fixtures/pages/pages.h"
#include "platform/image/loader.h"
#include "records/archive_format.h"
#include "records/readiness.h"

namespace filing_test {
namespace {

using xbase::Value;

platform::image::Bitmap small_page() {
  fixtures::pages::PageSpec spec;
  spec.width = 400;
  spec.height = 300;
  spec.lines = {{"HALF WRITTEN", 150, 150, 24}};
  return fixtures::pages::render_page(spec, 24);
}

// The whole bytes of a document of each kind the format test knows.
struct Kind {
  const char* name;
  const char* ext;
};
const Kind kKinds[] = {{"TIFF", "tif"}, {"PDF", "pdf"}, {"JPEG", "jpg"}, {"PNG", "png"}, {"ZIP office file", "docx"}};

std::string whole_bytes(const Kind& kind, const fs::path& scratch) {
  const fs::path file = scratch / (std::string("whole.") + kind.ext);
  fs::remove(file);
  const std::string k = kind.name;
  std::string err;
  if (k == "TIFF") {
    platform::image::PageFormat format;
    format.compression = platform::image::Compression::Lzw;
    err = fixtures::pages::write_tiff(file, {small_page(), small_page()}, format);
  } else if (k == "PDF") {
    err = fixtures::pages::write_pdf(file, {small_page()});
  } else if (k == "JPEG") {
    err = platform::image::write_image(file, {small_page()}, "JPEG");
  } else if (k == "PNG") {
    err = platform::image::write_image(file, {small_page()}, "PNG");
  } else {
    platform::zip::Archive zip;
    err = zip.open(file, true);
    if (err.empty()) err = zip.add_bytes("[Content_Types].xml", std::string(3000, 'c'));
    if (err.empty()) err = zip.add_bytes("word/document.xml", std::string(9000, 'w'));
    if (err.empty()) err = zip.commit();
  }
  EXPECT_EQ(err, "") << k;
  return read_file(file);
}

TEST(HalfWritten, EveryFormatSeesItsCutsAndPassesItsWholeFile) {
  ScratchDir scratch;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string whole = whole_bytes(kind, scratch.path());
    ASSERT_GT(whole.size(), 200u);
    const fs::path probe = scratch.path() / (std::string("probe.") + kind.ext);
    write_file(probe, whole);
    EXPECT_EQ(records::incomplete_by_format(probe), "");
    for (size_t cut : {whole.size() / 10, whole.size() / 2, whole.size() * 9 / 10, whole.size() - 16}) {
      write_file(probe, whole.substr(0, cut));
      EXPECT_NE(records::incomplete_by_format(probe), "") << "cut at " << cut << " of " << whole.size();
    }
  }
  // A PDF whose cross-reference is named past its end.
  const fs::path pdf = scratch.path() / "far.pdf";
  write_file(pdf, "%PDF-1.4 body\nstartxref\n999999\n%%EOF\n");
  EXPECT_NE(records::incomplete_by_format(pdf), "");
  // Files of other kinds are never judged.
  write_file(pdf, "plain words");
  EXPECT_EQ(records::incomplete_by_format(pdf), "");
}

// A writer in its own process: writes the pieces one after the other, each
// through a new opening that appends, pausing between them.
pid_t start_writer(const fs::path& file, const std::vector<std::string>& pieces, std::chrono::milliseconds pause) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i) std::this_thread::sleep_for(pause);
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0) ::_exit(2);
      const char* p = pieces[i].data();
      size_t left = pieces[i].size();
      while (left) {
        ssize_t w = ::write(fd, p, left);
        if (w <= 0) ::_exit(3);
        p += w;
        left -= static_cast<size_t>(w);
      }
      ::close(fd);
    }
    ::_exit(0);
  }
  return pid;
}

// The raw copy stored in a document's archive.
std::string stored_copy(const FilingHarness& h, int64_t id, const fs::path& scratch) {
  platform::zip::Archive a;
  if (!a.open(h.builder.archive_path(static_cast<int>(id)), false).empty()) return "<no archive>";
  const fs::path out = scratch / "copy";
  fs::create_directories(out);
  std::string err = a.extract(records::raw_entry_name(id), out);
  a.discard();
  return err.empty() ? read_file(out / records::raw_entry_name(id)) : "<" + err + ">";
}

int events_with(const FilingHarness& h, const std::string& code, const std::string& part) {
  int n = 0;
  for (const Event& e : h.events) n += e.code == code && e.text.find(part) != std::string::npos;
  return n;
}

TEST(HalfWritten, PausingWriterIsFiledOnceAndWhole) {
  for (const Kind& kind : {kKinds[0], kKinds[1]}) {
    SCOPED_TRACE(kind.name);
    FilingHarness h;
    fs::path in = h.add_sweep_dir("in", {});
    const std::string whole = whole_bytes(kind, h.scratch.path());
    const size_t third = whole.size() / 3;
    const std::string name = std::string("ACME+INV+scan.") + kind.ext;
    const fs::path source = in / name;
    pid_t writer = start_writer(source, {whole.substr(0, third), whole.substr(third, third), whole.substr(2 * third)},
                                std::chrono::milliseconds(700));
    while (!fs::exists(source) || fs::file_size(source) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Sweeps while the writer pauses between its pieces.
    int status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
      h.sweep();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(h.rows("imagedata").empty()) << "filed while it was being written";
    h.sweep();

    auto docs = h.rows("imagedata");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(stored_copy(h, FilingHarness::number(docs[0], "id"), h.scratch.path()), whole);
    EXPECT_EQ(events_with(h, "E", "\"" + name + "\" is not filed yet"), 1);
  }
}

TEST(HalfWritten, CutFileUnchangedForAnHourIsFiledAsItIs) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  const std::string whole = whole_bytes(kKinds[0], h.scratch.path());
  const fs::path source = in / "ACME+INV+cut.tif";
  write_file(source, whole.substr(0, whole.size() / 2));
  fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(2));
  h.sweep();
  ASSERT_EQ(h.rows("imagedata").size(), 1u);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(events_with(h, "E", "is not filed yet"), 0);
}

// The writer appends an incremental update to a PDF that looked whole, after
// its copy was archived and before the erase: the filing is undone (no row,
// no archive), the source stays whole, and the next cycle files it once.
TEST(HalfWritten, SourceChangedBetweenCopyAndEraseIsFiledWholeLater) {
  FilingHarness h;
  fs::path in = h.add_sweep_dir("in", {});
  const std::string first = whole_pdf("first piece");
  const std::string update = "\n1 0 obj << /Type /Page >> endobj\nstartxref\n" + std::to_string(first.size()) +
                             "\n%%EOF\n";
  const fs::path source = in / "ACME+INV+grows.pdf";
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t writer = ::fork();
  if (writer == 0) {
    ::close(go[1]);
    test_support::write_file(source, first);
    char c;
    // Paused until the sweep has taken its copy.
    if (::read(go[0], &c, 1) != 1) ::_exit(2);
    int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, update.data(), update.size()) != static_cast<ssize_t>(update.size())) ::_exit(3);
    ::close(fd);
    ::_exit(0);
  }
  ::close(go[0]);
  while (!fs::exists(source) || fs::file_size(source) < first.size())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  h.services.at_step = [&](std::string_view at) {
    if (at != "archived") return;
    EXPECT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  h.sweep();
  ::close(go[1]);
  h.services.at_step = nullptr;

  EXPECT_EQ(read_file(source), first + update);
  EXPECT_TRUE(h.rows("imagedata").empty()) << "the filing of the first piece stayed";
  int archives = 0;
  for (const auto& e : fs::directory_iterator(h.builder.dir() / "data")) archives += e.is_regular_file();
  EXPECT_EQ(archives, 0);
  EXPECT_EQ(events_with(h, "E", "changed while it was being filed"), 1);
  EXPECT_EQ(events_with(h, "W", "Added"), 0);

  h.sweep();
  auto docs = h.rows("imagedata");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(stored_copy(h, FilingHarness::number(docs[0], "id"), h.scratch.path()), first + update);
  EXPECT_TRUE(filing::read_intents(h.props.prog_dir).empty());
  EXPECT_EQ(h.problems("imagedata"), "");
}

}  // namespace
}  // namespace filing_test
