// Image decoding through stb_image (its code lives in the system's libstb).
#include "scene/render_device_image.h"

#include <stb_image.h>

// Decodes image files into malloc'd pixels that the caller returns through image_free;
// texture_from_file does both around the device's texture_create.
int image_load_file(const char *path, ImageData *out)
{
    out->width = out->height = 0;
    out->pixels = nullptr;
    out->rgb16 = 0;
    if (!path) return 0;
    int w = 0, h = 0, channels = 0;
    // The 4 forces four bytes per pixel, so a 100 x 50 JPEG yields 20,000 bytes; channels gets the
    // file's own count.
    unsigned char *pixels = stbi_load(path, &w, &h, &channels, 4);
    if (!pixels) return 0;
    out->width = w;
    out->height = h;
    out->pixels = pixels;
    return 1;
}

void image_free(ImageData *image)
{
    if (!image) return;
    stbi_image_free(image->pixels);
    image->pixels = nullptr;
    image->width = image->height = 0;
}

Texture *texture_from_file(RenderDevice *d, const char *path)
{
    if (!d) return nullptr;
    ImageData image;
    if (!image_load_file(path, &image)) return nullptr;
    Texture *t = d->texture_create(d, &image);
    // Reached even when texture_create returned null, so a failed upload still frees the pixels.
    image_free(&image);
    return t;
}
