/*
 * Describes the configuration pages as flat constant arrays, one per page, which a drawing layer
 * can walk from first entry to last. Groups and grids are not nested structures but begin and end
 * markers in the same sequence, so the order of entries is the layout. config_page_control first
 * gets the page's table through config_page_controls, then searches it for one control. The
 * returned pointers refer to static storage and stay valid for the whole run.
 */
#include "resources/config_page_controls.h"

#include "resources/resource_ids.h"

namespace
{

constexpr int NUMBER_WIDTH = 56;
constexpr int TEXT_WIDTH = 240;
constexpr int PIN_WIDTH = 440; // 64 hex digits
// Goes into the width member of the PAGE_GRID entry, where it counts columns instead of pixels.
// One row is the axis label, degrees, a mark, minutes, a mark and seconds: six cells.
constexpr int COORDINATE_COLUMNS = 6;

// The 24 entries between PAGE_GRID and PAGE_GRID_END fill four rows of six. The blank labels are
// filler cells that keep each range note under its field; adding or removing a single entry shifts
// every cell after it.
const PageControl miscellaneous[] = {
    {PAGE_CHECK_BOX, IDC_AUTOLOGIN, "Auto login when start up the Parvela", 0, 0},
    {PAGE_CHECK_BOX, IDC_SCREENSAVER, "Screen Saver", 0, 0},
    {PAGE_LABEL, -1, "NickName(max 32 bytes)", 0, 0},
    {PAGE_TEXT_FIELD, IDC_NICKNAME, "", 0, TEXT_WIDTH},
    {PAGE_GROUP, -1, "Coordinate", 0, 0},
    {PAGE_GRID, -1, "", 0, COORDINATE_COLUMNS},
    {PAGE_LABEL, -1, "Longitude", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_LONGITUDE_DEGREES, "", PAGE_READ_ONLY, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "'", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_LONGITUDE_MINUTES, "", PAGE_READ_ONLY, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "\"", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_LONGITUDE_SECONDS, "", PAGE_READ_ONLY, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "", 0, 0},
    {PAGE_LABEL, -1, "(-180 ~ 180)", 0, 0},
    {PAGE_LABEL, -1, "", 0, 0},
    {PAGE_LABEL, -1, "(0 ~ 60)", 0, 0},
    {PAGE_LABEL, -1, "", 0, 0},
    {PAGE_LABEL, -1, "(0 ~ 60)", 0, 0},
    {PAGE_LABEL, -1, "Latitude", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_LATITUDE_DEGREES, "", PAGE_READ_ONLY, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "'", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_LATITUDE_MINUTES, "", PAGE_READ_ONLY, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "\"", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_LATITUDE_SECONDS, "", PAGE_READ_ONLY, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "", 0, 0},
    {PAGE_LABEL, -1, "(-90 ~ 90)", 0, 0},
    {PAGE_LABEL, -1, "", 0, 0},
    {PAGE_LABEL, -1, "(0 ~ 60)", 0, 0},
    {PAGE_LABEL, -1, "", 0, 0},
    {PAGE_LABEL, -1, "(0 ~ 60)", 0, 0},
    {PAGE_GRID_END, -1, "", 0, 0},
    {PAGE_HIDDEN_FIELD, IDC_LONGITUDE, "", 0, 0},
    {PAGE_HIDDEN_FIELD, IDC_LATITUDE, "", 0, 0},
    {PAGE_BUTTON, IDC_FETCH_IN, "Fetch in", 0, 0},
    {PAGE_LABEL, -1, "Please click the earth after pressed Fetch in button.", PAGE_SAME_LINE, 0},
    {PAGE_GROUP_END, -1, "", 0, 0},
};

const PageControl networking[] = {
    {PAGE_LABEL, -1, "Host", 0, 0},
    {PAGE_TEXT_FIELD, IDC_HOST, "", PAGE_SAME_LINE, TEXT_WIDTH},
    {PAGE_LABEL, -1, "Port", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_PORT, "", PAGE_SAME_LINE, NUMBER_WIDTH},
    {PAGE_CHECK_BOX, IDC_USE_TLS, "Use TLS (off by itself for localhost and 127.x.x.x)", 0, 0},
    {PAGE_LABEL, -1, "Pinned certificate (SHA-256, empty: the system's CA store)", 0, 0},
    {PAGE_TEXT_FIELD, IDC_TLS_PIN, "", 0, PIN_WIDTH},
};

// Of the six colour entries only the label R lacks PAGE_SAME_LINE, so it starts a new line and the
// other five follow to its right.
const PageControl appearance[] = {
    {PAGE_CHECK_BOX, IDC_LOW_EARTH_TEXTURE, "Low size EarthTexture", 0, 0},
    {PAGE_LABEL, -1, "Sphere Polygon Rate", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_SPHERE_POLYGON_RATE, "", PAGE_SAME_LINE, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "(* available when restart application)", 0, 0},
    {PAGE_GROUP, -1, "Message Color", 0, 0},
    {PAGE_LABEL, -1, "R", 0, 0},
    {PAGE_NUMBER_FIELD, IDC_COLOR_R, "", PAGE_SAME_LINE, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "G", PAGE_SAME_LINE, 0},
    {PAGE_NUMBER_FIELD, IDC_COLOR_G, "", PAGE_SAME_LINE, NUMBER_WIDTH},
    {PAGE_LABEL, -1, "B", PAGE_SAME_LINE, 0},
    {PAGE_NUMBER_FIELD, IDC_COLOR_B, "", PAGE_SAME_LINE, NUMBER_WIDTH},
    {PAGE_GROUP_END, -1, "", 0, 0},
};

// Takes the array by reference so that N is deduced from its type; a plain pointer does not
// compile here, which keeps the counts below true when entries are added.
template <int N> constexpr int count_of(const PageControl (&)[N])
{
    return N;
}

const PageControlTable tables[] = {
    {IDD_PAGE_MISCELLANEOUS, miscellaneous, count_of(miscellaneous)},
    {IDD_PAGE_NETWORKING, networking, count_of(networking)},
    {IDD_PAGE_APPEARANCE, appearance, count_of(appearance)},
};

} // namespace

const PageControlTable *config_page_controls(int page_id)
{
    for (const PageControlTable &t : tables)
        if (t.page_id == page_id) return &t;
    return nullptr;
}

const PageControl *config_page_control(int page_id, int control_id)
{
    const PageControlTable *t = config_page_controls(page_id);
    // Labels, groups and grids all carry -1, so without this test a search for -1 on the
    // networking page would return the Host label.
    if (!t || control_id < 0) return nullptr;
    // The first match wins, so an id must be unique within its page. A control of another page is
    // not found: IDC_HOST on the appearance page gives null.
    for (int i = 0; i < t->count; i++)
        if (t->controls[i].id == control_id) return &t->controls[i];
    return nullptr;
}
