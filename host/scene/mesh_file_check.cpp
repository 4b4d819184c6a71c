// Mesh file checks made before the mesh library reads a file: PLY headers against the file size,
// and the vertex positions of PLY, OBJ and LightWave object files.
#include "host/scene/mesh_file_check.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <vector>

namespace vhost {
namespace {

// Formats with %g, so 1e9 prints as 1e+09 and 2.5 as 2.5. The 32-byte buffer holds any %g form of
// a double.
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Empty when position is usable as a vertex, else what is wrong with it.
std::string vertexProblem(const double position[3]) {
    static const char* const kAxes[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        // What the importer keeps is a 32-bit float: a double beyond its range becomes infinite.
        const float kept = static_cast<float>(std::fabs(position[axis]) > 3.5e38 ? INFINITY : position[axis]);
        // Catches a NaN or infinity read from the file, and also a value that overflowed the
        // float. For example, 4e38 is past the 3.5e38 guard, becomes infinity and is reported here
        // with its double value.
        if (!std::isfinite(kept))
            return std::string("is not a finite point (") + kAxes[axis] + " = " + numberText(position[axis]) + ")";
        // Compares the float that is kept, so a value is judged after rounding to float. The first
        // bad axis, in x, y, z order, is the one named.
        if (std::fabs(kept) > kMaxMeshCoordinate)
            return std::string("lies beyond ") + numberText(kMaxMeshCoordinate) + " of the origin (" + kAxes[axis] +
                   " = " + numberText(position[axis]) + ")";
    }
    return "";
}

// ---- PLY ----------------------------------------------------------------------------------

struct PlyProperty {
    std::string name;
    int size = 0;        // bytes of a scalar, or of a list's count
    bool list = false;
    int itemSize = 0;    // bytes of a list item
    std::string type;    // the scalar's type name (a list item's for lists)
};

struct PlyElement {
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// Bytes of a PLY scalar type, accepting both the short and the sized type names. 0 marks an
// unknown type, which the header parser turns into an error.
int plyTypeSize(const std::string& type) {
    if (type == "char" || type == "int8" || type == "uchar" || type == "uint8") return 1;
    if (type == "short" || type == "int16" || type == "ushort" || type == "uint16") return 2;
    if (type == "int" || type == "int32" || type == "uint" || type == "uint32" || type == "float" || type == "float32")
        return 4;
    if (type == "double" || type == "float64") return 8;
    return 0;
}

enum class PlyFormat { Ascii, LittleEndian, BigEndian };

struct PlyHeader {
    PlyFormat format = PlyFormat::Ascii;
    std::vector<PlyElement> elements;
    size_t dataStart = 0;  // the first byte after end_header's line
};

// Walks the header one newline-terminated line at a time from the start of data. It fills format,
// elements with their properties, and dataStart. Lines with other keywords, including ply and
// comment, are skipped.
bool parsePlyHeader(const std::string& data, PlyHeader& header, std::string& error) {
    size_t at = 0;
    bool formatSeen = false;
    while (true) {
        const size_t end = data.find('\n', at);
        // A header whose last line has no newline counts as having no end_header.
        if (end == std::string::npos) {
            error = "the PLY header has no end_header line";
            return false;
        }
        std::string line = data.substr(at, end - at);
        at = end + 1;
        // Drops a trailing carriage return, so CRLF headers parse like LF ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "end_header") break;
        if (keyword == "format") {
            std::string format;
            words >> format;
            if (format == "ascii") header.format = PlyFormat::Ascii;
            else if (format == "binary_little_endian") header.format = PlyFormat::LittleEndian;
            else if (format == "binary_big_endian") header.format = PlyFormat::BigEndian;
            else {
                error = "the PLY header names an unknown format \"" + format + "\"";
                return false;
            }
            formatSeen = true;
        } else if (keyword == "element") {
            PlyElement element;
            std::string count;
            words >> element.name >> count;
            char* stop = nullptr;
            const unsigned long long value = std::strtoull(count.c_str(), &stop, 10);
            // strtoull accepts a leading minus and wraps it to a huge value, so a minus is refused
            // up front. Also refused are an empty count, trailing characters such as 12x, and
            // counts above 2^40.
            if (count.empty() || count[0] == '-' || *stop != '\0' || value > (1ull << 40)) {
                error = "the PLY header gives element \"" + element.name + "\" the count \"" + count + "\"";
                return false;
            }
            element.count = value;
            header.elements.push_back(element);
        } else if (keyword == "property") {
            if (header.elements.empty()) {
                error = "the PLY header has a property before any element";
                return false;
            }
            PlyProperty property;
            std::string type;
            words >> type;
            // A list records the size of its count type in size and of its items in itemSize; type
            // keeps the item type.
            if (type == "list") {
                std::string countType, itemType;
                words >> countType >> itemType >> property.name;
                property.list = true;
                property.size = plyTypeSize(countType);
                property.itemSize = plyTypeSize(itemType);
                property.type = itemType;
                if (!property.size || !property.itemSize) {
                    error = "the PLY header gives list property \"" + property.name + "\" an unknown type";
                    return false;
                }
            } else {
                words >> property.name;
                property.size = plyTypeSize(type);
                property.type = type;
                if (!property.size) {
                    error = "the PLY header gives property \"" + property.name + "\" the unknown type \"" + type + "\"";
                    return false;
                }
            }
            // Properties attach to the most recent element, which is why a property before any
            // element is an error.
            header.elements.back().properties.push_back(property);
        }
        // comment, obj_info and the magic line need no check.
    }
    if (!formatSeen) {
        error = "the PLY header has no format line";
        return false;
    }
    // dataStart points just past the newline of end_header, where binary data begins.
    header.dataStart = at;
    return true;
}

// The fewest bytes one element can take: a list may be empty; in ASCII every value takes a
// character and a separator. An element without properties still counts as one byte, so that a
// header cannot promise billions of them in a small file.
uint64_t smallestElementSize(const PlyElement& element, PlyFormat format) {
    // For example, a binary element with float x, y, z and a uchar-counted list takes at least 4 +
    // 4 + 4 + 1 = 13 bytes. In ASCII the same element takes 4 × 2 = 8.
    uint64_t size = 0;
    for (const PlyProperty& property : element.properties)
        size += format == PlyFormat::Ascii ? 2 : static_cast<uint64_t>(property.size);
    return size == 0 ? 1 : size;
}

bool checkPlyCounts(const PlyHeader& header, size_t fileSize, std::string& error) {
    // Cannot go below zero, because dataStart lies just past a newline found inside the data.
    const uint64_t available = fileSize - header.dataStart;
    uint64_t needed = 0;
    // The last ASCII value may end the file without a separator.
    const uint64_t allowance = header.format == PlyFormat::Ascii ? 1 : 0;
    for (const PlyElement& element : header.elements) {
        // Every element takes a byte at least: checked first, the sum below cannot overflow.
        const bool tooMany = element.count > available + allowance;
        // needed accumulates across elements, so each test covers every element so far. For
        // example, 10 binary vertices of three floats need 120 bytes, so 100 bytes after the
        // header fail here.
        needed += tooMany ? element.count : element.count * smallestElementSize(element, header.format);
        if (tooMany || needed > available + allowance) {
            error = "the PLY header promises " + std::to_string(element.count) + " \"" + element.name +
                    "\" elements, which with those before them take at least " + std::to_string(needed) +
                    " bytes, but " + std::to_string(available) + " bytes follow the header";
            return false;
        }
    }
    return true;
}

// Copies the value's bytes into raw, reversing their order for big-endian data. Only float and
// double types yield a value.
double readBinary(const char* bytes, const std::string& type, bool bigEndian) {
    unsigned char raw[8];
    const int size = plyTypeSize(type);
    for (int index = 0; index < size; ++index)
        raw[index] = static_cast<unsigned char>(bigEndian ? bytes[size - 1 - index] : bytes[index]);
    if (type == "float" || type == "float32") {
        float value;
        std::memcpy(&value, raw, 4);
        return value;
    }
    if (type == "double" || type == "float64") {
        double value;
        std::memcpy(&value, raw, 8);
        return value;
    }
    return 0.0;  // integer coordinates are always finite and small
}

bool isFloatType(const std::string& type) {
    return type == "float" || type == "float32" || type == "double" || type == "float64";
}

// The x, y, z of every vertex, where the elements before "vertex" and the vertex element itself
// have only scalar properties (as every PLY writer lays them out); others are left to the importer.
bool checkPlyVertices(const std::string& data, const PlyHeader& header, std::string& error) {
    // The loop below adds up everything before the vertex element.
    size_t offset = 0;       // bytes (binary) or values (ASCII) before the vertex element
    const PlyElement* vertices = nullptr;
    for (const PlyElement& element : header.elements) {
        // A list property makes later offsets unknowable, so the whole vertex check is left to the
        // importer.
        for (const PlyProperty& property : element.properties)
            if (property.list) return true;
        if (element.name == "vertex") {
            vertices = &element;
            break;
        }
        // In ASCII each scalar is one whitespace-separated value. In binary, smallestElementSize
        // is the exact size here, because no lists remain.
        offset += element.count * (header.format == PlyFormat::Ascii ? element.properties.size()
                                                                     : smallestElementSize(element, header.format));
    }
    if (!vertices) return true;
    // Index of the x, y and z properties among the vertex properties, or -1. A vertex element
    // lacking any of them is not checked.
    int axisProperty[3] = {-1, -1, -1};
    size_t stride = 0;
    std::vector<size_t> propertyOffset;
    for (size_t index = 0; index < vertices->properties.size(); ++index) {
        const PlyProperty& property = vertices->properties[index];
        // propertyOffset holds each property's byte offset within a binary vertex, and stride
        // holds the vertex's full size. For example, float x, y, z then uchar red gives offsets 0,
        // 4, 8, 12 and stride 13.
        propertyOffset.push_back(stride);
        stride += property.size;
        for (int axis = 0; axis < 3; ++axis)
            if (property.name == std::string(1, static_cast<char>('x' + axis))) axisProperty[axis] = static_cast<int>(index);
    }
    for (int axis = 0; axis < 3; ++axis)
        if (axisProperty[axis] < 0) return true;

    if (header.format != PlyFormat::Ascii) {
        const bool bigEndian = header.format == PlyFormat::BigEndian;
        const size_t start = header.dataStart + offset;
        for (uint64_t vertex = 0; vertex < vertices->count; ++vertex) {
            const size_t at = start + vertex * stride;
            if (at + stride > data.size()) return true;  // the counts were checked; the importer says the rest
            double position[3];
            for (int axis = 0; axis < 3; ++axis) {
                const PlyProperty& property = vertices->properties[axisProperty[axis]];
                // Only float and double coordinates are read; integer-typed ones count as 0.
                position[axis] = isFloatType(property.type)
                                     ? readBinary(data.data() + at + propertyOffset[axisProperty[axis]], property.type, bigEndian)
                                     : 0.0;
            }
            const std::string problem = vertexProblem(position);
            if (!problem.empty()) {
                error = "vertex " + std::to_string(vertex) + " " + problem;
                return false;
            }
        }
        return true;
    }

    // ASCII: whitespace-separated values, one element after another.
    const char* cursor = data.c_str() + header.dataStart;
    // Returns the next whitespace-separated token from cursor and moves cursor past it. It returns
    // false at the terminating NUL of c_str(), so running out of data ends the check instead of
    // reading past it.
    auto nextValue = [&cursor](std::string& value) {
        while (*cursor && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        const char* begin = cursor;
        while (*cursor && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        value.assign(begin, cursor);
        return !value.empty();
    };
    std::string value;
    // Here offset counts values: these are the values of the elements before vertex.
    for (size_t skipped = 0; skipped < offset; ++skipped)
        if (!nextValue(value)) return true;
    for (uint64_t vertex = 0; vertex < vertices->count; ++vertex) {
        double position[3] = {0.0, 0.0, 0.0};
        // Reads every property of the vertex so the cursor stays aligned, keeping only the x, y
        // and z tokens. strtod reads a non-number as 0.
        for (size_t index = 0; index < vertices->properties.size(); ++index) {
            if (!nextValue(value)) return true;
            for (int axis = 0; axis < 3; ++axis)
                if (static_cast<int>(index) == axisProperty[axis]) position[axis] = std::strtod(value.c_str(), nullptr);
        }
        const std::string problem = vertexProblem(position);
        if (!problem.empty()) {
            error = "vertex " + std::to_string(vertex) + " " + problem;
            return false;
        }
    }
    return true;
}

// Counts are checked first. Vertices are checked only when the header parses and its counts fit
// the file.
bool checkPly(const std::string& data, std::string& error) {
    PlyHeader header;
    if (!parsePlyHeader(data, header, error)) return false;
    return checkPlyCounts(header, data.size(), error) && checkPlyVertices(data, header, error);
}

// ---- OBJ ----------------------------------------------------------------------------------

bool checkObj(const std::string& data, std::string& error) {
    // Reads line by line; lineNumber counts every line, and vertex counts only position lines.
    std::istringstream lines(data);
    std::string line;
    size_t lineNumber = 0, vertex = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Only a v followed by whitespace starts a position. vt, vn and vp lines, faces and
        // comments are skipped.
        if (line.size() < 2 || line[0] != 'v' || !std::isspace(static_cast<unsigned char>(line[1]))) continue;
        ++vertex;  // OBJ numbers vertices from 1
        std::istringstream words(line.substr(2));
        double position[3] = {0.0, 0.0, 0.0};
        // Missing coordinates stay 0, and a fourth value such as w is ignored. strtod reads a
        // malformed word as 0 or as its numeric prefix.
        for (double& coordinate : position) {
            std::string word;
            if (!(words >> word)) break;
            coordinate = std::strtod(word.c_str(), nullptr);
        }
        const std::string problem = vertexProblem(position);
        if (!problem.empty()) {
            error = "line " + std::to_string(lineNumber) + ": vertex " + std::to_string(vertex) + " " + problem;
            return false;
        }
    }
    return true;
}

// ---- LightWave objects (IFF: FORM LWO2 / LWOB / LWLO) -------------------------------------

uint32_t bigEndian32(const unsigned char* bytes) {
    // Reads four bytes as a big-endian unsigned value, the byte order of IFF sizes and of the
    // point data read below.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

bool checkLightWave(const std::string& data, std::string& error) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // The FORM size in bytes 4 to 7 counts what follows the first 8 bytes. The walk stops at that
    // end or at the file's end, whichever comes first.
    const size_t end = std::min<size_t>(data.size(), 8 + static_cast<size_t>(bigEndian32(bytes + 4)));
    // Chunks start at 12, after the FORM id, its size and the LWO2, LWOB or LWLO type.
    size_t at = 12;
    int layer = 0;
    while (at + 8 <= end) {
        const std::string id(data, at, 4);
        const size_t size = bigEndian32(bytes + at + 4);
        const size_t body = at + 8;
        // Written as size > end - body, where end - body cannot go below zero, so a huge declared
        // size cannot wrap the sum.
        if (size > end - body) return true;  // a damaged chunk: the importer reports it
        // Counts LAYR chunks so a bad point names the layer it follows. Points before any LAYR
        // carry no layer.
        if (id == "LAYR") ++layer;
        if (id == "PNTS") {
            // Each point is three big-endian 32-bit floats, 12 bytes. A remainder shorter than 12
            // is ignored, and point numbers restart at 0 in each PNTS chunk.
            for (size_t point = 0; point < size / 12; ++point) {
                double position[3];
                for (int axis = 0; axis < 3; ++axis) {
                    // bigEndian32 puts the bits in host order; memcpy then reinterprets them as a
                    // float.
                    const uint32_t bits = bigEndian32(bytes + body + point * 12 + axis * 4);
                    float value;
                    std::memcpy(&value, &bits, 4);
                    position[axis] = value;
                }
                const std::string problem = vertexProblem(position);
                if (!problem.empty()) {
                    error = (layer > 0 ? "layer " + std::to_string(layer) + ", " : std::string()) + "vertex " +
                            std::to_string(point) + " " + problem;
                    return false;
                }
            }
        }
        // For example, a 13-byte body is followed by one pad byte, so the next chunk starts at
        // body + 14.
        at = body + size + (size & 1);  // chunks are padded to even lengths
    }
    return true;
}

// Lowercases only the text's side, so suffix must be lower case, as it is at its one use.
bool endsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t index = 0; index < suffix.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + index])) != suffix[index])
            return false;
    return true;
}

}  // namespace

// Reads the whole file into memory and picks a check by content. A ply magic line comes first,
// then an IFF FORM with a LightWave type, and only then the .obj extension. Anything else passes.
bool checkMeshFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.compare(0, 4, "ply\n") == 0 || data.compare(0, 5, "ply\r\n") == 0) return checkPly(data, error);
    if (data.size() >= 12 && data.compare(0, 4, "FORM") == 0 &&
        (data.compare(8, 4, "LWO2") == 0 || data.compare(8, 4, "LWOB") == 0 || data.compare(8, 4, "LWLO") == 0))
        return checkLightWave(data, error);
    if (endsWith(path, ".obj")) return checkObj(data, error);
    return true;
}

}  // namespace vhost
