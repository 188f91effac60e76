// Text scenes and the plain-text views of a level.
//
// A text scene file describes level content in plain text: materials, meshes
// with their geometry, placed objects (built-in box, diamond and sphere shapes
// or references to meshes), joints and the meshes' values. ImportTextScene
// reads one into a new Level; every problem inside the file is reported on
// the debug trace (core/DebugTrace.h) and the import goes on.
//
// The exports write a level's values (in value-file form, so that they can be
// edited and fed back through a scene's "values" section) and its placements
// (one comma-separated line per instance) next to a base path.
#pragma once
#include <memory>
#include <string>

#include "level/Level.h"
#include "core/Status.h"

// Reads the text scene at `path` into a new level in `level`. Refused, with
// `level` null, only when the file cannot be read; an empty file, or one
// without anything usable, gives an empty level. A UTF-8
// byte-order mark at the start is skipped; a scene that is well-formed UTF-8
// has its text turned into Windows-1252, the encoding of names in levels
// (core/TextEncoding.h), any other scene is read byte for byte. `sawError`
// (when given) tells whether an "ERROR:" line was traced: values refused, so
// that the level lacks some of what the scene holds.
Status ImportTextScene(const std::string& path, std::unique_ptr<Level>& level, bool* sawError = nullptr);

// Writes `basePath` + ".values.txt": the value group of every mesh that has
// one, in mesh order, each written as a value file writes it and followed by a
// line end. False (with the reason recorded) when the file cannot be written;
// an existing file is then left as it was.
[[nodiscard]] bool ExportValues(const Level& level, const std::string& basePath);

// Writes `basePath` + ".region.txt": the header line
// "X,Y,Z,RX,RY,RZ,S,Name,MeshName", then one line per instance in instance
// order, preceded by four numbers about its mesh (format, material count,
// whether it has a raw mapping copy, the no-material word of a wedged mesh).
// Empty instance slots and instances without a mesh are left out. False (with
// the reason recorded) when the file cannot be written.
[[nodiscard]] bool ExportRegion(const Level& level, const std::string& basePath);

// The same two files written into outputs opened here (at basePath +
// ".values.txt" and + ".region.txt") and left for the caller to commit.
class SafeOutputFile;
Status WriteValuesExport(const Level& level, const std::string& basePath, SafeOutputFile& out);
Status WriteRegionExport(const Level& level, const std::string& basePath, SafeOutputFile& out);

// Both exports, which belong together: each is completed before either
// replaces its file, so a failure in either (a full disk during the region
// file, say) leaves both files as they were. True when both were written.
Status ExportLevelText(const Level& level, const std::string& basePath);
