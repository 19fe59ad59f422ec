#include "app/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace korvani {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        char32_t code = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// A string value of a desktop entry: the backslash is its escape character.
std::string escapeString(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// One argument of Exec: quoted when it holds a character the launcher would read
// specially, and percent signs doubled so none reads as a field code. The string
// escaping comes on top (the quoting's backslashes are doubled again).
std::string execArgument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
    if (quote) quoted += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (quote) quoted += '"';
    return escapeString(quoted);
}

// Creates the missing folders of `path` with mode 0700; existing ones, and links
// to folders, are left as they are.
std::optional<Error> makeDirectories(const std::string& path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0) {
            const int number = errno;
            if (number != EEXIST) return posixError(number);
            if (!isExistingDirectory(prefix)) return posixError(ENOTDIR);
        }
        if (end == std::string::npos) return std::nullopt;
    }
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::string> autostartPath(const char* configHome, const char* home) {
    // Relative values are invalid by the XDG rules and are ignored.
    std::string base;
    if (isAbsolute(configHome)) {
        base = configHome;
    } else if (home && *home) {
        base = std::string(home) + "/.config";
    } else {
        return std::nullopt;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/autostart/" + kApplicationID + ".desktop";
}

std::optional<AutostartEntry> currentAutostartEntry() {
    auto path = autostartPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!path) return std::nullopt;
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || std::size_t(n) >= buffer.size()) return std::nullopt;
    std::string program(buffer.data(), std::size_t(n));
    // An upgrade replaces the running binary; the new one at the same place is the
    // one the next session should run.
    if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
    return AutostartEntry{std::move(*path), std::move(program)};
}

std::optional<std::string> autostartDesktopEntry(const std::string& program) {
    if (program.empty() || program.front() != '/' || !isValidUTF8(program)) return std::nullopt;
    for (char c : program) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Korvani\n"
        "Comment=Screenshot tool in the system tray\n"
        "Comment[zh_CN]=托盘中的截图工具\n"
        "Icon=";
    entry += kApplicationID;
    entry += "\nExec=" + execArgument(program);
    // A session skips the entry once the program is gone, e.g. after the package is removed.
    entry += "\nTryExec=" + escapeString(program);
    entry +=
        "\nTerminal=false\n"
        "StartupNotify=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

bool isAutostartEnabled(const AutostartEntry& entry) {
    std::ifstream file(entry.path);
    if (!file) return false;
    bool inMainGroup = false;
    for (std::string line; std::getline(file, line);) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(text).substr(0, equals));
        const std::string value = trimmed(std::string_view(text).substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

std::optional<Error> enableAutostart(const AutostartEntry& entry) {
    const auto content = autostartDesktopEntry(entry.program);
    if (!content) {
        return programError("程序的路径无法写进登录启动项（" + entry.program + "）");
    }
    const auto slash = entry.path.rfind('/');
    if (slash == std::string::npos || slash == 0) return posixError(EINVAL);
    if (auto failed = makeDirectories(entry.path.substr(0, slash))) return failed;
    return writeFileAtomically(entry.path, std::vector<std::uint8_t>(content->begin(), content->end()));
}

std::optional<Error> disableAutostart(const AutostartEntry& entry) {
    if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) return posixError(errno);
    return std::nullopt;
}

}  // namespace korvani
