// The configuration sheet's pages 109, 110 and 116 as control tables: every control, label and
// note in drawing order, with the layout hints the ImGui adapter needs. Read-only; any thread.
#pragma once

// Control ids of the pages (a setting's control id names the control that shows it).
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

enum PageControlKind {
    PAGE_CHECK_BOX,    // id; text is its label
    PAGE_TEXT_FIELD,   // id; a single-line edit field
    PAGE_NUMBER_FIELD, // id; an edit field holding a decimal number (any text is accepted)
    PAGE_HIDDEN_FIELD, // id; a field of the page that is never drawn
    PAGE_BUTTON,       // id, text
    PAGE_LABEL,        // text
    PAGE_GROUP,        // text: a framed group of the controls up to PAGE_GROUP_END
    PAGE_GROUP_END,    //
    PAGE_GRID,         // columns: the following controls fill a grid row by row
    PAGE_GRID_END,     //
};

enum PageControlFlag : unsigned {
    PAGE_SAME_LINE = 1u, // drawn to the right of the previous control, not below it
    PAGE_READ_ONLY = 2u, // a field the user cannot edit
};

struct PageControl {
    PageControlKind kind;
    int id; // -1 for labels, groups and grids
    const char *text;
    unsigned flags;
    int width; // pixels of a field; the columns of a grid
};

struct PageControlTable {
    int page_id;
    const PageControl *controls;
    int count;
};

// The table of page 109, 110 or 116; null for any other number.
const PageControlTable *config_page_controls(int page_id);
// The control with that id on the page, or null.
const PageControl *config_page_control(int page_id, int control_id);
