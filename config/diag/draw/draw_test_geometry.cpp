/*
 * Works out the geometry of a touch drawing test from a client rectangle and a tolerance: the
 * controller's coordinate maximum, an orientation index, four corner squares, four edge strips and
 * two diagonal hexagonal bands. Strokes are numbered 0 to 5. For the current step, DrawTestHit
 * says which corner or path a point lies in. DrawTestForbidden and the two brush functions say
 * what may be touched and how each area is filled. Everything is integer arithmetic with no shared
 * state.
 */
#include "diag/draw/draw_test_geometry.h"

#include "QV_Standard.h"

#include <QPolygonF>

#include <algorithm>

namespace vcx {

// The lower-accuracy flag widens the tolerance from 5 to 35, which BuildDrawTestRegions multiplies
// by each whole hundred of the shorter client side.
int DrawTestTolerance(uint8_t processListFlag) { return (processListFlag & kLowerAccuracyFlag) ? 35 : 5; }

// Driver device types report 4095 on both axes, and models 9000 to 9999 report 1023. Otherwise
// each axis runs to its resolution minus one, so 2048 gives 2047, and a resolution of 0 or 1 falls
// back to 4095.
QPoint DrawTestMaximum(uint32_t deviceType, int model, int resolutionX, int resolutionY) {
    if (deviceType & (QV_DEVICE_DRIVER | QV_DEVICE_DRIVER_EX)) return {4095, 4095};
    if (model >= 9000 && model <= 9999) return {1023, 1023};
    auto axis = [](int resolution) { return resolution >= 2 ? resolution - 1 : 4095; };
    return {axis(resolutionX), axis(resolutionY)};
}

// Normalises any angle, negative ones included, to 0..3: -90 gives -1, and (-1 % 4 + 4) % 4 is 3.
int DrawTestOrientation(int angleDegrees) { return ((angleDegrees / 90) % 4 + 4) % 4; }

// Right and bottom come in exclusive, while QRect's two-point constructor takes inclusive corners.
QRect DrawTestRect(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

namespace {

QPainterPath bandPath(const std::array<QPoint, 6>& band) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    QPolygonF polygon;
    for (QPoint p : band) polygon << QPointF(p);
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

} // namespace

DrawTestRegions BuildDrawTestRegions(const QRect& client, int tolerance) {
    // The client rectangle as the designed platform gives it: right and bottom outside.
    const int L = client.left(), T = client.top(), R = client.left() + client.width(),
              B = client.top() + client.height();
    const int w = client.width(), h = client.height();
    DrawTestRegions r;
    // The division comes first: an 800x600 client with tolerance 5 gives (600/100)*5 = 30, and a
    // side shorter than 100 gives a margin of 0.
    const int m = (std::min(w, h) / 100) * tolerance;
    r.margin = m;
    r.timerText = DrawTestRect(w / 2 - 150, m, w / 2 + 150, m + 30);
    r.message = DrawTestRect(w / 2 - 150, m + 30, w / 2 + 150, m + 60);
    // Corners run clockwise from top-left, matching regions 1 to 4 in DrawTestHit; the right and
    // bottom ones reach one pixel past the client.
    r.corners = {DrawTestRect(L, T, L + m, T + m), DrawTestRect(R - m, T, R + 1, T + m),
                 DrawTestRect(R - m, B - m, R + 1, B + 1), DrawTestRect(L, B - m, L + m, B + 1)};
    // Strips follow steps 0 to 3: top, right, bottom, left, each lying between two corners.
    r.strips = {DrawTestRect(L + m, T, R - m, T + m), DrawTestRect(R - m, T + m, R + 1, B - m),
                DrawTestRect(L + m, B - m, R - m, B + 1), DrawTestRect(L, T + m, L + m, B - m)};
    // A hexagon along the diagonal from the top-left corner to the bottom-right one; band24
    // mirrors it from top-right to bottom-left.
    r.band13 = {QPoint(L + m, T + m), QPoint(L, T + m),     QPoint(R - m, B + 1),
                QPoint(R - m, B - m), QPoint(R + 1, B - m), QPoint(L + m, T)};
    r.band24 = {QPoint(R - m, T + m), QPoint(R + 1, T + m), QPoint(L + m, B + 1),
                QPoint(L + m, B - m), QPoint(L, B - m),     QPoint(R - m, T)};
    r.band13Path = bandPath(r.band13);
    r.band24Path = bandPath(r.band24);
    return r;
}

bool InsideBand(const std::array<QPoint, 6>& band, QPoint p) {
    // Widened to 64 bits before the cross and crossing products are formed.
    const int64_t px = p.x(), py = p.y();
    bool inside = false;
    for (size_t i = 0, j = band.size() - 1; i < band.size(); j = i++) {
        const int64_t xi = band[i].x(), yi = band[i].y(), xj = band[j].x(), yj = band[j].y();
        // On the edge from j to i: collinear and within its bounding box.
        const int64_t cross = (xj - xi) * (py - yi) - (yj - yi) * (px - xi);
        if (cross == 0 && px >= std::min(xi, xj) && px <= std::max(xi, xj) && py >= std::min(yi, yj) &&
            py <= std::max(yi, yj))
            return true;
        // Even-odd crossing of the ray to the right, the edge's lower end in, its upper out.
        if ((yi > py) != (yj > py)) {
            // x of the edge at py, compared without division: px < xi + (py - yi) * (xj - xi) / (yj - yi).
            const int64_t lhs = (px - xi) * (yj - yi);
            const int64_t rhs = (py - yi) * (xj - xi);
            // Multiplying both sides by (yj - yi) flips the comparison when that factor is
            // negative. With band[i] at (0,0), band[j] at (10,10) and the point at (2,5): lhs = 20
            // and rhs = 50, so 20 < 50 and the crossing toggles.
            if (yj > yi ? lhs < rhs : lhs > rhs) inside = !inside;
        }
    }
    return inside;
}

QPoint DrawTestMapPoint(int x, int y, QPoint maximum, int orientation, QSize client) {
    // c holds x, y and their mirrors against the maximum; each orientation picks two of them, a
    // quarter turn per step.
    const int64_t c[4] = {x, y, int64_t(maximum.x()) - x, int64_t(maximum.y()) - y};
    int64_t a = c[0], b = c[1];
    switch (orientation) {
    case 1: a = c[3], b = c[0]; break;
    case 2: a = c[2], b = c[3]; break;
    case 3: a = c[1], b = c[2]; break;
    default: break;
    }
    // A zero maximum cannot come from DrawTestMaximum; refused here all the same.
    const int64_t mx = std::max(1, maximum.x()), my = std::max(1, maximum.y());
    // With maximum 4095 and a width of 800, x = 2048 maps to 800*2048/4095 = 400.
    return {int(client.width() * a / mx), int(client.height() * b / my)};
}

const DrawTestStroke& DrawTestStrokeOf(int step) {
    // Each entry gives a step's two end corners and the two other corners it must not touch; steps
    // 4 and 5 are the diagonals.
    static const DrawTestStroke kStrokes[6] = {
        {1, 2, {3, 4}}, {2, 3, {1, 4}}, {3, 4, {1, 2}}, {4, 1, {2, 3}}, {1, 3, {2, 4}}, {2, 4, {1, 3}},
    };
    // Out-of-range steps clamp, so -1 reads step 0 and 9 reads step 5.
    return kStrokes[std::clamp(step, 0, 5)];
}

bool DrawTestForbidden(int step, int region) {
    const DrawTestStroke& s = DrawTestStrokeOf(step);
    return region == s.forbidden[0] || region == s.forbidden[1];
}

// Corners win where they overlap a strip or band. Only the current step's strip or band returns 5,
// and steps outside 0..5 hit nothing but corners.
int DrawTestHit(const DrawTestRegions& r, int step, QPoint p) {
    for (int i = 0; i < 4; ++i)
        if (r.corners[size_t(i)].contains(p)) return i + 1;
    if (step >= 0 && step <= 3 && r.strips[size_t(step)].contains(p)) return 5;
    if (step == 4 && InsideBand(r.band13, p)) return 5;
    if (step == 5 && InsideBand(r.band24, p)) return 5;
    return 0;
}

int DrawTestPaintBrush(int step, int region) {
    static const int kTable[6][8] = {
        {0, 0, 2, 2, 0, 2, 2, 2}, {1, 0, 0, 2, 1, 0, 2, 2}, {1, 1, 0, 0, 1, 1, 0, 2},
        {0, 1, 1, 0, 1, 1, 1, 0}, {0, 1, 0, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 1, 1, 1},
    };
    // Regions outside 1..8 get 2. Otherwise the row is the step and the column is region - 1, so
    // step 0, region 3 reads 2.
    if (region < 1 || region > 8) return 2;
    return kTable[std::clamp(step, 0, 5)][region - 1];
}

int DrawTestBandBrush(int step, int band13) {
    // Each band gets 0 at one step (4 or 5), 1 after it and 2 before it, so band24 at step 4 gives
    // 2.
    const int grey = band13 ? 4 : 5;
    if (step == grey) return 0;
    if (step > grey) return 1;
    return 2;
}

} // namespace vcx
