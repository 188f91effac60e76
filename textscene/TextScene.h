// Text scenes and the plain-text views of a level.
//
// A text scene file describes level content in plain text: materials, meshes
// with their geometry, placed objects (built-in box, diamond and sphere shapes
// or references to meshes), joints and the meshes' values. ParseTextScene
// reads one held in memory into a new Level, ImportTextScene one in a file;
// every problem inside the text is said as a NOTE or ERROR line on the trace
// channel of the caller's message sink, and the import goes on.
//
// The exports write a level's values (in value-file form, so that they can be
// edited and fed back through a scene's "values" section) and its placements
// (one comma-separated line per instance) next to a base path. They say
// nothing; what they write is all or nothing per operation, as told below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "level/Level.h"
#include "core/Messages.h"
#include "core/Status.h"

// Reads the text scene data[0..size) into a new level in `level`. The bytes
// are trusted in nothing (any bytes read, never outside them); `name` is what
// the messages call the scene. Always ok: an empty text, or one without
// anything usable, gives an empty level. A UTF-8 byte-order mark at the start
// is skipped; a scene that is well-formed UTF-8 has its text turned into
// Windows-1252, the encoding of names in levels (core/TextEncoding.h), any
// other scene is read byte for byte. Says on the trace channel of `say`, in
// text order: the "NOTE: ..." lines about lines it skips or completes, and the
// lines of the values section's import (values/ValueFile.h, ImportValues).
// `sawError` (when given) tells whether an "ERROR:" line was said: values
// refused, so that the level lacks some of what the scene holds.
[[nodiscard]] Status ParseTextScene(const uint8_t* data, size_t size, const std::string& name,
                                    std::unique_ptr<Level>& level, MessageSink& say, bool* sawError);

// Reads the file at `path` whole and then as ParseTextScene does, `path`
// naming it in messages. Refused, with `level` null, nothing said and
// `sawError` false, only when the file cannot be read.
[[nodiscard]] Status ImportTextScene(const std::string& path, std::unique_ptr<Level>& level, MessageSink& say,
                                     bool* sawError);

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
