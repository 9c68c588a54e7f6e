// Decoding image files into RGBA memory for texture_create. Pure file work, no device: the
// texture loader thread calls it. Any thread.
#pragma once

#include "scene/render_device.h"

// Decodes a BMP, PNG, JPEG, ... file into 8-bit RGBA; 1 ok, 0 when it is missing or not an
// image (out is then empty).
int image_load_file(const char *path, ImageData *out);
void image_free(ImageData *image);
// Decodes a file and uploads it to the device; null when either fails.
Texture *texture_from_file(RenderDevice *d, const char *path);
