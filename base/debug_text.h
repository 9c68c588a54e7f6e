// Short internal event lines ("Network OK!", "Login fail") for developers and tests. They go to
// stderr only while the environment variable PARVELA_DEBUG is set. Any thread.
#pragma once

// printf-style; a line end is added. Costs one getenv when debugging is off.
void debug_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
// 1 when debug lines are written.
int debug_text_enabled();
