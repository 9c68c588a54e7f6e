// Fuzzes the settings file reader with arbitrary file contents. Whatever it takes from a file,
// every text entry stays terminated inside its field, and the table survives a round trip:
// written and read again, every entry comes back as it was. A file it cannot parse leaves
// the defaults and is set aside.
#include "base/settings.h"
#include "base/settings_file.h"
#include "fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string folder, input, copy;

void set_up()
{
    char name[] = "/tmp/parvela-fuzz-settings-XXXXXX";
    check(mkdtemp(name) != nullptr);
    folder = name;
    input = folder + "/settings.toml";
    copy = folder + "/again.toml";
    atexit([] {
        for (const std::string &f : {input, input + ".bad", copy})
            unlink(f.c_str());
        rmdir(folder.c_str());
    });
}

struct Entry {
    int32_t number;
    std::string text;
};

std::vector<Entry> table_now()
{
    std::vector<Entry> now;
    const SettingEntry *t = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        check(memchr(t[i].text, '\0', SETTING_TEXT_SIZE) != nullptr);
        now.push_back({t[i].number, t[i].text});
    }
    return now;
}

bool same(const std::vector<Entry> &a, const std::vector<Entry> &b)
{
    for (int i = 0; i < SETTINGS_COUNT; i++)
        if (a[i].number != b[i].number || a[i].text != b[i].text) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    write_input(input, data, size);

    settings_reset_defaults();
    std::vector<Entry> defaults = table_now();
    SettingsReadResult read = settings_read(input);
    check(read == SETTINGS_READ_OK || read == SETTINGS_READ_UNPARSABLE);
    std::vector<Entry> taken = table_now();
    if (read == SETTINGS_READ_UNPARSABLE) {
        check(same(taken, defaults));
        check(access(input.c_str(), F_OK) != 0); // set aside as .bad
        unlink((input + ".bad").c_str());
        return 0;
    }

    check(settings_write(copy) == 1);
    settings_reset_defaults();
    check(settings_read(copy) == SETTINGS_READ_OK);
    check(same(table_now(), taken));
    return 0;
}
