/*
 * Copies settings from the table into editable page fields and, on OK, back again.
 * config_sheet_begin opens an empty sheet, config_sheet_page_shown fills a page at its first
 * showing, and edits then live in the fields until config_sheet_confirm applies them, which is why
 * cancelling only has to close the sheet. A picked coordinate or chosen city also goes into the
 * fields, not the table. Those coordinate functions work on the one shared sheet, while the others
 * take the sheet or page as an argument.
 */
#include "app/config_pages.h"

#include "base/debug_text.h"
#include "client/tls_rule.h"
#include "resources/config_page_controls.h"

#include "scene/picking.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{

ConfigSheetHooks hooks;
ConfigSheet sheet;
// Lives outside ConfigSheet: opening, confirming or cancelling a sheet leaves it unchanged.
int picking = 0;

// The Use TLS box shows what the stored choice means for the host the table holds, and stores
// "automatic" while it agrees with the host's own rule (the host entry comes first in table
// order, so the page's new host is stored by then).
bool is_tls_choice(const SettingEntry *table, const SettingEntry *e)
{
    // Compares addresses, so e must point into this very table; a copy of the entry would not
    // match.
    return e == &table[static_cast<int>(Setting::use_tls)];
}

int32_t shown_number(const SettingEntry *table, const SettingEntry *e)
{
    if (!is_tls_choice(table, e)) return e->number;
    return tls_wanted(e->number, table[static_cast<int>(Setting::host)].text);
}

// Only the argument that suits the kind is used, which lets set_axis pass an empty text beside
// each number. A null text shows as empty.
void fill_field(ConfigField *f, SettingControlKind kind, int32_t number, const char *text)
{
    switch (kind) {
    case CONTROL_CHECK_BOX: f->checked = number != 0; break;
    case CONTROL_NUMBER_FIELD: snprintf(f->text, sizeof f->text, "%d", number); break;
    case CONTROL_TEXT_FIELD: snprintf(f->text, sizeof f->text, "%s", text ? text : ""); break;
    }
}

const ConfigField *find_field(const ConfigPageState *page, int control_id)
{
    for (int i = 0; i < page->field_count; i++)
        if (page->fields[i].control_id == control_id) return &page->fields[i];
    return nullptr;
}

// A longer nickname could never be sent (every login would end by the time-out), and the
// server refuses an empty one.
const char *nickname_problem(const char *nickname)
{
    if (nickname[0] == '\0') return CONFIG_NICKNAME_EMPTY_MESSAGE;
    // strlen counts bytes, not characters: 32 bytes pass, but eleven characters of three UTF-8
    // bytes each make 33 and are refused.
    if (strlen(nickname) > (size_t)CONFIG_NICKNAME_MAX_BYTES) return CONFIG_NICKNAME_MESSAGE;
    return nullptr;
}

// Stores one field's value in its entry; the validator's message when it is out of range.
const char *store_field(const ConfigField *f, SettingEntry *table, SettingEntry *e)
{
    int32_t value = 0;
    switch (e->control_kind) {
    case CONTROL_CHECK_BOX:
        value = f->checked ? 1 : 0;
        if (is_tls_choice(table, e))
            value = tls_setting_from_box(f->checked, table[static_cast<int>(Setting::host)].text);
        break;
    case CONTROL_NUMBER_FIELD: value = config_number_from_text(f->text); break;
    case CONTROL_TEXT_FIELD: break;
    }
    // Both checks come before the entry is written, so a refused value leaves it untouched. Among
    // text fields, only the nickname is checked.
    const char *message = nullptr;
    if (e->control_id == IDC_NICKNAME && (message = nickname_problem(f->text))) return message;
    if (e->control_kind != CONTROL_TEXT_FIELD && !setting_validate(e, value, &message))
        return message;
    if (e->control_kind == CONTROL_TEXT_FIELD)
        snprintf(e->text, sizeof e->text, "%s", f->text);
    else
        e->number = value;
    return nullptr;
}

// Spreads one coordinate over its four controls on the shared sheet; the settings themselves
// change only when the page is applied.
void set_axis(int degrees_id, int minutes_id, int seconds_id, int millionths_id, float value)
{
    GeoFields g = geo_fields(value);
    config_sheet_set_page_field(&sheet, degrees_id, "", g.degrees);
    config_sheet_set_page_field(&sheet, minutes_id, "", g.minutes);
    config_sheet_set_page_field(&sheet, seconds_id, "", g.seconds);
    config_sheet_set_page_field(&sheet, millionths_id, "", g.millionths);
}

} // namespace

void config_sheet_set_hooks(const ConfigSheetHooks *h)
{
    hooks = *h;
}

int32_t config_number_from_text(const char *text)
{
    const char *p = text;
    // The cast matters: isspace and isdigit are undefined for negative char values, which bytes
    // above 127 can be.
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    int negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    int64_t value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        value = value * 10 + (*p - '0');
        // The cap is 2147483648, one above INT32_MAX, so that "-2147483648" survives the sign
        // change below. Capping inside the loop also keeps a long run of digits from overflowing
        // the 64-bit value.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    // Only a positive number can still be one too large here: "99999999999" was held at 2147483648
    // and becomes 2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

void config_page_create(ConfigPageState *page, int page_id, const SettingEntry *table)
{
    page->page_id = page_id;
    page->created = 1;
    page->field_count = 0;
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        const SettingEntry &e = table[i];
        if (e.control_id == SETTING_NO_CONTROL || !config_page_control(page_id, e.control_id))
            continue;
        // The field array has a fixed size, so a page that gains settings may need a larger
        // CONFIG_PAGE_FIELD_CAPACITY.
        assert(page->field_count < CONFIG_PAGE_FIELD_CAPACITY && "a page shows too many settings");
        ConfigField *f = &page->fields[page->field_count++];
        f->control_id = e.control_id;
        f->entry = i;
        f->kind = e.control_kind;
        f->checked = 0;
        f->text[0] = '\0';
        fill_field(f, e.control_kind, shown_number(table, &e), e.text);
    }
}

