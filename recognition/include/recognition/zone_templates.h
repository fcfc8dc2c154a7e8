#pragma once
// Zone templates: up to twelve rectangles on the first page of a form where
// its drawer, folder, title, comments and further index values stand. A
// template is applied to a stored document: each zone is cut out of page 1
// of the view, read by OCR, and the document is refiled by what was read.
// Templates live in the file room's `templates` table; this system only
// reads them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/later_queue.h"
#include "records/room_context.h"
#include "platform/image/transform.h"
#include "recognition/zone_reader.h"

namespace recognition {

// The holding drawer and folder of documents a template could not place.
inline constexpr std::string_view kTemplatesHolding = "TEMPLATES TBF";

struct TemplateServices {
  ZoneReader read_zones;  // none: every zone reads nothing
  // The settings' create flag `crt_pwt` (1 lets deferred runs create).
  std::function<int()> crt_pwt;
};

// One template row as the run uses it.
struct ZoneTemplate {
  std::string name;
  std::array<platform::image::Rect, 12> zones{};
  std::array<std::string, 12> textfield{};
  std::array<int, 12> textfield_width{};
  int64_t workflow = 0;
  int64_t ddf_id = 0;
  int64_t retention = 0;

  // A zone is used unless its four values add up to 0.
  bool used(int zone) const;
};

// The text a zone gives: CR, LF and character 15 become blanks, NULs go,
// and the result is trimmed.
std::string clean_zone_text(std::string_view text);

// The numeric value of a text the way an amount zone is read: leading
// blanks, a sign, digits with one decimal point; 0 when none.
double amount_value(std::string_view text);

// `process_template`: applies the template `tcTemplateDesc` to document
// `tnID`, whose `imagedata` row `recno` the caller has locked; `tcCRT_MIS`
// is "CREATE" or "MISFILE". Needs the room's tables as the cycle opens them.
// "" when applied, else the error text (the row is then unchanged).
std::string process_template(records::RoomContext& ctx, const TemplateServices& services, uint32_t recno, int64_t tnID,
                             std::string_view tcTemplateDesc, std::string_view tcCRT_MIS);

// The queue's "T" and "S" work: the row's template with its stored choice,
// run as a deferred call (the settings' create flag decides).
records::LaterDocumentWork template_later_work(TemplateServices services);

}  // namespace recognition
