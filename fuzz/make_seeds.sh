#!/usr/bin/env bash
# fuzz/make_seeds.sh BIN: remakes the seed corpora fuzz/corpus/<target>/ with
# the project's own writers (vmtool in BIN), a few small files per target.
# Reproducers of past findings (named repro-*) are kept.
set -euo pipefail
cd "$(dirname "$0")/.."
vmtool="$(cd "$1" && pwd)/vmtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$PWD/fuzz/corpus
for t in bank wave bmp image szdd spz grf values pid swp verify scene threeds wtd model; do
  mkdir -p "$corpus/$t"
  find "$corpus/$t" -name 'seed-*' -delete
done
cd "$work"
q() { "$vmtool" "$@" > /dev/null; }

# A small mono and a small stereo 16-bit wave, written here byte by byte.
python3 - <<'PY'
import struct
def wave(path, channels, frames, bits=16):
    data = bytes((i * 37) & 0xFF for i in range(frames * channels * bits // 8))
    fmt = struct.pack('<HHIIHH', 1, channels, 22050, 22050 * channels * bits // 8, channels * bits // 8, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
    open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wave('mono.wav', 1, 300)
wave('stereo.wav', 2, 120)
wave('eight.wav', 1, 200, 8)
PY
cp mono.wav stereo.wav eight.wav "$corpus/wave/"
for f in mono stereo eight; do mv "$corpus/wave/$f.wav" "$corpus/wave/seed-$f.wav"; done

q bank create plain.zsb
cp plain.zsb "$corpus/bank/seed-empty.zsb"
q bank add plain.zsb mono.wav one
q bank add -c plain.zsb stereo.wav two
cp plain.zsb "$corpus/bank/seed-two.zsb"

# Texture files: a directory with one texture and its mip maps.
python3 - <<'PY'
import struct
w = h = 16
pal = b''.join(struct.pack('<BBBB', i, i, 255 - i, 0) for i in range(256))
pix = bytes((x * 16 + y) & 0xFF for y in range(h) for x in range(w))
head = struct.pack('<IHHIIiiHHIIiiII', 0, 0, 0, 1078, 40, w, h, 1, 8, 0, len(pix), 2834, 2834, 256, 256)
open('tex.bmp', 'wb').write(b'BM' + struct.pack('<I', 1078 + len(pix)) + head[4:] if False else
                            b'BM' + struct.pack('<IHHI', 1078 + len(pix), 0, 0, 1078) +
                            struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(pix), 2834, 2834, 256, 256) + pal + pix)
PY
cp tex.bmp "$corpus/bmp/seed-16.bmp"

# Pictures of every kind, small, written by PIL and ImageMagick.
/usr/bin/python3 - <<'PY'
from PIL import Image
im = Image.new('RGB', (12, 10))
im.putdata([(x * 20, y * 25, (x * y * 7) % 256) for y in range(10) for x in range(12)])
rgba = im.copy()
rgba.putalpha(Image.new('L', (12, 10), 100))
pal = im.quantize(16)
im.convert('L').save('grey.png')
rgba.save('rgba.png')
pal.save('pal.png', bits=4)
im.save('rgb.jpg', quality=80)
im.save('rgb.tga')
rgba.save('rle.tga', compression='tga_rle')
im.save('rgb.bmp')
# Square ones, side a power of two, for terrain create: 16-bit grey, RGB.
g16 = Image.new('I;16', (16, 16))
g16.putdata([(x * 4099 + y * 257) % 65536 for y in range(16) for x in range(16)])
g16.save('grey16.png')
im.resize((16, 16)).save('square.png')
PY
/usr/bin/convert -size 16x16 gradient:black-white -type Palette -compress none bmp3:gradient.bmp
/usr/bin/convert pal.png -compress RLE bmp3:rle8.bmp
/usr/bin/convert pal.png -compress none bmp3:four.bmp
/usr/bin/convert rgba.png bmp:v5.bmp
for f in grey.png rgba.png pal.png rgb.jpg rgb.tga rle.tga rgb.bmp rle8.bmp four.bmp v5.bmp grey16.png square.png \
    gradient.bmp; do
  cp "$f" "$corpus/image/seed-$f"
done
q tex new t.pid t.swp
q tex add t.pid t.swp tex.bmp --key 00001234 --mips
cp t.pid "$corpus/pid/seed-one.pid"
q tex new e.pid e.swp --force
cp e.pid "$corpus/pid/seed-empty.pid"
# Page files: the written part of the page file only (the rest is zero).
head -c 4096 t.swp > "$corpus/swp/seed-head.swp"
head -c 4096 t.swp > head.swp
q tex compress head.swp head.spz
cp head.spz "$corpus/spz/seed-head.spz"
printf 'abc' > small.swp
q tex compress small.swp small.spz
cp small.spz "$corpus/spz/seed-small.spz"

# Levels from a text scene, plain and SZDD-compressed.
cat > scene.txt <<'TXT'
[file info]
fileversion = "0.21"
[materials]
m = "stone", "stone_tex", "", ""
[geometry]
m = "rock", (1, 1, 1), (0, 0, 0)
v = 0, 0, 0
v = 1, 0, 0
v = 0, 1, 0
t = 0, 0
t = 1, 0
t = 0, 1
n = 0, 0, 1
f = 1, 2, 3, 1, 2, 3, 1, 1, 1, "stone"
[objects]
o = "rock1", "rock, (0, 0, 0), (0, 0, 0), 1
o = "crate", box, (2, 0, 0), (0, 0, 0), 1
[values]
group rock = {
  int mass = 10
  string name = "heavy"
  bool solid = true
  float friction = 0.5
  group inner = {
    float x = 1.5
  }
}
TXT
cp scene.txt "$corpus/scene/seed-scene.txt"
sed -n '/^\[values\]/,$p' scene.txt | tail -n +2 > "$corpus/values/seed-values.txt"
# A scene with every section and object kind: a joint bound to a mesh's
# vertex, faces naming their material and numbering it, the three built-in
# shapes, values with signs, exponents and a hexadecimal float.
cat > "$corpus/scene/seed-joints.txt" <<'TXT'
[file info]
fileversion = "0.21"
[joints]
j = "$Jrock1", (0, 0, 1), 2, 3, 0.25, 0.75
[materials]
m = "stone", "stone_tex", "", ""
[geometry]
m = "rock", (1, 1, 1), (0, 0, 0)
v = 0, 0, 0, 1
v = 1, 0, 0
v = 0, 1, 0
t = 0, 0
n = 0, 0, 1
f = 1, 2, 3, 1, 1, 1, 1, 1, 1, "stone"
f = 1, 2, 3, 1, 1, 1, 1, 1, 1, 1
[objects]
o = "rock1", "rock", (0, 0, 0), (0, 90, 0), 1
o = "crate", box, (2, 0, 0), (0, 0, 0), (1, 2, 3)
o = "gem", diamond, (0, 2, 0), (0, 0, 0), 0.5
o = "ball", sphere, (0, 0, 2), (0, 0, 0), 2
[values]
group rock = {
  int mass = -10
  string name = "heavy stone"
  bool solid = TRUE
  float friction = 0.5e-1
  group inner = {
    float x = 0x1.8p1
  }
}
TXT
q scene import scene.txt level.grf
cp level.grf "$corpus/grf/seed-level.grf"
cp level.grf "$corpus/verify/seed-level.grf"
# Its ".valuetable" section alone, for the in-memory target's value table reader.
/usr/bin/python3 - level.grf "$corpus/grf/seed-valuetable.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
for i in range(struct.unpack_from("<I", data, 8)[0]):
    entry = struct.unpack_from("<8I", data, 48 + 32 * i)
    if entry[6] == 0x2000:
        open(sys.argv[2], "wb").write(data[entry[2]:entry[2] + entry[3]])
PY
q level export level.grf out
cp out.values.txt "$corpus/values/seed-export.txt"
q level scn level.scn level.grf
cp level.scn "$corpus/grf/seed-level.scn"
/usr/bin/mscompress level.grf > /dev/null 2>&1 || true
[ -f level.gr_ ] && cp level.gr_ "$corpus/szdd/seed-level.gr_"
ls "$corpus/szdd" | grep -q seed || { /usr/bin/mscompress < level.grf > "$corpus/szdd/seed-level.gr_" 2>/dev/null || true; }

# Terrain from the BMP.
q terrain create t.wtd tex.bmp --origin 0 0 --extent 64 --scale 1
cp t.wtd "$corpus/wtd/seed-16.wtd"

# A 3DS file: one triangle mesh, written chunk by chunk.
python3 - <<'PY'
import struct
def chunk(cid, body): return struct.pack('<HI', cid, 6 + len(body)) + body
verts = chunk(0x4110, struct.pack('<H', 3) + struct.pack('<9f', 0,0,0, 1,0,0, 0,1,0))
faces = chunk(0x4120, struct.pack('<H', 1) + struct.pack('<4H', 0, 1, 2, 0))
mesh = chunk(0x4100, verts + faces)
obj = chunk(0x4000, b'tri\0' + mesh)
mdata = chunk(0x3D3D, chunk(0x3D3E, struct.pack('<I', 3)) + obj)
open('tri.3ds', 'wb').write(chunk(0x4D4D, chunk(0x0002, struct.pack('<I', 3)) + mdata))
PY
cp tri.3ds "$corpus/threeds/seed-tri.3ds"

# Model files: the level as a GLB (vmtool's own export), and one triangle as
# a binary PLY, an OFF and a glTF holding its buffer as a data URI.
q level gltf level.grf level.glb
cp level.glb "$corpus/model/seed-level.glb"
python3 - <<'PY'
import base64, json, struct
points = struct.pack('<9f', 0,0,0, 1,0,0, 0,1,0)
open('tri.ply', 'wb').write(b'ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n'
                            b'property float y\nproperty float z\nelement face 1\n'
                            b'property list uchar int vertex_indices\nend_header\n'
                            + points + struct.pack('<B3i', 3, 0, 1, 2))
open('tri.off', 'w').write('OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n')
doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
       "nodes": [{"children": [1]}, {"mesh": 0, "name": "tri"}],
       "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
       "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                      "min": [0, 0, 0], "max": [1, 1, 0]}],
       "bufferViews": [{"buffer": 0, "byteLength": 36}],
       "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64," + base64.b64encode(points).decode()}]}
open('tri.gltf', 'w').write(json.dumps(doc, separators=(',', ':')))
PY
cp tri.ply "$corpus/model/seed-tri.ply"
cp tri.off "$corpus/model/seed-tri.off"
cp tri.gltf "$corpus/model/seed-tri.gltf"
du -sh "$corpus"
