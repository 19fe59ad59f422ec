/*
 * Turns the program's arguments into a single command and carries out those that need no running
 * application. parseCommandLine reads every argument before it settles on an action, and hands
 * back mistakes as a command with a finished message instead of printing them. runCommandLine then
 * prints or changes the login start and gives an exit code, or gives none when the caller should
 * go on to start or capture. The texts for help and version are built here as well.
 */
#include "app/command_line.h"

#include <string_view>

#include "app/delayed_capture.h"

#ifndef KORVANI_VERSION
#error "the build gives KORVANI_VERSION"
#endif

namespace korvani {

namespace {

constexpr const char* kHelpHint = " (korvani --help lists the options)";

// The finished message travels in the command; runCommandLine prints it to `err` and returns 2.
CommandLine invalid(std::string what) { return CommandLine{CommandAction::Invalid, "korvani: " + what + kHelpHint, {}}; }

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// A whole number of seconds in the range a countdown takes, in plain digits.
std::optional<int> delayValue(std::string_view value) {
    // These checks also keep std::stoi from throwing. "5" and "05" both give 5, while "+5", "5s"
    // and "005" are refused. "99" gets through here and is left to the range check below.
    if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const int seconds = std::stoi(std::string(value));
    if (seconds < kMinimumDelaySeconds || seconds > kMaximumDelaySeconds) return std::nullopt;
    return seconds;
}

std::optional<CommandAction> autostartAction(std::string_view value) {
    if (value == "on") return CommandAction::AutostartOn;
    if (value == "off") return CommandAction::AutostartOff;
    return std::nullopt;
}

}  // namespace

// The first mistake ends the parsing, so "--help --bogus" is an error and not a request for help.
// When --delay is given twice, the later value counts.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    bool help = false, version = false;
    std::optional<CommandAction> action;
    std::string actionOption;  // as given, for the message when two clash
    bool optionsEnded = false;
    std::optional<int> delay;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // No option leaves room for a free argument, so anything after "--" is refused, and so are
        // an empty argument and a lone "-".
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
            return invalid("unexpected argument " + quoted(argument));
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            help = true;
            continue;
        }
        if (argument == "--version") {
            version = true;
            continue;
        }

        if (argument == "--delay" || argument.starts_with("--delay=")) {
            std::string value;
            if (argument == "--delay") {
                if (i + 1 == arguments.size()) return invalid("--delay needs a number of seconds");
                // Takes the next argument whatever it looks like and moves the loop past it. In
                // "--delay --capture" the second word is therefore reported as a bad number of
                // seconds.
                value = arguments[++i];
            } else {
                // "--delay=" leaves an empty value, which delayValue refuses.
                value = argument.substr(std::string_view("--delay=").size());
            }
            delay = delayValue(value);
            if (!delay)
                return invalid("--delay takes a whole number of seconds from " + std::to_string(kMinimumDelaySeconds) +
                               " to " + std::to_string(kMaximumDelaySeconds) + ", not " + quoted(value));
            continue;
        }

        std::optional<CommandAction> asked;
        if (argument == "--capture") {
            asked = CommandAction::Capture;
        } else if (argument == "--autostart" || argument.starts_with("--autostart=")) {
            std::string value;
            if (argument == "--autostart") {
                if (i + 1 == arguments.size()) return invalid("--autostart needs on or off");
                value = arguments[++i];
            } else {
                value = argument.substr(std::string_view("--autostart=").size());
            }
            asked = autostartAction(value);
            if (!asked) return invalid("--autostart takes on or off, not " + quoted(value));
        } else {
            return invalid("unknown option " + quoted(argument));
        }
        // Compares the actions, not the spelling: "--autostart on --autostart=on" is accepted,
        // while on together with off, or --capture with either, is refused.
        if (action && *action != *asked) {
            return invalid(quoted(actionOption) + " and " + quoted(argument) + " cannot be used together");
        }
        action = asked;
        actionOption = argument;
    }
    // Help goes before version, and both before any action. They also come before the check on
    // --delay, so "--help --delay 5" prints the help.
    if (help) return CommandLine{CommandAction::Help, {}, {}};
    if (version) return CommandLine{CommandAction::Version, {}, {}};
    // Without any action `action` is empty and differs from Capture, so --delay alone is refused
    // too. Past this line a delay is set only together with Capture.
    if (delay && action != CommandAction::Capture) return invalid("--delay goes with --capture");
    return CommandLine{action.value_or(CommandAction::Start), {}, delay};
}

