// Where a download from web content may be saved, and under which name: pure text rules; the backend asks the user and writes the file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/error.hpp"

namespace webshell::downloads {

// The longest name safe_name gives, in bytes: room is left for a " (N)" within the
// 255 bytes that Linux file systems take.
inline constexpr std::size_t kMaxNameBytes = 200;

// What safe_name gives when nothing usable is left of the suggestion.
inline constexpr std::string_view kFallbackName = "download";

// The name to save a download under, from the name a page or server suggested: only
// its last path part ('/' and '\' both separate), without control or text-direction
// characters, without leading dots or blanks (no hidden files) and trailing dots or
// blanks, invalid UTF-8 replaced by U+FFFD, and at most kMaxNameBytes bytes with a
// short extension kept. kFallbackName when nothing is left.
std::string safe_name(std::string_view suggested);

// "stem (n).ext" for n > 0 (the extension is what follows the last dot); the name itself
// for n == 0.
std::string numbered(std::string_view name, unsigned n);

// The first of name, numbered(name, 1), numbered(name, 2) ... that `taken` says is
// free; fails when the first `attempts` are all taken.
Result<std::string> free_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                              unsigned attempts = 1000);

// The folder downloads go to: the user's configured download folder. Refused when none
// is configured, when it is not an absolute path, or when it is the home folder or one
// above it (a download would land among the user's own settings). Both paths are taken
// lexically ("." and ".." resolved, trailing slashes ignored); the caller resolves
// links first when the folders exist. Gives the normalised folder.
Result<std::string> download_folder(std::optional<std::string_view> configured, std::string_view home);

}  // namespace webshell::downloads
