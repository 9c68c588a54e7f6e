// Reading the star catalogue (name, right ascension, second angle, magnitude, class per line)
// and writing it as the space backdrop mesh in the .x text format. No device, no display.
#pragma once

#include <cstdio>
#include <vector>

struct Star {
    float ra;        // radians, 0 .. 2 pi
    float angle;     // the catalogue's second angle, radians
    float magnitude; // smaller is brighter
};

// The stars of the file; comment lines (#) and lines without four fields are skipped. 1 ok,
// 0 when the file cannot be read.
int star_catalogue_read(const char *path, std::vector<Star> *out);
// The backdrop: one small double-sided quad per star on a sphere of the given radius, with
// emissive materials by brightness. 1 ok, 0 on a write error.
int star_backdrop_write(FILE *f, const std::vector<Star> &stars, float radius);
