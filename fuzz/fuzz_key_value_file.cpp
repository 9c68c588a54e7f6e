// Fuzzes the key-value file reader with arbitrary file contents.
#include "engine/include/qel.h"
#include "fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

// Kept at file scope because the exit handler captures nothing and still needs the name to delete
// the file.
std::string path;

int check_line(const char *file, int line_number, const char *key, const char *value)
{
    if (file == nullptr || key == nullptr || value == nullptr || line_number < 1) abort();
    if (strlen(key) > 32767 || strlen(value) > 32767) abort();
    if (strchr(key, '=') != nullptr) abort(); // the key ends at the first "="
    // A "stop" key makes the callback return -5, a value the caller accepts from the reader
    // besides 0.
    return strcmp(key, "stop") == 0 ? -5 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (path.empty()) {
        char name[] = "/tmp/qel-fuzz-kv-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) abort();
        // Only the unique name is needed: write_input reopens the file for each input and
        // truncates it, so nothing of a longer earlier input remains.
        close(fd);
        path = name;
        atexit([] { unlink(path.c_str()); });
    }
    write_input(path, data, size);
    int rc = qel_read_key_value_file(path.c_str(), check_line);
    if (rc != 0 && rc != -5) abort();
    return 0;
}