std::string usageText() {
    // A raw string, printed exactly as it stands, line breaks and indentation included. Its
    // figures are plain text: when kMinimumDelaySeconds or kMaximumDelaySeconds changes, the "1 to
    // 60" here must be changed by hand.
    return R"(Usage: korvani [--capture [--delay SECONDS] | --autostart on|off | --help | --version]

Korvani is a screenshot tool that stays in the system tray. A capture freezes every
monitor; click a window or drag a region, annotate it, and copy it (Return or
Ctrl+C), save it (Ctrl+S) or copy the path of a stored copy (Ctrl+Shift+C).

Starting a capture:
  Ctrl+Shift+A            on X11 (Korvani holds the shortcut while it runs)
  korvani                 while Korvani runs: a capture; otherwise Korvani starts
                          in the tray
  korvani --capture       a capture, starting Korvani first when it is not running
  korvani --capture --delay 5
                          the same after 5 seconds (1 to 60); the tray icon counts
                          down, and the shortcut or "取消延时截图" cancels it
  the tray menu           "截取区域", "3 秒后截图", "10 秒后截图"
  On Wayland, bind a shortcut to "korvani --capture" in the compositor or the
  desktop's keyboard settings; sway and the other wlroots compositors start
  Korvani at login from their own configuration (see korvani(1)).
  On GNOME 43, Korvani's own shell extension binds Ctrl+Shift+A, lets a click
  select a window and takes the pictures without a dialog: enable it with
  "gnome-extensions enable korvani@korvani.org" (GNOME reads a newly installed
  extension at the next login; log out and in first).

Options:
  --capture               start a capture now
  --delay SECONDS         with --capture: start it after SECONDS (1 to 60)
  --autostart on|off      start Korvani at login, or stop doing so
  -h, --help              print this help and exit
  --version               print the version and exit

Settings ($XDG_CONFIG_HOME/Korvani/Korvani.conf, by default ~/.config/...):
  SaveDirectory           the folder of the last save; the save dialog opens there
                          (else in the Downloads folder)
  CLIImageRoot            a folder in which to keep the private image folder
                          instead of the temporary directory

Files:
  saved pictures          where the save dialog puts them, named
                          "截图 YYYY-MM-DD HH.MM.SS.png" unless renamed
  copied paths            PNG files in .korvani-images (mode 0700) under
                          CLIImageRoot, else $TMPDIR, $XDG_RUNTIME_DIR or /tmp;
                          removed 24 hours after they were written
  capture history         the last 10 captures (kh-*.kvh in the same folder, with
                          the same rules), for the tray menu's "恢复上次截图" and
                          "," and "." in a capture
  login start             $XDG_CONFIG_HOME/autostart/org.korvani.Korvani.desktop
                          (by default under ~/.config), written by --autostart on
                          or the tray menu's "登录时启动"
)";
}

std::string versionText() { return std::string("korvani ") + KORVANI_VERSION + "\n"; }

// None means that the application should go on and run. A number is the exit code: 0 when done, 1
// when the login start could not be changed, 2 for a bad command line.
std::optional<int> runCommandLine(const CommandLine& command, const std::optional<AutostartEntry>& autostart,
                                  std::FILE* out, std::FILE* err) {
    switch (command.action) {
    case CommandAction::Start:
    case CommandAction::Capture:
        return std::nullopt;
    case CommandAction::Help:
        std::fputs(usageText().c_str(), out);
        return 0;
    case CommandAction::Version:
        std::fputs(versionText().c_str(), out);
        return 0;
    case CommandAction::AutostartOn:
    case CommandAction::AutostartOff:
        // The only two actions that leave the switch; everything below is about the login start.
        break;
    case CommandAction::Invalid:
        std::fprintf(err, "%s\n", command.error.c_str());
        return 2;
    }

    // Tested only here, so help, version and error messages work without a home folder.
    if (!autostart) {
        std::fputs("korvani: no folder for the login start: neither XDG_CONFIG_HOME nor HOME names one\n", err);
        return 1;
    }
    const bool on = command.action == CommandAction::AutostartOn;
    // A value in `failed` means the change did not happen, and its description becomes the reason
    // shown. An empty one goes on to the confirmation below.
    if (const auto failed = on ? enableAutostart(*autostart) : disableAutostart(*autostart)) {
        std::fprintf(err, "korvani: cannot %s %s: %s\n", on ? "write" : "remove", autostart->path.c_str(),
                     failed->description.c_str());
        return 1;
    }
    // Both formats take exactly one string, the path; an edit to either must keep it that way.
    std::fprintf(out, on ? "korvani: starts at login (%s)\n" : "korvani: does not start at login (%s removed)\n",
                 autostart->path.c_str());
    return 0;
}

}  // namespace korvani
