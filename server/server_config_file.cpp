// server_config_file: reading the file through toml++, key by key into the option table.
#include "server/server_config_file.h"

#include "base/toml_guard.h"
#include "server/server_log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

// The parser reports failures through its result, not through exceptions (as base/ reads the
// client's settings).
#define TOML_EXCEPTIONS  0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace
{

// The files an operator writes are small; a larger one is a mistake (a log named by error).
const size_t config_file_max = 1 << 20;

int read_whole(const char *path, std::string *text, char *error, int size)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        snprintf(error, (size_t)size, "%s: %s", path, strerror(errno));
        return -1;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text->size() <= config_file_max)
        text->append(chunk, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || text->size() > config_file_max) {
        snprintf(error, (size_t)size, "%s: %s", path,
                 failed ? "cannot be read" : "larger than 1 MB; not a configuration file");
        return -1;
    }
    return 0;
}

// The value as the option's text: a flag true or false, a number, a fraction, a string. Null
// with the reason when the node is not of the option's kind.
const char *value_text(const ServerOption *option, const toml::node &node, char *out, int size)
{
    switch (option->kind) {
    case OPTION_FLAG:
        if (!node.is_boolean()) return nullptr;
        return node.as_boolean()->get() ? "1" : "0";
    case OPTION_NUMBER:
        if (!node.is_integer()) return nullptr;
        snprintf(out, (size_t)size, "%lld", (long long)node.as_integer()->get());
        return out;
    case OPTION_FRACTION:
        if (node.is_integer()) {
            snprintf(out, (size_t)size, "%lld", (long long)node.as_integer()->get());
        } else if (node.is_floating_point()) {
            snprintf(out, (size_t)size, "%.17g", node.as_floating_point()->get());
        } else {
            return nullptr;
        }
        return out;
    case OPTION_TEXT:
    case OPTION_ENDPOINT:
        if (!node.is_string()) return nullptr;
        return node.as_string()->get().c_str();
    }
    return nullptr;
}

const char *kind_words(ServerOptionKind kind)
{
    switch (kind) {
    case OPTION_FLAG: return "true or false";
    case OPTION_NUMBER: return "a whole number";
    case OPTION_FRACTION: return "a number";
    case OPTION_TEXT: return "a string in double quotes";
    case OPTION_ENDPOINT: return "a string \"HOST:PORT\"";
    }
    return "a value";
}

// Whether the node writes the option's default where no value of the command line could: an
// empty string for "none" (no TLS port, no ban file) or 0 for a number whose default is
// "none" (node-id) or "worked out" (world-users). So every key can show its default.
bool writes_empty_default(const ServerOption *option, const toml::node &node)
{
    ServerOptions defaults;
    server_options_defaults(&defaults);
    if ((option->kind == OPTION_TEXT || option->kind == OPTION_ENDPOINT) && node.is_string())
        return node.as_string()->get().empty() &&
               reinterpret_cast<const char *>(&defaults)[option->field] == '\0';
    if (option->kind == OPTION_NUMBER && node.is_integer())
        return node.as_integer()->get() == 0 &&
               *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(&defaults) +
                                                  option->field) == 0;
    return false;
}

void reset_to_default(const ServerOption *option, ServerOptions *o)
{
    ServerOptions defaults;
    server_options_defaults(&defaults);
    char *to = reinterpret_cast<char *>(o);
    const char *from = reinterpret_cast<const char *>(&defaults);
    size_t size = option->kind == OPTION_NUMBER ? sizeof(int32_t) : option->field_size;
    memcpy(to + option->field, from + option->field, size);
    if (option->second_field != 0)
        memcpy(to + option->second_field, from + option->second_field, sizeof(int32_t));
}

// One key of the file. 0, or -1 with the reason in why.
int apply_key(const std::string &key, const toml::node &node, ServerOptions *o, char *why, int size)
{
    std::string name = "--" + key;
    const ServerOption *option = server_option_find(name.c_str());
    if (option == nullptr || key.rfind("-", 0) == 0) {
        snprintf(why, (size_t)size,
                 "unknown key (the keys are the options of --help without "
                 "their dashes)");
        return -1;
    }
    if (option->reload == OPTION_COMMAND) {
        snprintf(why, (size_t)size, "only on the command line");
        return -1;
    }
    if (writes_empty_default(option, node)) {
        reset_to_default(option, o);
        return 0;
    }
    char number[64];
    const char *text = value_text(option, node, number, (int)sizeof number);
    if (text == nullptr) {
        snprintf(why, (size_t)size, "wants %s", kind_words(option->kind));
        return -1;
    }
    if (server_option_set(option, text, o) != 0) {
        if (option->kind == OPTION_NUMBER || option->kind == OPTION_FRACTION)
            snprintf(why, (size_t)size, "bad value %s (%g to %g)", text, option->low, option->high);
        else
            snprintf(why, (size_t)size, "bad value (see --help for %s)", option->name);
        return -1;
    }
    return 0;
}

} // namespace

int server_config_file_apply(const char *path, ServerOptions *o, char *error, int error_size)
{
    std::string text;
    if (read_whole(path, &text, error, error_size) != 0) return -1;
    size_t unsafe = toml_text_unsafe_line(text.data(), text.size());
    if (unsafe > 0) {
        snprintf(error, (size_t)error_size,
                 "%s line %zu: not a line this file may hold (key = value, a comment, or blank; "
                 "no arrays, inline tables or multi-line strings)",
                 path, unsafe);
        return -1;
    }
    toml::parse_result parsed = toml::parse(text, std::string_view(path));
    if (!parsed) {
        const toml::parse_error &e = parsed.error();
        snprintf(error, (size_t)error_size, "%s line %u: %.*s", path,
                 (unsigned)e.source().begin.line, (int)e.description().size(),
                 e.description().data());
        return -1;
    }
    // The table is kept in key order: report the first fault in the file's order.
    unsigned first_line = 0;
    for (const auto &[key, node] : parsed.table()) {
        char why[160];
        std::string name(key.str());
        unsigned line = (unsigned)key.source().begin.line;
        if (apply_key(name, node, o, why, (int)sizeof why) == 0) continue;
        if (first_line != 0 && line >= first_line) continue;
        first_line = line;
        char shown[64];
        log_safe_text(shown, (int)sizeof shown, name.data(), (int)name.size());
        snprintf(error, (size_t)error_size, "%s line %u: %s: %s", path, line, shown, why);
    }
    if (first_line != 0) return -1;
    return 0;
}
