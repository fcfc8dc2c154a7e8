#pragma once
// A built file room that is the workstation's current room, the window
// properties, a fake clock, a scripted Ui and the events written; helpers to
// reach documents' rows and to blow memo files up to a given size.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/event_log.h"
#include "records/main_props.h"
#include "records/room_context.h"
#include "engine/workstation.h"
#include "fixture_room/file_room_builder.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"
#include "test_support/room_station.h"
#include "test_support/temp_dir.h"
#include "xbase/memo_file.h"
#include "xbase/table.h"

namespace deferred_test {

// A fresh directory under the system's temporary folder, removed afterwards.
class ScratchDir : public test_support::TempDir {
 public:
  ScratchDir() : TempDir("qan-deferred") {}
};

using test_support::read_file;
using test_support::write_file;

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

using test_support::Event;

class RoomHarness {
 public:
  explicit RoomHarness(fixture_room::RoomOptions options = {})
      : builder(scratch.path() / "Room", options), ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    builder.create();
    test_support::set_work_paths(props, scratch.path() / "prog");
    props.ocr_file = props.work_dir / "ocr_file.tif";
    props.check_times = {true, true, true};
    ws.qan_props.fileroom = records::fileroom_text(builder.dir().string());
    ws.room().set_path(builder.dir());
  }

  std::filesystem::path room_dir() const { return builder.dir(); }
  records::FileRoom& room() { return ws.room(); }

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
  records::MainProps props;
  std::vector<Event> events;
  records::RoomContext ctx;

 private:
  records::RoomContext make_ctx() {
    records::RoomContext c = engine::room_context(ws, props);
    test_support::catch_events(c, events);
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
