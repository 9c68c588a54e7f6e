// The horizon of a solid planet: which points of the frame of an object that stands on it (the
// planet's model space, turned with it) lie behind the sphere its facets hide, as seen from the
// eye. The depth test hides them behind the drawn earth, so they need not be drawn at all: the
// software rasteriser sets up a line that shows nothing at the cost of one that shows. Main
// thread only.
#pragma once

#include "scene/math3d.h"

struct SceneObject;

// Of the cosine of the angle from the eye's direction: rounding never hides a point that shows.
inline constexpr float HORIZON_MARGIN = 0.002f;

// What the tests of one object share: the eye in the planet's frame and the bound of the
// radius the object reaches.
struct Horizon {
    Vec3 eye;
    float distance; // of the eye from the centre
    float inner;    // the hidden sphere's radius; 0 = nothing is hidden
    float radius;   // the object's reach, and the bound (horizon_bound) there
    float bound;
    int may_hide;
};

// The bound of points at radius over a sphere of radius inner seen from distance: a point at
// that radius is hidden when its unit direction's dot product with the eye's direction times
// distance falls below it (the angle between them exceeds the two tangent angles, of the eye
// and of the point). 0 in *may_hide when nothing at that radius can hide (the eye inside the
// sphere, or the point not above it).
float horizon_bound(float distance, float inner, float radius, int *may_hide);
// The horizon for the points of an object anchored to its planet (o->anchor) that lie no
// further than radius from the centre, under the current camera: the bound of that radius
// serves them all, as it hides less than their own (a higher point sees further), never more.
// It hides nothing without a solid planet (no anchor, not a planet, or the wireframe view).
Horizon horizon_of(const SceneObject *o, float radius);
// Whether the point (the planet's frame, the centre at the origin) is hidden behind it; never
// for a point beyond the horizon's radius. Every point of a straight line between two hidden
// points is hidden too (the hidden space is convex).
bool horizon_hides(const Horizon *h, Vec3 point);
