/*
 * Holds the Version dialog and the list of configuration pages as constant data. dialog_resource
 * scans by number and returns a pointer into the static table.
 */
#include "dialogs.h"

#include "resource_ids.h"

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

// Only ids and titles stand here; dialog_resource answers null for these ids, and
// config_page_controls has the controls.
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
