// Every dialog control id of the program: the configuration pages' (109, 110, 116), which the
// settings table names, the message dialogs' (117, 118, 119) and the buttons. Each dialog
// numbers its own controls, so one number may name a control of a page and another of a
// message dialog. Plain constants; any thread.
#pragma once

// The buttons of the Version dialog and the sheet.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
};

// The configuration pages (a setting's control id names the control that shows it).
enum : int {
    IDC_HOST = 1001,
    IDC_AUTOLOGIN = 1002,
    IDC_LATITUDE_DEGREES = 1003,
    IDC_LONGITUDE_DEGREES = 1005,
    IDC_LATITUDE_MINUTES = 1006,
    IDC_LATITUDE_SECONDS = 1007,
    IDC_LONGITUDE_MINUTES = 1008,
    IDC_LONGITUDE_SECONDS = 1009,
    IDC_COLOR_R = 1010,
    IDC_LONGITUDE = 1011, // millionths of a degree, hidden
    IDC_PORT = 1012,
    IDC_LATITUDE = 1013, // millionths of a degree, hidden
    IDC_COLOR_G = 1014,
    IDC_COLOR_B = 1015,
    IDC_SCREENSAVER = 1016,
    IDC_SPHERE_POLYGON_RATE = 1017,
    IDC_FETCH_IN = 1023,
    IDC_LOW_EARTH_TEXTURE = 1026,
    IDC_NICKNAME = 1028,
    IDC_USE_TLS = 1029,
    IDC_TLS_PIN = 1030,
};

// The send, incoming and announce dialogs; the user is the addressee or the sender.
enum : int {
    IDC_MESSAGE_TEXT = 1018,
    IDC_USER_ID = 1020,
    IDC_FIND = 1021,
    IDC_USER_LONGITUDE = 1022,
    IDC_USER_LATITUDE = 1024,
    IDC_RECEIVED_TEXT = 1025,
    IDC_USER_NICKNAME = 1026,
    IDC_PASSWORD = 1029,
};
