/* Command identifiers of the main window: the low word of WM_COMMAND's wParam.
   Plain #defines only: windres reads this file for resources/menu.rc,
   and resources/accelerators.rc. */
#ifndef QUAVELLE_RESOURCES_COMMAND_IDS_H
#define QUAVELLE_RESOURCES_COMMAND_IDS_H

/* Resource identifiers */
#define IDR_MAIN_MENU 100
#define IDR_ACCELERATORS 300

/* File and Help menus */
#define CMD_OPEN 101
#define CMD_EXIT 102
#define CMD_OPTIONS 103
#define CMD_OPEN_URL 104
#define CMD_YOUTUBE 105
#define CMD_HIDE_TO_TRAY 106
#define CMD_RADIO 107
#define CMD_SCHEDULE 108
#define CMD_LOADED_PLUGINS 109
#define CMD_ADD_FOLDER 110
#define CMD_PLAYLIST 111
#define CMD_CHECK_UPDATES 112
#define CMD_ADD_TO_FAVORITES 113
#define CMD_README 114
#define CMD_TEST_YOUTUBE 118
#define CMD_CLEAR_YOUTUBE_CACHE 119
#define CMD_AUDIT_LAYOUT 120
#define CMD_MANUAL 121
#define CMD_PASTE 122

/* Playback */
#define CMD_PLAY_PAUSE 201
#define CMD_STOP 202
#define CMD_PREVIOUS 203
#define CMD_NEXT 204
#define CMD_SEEK_BACK 205
#define CMD_SEEK_FORWARD 206
#define CMD_VOLUME_UP 207
#define CMD_VOLUME_DOWN 208
#define CMD_SPEAK_ELAPSED 209
#define CMD_SPEAK_REMAINING 210
#define CMD_SPEAK_TOTAL 211
#define CMD_PLAY 212
#define CMD_PAUSE 213
#define CMD_SPEAK_NOW_PLAYING 214
#define CMD_SHUFFLE 215
#define CMD_BEGINNING 216
#define CMD_JUMP_TO_TIME 217
#define CMD_MUTE 218
#define CMD_REPEAT 219
#define CMD_PREV_SEEK_STEP 220
#define CMD_NEXT_SEEK_STEP 221

/* Effect keys */
#define CMD_PREV_EFFECT 230
#define CMD_NEXT_EFFECT 231
#define CMD_EFFECT_UP 232
#define CMD_EFFECT_DOWN 233
#define CMD_EFFECT_RESET 234
#define CMD_EFFECT_MIN 235
#define CMD_EFFECT_MAX 236
#define CMD_DEVICE_MENU 237
#define CMD_PRESETS_MENU 238
#define CMD_TOGGLE_VOLUME 240
#define CMD_TOGGLE_PITCH 241
#define CMD_TOGGLE_TEMPO 242
#define CMD_TOGGLE_RATE 243
#define CMD_TOGGLE_REVERB 244
#define CMD_TOGGLE_ECHO 245
#define CMD_TOGGLE_EQ 246
#define CMD_TOGGLE_COMPRESSOR 247
#define CMD_TOGGLE_STEREO_WIDTH 248
#define CMD_TOGGLE_CENTER_CANCEL 249
#define CMD_SPEAK_SEEK_STEP 250
#define CMD_TOGGLE_3D_AUDIO 251
#define CMD_TOGGLE_CONVOLUTION 252

/* Spoken track information (keys 0-9) */
#define CMD_INFO_SOURCE 260
#define CMD_INFO_TITLE 261
#define CMD_INFO_ARTIST 262
#define CMD_INFO_ALBUM 263
#define CMD_INFO_YEAR 264
#define CMD_INFO_TRACK 265
#define CMD_INFO_GENRE 266
#define CMD_INFO_COMMENT 267
#define CMD_INFO_BITRATE 268
#define CMD_INFO_DURATION 269

/* Track information in a text dialog (Shift+1 ... Shift+0) */
#define CMD_SHOW_TITLE 270
#define CMD_SHOW_ARTIST 271
#define CMD_SHOW_ALBUM 272
#define CMD_SHOW_YEAR 273
#define CMD_SHOW_TRACK 274
#define CMD_SHOW_GENRE 275
#define CMD_SHOW_COMMENT 276
#define CMD_SHOW_BITRATE 277
#define CMD_SHOW_DURATION 278
#define CMD_SHOW_FILENAME 279

/* Tray */
#define CMD_TRAY_RESTORE 700
#define CMD_TRAY_EXIT 701
#define CMD_TOGGLE_WINDOW 702

/* Bookmarks, recording, podcasts, history */
#define CMD_ADD_BOOKMARK 800
#define CMD_BOOKMARKS 801
#define CMD_TOGGLE_RECORDING 820
#define CMD_PODCASTS 940
#define CMD_SONG_HISTORY 990

/* Video */
#define CMD_FULLSCREEN 1200
#define CMD_CYCLE_SUBTITLES 1201
#define CMD_LOAD_SUBTITLE 1202
#define CMD_SUBTITLES_OFF 1203
#define CMD_CYCLE_AUDIO_TRACK 1240
#define CMD_CYCLE_ASPECT 1270
#define CMD_SCREENSHOT 1280

/* Ranges filled at run time: first id, number of ids */
#define CMD_DEVICE_FIRST 5000         /* 5000 + device number */
#define CMD_DEVICE_COUNT 100
#define CMD_RECENT_FIRST 6000         /* 6000 + index in the recent files */
#define CMD_RECENT_COUNT 10
#define CMD_PRESET_LOAD_FIRST 7000    /* 7000 + preset index */
#define CMD_PRESET_DELETE_FIRST 7100  /* 7100 + preset index */
#define CMD_PRESET_COUNT 100
#define CMD_PRESET_SAVE 7200

#endif
