// The loader thread decodes only; every device call (the uploads) happens on the main thread
// after the thread has ended, so the two threads never share the device.
#include "scene/planet_loader.h"

#include "base/settings.h"
#include "scene/planet.h"
#include "scene/render_device_image.h"

#include <atomic>
#include <new>
#include <thread>

// Decodes the planet images on a worker thread and turns them into textures on the main thread.
// planet_loader_start launches the worker, planet_loader_poll is called until it returns 1 and
// uploads the results, and the take functions then hand the textures over. The done flag is the
// only thing both threads touch while the worker runs.
struct PlanetLoader {
    std::thread thread;
    std::atomic<int> done{0};
    const char *earth_file;
    ImageData earth, moon, night;
};

static PlanetLoader *loader;
static RenderDevice *loader_device;
static Texture *earth_texture, *moon_texture, *night_texture;

static void loader_run(PlanetLoader *l)
{
    // The moon is tried only when the earth worked.
    if (image_load_file(l->earth_file, &l->earth)) {
        image_load_file(MOON_IMAGE, &l->moon);
        image_load_file(EARTH_NIGHT_IMAGE, &l->night);
    }
    // The release store pairs with the acquire load in planet_loader_poll, making the decoded
    // images visible there.
    l->done.store(1, std::memory_order_release);
}

int planet_loader_start(RenderDevice *d)
{
    if (loader) return 0;
    PlanetLoader *l = new (std::nothrow) PlanetLoader{};
    if (!l) return 0;
    // Chosen before the thread starts, so the worker never reads the settings.
    l->earth_file =
        setting_number(Setting::low_earth_texture) ? EARTH_IMAGE_SMALL : EARTH_IMAGE_MIDDLE;
    try {
        l->thread = std::thread(loader_run, l);
    } catch (...) {
        delete l;
        return 0;
    }
    loader = l;
    loader_device = d;
    return 1;
}

static Texture *upload(ImageData *image)
{
    Texture *t = nullptr;
    if (image->pixels && loader_device) t = loader_device->texture_create(loader_device, image);
    image_free(image);
    return t;
}

int planet_loader_poll()
{
    if (!loader) return -1;
    if (!loader->done.load(std::memory_order_acquire)) return 0;
    // Destroying a thread that is still joinable would end the program, so the join must precede
    // the delete.
    loader->thread.join();
    // Must be set before the uploads, which read it to pick the 16-bit format.
    loader->earth.rgb16 = loader->moon.rgb16 = loader->night.rgb16 = 1;
    earth_texture = upload(&loader->earth);
    moon_texture = upload(&loader->moon);
    night_texture = upload(&loader->night);
    delete loader;
    loader = nullptr;
    return 1;
}

void planet_loader_take_textures(Texture **earth, Texture **moon)
{
    *earth = earth_texture;
    *moon = moon_texture;
    earth_texture = moon_texture = nullptr;
}

Texture *planet_loader_take_night()
{
    Texture *t = night_texture;
    night_texture = nullptr;
    return t;
}
