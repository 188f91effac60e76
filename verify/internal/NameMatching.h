// Small text helpers of the verifier: the level-file stem, the recognition of
// indexed value names, the splitting of reference lists.
//
// None of them builds a scanf or printf pattern from level data: a name with
// '%' in it is only ever compared as text.
#pragma once
#include <string>
#include <vector>

// An indexed-name pattern in the game's scanf form: a literal head followed by
// "%d" ("Anim%d", "A%d"). Matches exactly the names that scanf would read one
// integer from: the head, then optional white space, an optional sign and at
// least one digit; whatever follows the digits does not matter.
[[nodiscard]] bool ScanPatternReadsInteger(const std::string& scanPattern, const std::string& name);

// The maximal runs of characters of `text` that are not in `separators`; with
// no separators the whole text is one token; an empty text gives none.
std::vector<std::string> SplitReferenceTokens(const std::string& text, const std::string& separators);

// True when `text` is longer than `tail` and its last characters equal `tail`,
// ignoring the case of ASCII letters.
[[nodiscard]] bool EndsWithLongerIgnoringCase(const std::string& text, const std::string& tail);

// The stem that names an instance's mesh: the name without a trailing '-'
// and run of digits ("Palm-00" and "Palm-" give "Palm"; "Palm00" itself).
size_t InstanceStemLength(const std::string& name);
