// The configuration sheet's pages 109, 110 and 116 as control tables: every control, label and
// note in drawing order, with the layout hints the ImGui adapter needs. Read-only; any thread.
#pragma once

#include "base/control_ids.h"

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
