#pragma once
// Texts for the user with a named placeholder, such as "{reason}", filled in when
// they are shown.
#include <string>
#include <string_view>

namespace korvani {

// `text` with every "{name}" in it replaced by `value`. The value goes in as it is:
// braces in it are never taken for placeholders.
[[nodiscard]] std::string fillPlaceholder(std::string_view text, std::string_view name, std::string_view value);

}  // namespace korvani
