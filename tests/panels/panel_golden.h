// Panel pictures against goldens in tests/data/panels/ (VELTOR_GOLDEN_DIR) with a tolerance, so
// that font rendering and anti-aliasing may move a few pixels: at most 0.5 % of the pixels may
// differ by more than 24 levels in a channel. VELTOR_UPDATE_GOLDEN=1 rewrites the golden
// (tests/golden.h's convention).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/golden.h"

namespace panel_test {

struct PictureTolerance {
    int levels = 24;              // a channel differing by more than this counts
    double maxDifferent = 0.005;  // share of pixels that may count as different
};

// Compares the PNG at picture with the golden goldenName; report says what differed (or that
// the golden was rewritten).
inline bool matchesGolden(const std::string& picture, const std::string& goldenName, std::string& report,
                          PictureTolerance tolerance = {}) {
    const std::string golden = golden::path(goldenName);
    if (golden::updating()) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
        report = "rewrote " + golden;
        return true;
    }
    cairo_surface_t* actual = cairo_image_surface_create_from_png(picture.c_str());
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    struct Release {
        cairo_surface_t* a;
        cairo_surface_t* b;
        ~Release() {
            cairo_surface_destroy(a);
            cairo_surface_destroy(b);
        }
    } release{actual, expected};
    if (cairo_surface_status(actual) != CAIRO_STATUS_SUCCESS) {
        report = "cannot read " + picture;
        return false;
    }
    if (cairo_surface_status(expected) != CAIRO_STATUS_SUCCESS) {
        report = "cannot read the golden " + golden + " (VELTOR_UPDATE_GOLDEN=1 writes it)";
        return false;
    }
    const int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
    const int gw = cairo_image_surface_get_width(expected), gh = cairo_image_surface_get_height(expected);
    if (w != gw || h != gh) {
        report = "size " + std::to_string(w) + "x" + std::to_string(h) + " differs from the golden's " +
                 std::to_string(gw) + "x" + std::to_string(gh);
        return false;
    }
    long different = 0;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(actual) +
                                                          static_cast<long>(y) * cairo_image_surface_get_stride(actual));
        const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                          static_cast<long>(y) * cairo_image_surface_get_stride(expected));
        for (int x = 0; x < w; ++x) {
            bool differs = false;
            for (int shift = 0; shift < 32; shift += 8) {
                const int ca = static_cast<int>((a[x] >> shift) & 0xFF), cb = static_cast<int>((b[x] >> shift) & 0xFF);
                differs = differs || std::abs(ca - cb) > tolerance.levels;
            }
            different += differs ? 1 : 0;
        }
    }
    report = std::to_string(different) + " of " + std::to_string(static_cast<long>(w) * h) +
             " pixels differ by more than " + std::to_string(tolerance.levels) + " levels";
    return static_cast<double>(different) <= tolerance.maxDifferent * static_cast<double>(w) * h;
}

}  // namespace panel_test
