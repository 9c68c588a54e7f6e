// The earth and the moon (work in progress: geometry and objects follow).
#include "planet.h"

#include "scene_list.h"

static Matrix identity_matrix = matrix_identity();

uint32_t sphere_vertex_count(uint32_t stacks, uint32_t slices)
{
    return 2u * stacks * (slices + 1u);
}

void sphere_generate(float, uint32_t, uint32_t, PlanetVertex *) {}

void planet_set_clock(uint32_t (*)(void)) {}

void planet_spin(PlanetRecord *, int) {}

int planet_loader_start(RenderDevice *)
{
    return 1;
}

int planet_loader_poll()
{
    return 1;
}

int planets_create(RenderDevice *)
{
    return 1;
}

const Matrix &planet_rotation(const SceneObject *)
{
    return identity_matrix;
}

void scene_light_apply(RenderDevice *) {}
