// The one list of the SettingsTable's entries, in their fixed order: the order of the file,
// of reading, writing and applying; the 31 of old first, those added since after them, and a
// new one at the end. base/settings.h makes `enum class Setting` and SETTINGS_COUNT from it,
// base/settings.cpp the table with each entry's name, so a name, its place and its row are
// written once. Any thread (constants).
//
// NUMBER(name, default, control id, control kind, range check) is a REG_DWORD entry and
// TEXT(name, default, control id, control kind) a REG_SZ one. Only settings.cpp reads the
// columns after the name, in its own short words: UNSET (SETTING_UNSET_COORDINATE), DEFPOS
// (SETTING_DEFAULT_POSITION), NONE (no control, SETTING_NO_CONTROL), CHECK_BOX, NUMBER_FIELD
// and TEXT_FIELD (the control kinds), DEFAULT_HOST, and the ranges it defines.
#pragma once

// clang-format off
#define PARVELA_SETTINGS(NUMBER, TEXT)                                                          \
    NUMBER(autologin, 1, IDC_AUTOLOGIN, CHECK_BOX, nullptr)                                     \
    NUMBER(screensaver, 0, IDC_SCREENSAVER, CHECK_BOX, nullptr)                                 \
    TEXT(nickname, "", IDC_NICKNAME, TEXT_FIELD)                                                \
    NUMBER(longitude1, UNSET, IDC_LONGITUDE_DEGREES, NUMBER_FIELD, &longitude_degrees)          \
    NUMBER(longitude2, UNSET, IDC_LONGITUDE_MINUTES, NUMBER_FIELD, &minutes_seconds)            \
    NUMBER(longitude3, UNSET, IDC_LONGITUDE_SECONDS, NUMBER_FIELD, &minutes_seconds)            \
    NUMBER(latitude1, UNSET, IDC_LATITUDE_DEGREES, NUMBER_FIELD, &latitude_degrees)             \
    NUMBER(latitude2, UNSET, IDC_LATITUDE_MINUTES, NUMBER_FIELD, &minutes_seconds)              \
    NUMBER(latitude3, UNSET, IDC_LATITUDE_SECONDS, NUMBER_FIELD, &minutes_seconds)              \
    NUMBER(longitude, UNSET, IDC_LONGITUDE, NUMBER_FIELD, nullptr)                              \
    NUMBER(latitude, UNSET, IDC_LATITUDE, NUMBER_FIELD, nullptr)                                \
    NUMBER(color_r, 255, IDC_COLOR_R, NUMBER_FIELD, nullptr)                                    \
    NUMBER(color_g, 255, IDC_COLOR_G, NUMBER_FIELD, nullptr)                                    \
    NUMBER(color_b, 255, IDC_COLOR_B, NUMBER_FIELD, nullptr)                                    \
    NUMBER(sphere_polygon_rate, 30, IDC_SPHERE_POLYGON_RATE, NUMBER_FIELD, &polygon_rate)       \
    NUMBER(low_earth_texture, 0, IDC_LOW_EARTH_TEXTURE, CHECK_BOX, nullptr)                     \
    TEXT(host, DEFAULT_HOST, IDC_HOST, TEXT_FIELD)                                              \
    NUMBER(port, 40000, IDC_PORT, NUMBER_FIELD, nullptr)                                        \
    NUMBER(last_x, DEFPOS, NONE, NUMBER_FIELD, nullptr)                                         \
    NUMBER(last_y, DEFPOS, NONE, NUMBER_FIELD, nullptr)                                         \
    NUMBER(last_width, 640, NONE, NUMBER_FIELD, nullptr)                                        \
    NUMBER(last_height, 480, NONE, NUMBER_FIELD, nullptr)                                       \
    NUMBER(view_wireframe, 0, NONE, NUMBER_FIELD, nullptr)                                      \
    NUMBER(view_rotate, 1, NONE, NUMBER_FIELD, nullptr)                                         \
    NUMBER(view_findroute, 1, NONE, NUMBER_FIELD, nullptr)                                      \
    NUMBER(view_verbose, 1, NONE, NUMBER_FIELD, nullptr)                                        \
    NUMBER(view_automove_viewpoint, 1, NONE, NUMBER_FIELD, nullptr)                             \
    NUMBER(send_msgdlg_last_x, DEFPOS, NONE, NUMBER_FIELD, nullptr)                             \
    NUMBER(send_msgdlg_last_y, DEFPOS, NONE, NUMBER_FIELD, nullptr)                             \
    NUMBER(incoming_msgdlg_last_x, DEFPOS, NONE, NUMBER_FIELD, nullptr)                         \
    NUMBER(incoming_msgdlg_last_y, DEFPOS, NONE, NUMBER_FIELD, nullptr)                         \
    /* desktop notices of texts landing while the window has no focus (View menu) */            \
    NUMBER(view_notify, 1, NONE, NUMBER_FIELD, nullptr)                                         \
    /* the saver keeps texts off the screen (a shared screen); 0 shows them as ever */          \
    NUMBER(saver_hide_texts, 0, NONE, NUMBER_FIELD, nullptr)                                    \
    /* SETTING_TLS_AUTOMATIC (by the host), 1 on, 0 off */                                      \
    NUMBER(use_tls, SETTING_TLS_AUTOMATIC, IDC_USE_TLS, CHECK_BOX, &tls_choice)                 \
    /* hex SHA-256 of the server's accepted certificate; empty: the CA store decides */         \
    TEXT(tls_pin, "", IDC_TLS_PIN, TEXT_FIELD)                                                  \
    /* flights draw a fading trail behind their sparks */                                       \
    NUMBER(view_trails, 1, NONE, NUMBER_FIELD, nullptr)                                         \
    /* the sun lights the earth from its real direction, with a night side */                   \
    NUMBER(view_sunlight, 1, NONE, NUMBER_FIELD, nullptr)                                     \
    /* what was said is kept across restarts in history.sqlite; 0 keeps only the day's log */   \
    NUMBER(history, 1, NONE, NUMBER_FIELD, nullptr)                                             \
    /* the history's bound: texts older than so many days go, and the oldest past the size */  \
    NUMBER(history_days, 90, NONE, NUMBER_FIELD, nullptr)                                       \
    NUMBER(history_megabytes, 100, NONE, NUMBER_FIELD, nullptr)                                 \
    /* the People window's and the conversations window's places and sizes */                  \
    NUMBER(people_last_x, DEFPOS, NONE, NUMBER_FIELD, nullptr)                                  \
    NUMBER(people_last_y, DEFPOS, NONE, NUMBER_FIELD, nullptr)                                  \
    NUMBER(people_last_width, 400, NONE, NUMBER_FIELD, nullptr)                                 \
    NUMBER(people_last_height, 360, NONE, NUMBER_FIELD, nullptr)                                \
    NUMBER(conversations_last_x, DEFPOS, NONE, NUMBER_FIELD, nullptr)                           \
    NUMBER(conversations_last_y, DEFPOS, NONE, NUMBER_FIELD, nullptr)                           \
    NUMBER(conversations_last_width, 400, NONE, NUMBER_FIELD, nullptr)                          \
    NUMBER(conversations_last_height, 300, NONE, NUMBER_FIELD, nullptr)
// clang-format on
