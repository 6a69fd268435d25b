/* Jump to Time dialog. Plain #defines only: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_JUMP_TO_TIME_IDS_H
#define QUAVELLE_RESOURCES_JUMP_TO_TIME_IDS_H

#define IDD_JUMP_TO_TIME 660
#define IDC_JUMP_TIME_EDIT 661

#endif
