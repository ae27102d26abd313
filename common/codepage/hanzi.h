#pragma once
// Simplified and Traditional Chinese characters, mapped with OpenCC's standard tables
// (phrases first, then single characters). UTF-8 in, UTF-8 out; characters without a
// counterpart, and everything that is not Chinese, stay as they are.
//
// The converters are loaded on first use, once per process, from OpenCC's data folder.
// When they cannot be loaded the text comes back unchanged (sanitised to valid UTF-8);
// nothing here throws. Thread-safe.

#include <string>
#include <string_view>

namespace zep::codepage {

std::string toSimplified(std::string_view utf8);
std::string toTraditional(std::string_view utf8);

// Whether both OpenCC converters could be loaded.
bool hanziMappingAvailable();

}  // namespace zep::codepage