ConfigField *config_page_field(ConfigPageState *page, int control_id)
{
    // Casting const away is sound because the page itself came in as non-const.
    return const_cast<ConfigField *>(find_field(page, control_id));
}

const char *config_page_apply(const ConfigPageState *page, SettingEntry *table)
{
    // Walks the table rather than the page's fields, which puts the host in place before the TLS
    // choice is judged against it. There is no rollback: entries stored before a refused one keep
    // their new values.
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        SettingEntry *e = &table[i];
        if (e->control_id == SETTING_NO_CONTROL) continue;
        const ConfigField *f = find_field(page, e->control_id);
        if (!f) continue;
        const char *message = store_field(f, table, e);
        // The nickname keeps its old value, but what the user chose on the other fields (a
        // coordinate just fetched) is not lost with it.
        if (message && e->control_id != IDC_NICKNAME) return message;
    }
    return nullptr;
}

const char *config_page_nickname_problem(const ConfigPageState *page)
{
    const ConfigField *f = find_field(page, IDC_NICKNAME);
    return f ? nickname_problem(f->text) : nullptr;
}

ConfigSheet *config_sheet()
{
    return &sheet;
}

void config_sheet_begin(ConfigSheet *s)
{
    s->open = 1;
    s->page_count = 0;
    // Old field contents stay in memory, but a field_count of 0 hides them from every search.
    for (int i = 0; i < CONFIG_PAGE_COUNT; i++) {
        s->pages[i].page_id = config_pages[i].id;
        s->pages[i].created = 0;
        s->pages[i].field_count = 0;
    }
}

void config_sheet_page_shown(ConfigSheet *s, int index, const SettingEntry *table)
{
    assert(index >= 0 && index < CONFIG_PAGE_COUNT && "no such page");
    // A page already created is not filled again, so edits survive a change of tab. This also
    // limits page_list to one entry per page, which keeps it within its bounds.
    if (!s->open || s->pages[index].created) return;
    config_page_create(&s->pages[index], config_pages[index].id, table);
    s->page_list[s->page_count++] = index;
    debug_text("sheet page created: %s", config_pages[index].title);
}

void config_sheet_confirm(ConfigSheet *s, SettingEntry *table)
{
    if (!s->open) return;
    for (int i = 0; i < CONFIG_PAGE_COUNT; i++) {
        // A page that was never shown has no fields to apply, and its settings stay as they are.
        if (!s->pages[i].created) continue;
        // Asked separately because config_page_apply passes over a refused nickname and does not
        // return its message.
        const char *nickname = config_page_nickname_problem(&s->pages[i]);
        if (nickname && hooks.message_box) hooks.message_box(nickname);
        const char *message = config_page_apply(&s->pages[i], table);
        // A refused value ends only its own page; the loop goes on to the later ones.
        if (message && hooks.message_box) hooks.message_box(message);
    }
    s->open = 0;
}

void config_sheet_cancel(ConfigSheet *s)
{
    s->open = 0;
}

void config_sheet_set_page_field(ConfigSheet *s, int control_id, const char *text, int32_t number)
{
    if (!s->open) return;
    for (int i = 0; i < s->page_count; i++) {
        ConfigField *f = config_page_field(&s->pages[s->page_list[i]], control_id);
        if (!f) continue;
        // The field's own kind decides between text and number, so callers need not know how the
        // control shows its value.
        fill_field(f, f->kind, number, text); // the kind of the entry the field shows
        debug_text("sheet field %d: %s", control_id,
                   f->kind == CONTROL_CHECK_BOX ? (f->checked ? "checked" : "clear") : f->text);
        return;
    }
}

void config_sheet_fetch_in()
{
    if (picking) {
        debug_text("sheet: fetch in while picking");
        return;
    }
    // The flag stays 0 when the hook is missing or reports no start, so the user can try again.
    if (hooks.start_picker && hooks.start_picker()) picking = 1;
    debug_text("sheet: fetch in, %s", picking ? "picker started" : "no picker");
}

int config_sheet_picking()
{
    return picking;
}

void config_sheet_stop_picking()
{
    if (!picking) return;
    // Stopping the picker does not run its end callback, so the flag has to be cleared here.
    if (hooks.stop_picker) hooks.stop_picker();
    picking = 0;
    debug_text("sheet: picking stopped");
}

void config_sheet_coordinate_picked(int picked, float longitude, float latitude)
{
    // Cleared before the test below, so a picker that ends without a pick also leaves the picking
    // state.
    picking = 0;
    debug_text("sheet: picked %d at %f,%f", picked, longitude, latitude);
    if (!picked) return;
    set_axis(IDC_LONGITUDE_DEGREES, IDC_LONGITUDE_MINUTES, IDC_LONGITUDE_SECONDS, IDC_LONGITUDE,
             longitude);
    set_axis(IDC_LATITUDE_DEGREES, IDC_LATITUDE_MINUTES, IDC_LATITUDE_SECONDS, IDC_LATITUDE,
             latitude);
}

void config_sheet_city_chosen(float longitude, float latitude)
{
    if (picking && hooks.stop_picker) hooks.stop_picker();
    // Passing 1 makes the city count as a pick; this call also clears the picking flag, which the
    // line above leaves set.
    config_sheet_coordinate_picked(1, longitude, latitude);
}
