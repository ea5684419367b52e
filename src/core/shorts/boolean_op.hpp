// Boolean operations on polygon lists through the polygon engine (Clipper,
// on an integer grid fitted to the operands), under the even-odd rule
// applied to each operand separately.
#pragma once

#include <span>
#include <vector>

#include "core/shorts/polygon.hpp"

namespace zarvo::shorts {

enum class BooleanOp {
    Intersect = 0,   // inside both
    Union = 1,       // inside either
    Difference = 2,  // inside the subject, outside the clip
    Xor = 3,         // inside exactly one
};

// One engine output shape: its outer contour, then its holes; a contour
// need not repeat its first point.
using EngineShape = std::vector<Ring>;

// The first contour becomes the exterior, the rest the holes, all closed; no
// contour gives an empty exterior.
Polygon shape_to_polygon(EngineShape shape);
std::vector<Polygon> shapes_to_polygons(std::vector<EngineShape> shapes);

// Each list is one operand: a place lies inside it when an odd number of its
// rings (exteriors and holes alike) wind around it. Shapes come back in the
// engine's order. Nothing in, or nothing left: an empty list.
std::vector<Polygon> boolean_op(std::span<const Polygon> subject, std::span<const Polygon> clip, BooleanOp op);

// A closed ring of finite points, at least three of them distinct in turn,
// whose edges meet only where consecutive ones share their vertex: a simple
// polygon, whose even-odd region is its inside. Decided with exact tests;
// rings of more than 64 points are not tested and count as not simple.
bool simple_ring(std::span<const Point> ring);

// No two of the rectangles share area.
bool apart(std::span<const Rect> rects);

// Simple polygons without holes whose rectangles share no area: their
// insides are disjoint, so the list already is its own union.
bool is_own_union(std::span<const Polygon> polygons);

// The union of `start` (one operand) with every polygon of the list, each
// polygon taken under the even-odd rule on its own, so overlapping polygons
// add up instead of cancelling. An empty list returns `start` untouched.
// One engine pass covers the whole list: only polygons that may cross
// themselves are first resolved each on its own.
std::vector<Polygon> union_all(std::vector<Polygon> polygons, std::vector<Polygon> start);

// The pair test's steps, each on the grid that boolean_op fits to operands
// spanning `extent` (which must hold every point given): the union of the
// polygons, each under the even-odd rule on its own, as union_all makes it
// (large unions are not made strictly simple, nor is any cut where it
// meets itself: they are only ever an operand); the extent as that grid rounds it; and the intersection of two
// lists, each under the even-odd rule, in the fixed form of boolean_op's
// shapes, kept by their area.
std::vector<Polygon> union_on_grid(std::span<const Polygon> polygons, const Rect& extent);
Rect rounded_to_grid(const Rect& extent);
// The outer rings (closed) of the pieces of the intersection of two lists,
// in boolean_op's fixed form, whose area (outer less holes) reaches
// `min_area`: reckoned exactly on the grid, so that one overlap counts the
// same wherever it lies.
std::vector<Ring> significant_overlaps_on_grid(std::span<const Polygon> a, std::span<const Polygon> b,
                                              const Rect& extent, double min_area);

// Every list replaced by its union, in place and in order (the list's place
// is its key); a list that leaves nothing becomes empty.
std::vector<std::vector<Polygon>> union_by_key(std::vector<std::vector<Polygon>> lists);

}  // namespace zarvo::shorts
