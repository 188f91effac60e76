// Names between Windows-1252 and UTF-8.
//
// Names inside levels (instances, meshes, materials, textures, values, sound
// names) are Windows-1252 bytes, as the game reads them. Text that comes from
// elsewhere (text scenes, model files, names typed on the command line) is
// often UTF-8; it is turned into Windows-1252 here, and names leave as UTF-8
// where the target format wants it (glTF). These are the only conversions.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// True when `text` is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing beyond U+10FFFF.
[[nodiscard]] bool IsUtf8(const std::string& text);

// Windows-1252 to UTF-8; every byte goes over (the five bytes Windows-1252
// leaves undefined keep their C1 control character), so the text comes back
// unchanged through Utf8ToCp1252.
std::string Cp1252ToUtf8(const std::string& text);

// The Windows-1252 form of a text: when `text` is well-formed UTF-8, each
// character becomes its Windows-1252 byte and one that Windows-1252 lacks
// becomes '?' (its position in the result appended to `replacedAt`, when
// given); any other text is returned byte for byte (nothing appended). Plain
// ASCII comes back unchanged either way.
std::string Utf8ToCp1252(const std::string& text, std::vector<size_t>* replacedAt = nullptr);
