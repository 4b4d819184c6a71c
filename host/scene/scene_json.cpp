// Checked JSON field access with field-path errors, exact angle and float text, file layout.
#include "host/scene/scene_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vhost {
namespace {

// Both angle conversions derive their factor from this one constant, so degreesOf can test its
// candidates against radiansOf exactly.
constexpr double kPi = 3.14159265358979323846;

// Names the kind of a JSON value for error messages; integer, unsigned and float storage all read
// as "a number", so 3 and 3.5 are described alike.
const char* typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "something else";
    }
}

// Builds messages such as "objects[2].visible: expected true or false, got a string", because
// SceneFileError puts the path in front; it never returns, since failAt throws.
[[noreturn]] void expected(const std::string& path, const std::string& what, const Json& got) {
    failAt(path, "expected " + what + ", got " + typeName(got));
}

}  // namespace

void failAt(const std::string& path, const std::string& message) { throw SceneFileError(path, message); }

// An empty parent gives the bare name, so top-level fields read "objects" rather than ".objects";
// ("objects[2]", "color") gives "objects[2].color".
std::string fieldPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// ("surfaces", 0) gives "surfaces[0]"; no dot is added because elements attach directly to their
// array's path.
std::string elementPath(const std::string& path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

double numberAt(const Json& value, const std::string& path) {
    if (!value.is_number()) expected(path, "a number", value);
    const double number = value.get<double>();
    // Rejects infinity and NaN, so every caller past this point only handles finite doubles.
    if (!std::isfinite(number)) failAt(path, "the number is out of range");
    return number;
}

namespace {

// %g keeps six significant digits, so a bound of 0.5 prints as "0.5", 1e6 as "1e+06" and the
// largest double as "1.79769e+308".
std::string boundText(double bound) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", bound);
    return text;
}

}  // namespace

double numberInRange(const Json& value, const std::string& path, double minimum, double maximum) {
    const double number = numberAt(value, path);
    // The message shows the offending value through dump(), so 1.5 against the range 0 to 1 reads
    // "expected a number from 0 to 1, got 1.5".
    if (number < minimum || number > maximum)
        failAt(path, "expected a number from " + boundText(minimum) + " to " + boundText(maximum) + ", got " +
                         value.dump());
    return number;
}

int integerAt(const Json& value, const std::string& path, int minimum, int maximum) {
    if (!value.is_number()) expected(path, "a whole number", value);
    const double number = value.get<double>();
    // 2.5 fails here while 3.0 passes; NaN also fails, because it never equals its floor.
    if (number != std::floor(number)) failAt(path, "expected a whole number, got " + value.dump());
    // The range is checked while the value is still a double, so the cast below only ever sees
    // numbers inside int range; 1e10 against a maximum of 100 throws here.
    if (number < minimum || number > maximum)
        failAt(path, "expected a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                         ", got " + value.dump());
    return static_cast<int>(number);
}

bool booleanAt(const Json& value, const std::string& path) {
    if (!value.is_boolean()) expected(path, "true or false", value);
    return value.get<bool>();
}

const std::string& stringAt(const Json& value, const std::string& path) {
    if (!value.is_string()) expected(path, "a string", value);
    // Returns a reference into the JSON value, valid only while that value lives.
    return value.get_ref<const std::string&>();
}

const Json::array_t& arrayAt(const Json& value, const std::string& path) {
    if (!value.is_array()) expected(path, "an array", value);
    return value.get_ref<const Json::array_t&>();
}

std::vector<double> numbersAt(const Json& value, const std::string& path, size_t count) {
    const std::string what = "an array of " + std::to_string(count) + " numbers";
    if (!value.is_array()) expected(path, what, value);
    if (value.size() != count) failAt(path, "expected " + what + ", got " + std::to_string(value.size()) + " elements");
    std::vector<double> numbers;
    for (size_t index = 0; index < count; ++index) {
        // Checks element kinds first so that a wrong type is reported against the array path with
        // the element index, rather than at the element path.
        if (!value[index].is_number()) failAt(path, "expected " + what + ", element " + std::to_string(index) + " is " + typeName(value[index]));
        // numberAt then rejects non-finite elements at paths like "color[1]".
        numbers.push_back(numberAt(value[index], elementPath(path, index)));
    }
    return numbers;
}

// Keeps only a reference to value, so the JSON must outlive the reader; an empty path is reported
// as "the scene".
FieldReader::FieldReader(const Json& value, std::string path) : object_(value), path_(std::move(path)) {
    if (!value.is_object()) expected(path_.empty() ? "the scene" : path_, "an object", value);
}

const Json* FieldReader::find(const std::string& name) {
    // The name is recorded even when the field is absent; what matters to finish() is that
    // something asked for it.
    read_.insert(name);
    auto found = object_.find(name);
    return found == object_.end() ? nullptr : &*found;
}

const Json& FieldReader::require(const std::string& name) {
    const Json* value = find(name);
    if (!value) failAt(pathOf(name), "missing (this field is required)");
    return *value;
}

double FieldReader::number(const std::string& name, double fallback) {
    const Json* value = find(name);
    return value ? numberAt(*value, pathOf(name)) : fallback;
}

double FieldReader::ranged(const std::string& name, double fallback, double minimum, double maximum) {
    const Json* value = find(name);
    return value ? numberInRange(*value, pathOf(name), minimum, maximum) : fallback;
}

double FieldReader::positive(const std::string& name, double fallback, bool allowZero, double maximum) {
    // The fallback goes through the same checks as a value from the file. With allowZero, 0
    // passes; without it, 0 throws "must be greater than 0".
    const double value = number(name, fallback);
    if (allowZero ? value < 0.0 : value <= 0.0)
        failAt(pathOf(name), allowZero ? "must not be negative" : "must be greater than 0");
    if (value > maximum) failAt(pathOf(name), "must not be greater than " + boundText(maximum));
    return value;
}

int FieldReader::integer(const std::string& name, int fallback, int minimum, int maximum) {
    const Json* value = find(name);
    return value ? integerAt(*value, pathOf(name), minimum, maximum) : fallback;
}

bool FieldReader::boolean(const std::string& name, bool fallback) {
    const Json* value = find(name);
    return value ? booleanAt(*value, pathOf(name)) : fallback;
}

std::string FieldReader::string(const std::string& name, const std::string& fallback) {
    const Json* value = find(name);
    return value ? stringAt(*value, pathOf(name)) : fallback;
}

std::array<double, 3> FieldReader::color(const std::string& name, const std::array<double, 3>& fallback,
                                         double limit) {
    const Json* value = find(name);
    if (!value) return fallback;
    // Checks the shape and finiteness of the three elements; the loop below only adds the ±limit
    // bound, reporting at paths like "light.color[2]", and its results are discarded.
    const std::vector<double> numbers = numbersAt(*value, pathOf(name), 3);
    for (size_t index = 0; index < 3; ++index)
        numberInRange((*value)[index], elementPath(pathOf(name), index), -limit, limit);
    return {numbers[0], numbers[1], numbers[2]};
}

void FieldReader::finish() const {
    // Json is ordered_json, so keys are visited in file order and the first unknown field in the
    // file is the one reported.
    for (auto it = object_.begin(); it != object_.end(); ++it)
        if (!read_.count(it.key())) failAt(pathOf(it.key()), "unknown field");
}

double radiansOf(double degrees) { return degrees * (kPi / 180.0); }

double degreesOf(double radians) {
    const double degrees = radians * (180.0 / kPi);
    // Infinity and NaN have no decimal to search for and are returned unchanged.
    if (!std::isfinite(degrees)) return degrees;
    char text[40];
    // Tries 1 to 17 significant digits and keeps the first text whose value maps back exactly. For
    // radians = radiansOf(90), one digit gives "9e+01", i.e. 90, which matches at once.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, degrees);
        const double candidate = std::strtod(text, nullptr);
        if (radiansOf(candidate) == radians) return candidate;
    }
    // No decimal near enough: walk to a neighbouring double that maps back.
    double up = degrees, down = degrees;
    // The search is bounded at 64 steps in each direction; if none of those neighbours maps back,
    // the plain product is returned.
    for (int step = 0; step < 64; ++step) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, -std::numeric_limits<double>::infinity());
        if (radiansOf(up) == radians) return up;
        if (radiansOf(down) == radians) return down;
    }
    return degrees;
}

