#pragma once
// One read of an outside library under the readers' bounds.

#include <functional>
#include <string>

#include "platform/office/reader_bounds.h"

namespace platform::office::detail {

// Runs `work` (which returns its answer in the wire form) in a child, or
// here when the bounds say so. "" with the answer in `answer`, else why the
// child gave none ("crashed (signal 11)", "did not finish in time"...).
std::string run_bounded(const std::function<std::string()>& work, std::string& answer);

}  // namespace platform::office::detail
