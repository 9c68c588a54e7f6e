// The GL device (work in progress): for now the null table on the host's context, so the
// program links and runs.
#include "render_device.h"

#include "render_device_shadow.h"
#include "render_null.h"

#include <new>

RenderDevice *render_device_create_gl(const RenderHost *host, int width, int height, int)
{
    RenderDevice *d = new (std::nothrow) RenderDevice{};
    if (!d) return nullptr;
    render_null_fill_table(d);
    render_device_init_common(d, host, width, height);
    render_device_apply_creation_states(d);
    return d;
}
