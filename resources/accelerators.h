// Accelerator table 106 as data: virtual keys with their modifiers and commands. Read-only;
// any thread.
#pragma once

// The Windows virtual-key numbers of the keys the table uses; the SDL adapter maps to them.
enum : int {
    VK_RETURN = 0x0D,
    VK_W = 0x57,
    VK_F6 = 0x75,
    VK_F8 = 0x77,
};

enum : unsigned {
    ACCEL_SHIFT = 1,
    ACCEL_CONTROL = 2,
    ACCEL_ALT = 4,
};

struct Accelerator {
    int virtual_key;
    unsigned modifiers; // must match exactly
    int command;
};

struct AcceleratorTable {
    int id;
    const Accelerator *entries;
    int count;
};

// Null for an unknown number.
const AcceleratorTable *accelerator_table(int id);

// The command of the key with exactly these modifiers, or 0 when the table has none.
int accelerator_lookup(const AcceleratorTable *table, int virtual_key, unsigned modifiers);
