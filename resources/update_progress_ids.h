/* Resource identifiers of update_progress.rc. Plain #defines: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_UPDATE_PROGRESS_IDS_H
#define QUAVELLE_RESOURCES_UPDATE_PROGRESS_IDS_H

#define IDD_UPDATE_PROGRESS 995
#define IDC_UPDATE_PROGRESS_BAR 996
#define IDC_UPDATE_PROGRESS_TEXT 997

#endif
