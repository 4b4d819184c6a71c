// The child process of a mesh import: fork, run the import, send the mesh (or the error) back
// through a pipe, and tell a child that died from one that answered.
#include "host/scene/mesh_import_child.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

namespace vhost {
namespace {

// ---- the bytes of a mesh ------------------------------------------------------------------

class Writer {
public:
    // Values go in in the machine's own byte order and layout, which works because only a forked
    // child of this same process writes what the parent reads.
    void u8(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void u64(uint64_t value) { raw(&value, sizeof value); }
    void f64(double value) { raw(&value, sizeof value); }
    // A string is its byte count as a u64 followed by its bytes with no terminator, and
    // Reader::text reads it back the same way.
    void text(const std::string& value) {
        u64(value.size());
        bytes_ += value;
    }
    // A float list is its element count followed by the floats' raw bytes, so three floats take 8
    // + 12 = 20 bytes.
    void floats(const std::vector<float>& values) {
        u64(values.size());
        raw(values.data(), values.size() * sizeof(float));
    }
    void raw(const void* data, size_t size) {
        if (size) bytes_.append(static_cast<const char*>(data), size);
    }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

class Reader {
public:
    // The reader keeps a reference, so bytes must outlive it. Once any read runs past the end, ok
    // stays false, and every later read gives zero or empty without moving the position.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == bytes_.size(); }
    uint8_t u8() {
        uint8_t value = 0;
        raw(&value, 1);
        return value;
    }
    uint64_t u64() {
        uint64_t value = 0;
        raw(&value, sizeof value);
        return value;
    }
    double f64() {
        double value = 0.0;
        raw(&value, sizeof value);
        return value;
    }
    // A count of items of itemSize bytes each that the remaining bytes can hold; 0 and not ok otherwise.
    uint64_t count(size_t itemSize) {
        const uint64_t value = u64();
        // Dividing the remaining bytes instead of multiplying the count means a huge forged count
        // cannot overflow. With 20 bytes left and itemSize 4, a count of 6 is more than 5 and
        // fails. An itemSize of 0 skips the check.
        if (itemSize && value > (bytes_.size() - at_) / itemSize) ok_ = false;
        return ok_ ? value : 0;
    }
    std::string text() {
        const uint64_t size = count(1);
        // On failure count has returned 0, so the position below does not move.
        std::string value = ok_ ? bytes_.substr(at_, size) : std::string();
        at_ += size;
        return value;
    }
    std::vector<float> floats() {
        std::vector<float> values(count(sizeof(float)));
        raw(values.data(), values.size() * sizeof(float));
        return values;
    }
    void raw(void* data, size_t size) {
        if (!ok_ || size > bytes_.size() - at_) {
            ok_ = false;
            return;
        }
        if (size) std::memcpy(data, bytes_.data() + at_, size);  // an empty vector's data may be null
        at_ += size;
    }

private:
    const std::string& bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// ---- the pipe -----------------------------------------------------------------------------

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, because a pipe holds only its buffer until the
    // parent reads, so this loops. EINTR retries, and any other error or a zero-byte write returns
    // false.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Reads until end of file, which comes only once every write end of the pipe is closed. A read
// error also ends the loop, so a short answer is caught later by the decoding.
std::string readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// The first byte of an answer says what follows: an encoded mesh, or an error text in Writer's
// text form.
constexpr uint8_t kAnswerMesh = 1, kAnswerError = 2;

// The child never gets back to the caller's code from here: it ends at _exit with status 0 when
// the whole answer reached the pipe and 3 when writing failed, unless import kills it first.
[[noreturn]] void runChild(const std::function<bool(ImportedMesh&, std::string&)>& import, int fd) {
    // Whatever the library prints while it fails is the child's own business.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::close(quiet);
    }
    // A std::exception thrown by import becomes an error answer, just like a false return.
    std::string answer;
    try {
        ImportedMesh mesh;
        std::string error;
        if (import(mesh, error)) {
            // A char plus a std::string makes a new string, so the tag byte ends up in front of
            // the encoded mesh.
            answer = static_cast<char>(kAnswerMesh) + encodeImportedMesh(mesh);
        } else {
            Writer writer;
            writer.u8(kAnswerError);
            writer.text(error);
            answer = writer.bytes();
        }
    } catch (const std::exception& failure) {
        Writer writer;
        writer.u8(kAnswerError);
        writer.text(std::string("the import failed: ") + failure.what());
        answer = writer.bytes();
    }
    // _exit: the parent's exit handlers and buffered output are not the child's to run.
    ::_exit(writeAll(fd, answer) ? 0 : 3);
}

}  // namespace

// The layout, in order, is: the surface count and each surface (name, colour flag, three doubles),
// the point count and raw points, the polygons, the vertex maps, and the corner normals as one
// float list. decodeImportedMesh reads the same fields in the same order.
std::string encodeImportedMesh(const ImportedMesh& imported) {
    Writer writer;
    const Mesh& mesh = imported.mesh;
    writer.u64(imported.surfaces.size());
    for (const ImportedSurface& surface : imported.surfaces) {
        writer.text(surface.name);
        writer.u8(surface.hasColor ? 1 : 0);
        for (double channel : surface.color) writer.f64(channel);
    }
    writer.u64(mesh.points.size());
    writer.raw(mesh.points.data(), mesh.points.size() * sizeof mesh.points[0]);
    // Polygons name their surface by its place in the list above (or by name when not there).
    std::map<std::string, uint64_t> surfaceIndex;
    // When two surfaces share a name, emplace keeps the first index, so their polygons refer to
    // the first surface with that name.
    for (size_t index = 0; index < imported.surfaces.size(); ++index)
        surfaceIndex.emplace(imported.surfaces[index].name, index);
    writer.u64(mesh.polygons.size());
    for (const MeshPolygon& polygon : mesh.polygons) {
        const auto found = surfaceIndex.find(polygon.surface);
        // Flag 0 is followed by the surface's index and flag 1 by the name itself; decoding turns
        // both back into the name.
        if (found != surfaceIndex.end()) {
            writer.u8(0);
            writer.u64(found->second);
        } else {
            writer.u8(1);
            writer.text(polygon.surface);
        }
        writer.u64(polygon.vertices.size());
        writer.raw(polygon.vertices.data(), polygon.vertices.size() * sizeof(uint32_t));
    }
    writer.u64(mesh.vertexMaps.size());
    for (const VertexMap& map : mesh.vertexMaps) {
        writer.text(map.name);
        writer.u64(static_cast<uint64_t>(map.type));
        writer.u64(static_cast<uint64_t>(map.dimension));
        writer.u8(map.imported ? 1 : 0);
        writer.floats(map.values);
        // Imported maps have a value at every point and none per polygon.
    }
    writer.floats(mesh.cornerNormals);
    return writer.bytes();
}

// Decodes into a local mesh and moves it into out only if every field read, no bytes are left over
// and the normals fit, so out is untouched when this returns false.
bool decodeImportedMesh(const std::string& bytes, ImportedMesh& out) {
    Reader reader(bytes);
    ImportedMesh imported;
    Mesh& mesh = imported.mesh;
    // Each count is checked against the smallest size one item can take, which ties the loops and
    // the reserve to the bytes actually present. A surface needs at least 8 (name length) + 1
    // (flag) + 24 (three doubles) = 33 bytes.
    const uint64_t surfaces = reader.count(8 + 1 + 24);
    for (uint64_t index = 0; index < surfaces && reader.ok(); ++index) {
        ImportedSurface surface;
        surface.name = reader.text();
        surface.hasColor = reader.u8() != 0;
        for (double& channel : surface.color) channel = reader.f64();
        imported.surfaces.push_back(std::move(surface));
    }
    mesh.points.resize(reader.count(sizeof mesh.points[0]));
    reader.raw(mesh.points.data(), mesh.points.size() * sizeof mesh.points[0]);
    // A polygon needs at least its flag, an index or name length, and a vertex count: 1 + 8 + 8 =
    // 17 bytes.
    const uint64_t polygons = reader.count(1 + 8 + 8);
    mesh.polygons.reserve(polygons);
    for (uint64_t index = 0; index < polygons && reader.ok(); ++index) {
        MeshPolygon polygon;
        if (reader.u8() == 0) {
            const uint64_t surface = reader.u64();
            // An index past the surface list names no surface, so the whole mesh is refused.
            if (surface >= imported.surfaces.size()) return false;
            polygon.surface = imported.surfaces[surface].name;
        } else {
            polygon.surface = reader.text();
        }
        polygon.vertices.resize(reader.count(sizeof(uint32_t)));
        reader.raw(polygon.vertices.data(), polygon.vertices.size() * sizeof(uint32_t));
        mesh.polygons.push_back(std::move(polygon));
    }
    // A map needs at least its name length, type, dimension, flag and value count: 8 + 8 + 8 + 1 +
    // 8 = 33 bytes.
    const uint64_t maps = reader.count(8 + 8 + 8 + 1 + 8);
    for (uint64_t index = 0; index < maps && reader.ok(); ++index) {
        VertexMap map;
        map.name = reader.text();
        map.type = static_cast<VertexMapType>(reader.u64());
        map.dimension = static_cast<int>(reader.u64());
        map.imported = reader.u8() != 0;
        map.values = reader.floats();
        mesh.vertexMaps.push_back(std::move(map));
    }
    mesh.cornerNormals = reader.floats();
    size_t corners = 0;
    for (const MeshPolygon& polygon : mesh.polygons) corners += polygon.vertices.size();
    // Corner normals are either absent or three floats for every polygon corner; two triangles
    // have 6 corners and need 18 floats.
    if (!mesh.cornerNormals.empty() && mesh.cornerNormals.size() != corners * 3) return false;
    if (!reader.ok() || !reader.atEnd()) return false;
    out = std::move(imported);
    return true;
}

bool importInChild(const std::function<bool(ImportedMesh&, std::string&)>& import, ImportedMesh& out,
                   std::string& error) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of any program the host later execs; fork still gives both ends
    // to the child.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start the import (") + std::strerror(errno) + ")";
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot start the import (") + std::strerror(errno) + ")";
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    // In the child, the read end is closed and runChild is called, which never returns.
    if (child == 0) {
        ::close(fds[0]);
        runChild(import, fds[1]);
    }
    ::close(fds[1]);
    // The parent closes its write end first, or readAll would never see end of file. It reads
    // everything before waitpid because a child with more than the pipe's buffer to send blocks in
    // write until the parent reads, so waiting first would hang both processes.
    const std::string answer = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    // Retries waitpid for as long as a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number, in
        // which case the number is shown instead.
        const char* name = ::sigabbrev_np(signal);
        error = std::string("the mesh library crashed reading the file (signal ") +
                (name ? std::string("SIG") + name : std::to_string(signal)) + ")";
        return false;
    }
    // A nonzero status includes 3, a child that could not write its whole answer. An empty answer
    // means the child ended before sending a single byte.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
        error = "the mesh library stopped reading the file without an answer (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return false;
    }
    // The answer is known not to be empty here; its first byte is the tag and the rest is the
    // payload.
    const std::string body = answer.substr(1);
    if (static_cast<uint8_t>(answer[0]) == kAnswerError) {
        Reader reader(body);
        const std::string message = reader.text();
        error = reader.ok() ? message : "the import sent back a damaged error";
        return false;
    }
    if (static_cast<uint8_t>(answer[0]) != kAnswerMesh || !decodeImportedMesh(body, out)) {
        error = "the import sent back a damaged mesh";
        return false;
    }
    return true;
}

}  // namespace vhost
