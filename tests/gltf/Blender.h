// Blender, the modders' own tool, run headless on a script.
#pragma once
#include <string>

#include "TestSupport.h"

namespace gltftest {

inline const char* kBlender = "/usr/bin/blender";

// Runs `body` in Blender after the lines every script starts with:
// `folder` is `folder` here, the scene empty. The script is written there as
// make.py.
inline testsupport::RunResult RunBlender(const std::string& folder, const std::string& body) {
  testsupport::WriteText(folder + "/make.py", R"(import sys
import numpy
numpy.bool = bool  # Debian 12's Blender and numpy 1.24
import bpy
folder = sys.argv[sys.argv.index('--') + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
)" + body);
  return testsupport::Run({kBlender, "--background", "--factory-startup", "--python", folder + "/make.py", "--", folder});
}

// Python for Blender scripts: `through_blender(source, target, edit, kind)`
// imports the glTF `source` into an empty scene, calls `edit()` when given,
// and exports the scene as `kind` ('GLB' with custom properties as extras,
// 'FBX' or 'OBJ', each at the exporter's defaults otherwise).
inline const char* kThroughBlender = R"(
def through_blender(source, target, edit=None, kind='GLB'):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=source)
    if edit:
        edit()
    bpy.context.view_layer.update()
    if kind == 'GLB':
        bpy.ops.export_scene.gltf(filepath=target, export_format='GLB', export_extras=True)
    elif kind == 'FBX':
        bpy.ops.export_scene.fbx(filepath=target)
    else:
        bpy.ops.wm.obj_export(filepath=target)
)";

}  // namespace gltftest
