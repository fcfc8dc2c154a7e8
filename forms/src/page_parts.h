#pragma once
// Drawing helpers the console's list pages share.

#include <QComboBox>
#include <QTableWidget>
#include <string>
#include <vector>

#include "console/edit_panel.h"

namespace forms {

// Rows, the row shown, the lock and the visibility of a drop-down list.
void draw_choices(QComboBox* box, const engine::ChoiceBox& choices);
// A read-only grid's rows, with `current` as its current row.
void draw_grid(QTableWidget* grid, const std::vector<std::vector<std::string>>& rows, int current);
// A read-only grid with bold headers (wrapped at their blanks when `wrap`).
void setup_grid(QTableWidget* grid, const std::vector<std::pair<QString, int>>& columns, bool wrap);

}  // namespace forms
