/*
 * Supplies constant tables for the Version dialog, the configuration sheet's page order and the
 * key help. Only the dialogs are searched by number; the pages and help rows are exported as
 * arrays to be read by index.
 */
#include "resources/dialogs.h"

#include "resources/resource_ids.h"

#include "base/control_ids.h"

namespace
{

const DialogControl version_controls[] = {
    {DIALOG_PICTURE, -1, "", IDB_VERSION_PICTURE},
    {DIALOG_TEXT, -1, "1.1", 0},
    {DIALOG_BUTTON, IDOK, "OK", 0},
};

const DialogResource dialogs[] = {
    {IDD_VERSION, "Version", version_controls,
     static_cast<int>(sizeof version_controls / sizeof version_controls[0])},
};

} // namespace

// Each id is also the page number that config_page_controls accepts, so the two sets must stay in
// step. The array size is fixed by CONFIG_PAGE_COUNT: a larger count without a new row would leave
// a page with a null title.
const ConfigPage config_pages[CONFIG_PAGE_COUNT] = {
    {IDD_PAGE_MISCELLANEOUS, "Miscellaneous"},
    {IDD_PAGE_NETWORKING, "Networking"},
    {IDD_PAGE_APPEARANCE, "Appearance"},
};

const DialogResource *dialog_resource(int id)
{
    for (const DialogResource &d : dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

// Display text only: changing a shortcut in the accelerator table does not change its row here.
const HelpKey help_keys[] = {
    {"Z + mouse", "turn the view around the globe"},
    {"X + mouse (left, right)", "roll the view"},
    {"A + mouse", "move the view sideways and up or down"},
    {"S + mouse (up, down)", "move the view nearer or farther"},
    {"Left drag on the globe", "turn the globe: the place held stays under the cursor"},
    {"Mouse wheel", "zoom toward the cursor"},
    {"Double click on a user", "write to him"},
    {"1, 2, 3, 4", "store the view in slot 1 to 4"},
    {"F1, F2, F3, F4", "fly back to the stored view (F1 is not help)"},
    {"Enter", "AutoMove ViewPoint on or off"},
    {"Ctrl+W", "WireFrame on or off"},
    {"F6", "Login"},
    {"F7", "trace the routes (debug lines)"},
    {"F8", "the People window: find someone, open the conversation with him"},
    {"Enter, double click (People)", "open the conversation with the chosen user"},
    {"Left click", "after Send: the user to write to; after Fetch in: the home coordinate"},
    {"Right click", "give up choosing the user to write to"},
    {"Alt + the letter in brackets", "open that menu; then the letter chooses its item"},
    {"Esc", "close the dialog in front"},
};
// Computed here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere.
const int help_key_count = static_cast<int>(sizeof help_keys / sizeof help_keys[0]);
