// UTF-8: the one strict decoder of a single sequence, used wherever bytes from outside (the
// network, the settings file) must be checked before they are shown or stored. Pure; any thread.
#pragma once

#include <cstdint>

// Length (1 to 4) of the well-formed UTF-8 sequence at s, reading at most n bytes (n >= 1),
// with its code point in *code_point; 0 when it is not one. Overlong forms, surrogates and
// code points above U+10FFFF count as broken.
int utf8_sequence_length(const unsigned char *s, int n, uint32_t *code_point);
