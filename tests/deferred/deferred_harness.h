#pragma once
// A built file room that is the workstation's current room, the window
// properties, a fake clock, a scripted Ui and the events written; helpers to
// reach documents' rows and to blow memo files up to a given size.

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/main_props.h"
#include "engine/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace deferred_test {

// A fresh directory under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qan-deferred-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (m_path.is_absolute() && m_path.string().find("qan-deferred-") != std::string::npos)
      std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes a memo file `size` bytes long, its next free block at the end, the
// gap sparse: a memo file as full as a long-lived room's.
inline void inflate_memo(const std::filesystem::path& fpt, uint64_t size) {
  uint32_t block_size = 64;
  {
    auto memo = xbase::MemoFile::open(fpt, false);
    block_size = memo->block_size();
  }
  const uint32_t next = static_cast<uint32_t>((size + block_size - 1) / block_size);
  std::fstream f(fpt, std::ios::in | std::ios::out | std::ios::binary);
  const char be[4] = {char(next >> 24), char(next >> 16), char(next >> 8), char(next)};
  f.seekp(0);
  f.write(be, 4);
  f.close();
  std::filesystem::resize_file(fpt, size);
}

struct Event {
  std::string fileroom, code, text;
  int count = 0;
};

class RoomHarness {
 public:
  explicit RoomHarness(fixture_room::RoomOptions options = {})
      : builder(scratch.path() / "Room", options), ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    builder.create();
    std::filesystem::create_directories(scratch.path() / "prog" / "QAN_WORKS");
    props.prog_dir = engine::with_trailing_separator(scratch.path() / "prog");
    props.work_dir = props.prog_dir / "QAN_WORKS/";
    props.temp_file = props.work_dir / "temp_image.tif";
    props.ocr_file = props.work_dir / "ocr_file.tif";
    props.new_file = props.work_dir / "batch.tif";
    props.check_times = {true, true, true};
    ws.qan_props.fileroom = engine::fileroom_text(builder.dir().string());
    ws.room().set_path(builder.dir());
  }

  std::filesystem::path room_dir() const { return builder.dir(); }
  engine::FileRoom& room() { return ws.room(); }

  xbase::Table& imagedata() {
    if (xbase::Table* t = room().get("imagedata")) return *t;
    return *room().open("imagedata");
  }
  // The `imagedata` row of document `id`.
  uint32_t recno_of(int64_t id) { return *imagedata().seek("id", xbase::Value(id)); }
  std::string ocrtext_field(int64_t id) {
    return std::get<std::string>(imagedata().get(recno_of(id), "ocrtext"));
  }
  int add_document(const std::string& ocrtext = {}, const std::string& folder = "F1") {
    fixture_room::DocumentSpec d;
    d.drawer = "D1";
    d.folder = folder;
    d.title = "Doc";
    d.raw = "raw bytes";
    d.ocrtext = ocrtext;
    return builder.add_document(d);
  }

  std::vector<std::string> event_texts(const std::string& code = "E") const {
    std::vector<std::string> out;
    for (const Event& e : events)
      if (e.code == code) out.push_back(e.text);
    return out;
  }

  ScratchDir scratch;
  fixture_room::FileRoomBuilder builder;
  platform::FakeClock clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  engine::MainProps props;
  std::vector<Event> events;
  engine::RoomContext ctx;

 private:
  engine::RoomContext make_ctx() {
    engine::RoomContext c = engine::room_context(ws, props);
    c.log_qan_event = [this](const std::string& fr, std::string_view code, const std::string& text, int count) {
      events.push_back({fr, std::string(code), text, count});
    };
    c.log_mainlog = [this](const std::string& text) {
      mainlog.push_back(text);
      return std::string();
    };
    return c;
  }

 public:
  std::vector<std::string> mainlog;
};

}  // namespace deferred_test
