/* Read-only text dialog. Plain #defines only: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_TEXT_DIALOG_IDS_H
#define QUAVELLE_RESOURCES_TEXT_DIALOG_IDS_H

#define IDD_TEXT_DIALOG 910
#define IDC_TEXT_DIALOG_EDIT 911

#endif
