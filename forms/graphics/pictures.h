#pragma once
// The console's pictures, painted in code under the names the console uses
// for them ("button3e.gif", "window_time.ico", "sleeping_dog.gif", ...), so
// that no picture file has to ship beside the program.

#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace forms {

// The picture of that name (any case, any folder before it); a plain frame
// for a name it does not know.
QPixmap picture(std::string_view name, int size = 48);
QIcon picture_icon(std::string_view name, int size = 48);

}  // namespace forms
