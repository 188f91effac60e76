# The scenery of a first level, made in Blender and exported as glTF.
#
#   blender --background --factory-startup --python scene.py -- FOLDER
#
# writes FOLDER/first-model.glb (two huts sharing one textured mesh and a
# rock, each material named after its texture) and FOLDER/first-height.png
# (a 64 x 64 heightmap: one hill). Blender's own Z-up axes are the level's.
import math
import sys

import numpy
numpy.bool = bool  # Debian 12's Blender 3.4 and numpy 1.24: its glTF add-on needs the old name
import bpy

folder = sys.argv[sys.argv.index('--') + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)


def image(name, size, colour):
    """A picture of size x size pixels, colour(x, y) -> (r, g, b), saved as PNG."""
    picture = bpy.data.images.new(name, width=size, height=size)
    picture.pixels = [v for y in range(size) for x in range(size) for v in (*colour(x, y), 1.0)]
    picture.filepath_raw = folder + '/' + name + '.png'
    picture.file_format = 'PNG'
    picture.save()
    return picture


def material(texture, picture):
    """A material named after its texture, showing the picture."""
    m = bpy.data.materials.new(texture)
    m.use_nodes = True
    node = m.node_tree.nodes.new('ShaderNodeTexImage')
    node.image = picture
    m.node_tree.links.new(node.outputs['Color'], m.node_tree.nodes['Principled BSDF'].inputs['Base Color'])
    return m


planks = image('hut_planks', 32, lambda x, y: (0.45 + 0.3 * ((y // 4) % 2), 0.3, 0.15))
stone = image('rock_stone', 32, lambda x, y: ((x * 7 + y * 13) % 32 / 64 + 0.3,) * 3)

bpy.ops.mesh.primitive_cube_add(size=2, location=(6, 4, 1.5), scale=(2, 2, 1.5))
hut = bpy.context.active_object
hut.name = 'Hut-00'
hut.data.name = 'Hut'
hut.data.materials.append(material('hut_planks', planks))
second = hut.copy()  # the same mesh, placed again
second.name = 'Hut-01'
second.location = (-6, 4, 1.5)
second.rotation_euler = (0, 0, math.radians(30))
bpy.context.collection.objects.link(second)

bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=2, radius=1.5, location=(0, 10, 1))
rock = bpy.context.active_object
rock.name = 'Rock-00'
rock.data.name = 'Rock'
rock.data.materials.append(material('rock_stone', stone))

bpy.ops.export_scene.gltf(filepath=folder + '/first-model.glb', export_format='GLB')

# The terrain's heightmap: grey levels are heights.
image('first-height', 64,
      lambda x, y: (math.exp(-((x - 40) ** 2 + (y - 24) ** 2) / 200),) * 3)
