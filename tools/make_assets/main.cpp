// make_assets: builds the working folder (textures and the star backdrop) from the Debian
// openuniverse-common data, and the earth's night side from xplanet-images' city lights.
#include "tools/make_assets/star_catalogue.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>

// Turns the source pictures into BMP files of fixed sizes and the star catalogue into a mesh file.
// main reads the arguments, then calls convert for each picture and write_backdrop for the stars;
// both return 1 or 0 and print their own error. A failed step does not stop the later ones, it
// only makes the exit code 1, while bad usage gives 2. No step creates the output folder, so it
// has to exist beforehand.
inline constexpr float BACKDROP_RADIUS = 50.0f; // far plane is 100, the camera stays near 4

static void usage(FILE *out)
{
    fprintf(out, "usage: make_assets [--source DIR] [--night FILE] OUTPUT_DIR\n"
                 "Writes earth_middle.bmp (2048x1024), earth_small.bmp (1024x512), moon.bmp and\n"
                 "1.x (the star backdrop) into OUTPUT_DIR from the openuniverse data in DIR\n"
                 "(default /usr/share/openuniverse), and earth_night.bmp (1024x512) from the\n"
                 "night map FILE (default /usr/share/xplanet/images/night.jpg) when it exists.\n");
}

// Reads an image as RGB, scales it when a size is given, and writes it as a 24-bit BMP.
static int convert(const std::string &in, const std::string &out, int width, int height)
{
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the file holds; n receives the file's own
    // count.
    unsigned char *pixels = stbi_load(in.c_str(), &w, &h, &n, 3);
    if (!pixels) {
        fprintf(stderr, "make_assets: cannot read %s: %s\n", in.c_str(), stbi_failure_reason());
        return 0;
    }
    // A width of 0 keeps the picture's own size, as main asks for the moon; height is then
    // ignored.
    if (width <= 0) {
        width = w;
        height = h;
    }
    unsigned char *scaled = pixels;
    // Serves as a plain byte buffer and is declared outside the branch because scaled points into
    // it until the BMP is written.
    std::string resized;
    if (width != w || height != h) {
        resized.resize(size_t(width) * size_t(height) * 3);
        scaled = reinterpret_cast<unsigned char *>(resized.data());
        // The zero strides mean tightly packed rows. The picture is stretched to the size given,
        // whatever its proportions.
        if (!stbir_resize_uint8(pixels, w, h, 0, scaled, width, height, 0, 3)) {
            fprintf(stderr, "make_assets: cannot scale %s\n", in.c_str());
            stbi_image_free(pixels);
            return 0;
        }
    }
    int ok = stbi_write_bmp(out.c_str(), width, height, 3, scaled);
    // Only after the write, because scaled is the same memory as pixels when nothing was resized.
    stbi_image_free(pixels);
    if (!ok) fprintf(stderr, "make_assets: cannot write %s\n", out.c_str());
    return ok;
}

static int write_backdrop(const std::string &catalogue, const std::string &out)
{
    std::vector<Star> stars;
    // An empty list counts as a failure too; the mesh writer closes its lists on the last star and
    // so needs at least one.
    if (!star_catalogue_read(catalogue.c_str(), &stars) || stars.empty()) {
        fprintf(stderr, "make_assets: no stars in %s\n", catalogue.c_str());
        return 0;
    }
    // Written beside the target and renamed at the end, so a failed run leaves an earlier backdrop
    // as it was.
    std::string tmp = out + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f) {
        fprintf(stderr, "make_assets: cannot write %s\n", tmp.c_str());
        return 0;
    }
    int ok = star_backdrop_write(f, stars, BACKDROP_RADIUS);
    // fclose comes first in the expression so that it runs even after a failed write; it also
    // reports errors from flushing the last buffered bytes.
    ok = (fclose(f) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), out.c_str()) == 0;
    if (!ok) {
        fprintf(stderr, "make_assets: cannot write %s\n", out.c_str());
        remove(tmp.c_str());
    }
    return ok;
}

int main(int argc, char **argv)
{
    std::string source = "/usr/share/openuniverse", output;
    std::string night = "/usr/share/xplanet/images/night.jpg";
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("make_assets (Parvela) %s\n", PARVELA_VERSION);
            return 0;
        }
        // Without a value after it, the option falls through to the branch for unknown options and
        // prints the usage.
        if (!strcmp(argv[i], "--source") && i + 1 < argc) {
            source = argv[++i];
        } else if (!strcmp(argv[i], "--night") && i + 1 < argc) {
            night = argv[++i];
        } else if (argv[i][0] == '-' || !output.empty()) {
            usage(stderr);
            return 2;
        } else {
            output = argv[i];
        }
    }
    if (output.empty()) {
        usage(stderr);
        return 2;
    }
    const std::string earth = source + "/textures/earth.jpg";
    int ok = convert(earth, output + "/earth_middle.bmp", 2048, 1024);
    // The call stands left of &&, so it runs even when an earlier step has failed.
    ok = convert(earth, output + "/earth_small.bmp", 1024, 512) && ok;
    ok = convert(source + "/textures/moon.jpg", output + "/moon.bmp", 0, 0) && ok;
    ok = write_backdrop(source + "/data/stars.dat", output + "/1.x") && ok;
    // The night side is optional: without it sunlight shows a dark night side only.
    if (FILE *f = fopen(night.c_str(), "rb")) {
        // Opened only to see whether it exists; convert reads it by name. A map that is there but
        // cannot be converted does fail the run.
        fclose(f);
        ok = convert(night, output + "/earth_night.bmp", 1024, 512) && ok;
    } else {
        fprintf(stderr, "make_assets: no night map %s; earth_night.bmp not made\n", night.c_str());
    }
    return ok ? 0 : 1;
}
