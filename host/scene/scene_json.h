// Reading and writing the JSON of scene files: typed access to fields with errors that name the
// field path (objects[2].surfaces[0].color), a report of fields nobody read, exact number text
// for degrees and 32-bit floats, and the layout of written files.
#pragma once

#include <array>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vhost {

using Json = nlohmann::ordered_json;

// A scene file error: where (a field path, or "line N, column M") and what.
class SceneFileError : public std::runtime_error {
public:
    SceneFileError(const std::string& where, const std::string& what)
        : std::runtime_error(where.empty() ? what : where + ": " + what) {}
};

[[noreturn]] void failAt(const std::string& path, const std::string& message);

// The path of a member / an element below path.
std::string fieldPath(const std::string& path, const std::string& name);
std::string elementPath(const std::string& path, size_t index);

// Values at a path, checked.
double numberAt(const Json& value, const std::string& path);
// A number from minimum to maximum (both included).
double numberInRange(const Json& value, const std::string& path, double minimum, double maximum);
int integerAt(const Json& value, const std::string& path, int minimum, int maximum);
bool booleanAt(const Json& value, const std::string& path);
const std::string& stringAt(const Json& value, const std::string& path);
const Json::array_t& arrayAt(const Json& value, const std::string& path);
// An array of exactly count numbers.
std::vector<double> numbersAt(const Json& value, const std::string& path, size_t count);

// A JSON object being read: fields are taken by name and remembered, so that finish() can
// report the first field that nothing asked for (misspelt or unknown).
class FieldReader {
public:
    FieldReader(const Json& value, std::string path);

    const std::string& path() const { return path_; }
    // The field, or null when absent; marks it read.
    const Json* find(const std::string& name);
    // The field, which must be present.
    const Json& require(const std::string& name);
    std::string pathOf(const std::string& name) const { return fieldPath(path_, name); }

    double number(const std::string& name, double fallback);
    // A number from minimum to maximum (both included).
    double ranged(const std::string& name, double fallback, double minimum, double maximum);
    // A number > 0 (or >= 0 with allowZero), and at most maximum.
    double positive(const std::string& name, double fallback, bool allowZero = false,
                    double maximum = std::numeric_limits<double>::max());
    int integer(const std::string& name, int fallback, int minimum, int maximum);
    bool boolean(const std::string& name, bool fallback);
    std::string string(const std::string& name, const std::string& fallback);
    // Three numbers, each from -limit to limit.
    std::array<double, 3> color(const std::string& name, const std::array<double, 3>& fallback,
                                double limit = std::numeric_limits<double>::max());

    // Throws for the first field of the object that was never asked for.
    void finish() const;

private:
    const Json& object_;
    std::string path_;
    std::set<std::string> read_;
};

// Angles: the file holds degrees, the scene radians. degreesOf gives a degree value (the
// shortest decimal when possible) that radiansOf maps back to exactly the same radians, so
// that writing and reading again changes nothing.
double radiansOf(double degrees);
double degreesOf(double radians);
// A 32-bit float as the double with the shortest decimal text that reads back as that float.
double shortestOf(float value);

// The text of a scene file: two-space indents, a container on one line when it fits, and the
// lines of instance data ("data" arrays) one per line.
std::string formatSceneJson(const Json& value);

}  // namespace vhost