double shortestOf(float value) {
    if (!std::isfinite(value)) return value;
    char text[40];
    // Nine significant digits are enough for any float to read back, so 0.1f returns 0.1 rather
    // than 0.100000001490116.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        const double candidate = std::strtod(text, nullptr);
        if (static_cast<float>(candidate) == value) return candidate;
    }
    return value;
}

namespace {

// The column limit for putting a container on one line; it counts from the line's start, including
// indent and key.
constexpr size_t kLineWidth = 100;

void formatValue(const Json& value, const std::string& key, size_t indent, size_t column, std::string& out) {
    const bool container = value.is_object() || value.is_array();
    // Only an array stored directly under a "data" key is always broken up; array elements get an
    // empty key, so nested arrays never match.
    const bool dataLines = key == "data" && value.is_array();
    if (!container || value.empty()) {
        // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing, so writing a
        // file does not fail on bad string bytes.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    if (!dataLines) {
        const std::string flat = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (column + flat.size() <= kLineWidth) {
            // nlohmann's compact form has no spaces; add one after commas and colons outside strings.
            std::string spaced;
            bool inString = false;
            for (size_t i = 0; i < flat.size(); ++i) {
                const char c = flat[i];
                spaced += c;
                if (inString) {
                    // Copies the escaped character with its backslash, so an escaped quote does
                    // not end the string early.
                    if (c == '\\' && i + 1 < flat.size()) spaced += flat[++i];
                    else if (c == '"') inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == ',' || c == ':') {
                    spaced += ' ';
                }
            }
            // Checked again because the added spaces can push a line that fitted in compact form
            // past the limit.
            if (column + spaced.size() <= kLineWidth) {
                out += spaced;
                return;
            }
        }
    }
    const std::string inner(indent + 2, ' ');
    out += value.is_object() ? "{\n" : "[\n";
    size_t index = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++index) {
        out += inner;
        std::string childKey;
        if (value.is_object()) {
            childKey = it.key();
            out += Json(childKey).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
        }
        // An object member starts after its quoted key plus quotes, colon and space: key "color"
        // at inner indent 2 starts at column 2 + 5 + 4 = 11.
        formatValue(*it, childKey, indent + 2, indent + 2 + (value.is_object() ? childKey.size() + 4 : 0), out);
        out += index + 1 < value.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}

}  // namespace

// The top level starts at column 0 with no key, and the text ends with a newline.
std::string formatSceneJson(const Json& value) {
    std::string out;
    formatValue(value, "", 0, 0, out);
    return out + "\n";
}

}  // namespace vhost
