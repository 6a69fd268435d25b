/* Resource identifiers of quavelle.rc. Plain #defines: windres reads this file. */
#ifndef QUAVELLE_RESOURCES_QUAVELLE_IDS_H
#define QUAVELLE_RESOURCES_QUAVELLE_IDS_H

#define IDI_APP_ICON 99        /* icon group: 256, 128, 64, 48, 32 and 16 pixels, 32-bit */
#define IDR_APP_MANIFEST 1     /* application manifest */

#endif
