// Camera placement from the scene, the pinhole projection both ways and the rows of camera rays.
#include "host/render/render_camera.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vhost {

namespace {

bool usable(double value, double limit) { return std::fabs(value) <= limit; }  // false for NaN
bool usable(Vec3 v, double limit) { return usable(v.x, limit) && usable(v.y, limit) && usable(v.z, limit); }

}  // namespace

bool CameraModel::fromScene(const Scene& scene, HostTime time, CameraModel& camera, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    const CameraItem* item = scene.activeCamera();
    if (!item) return refuse("the scene has no camera");
    if (item->frameWidth < 1 || item->frameHeight < 1) return refuse("the render camera has an empty frame");
    // Zoom and pixel aspect scale every ray direction: bounded, so that no direction overflows.
    if (!(item->zoomFactor > 0.0) || !(item->zoomFactor <= 1e6) || !(item->pixelAspect > 0.0) ||
        !(item->pixelAspect <= 1e6))
        return refuse("the render camera's zoom or pixel aspect is out of range");
    const Motion motion = scene.motionAt(*item, time);
    const Axes axes = axesFromRotation(motion.rotation);
    camera.item = item;
    camera.position = scene.worldPoint(item->parent, motion.position, time);
    camera.right = normalized(scene.worldDirection(item->parent, axes.right, time));
    camera.up = normalized(scene.worldDirection(item->parent, axes.up, time));
    camera.forward = normalized(scene.worldDirection(item->parent, axes.forward, time));
    camera.zoom = item->zoomFactor;
    camera.width = item->frameWidth;
    camera.height = item->frameHeight;
    camera.pixelAspect = item->pixelAspect;
    // The ray tracer takes ray origins up to about 1.8e18 on each axis.
    if (!usable(camera.position, 1e18) || !usable(camera.right, 2.0) || !usable(camera.up, 2.0) ||
        !usable(camera.forward, 2.0))
        return refuse("the render camera lies beyond 1e18 m of the origin or has no direction");
    return true;
}

Vec3 CameraModel::acrossPart(double sx) const { return right * ((sx - width / 2.0) * pixelAspect / (height / 2.0)); }

Vec3 CameraModel::downPart(double sy) const {
    const double half = height / 2.0;
    return up * ((half - sy) / half);
}

Vec3 CameraModel::rayDirection(double sx, double sy) const {
    return normalized(acrossPart(sx) + downPart(sy) + aheadPart());
}

CameraRows::CameraRows(const CameraModel& camera, int firstColumn, int lastColumn, double offsetX)
    : camera_(camera), ahead_(camera.aheadPart()) {
    for (int x = firstColumn; x <= lastColumn; ++x) {
        const Vec3 across = camera.acrossPart(x + offsetX);
        acrossX_.push_back(across.x);
        acrossY_.push_back(across.y);
        acrossZ_.push_back(across.z);
    }
}

static_assert(sizeof(Vec3) == 3 * sizeof(double), "the rows store a direction's x and y as one pair");

void CameraRows::row(int y, double offsetY, Vec3* directions) const {
    const Vec3 down = camera_.downPart(y + offsetY);
    const size_t count = acrossX_.size();
    size_t column = 0;
#if defined(__SSE2__)
    // The same operations in the same order as normalized(across + down + ahead), on two rays at
    // once; SSE2's square root and division round exactly like the scalar ones.
    const __m128d downX = _mm_set1_pd(down.x), downY = _mm_set1_pd(down.y), downZ = _mm_set1_pd(down.z);
    const __m128d aheadX = _mm_set1_pd(ahead_.x), aheadY = _mm_set1_pd(ahead_.y), aheadZ = _mm_set1_pd(ahead_.z);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    for (; column + 2 <= count; column += 2) {
        __m128d x = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(&acrossX_[column]), downX), aheadX);
        __m128d y = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(&acrossY_[column]), downY), aheadY);
        __m128d z = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(&acrossZ_[column]), downZ), aheadZ);
        const __m128d squared = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
        const __m128d size = _mm_sqrt_pd(squared);
        // normalized() leaves a zero-length vector as it is: scale it by 1 there.
        const __m128d positive = _mm_cmpgt_pd(size, zero);
        const __m128d scale = _mm_or_pd(_mm_and_pd(positive, _mm_div_pd(one, size)), _mm_andnot_pd(positive, one));
        x = _mm_mul_pd(x, scale);
        y = _mm_mul_pd(y, scale);
        z = _mm_mul_pd(z, scale);
        _mm_storeu_pd(&directions[column].x, _mm_unpacklo_pd(x, y));
        _mm_store_sd(&directions[column].z, z);
        _mm_storeu_pd(&directions[column + 1].x, _mm_unpackhi_pd(x, y));
        _mm_storeh_pd(&directions[column + 1].z, z);
    }
#endif
    for (; column < count; ++column)
        directions[column] = normalized(Vec3{acrossX_[column], acrossY_[column], acrossZ_[column]} + down + ahead_);
}

}  // namespace vhost
