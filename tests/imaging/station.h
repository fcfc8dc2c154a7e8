#pragma once
// A program directory with its work directory, the window properties, a
// clock, a scripted Ui and the events written: what the imaging operations
// work in.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/main_props.h"
#include "engine/room_context.h"
#include "engine/workstation.h"
#include "platform/system/clock.h"
#include "platform/ui/scripted_ui.h"

#include <stdlib.h>

namespace imaging_test {

struct Event {
  std::string fileroom, code, text;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qan-imaging-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

template <class ClockT>
class Station {
 public:
  Station() : ws(scratch.path() / "prog", clock, ui), ctx(make_ctx()) {
    std::filesystem::create_directories(scratch.path() / "prog" / "QAN_WORKS");
    std::filesystem::create_directories(scratch.path() / "in");
    props.prog_dir = scratch.path() / "prog/";
    props.work_dir = props.prog_dir / "QAN_WORKS/";
    props.temp_file = props.work_dir / "temp_image.tif";
    props.ocr_file = props.work_dir / "ocr_file.tif";
    ws.qan_props.fileroom = (scratch.path() / "SCAN ROOM/").string();
  }

  std::filesystem::path in(const std::string& name) const { return scratch.path() / "in" / name; }
  std::filesystem::path work(const std::string& name) const { return props.work_dir / name; }

  std::vector<std::string> notice_texts() const {
    std::vector<std::string> out;
    for (const auto& n : ui.notices()) out.push_back(n.text);
    return out;
  }

  ScratchDir scratch;
  ClockT clock;
  platform::ScriptedUi ui;
  engine::Workstation ws;
  engine::MainProps props;
  std::vector<Event> events;
  engine::RoomContext ctx;

 private:
  engine::RoomContext make_ctx() {
    engine::RoomContext c = engine::room_context(ws, props);
    c.log_qan_event = [this](const std::string& fr, std::string_view code, const std::string& text, int) {
      events.push_back({fr, std::string(code), text});
    };
    return c;
  }
};

}  // namespace imaging_test
