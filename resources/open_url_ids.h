/* Open URL dialog. Plain #defines only: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_OPEN_URL_IDS_H
#define QUAVELLE_RESOURCES_OPEN_URL_IDS_H

#define IDD_OPEN_URL 650
#define IDC_OPEN_URL_EDIT 651

#endif
