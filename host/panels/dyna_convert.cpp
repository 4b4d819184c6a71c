// Number-with-unit parsing for typed panel values.
#include "host/panels/dyna_convert.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/callback_guard.h"

namespace vhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct UnitSuffix {
    const char* text;
    int unit;
    double factor;  // into the kind's base unit
};

// Longest suffixes first within a kind so that "mm" is not read as "m".
const UnitSuffix kSuffixes[] = {
    {"px", HOST_UNIT_PIXEL, 1.0},
    {"%", HOST_UNIT_PERCENT, 1.0},
    {"km", HOST_UNIT_DISTANCE, 1000.0},
    {"cm", HOST_UNIT_DISTANCE, 0.01},
    {"mm", HOST_UNIT_DISTANCE, 0.001},
    {"um", HOST_UNIT_DISTANCE, 1e-6},
    {"\xC2\xB5m", HOST_UNIT_DISTANCE, 1e-6},  // micro sign
    {"m", HOST_UNIT_DISTANCE, 1.0},
    {"deg", HOST_UNIT_ANGLE, 1.0},
    {"\xC2\xB0", HOST_UNIT_ANGLE, 1.0},  // degree sign
    {"rad", HOST_UNIT_ANGLE, 180.0 / kPi},
};

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool convertUnitText(const std::string& text, int unit, double& value) {
    const std::string body = trimmed(text);
    if (body.empty()) return false;
    const char* start = body.c_str();
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    if (end == start || !std::isfinite(number)) return false;
    // strtod also takes "inf", "nan" and hex; a typed number is plain decimal.
    if (std::strspn(start, "0123456789+-.eE") < static_cast<size_t>(end - start)) return false;
    const std::string suffix = trimmed(end);
    if (suffix.empty()) {
        value = number;
        return true;
    }
    for (const UnitSuffix& known : kSuffixes) {
        if (suffix == known.text) {
            if (known.unit != unit) return false;
            value = number * known.factor;
            return true;
        }
    }
    return false;
}

namespace {

int toFloat(const char* text, int unit, double* value) {
    return guarded(-1, [&] {
        if (!text || !value) return -1;
        return convertUnitText(text, unit, *value) ? 0 : -1;
    });
}

const HostDynaConvertFuncs kTable = {toFloat};

}  // namespace

const HostDynaConvertFuncs& dynaConvertTable() { return kTable; }

}  // namespace vhost
