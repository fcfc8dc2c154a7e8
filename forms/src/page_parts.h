#pragma once
// Drawing helpers the console's list pages share.

#include <QComboBox>
#include <QTableWidget>
#include <string>
#include <vector>

#include "console/edit_panel.h"

class QPushButton;
class QWidget;

namespace forms {

// A push button named as the console names it; "\\<" marks its access key.
QPushButton* named_button(QWidget* parent, const char* caption, const char* name);
// Gives the focus to the page's control named `focus` when it is shown,
// then forgets the request.
void take_focus(QWidget* page, std::string& focus);

// The page's body inside a scroll area that fills the page: a screen too
// low for the page scrolls it up and down. Lay the page out on the body.
QWidget* scrolled_body(QWidget* page);
// Rows, the row shown, the lock and the visibility of a drop-down list.
void draw_choices(QComboBox* box, const console::ChoiceBox& choices);
// A read-only grid's rows, with `current` as its current row.
void draw_grid(QTableWidget* grid, const std::vector<std::vector<std::string>>& rows, int current);
// A read-only grid with bold headers (wrapped at their blanks when `wrap`).
void setup_grid(QTableWidget* grid, const std::vector<std::pair<QString, int>>& columns, bool wrap);

}  // namespace forms
