/*
 * Narrows the question in steps: the application's identifier, then its front window, then that
 * window's title against a regular expression. frontIsClaude finds the window and leaves the
 * verdict to isClaudeWindow, which checks the identifier again for callers that come to it
 * directly. Whatever is absent or fails on the way counts as no.
 */
#include "app/terminal_target.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string_view>

namespace korvani {

namespace {

// Case-insensitive; the separators are space, '|', em dash, middle dot and '-', and
// ':' may also close the word.
constexpr const char* kClaudeTitlePattern =
    "(?i)(^|[ |\u2014\u00B7\\-])claude( code)?($|[ |\u2014\u00B7:\\-])";

// Compiled on the first call and kept; a failed compile is kept too, as null, and isClaudeWindow
// then answers false for every title.
const icu::RegexPattern* claudeTitlePattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kClaudeTitlePattern), 0, parseError, status));
        if (U_FAILURE(status)) compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

}  // namespace

bool isWarp(const std::optional<std::string>& bundleIdentifier) {
    // KWin lists an XWayland window by its class in lower case (dev.warp.warp).
    const std::string_view warp = kWarpBundleIdentifier;
    if (!bundleIdentifier || bundleIdentifier->size() < warp.size()) return false;
    // ASCII only: the locale's own case rules (a Turkish I) have no say in an identifier.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // Compares the prefix only, so dev.warp.WarpPreview passes; the size check above keeps this
    // from reading past the identifier's end.
    return std::equal(warp.begin(), warp.end(), bundleIdentifier->begin(),
                      [&fold](char a, char b) { return fold(a) == fold(b); });
}

bool isClaudeWindow(const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& title) {
    if (!isWarp(bundleIdentifier)) return false;
    if (!title || title->empty()) return false;
    const icu::RegexPattern* pattern = claudeTitlePattern();
    if (!pattern) return false;

    // A named local, because the matcher refers to this string and does not copy it.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(*title);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    // Searches anywhere in the title: "vim | Claude Code" matches, "claudette" does not.
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool frontIsClaude(const std::shared_ptr<RunningApplication>& application, Displays& displays) {
    if (!application) return false;
    const std::optional<std::string> bundleIdentifier = application->bundleIdentifier();
    if (!isWarp(bundleIdentifier)) return false;

    const std::int32_t pid = application->processIdentifier();
    for (const WindowInfo& window : displays.windowList({.onScreenOnly = true})) {
        if (window.ownerPID != pid || window.layer != WindowLayer::Normal) continue;
        // The first normal window settles it, even when a later one has a matching title.
        return isClaudeWindow(bundleIdentifier, window.name);
    }
    return false;
}

}  // namespace korvani
