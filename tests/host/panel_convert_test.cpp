// "LWM: Dynamic Conversion": typed numbers with units into each kind's base unit, and garbage
// refused with the value left alone.
#include <gtest/gtest.h>

#include <cmath>

#include "host/host.h"
#include "hostapi/panel.h"
#include "hostapi/services.h"

namespace {

TEST(PanelConvertTest, TypedNumbersWithUnits) {
    vhost::Host host;
    // The conversion service is fetched by name from the host's global lookup, so the Host
    // constructed above must already exist.
    auto* convert = static_cast<const HostDynaConvertFuncs*>(vhost::Host::globalLookup(HOST_DYNACONVERT_NAME, 0));
    ASSERT_NE(convert, nullptr);
    // This sentinel matches no expected result, so a failed call that still wrote to the output
    // shows up as a mismatch.
    const double untouched = -777.0;
    // Each case gives the text, the unit kind it is read as, the status (0 accepted, -1 refused)
    // and the result in that kind's base unit; for example "25cm" read as a distance gives 0.25.
    const struct {
        const char* text;
        int unit;
        int status;
        double value;
    } cases[] = {
        {"12", HOST_UNIT_NONE, 0, 12.0},
        {"  -2.5e1 ", HOST_UNIT_NONE, 0, -25.0},
        {"64px", HOST_UNIT_PIXEL, 0, 64.0},
        {"64 px", HOST_UNIT_PIXEL, 0, 64.0},
        {"50%", HOST_UNIT_PERCENT, 0, 50.0},
        {"50", HOST_UNIT_PERCENT, 0, 50.0},
        {"3 m", HOST_UNIT_DISTANCE, 0, 3.0},
        {"25cm", HOST_UNIT_DISTANCE, 0, 0.25},
        {"4mm", HOST_UNIT_DISTANCE, 0, 0.004},
        {"1.5 km", HOST_UNIT_DISTANCE, 0, 1500.0},
        {"250um", HOST_UNIT_DISTANCE, 0, 0.00025},
        {"90deg", HOST_UNIT_ANGLE, 0, 90.0},
        {"45\xC2\xB0", HOST_UNIT_ANGLE, 0, 45.0},
        {"3.14159265358979 rad", HOST_UNIT_ANGLE, 0, 180.0},
        // garbage and units of another kind
        {"", HOST_UNIT_NONE, -1, untouched},
        {"   ", HOST_UNIT_DISTANCE, -1, untouched},
        {"abc", HOST_UNIT_NONE, -1, untouched},
        {"12 apples", HOST_UNIT_NONE, -1, untouched},
        {"5cm", HOST_UNIT_PIXEL, -1, untouched},
        {"90deg", HOST_UNIT_DISTANCE, -1, untouched},
        {"10%", HOST_UNIT_ANGLE, -1, untouched},
        {"nan", HOST_UNIT_NONE, -1, untouched},
        {"inf", HOST_UNIT_NONE, -1, untouched},
        {"0x10", HOST_UNIT_NONE, -1, untouched},
        {"1e999", HOST_UNIT_NONE, -1, untouched},
        {"3 m m", HOST_UNIT_DISTANCE, -1, untouched},
    };
    for (const auto& c : cases) {
        double value = untouched;
        EXPECT_EQ(convert->toFloat(c.text, c.unit, &value), c.status) << '"' << c.text << '"';
        // The tolerance grows with the expected magnitude but never falls below 1e-9: for 1500.0
        // it is 1.5e-6, and for 0.00025 it stays 1e-9.
        EXPECT_NEAR(value, c.value, 1e-9 * std::max(1.0, std::fabs(c.value))) << '"' << c.text << '"';
    }
    double value = untouched;
    // A null text is refused like garbage, and the output keeps its sentinel.
    EXPECT_EQ(convert->toFloat(nullptr, HOST_UNIT_NONE, &value), -1);
    EXPECT_EQ(value, untouched);
}

}  // namespace
