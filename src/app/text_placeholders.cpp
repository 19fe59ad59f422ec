/*
 * Builds the filled text in one pass from left to right.
 */
#include "app/text_placeholders.h"

namespace korvani {

std::string fillPlaceholder(std::string_view text, std::string_view name, std::string_view value) {
    const std::string placeholder = "{" + std::string(name) + "}";
    std::string filled;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, from)) {
        filled += text.substr(from, at - from);
        filled += value;
        // For "x{a}y" and name "a", at is 1 and from becomes 4, leaving "y" for the append below.
        from = at + placeholder.size();
    }
    filled += text.substr(from);
    return filled;
}

}  // namespace korvani
