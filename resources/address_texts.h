/* Interface texts that carry an address. The dialog resources show them and
   the text tables use them as keys, so both take them from here: a resource
   script includes this file like a C header. */
#ifndef QUAVELLE_RESOURCES_ADDRESS_TEXTS_H
#define QUAVELLE_RESOURCES_ADDRESS_TEXTS_H

/* Options dialog, YouTube tab: where YouTube Data API keys are issued. */
#define TEXT_API_KEY_HINT "Get an API key from: console.cloud.google.com"
/* Add Radio Station dialog: an example stream address. */
#define TEXT_STATION_ADDRESS_EXAMPLE "(e.g., http://example.com:8000/radio.mp3)"
/* Add Podcast dialog: an example feed address. */
#define TEXT_FEED_ADDRESS_EXAMPLE "(RSS feed URL, e.g., https://example.com/feed.xml)"

#endif
