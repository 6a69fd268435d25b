/* Save Effect Preset dialog. Plain #defines only: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_PRESET_NAME_IDS_H
#define QUAVELLE_RESOURCES_PRESET_NAME_IDS_H

#define IDD_PRESET_NAME 915
#define IDC_PRESET_NAME_EDIT 916

#endif
