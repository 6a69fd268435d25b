#pragma once
// The layout audit's measurement applied from outside to a dialog as the
// player shows it: only the controls shown count, measured in a font made
// as the dialog manager makes the template's font.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/dialog_resource.h"

namespace options_testing {

// The font the dialog manager creates for the template; null when the
// template names none. The caller deletes it.
HFONT CreateTemplateFont(const testing_support::DialogTemplate& dialog);

// The horizontal dialog base unit of a font, as the dialog manager counts it.
int HorizontalBaseUnit(HFONT font);

// What is wrong with the shown controls of `dialog`, one line each, starting
// with `where`:
//   - a static text or button whose caption, drawn in `font`, needs more
//     width than the control has (the audit's margins); a static text of
//     several lines is cut only when its wrapped lines are taller than it;
//   - two shown controls whose rectangles overlap (the tab strip, which
//     lies under its pages, and group boxes, which hold controls, are not
//     compared);
//   - a shown control that runs past the dialog's client area.
std::vector<std::string> ShownLayoutFaults(HWND dialog, HFONT font, const std::string& where);

}  // namespace options_testing
