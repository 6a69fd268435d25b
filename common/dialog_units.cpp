// Dialog units to pixels and back through the dialog's own base units.
#include "common/dialog_units.h"

namespace {

// A large rectangle keeps the rounding of the conversion small.
constexpr int kScaleWidth = 400, kScaleHeight = 800;

}  // namespace

SIZE DialogClientUnits(HWND dialog) {
    RECT client = {};
    GetClientRect(dialog, &client);
    RECT scale = {0, 0, kScaleWidth, kScaleHeight};
    MapDialogRect(dialog, &scale);
    if (scale.right <= 0 || scale.bottom <= 0) return {0, 0};
    return {MulDiv(client.right, kScaleWidth, scale.right), MulDiv(client.bottom, kScaleHeight, scale.bottom)};
}

void PlaceInDialogUnits(HWND dialog, int id, int x, int y, int cx, int cy) {
    RECT r = {x, y, x + (cx > 0 ? cx : 0), y + (cy > 0 ? cy : 0)};
    MapDialogRect(dialog, &r);
    MoveWindow(GetDlgItem(dialog, id), r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
}
