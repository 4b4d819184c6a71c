// Building and querying the in-memory scene, including the walk up parent chains.
#include "host/scene/scene.h"

#include <algorithm>
#include <stdexcept>

namespace vhost {

// Each item is owned by a unique_ptr in items_, so its address stays fixed as items_ grows.
// itemIndex_ is keyed by that address, which is the id findItem takes.
template <typename ItemKind>
ItemKind& Scene::addItem(const std::string& name) {
    auto item = std::make_unique<ItemKind>();
    item->name = name;
    ItemKind& added = *item;
    itemIndex_[&added] = &added;
    items_.push_back(std::move(item));
    return added;
}

ObjectItem& Scene::addObject(const std::string& name, const std::string& fileName) {
    ObjectItem& object = addItem<ObjectItem>(name);
    // An empty fileName falls back to the item's name.
    object.fileName = fileName.empty() ? name : fileName;
    return object;
}

LightItem& Scene::addLight(const std::string& name, int lightType) {
    LightItem& light = addItem<LightItem>(name);
    light.lightType = lightType;
    return light;
}

CameraItem& Scene::addCamera(const std::string& name) { return addItem<CameraItem>(name); }

Surface& Scene::addSurface(ObjectItem& object, const std::string& name) {
    // Refuses an object this scene does not hold, so surfaceIndex_ lists only surfaces of its own
    // objects.
    if (findItem(&object) != &object) throw std::invalid_argument("addSurface: the object is not in this scene");
    auto surface = std::make_unique<Surface>();
    surface->name = name;
    surface->owner = &object;
    Surface& added = *surface;
    surfaceIndex_[&added] = &added;
    object.surfaces.push_back(std::move(surface));
    return added;
}

Image& Scene::addImage(Image image) {
    images_.push_back(std::make_unique<Image>(std::move(image)));
    return *images_.back();
}

// Matches by address and returns false when no image has that id. Erasing destroys the Image, so
// any reference addImage returned for it no longer refers to a live image.
bool Scene::removeImage(const void* id) {
    auto found = std::find_if(images_.begin(), images_.end(),
                              [id](const std::unique_ptr<Image>& image) { return image.get() == id; });
    if (found == images_.end()) return false;
    images_.erase(found);
    return true;
}

void Scene::setParent(Item& child, Item* parent) {
    if (findItem(&child) != &child || (parent && findItem(parent) != parent))
        throw std::invalid_argument("setParent: the item is not in this scene");
    // Walks up from the new parent; meeting child means child would become its own ancestor. With
    // B a child of A, setParent(A, &B) walks B, then A, and throws. A null parent makes child a
    // root.
    for (const Item* ancestor = parent; ancestor; ancestor = ancestor->parent)
        if (ancestor == &child)
            throw std::invalid_argument("setParent: '" + child.name + "' would become its own ancestor");
    child.parent = parent;
}

// Lists objects in item order, and each object's surfaces in their own order.
std::vector<Surface*> Scene::surfaces() const {
    std::vector<Surface*> all;
    for (const auto& item : items_) {
        if (item->type != ItemType::Object) continue;
        for (const auto& surface : static_cast<const ObjectItem&>(*item).surfaces) all.push_back(surface.get());
    }
    return all;
}

Item* Scene::findItem(const void* id) const {
    auto found = itemIndex_.find(id);
    return found == itemIndex_.end() ? nullptr : found->second;
}

Surface* Scene::findSurface(const void* id) const {
    auto found = surfaceIndex_.find(id);
    return found == surfaceIndex_.end() ? nullptr : found->second;
}

// Images have no index map, so this scans the list.
Image* Scene::findImage(const void* id) const {
    for (const auto& image : images_)
        if (image.get() == id) return image.get();
    return nullptr;
}

CameraItem* Scene::activeCamera() const {
    // renderCamera counts only while it is still an item of this scene. Otherwise the first camera
    // in item order is used, or null when there is none.
    if (renderCamera && findItem(renderCamera) == renderCamera) return renderCamera;
    for (const auto& item : items_)
        if (item->type == ItemType::Camera) return static_cast<CameraItem*>(item.get());
    return nullptr;
}

int Scene::totalPoints() const {
    int total = 0;
    for (const auto& item : items_)
        if (item->type == ItemType::Object)
            total += static_cast<int>(static_cast<const ObjectItem&>(*item).mesh.points.size());
    return total;
}

int Scene::totalPolygons() const {
    int total = 0;
    for (const auto& item : items_)
        if (item->type == ItemType::Object)
            total += static_cast<int>(static_cast<const ObjectItem&>(*item).mesh.polygons.size());
    return total;
}

void Scene::setFrame(HostFrame newFrame) {
    frame = newFrame;
    // A frames-per-second of 0 or below pins time at 0; at 24 fps, frame 48 is 2 seconds.
    time = render.framesPerSecond > 0.0 ? newFrame / render.framesPerSecond : 0.0;
}

Motion Scene::motionAt(const Item& item, HostTime time) const {
    // Converts the time back to a frame, because motion and look-at targets are evaluated per
    // frame.
    const double frame = render.framesPerSecond > 0.0 ? time * render.framesPerSecond : 0.0;
    Motion motion = evaluateMotion(item.motion, item.envelopes, frame);
    if (item.lookAt.enabled) {
        // The target in the parent's space, where the item's position and rotation live.
        const Vec3 target = localPoint(item.parent, item.lookAt.pointAt(frame), time);
        aimRotation(target - motion.position, motion.rotation.x, motion.rotation.y);
    }
    return motion;
}

// Applies the owner's own motion first, then each ancestor's, up to the root. A null owner leaves
// the point unchanged.
Vec3 Scene::worldPoint(const Item* owner, Vec3 point, HostTime time) const {
    // setParent keeps chains acyclic; the step bound still guards against hand-made cycles.
    for (size_t steps = 0; owner && steps <= items_.size(); owner = owner->parent, ++steps)
        point = pointToParent(motionAt(*owner, time), point);
    return point;
}

Vec3 Scene::worldDirection(const Item* owner, Vec3 direction, HostTime time) const {
    for (size_t steps = 0; owner && steps <= items_.size(); owner = owner->parent, ++steps)
        direction = directionToParent(motionAt(*owner, time), direction);
    return direction;
}

Vec3 Scene::localPoint(const Item* owner, Vec3 point, HostTime time) const {
    std::vector<const Item*> chain;  // owner first, the root-most ancestor last
    // Uses the same step bound as worldPoint. The root-most transform is then undone first, so for
    // B under A the point goes through A's pointFromParent and then B's.
    for (; owner && chain.size() <= items_.size(); owner = owner->parent) chain.push_back(owner);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = pointFromParent(motionAt(**it, time), point);
    return point;
}

}  // namespace vhost
