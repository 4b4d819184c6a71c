// The built-in demo scene: a camera, two lights, a ground plane and a sphere, with the surfaces
// "Ground" and "Sphere".
#pragma once

#include "host/scene/scene.h"

namespace vhost {

Scene makeDemoScene();

}  // namespace vhost
