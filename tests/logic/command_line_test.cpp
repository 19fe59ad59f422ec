/*
 * Checks the command line in its two stages: parseCommandLine turns the arguments into an action,
 * with a delay or a one-line error, and runCommandLine then acts on that and may give an exit
 * status. The first two tests look at the parsed value alone, as tables of cases. The later ones
 * go through run, which takes both stages and collects what each stream received by way of
 * temporary files. No status means the caller has to go on; 0 is success, 1 a failed autostart
 * change and 2 a refused line. The autostart tests touch real files, so their entries lie below a
 * temporary folder.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvani {
namespace {

TEST(CommandLine, ParsesEveryFormAndRejectsTheRest) {
    using A = CommandAction;
    struct Case {
        std::vector<std::string> arguments;
        CommandAction action;
        const char* errorNames;  // for Invalid: what the one line must quote
    };
    // A lone "--" is the same as no argument, but what follows it is no longer read as an option,
    // so "--", "--capture" is refused. Two autostart settings, or one beside --capture, are
    // refused with both quoted as typed, while a repeated --capture counts once.
    const Case cases[] = {
        {{}, A::Start, ""},
        {{"--capture"}, A::Capture, ""},
        {{"--capture", "--capture"}, A::Capture, ""},
        {{"--help"}, A::Help, ""},
        {{"-h"}, A::Help, ""},
        {{"--version"}, A::Version, ""},
        // Help and version win over everything else that is valid, and start nothing.
        {{"--capture", "--help"}, A::Help, ""},
        {{"--version", "--autostart", "on"}, A::Version, ""},
        {{"--help", "--version"}, A::Help, ""},
        {{"--autostart", "on"}, A::AutostartOn, ""},
        {{"--autostart", "off"}, A::AutostartOff, ""},
        {{"--autostart=on"}, A::AutostartOn, ""},
        {{"--autostart=off"}, A::AutostartOff, ""},
        {{"--"}, A::Start, ""},
        {{"--bogus"}, A::Invalid, "'--bogus'"},
        {{"-x"}, A::Invalid, "'-x'"},
        {{"--Capture"}, A::Invalid, "'--Capture'"},
        {{"--capture=yes"}, A::Invalid, "'--capture=yes'"},
        // An unknown option is an error even next to --help: the user mistyped something.
        {{"--bogus", "--help"}, A::Invalid, "'--bogus'"},
        {{"--help", "--bogus"}, A::Invalid, "'--bogus'"},
        {{"capture"}, A::Invalid, "'capture'"},
        {{"-"}, A::Invalid, "'-'"},
        {{""}, A::Invalid, "''"},
        {{"--", "--capture"}, A::Invalid, "'--capture'"},
        {{"--autostart"}, A::Invalid, "--autostart"},
        {{"--autostart", "yes"}, A::Invalid, "'yes'"},
        {{"--autostart="}, A::Invalid, "''"},
        {{"--autostart", "--capture"}, A::Invalid, "'--capture'"},
        {{"--autostart", "on", "--autostart", "off"}, A::Invalid, "'--autostart' and '--autostart'"},
        {{"--capture", "--autostart=off"}, A::Invalid, "'--capture' and '--autostart=off'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets keep an empty argument visible in a failure: {""} shows as [] and {} as
        // nothing at all.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLine parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.action, c.action);
        if (c.action == A::Invalid) {
            // A search limited to position 0 can only match there, so this holds exactly when the
            // error begins with the program's name.
            EXPECT_EQ(parsed.error.rfind("korvani: ", 0), 0u) << parsed.error;
            EXPECT_NE(parsed.error.find(c.errorNames), std::string::npos) << parsed.error;
            // The newline is not part of the parsed error; it is there only in what runCommandLine
            // prints, as the unknown option's full text further down shows.
            EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << parsed.error;
        } else {
            EXPECT_EQ(parsed.error, "");
        }
    }
}

TEST(CommandLine, DelayIsAWholeNumberOfSecondsWithCapture) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<int> delay;  // none: the line is refused
        const char* errorNames;    // what the refusal quotes
    };
    // The range is 1 to 60, tried at both ends and one step beyond each. Only digits count, so a
    // sign, a point, a unit or a leading space is refused, and "05" is decimal 5. The row of nines
    // does not fit an int and must be refused, not wrapped into some accepted number. Where no
    // value was given there is nothing to quote, so the error names the option.
    const Case cases[] = {
        {{"--capture", "--delay", "3"}, 3, ""},
        {{"--delay", "10", "--capture"}, 10, ""},
        {{"--capture", "--delay=1"}, 1, ""},
        {{"--capture", "--delay", "60"}, 60, ""},
        {{"--capture", "--delay", "05"}, 5, ""},
        {{"--capture", "--delay", "0"}, std::nullopt, "'0'"},
        {{"--capture", "--delay", "61"}, std::nullopt, "'61'"},
        {{"--capture", "--delay", "-3"}, std::nullopt, "'-3'"},
        {{"--capture", "--delay", "2.5"}, std::nullopt, "'2.5'"},
        {{"--capture", "--delay", "3s"}, std::nullopt, "'3s'"},
        {{"--capture", "--delay", " 3"}, std::nullopt, "' 3'"},
        {{"--capture", "--delay", "99999999999999999999"}, std::nullopt, "'99999999999999999999'"},
        {{"--capture", "--delay="}, std::nullopt, "''"},
        {{"--capture", "--delay"}, std::nullopt, "--delay needs"},
        {{"--delay", "3"}, std::nullopt, "--delay goes with --capture"},
        {{"--autostart", "on", "--delay", "3"}, std::nullopt, "--delay goes with --capture"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLine parsed = parseCommandLine(c.arguments);
        if (c.delay) {
            EXPECT_EQ(parsed.action, CommandAction::Capture);
            // Both sides are optionals, so a delay that was lost in parsing fails the comparison
            // instead of being read while empty.
            EXPECT_EQ(parsed.delaySeconds, c.delay);
            EXPECT_EQ(parsed.error, "");
        } else {
            EXPECT_EQ(parsed.action, CommandAction::Invalid);
            EXPECT_NE(parsed.error.find(c.errorNames), std::string::npos) << parsed.error;
            EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line: " << parsed.error;
        }
    }
    EXPECT_EQ(parseCommandLine({"--capture"}).delaySeconds, std::nullopt) << "a plain capture is one now";
}

// What runCommandLine printed to each stream, and its answer.
struct Outcome {
    // None when runCommandLine leaves the work to the caller, as for a plain start or a capture.
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Returns the whole stream from its beginning. The rewind is needed twice over: the position
// stands after the last write, and C wants a repositioning or a flush between writing and reading
// the same stream.
std::string readAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}

// Parses and runs the arguments with temporary files in place of stdout and stderr. Both must be
// read before they are closed, since closing a tmpfile deletes it.
Outcome run(const std::vector<std::string>& arguments, const std::optional<AutostartEntry>& autostart) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome o{runCommandLine(parseCommandLine(arguments), autostart, out, err), "", ""};
    o.out = readAll(out);
    o.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return o;
}

// Uses lstat so that a link whose target is gone still counts as there. Any failure of the call
// counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(CommandLine, AnswersWhatNeedsNoDesktopAndLeavesTheRestToTheCaller) {
    test::TempDir home;
    // The test does not create the config folder, so finding it at the end would mean that one of
    // these commands had written something.
    const AutostartEntry entry{home.join("config/autostart/org.korvani.Korvani.desktop"), "/usr/bin/korvani"};

    const Outcome start = run({}, entry);
    EXPECT_EQ(start.status, std::nullopt);
    const Outcome capture = run({"--capture"}, entry);
    EXPECT_EQ(capture.status, std::nullopt);
    // One comparison for four texts: the joined string is empty only if each of them is.
    EXPECT_EQ(start.out + start.err + capture.out + capture.err, "");

    const Outcome help = run({"--help"}, entry);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The ways to start a capture, the settings and where files go.
    for (const char* part : {"Usage: korvani", "Ctrl+Shift+A", "--capture", "--autostart on|off", "截取区域",
                             "SaveDirectory", "CLIImageRoot", ".korvani-images", "Korvani.conf",
                             "autostart/org.korvani.Korvani.desktop"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }

    const Outcome version = run({"--version"}, entry);
    EXPECT_EQ(version.status, 0);
    // "korvani X.Y\n"; the package tier holds the number against the package's version.
    EXPECT_TRUE(version.out.starts_with("korvani ") && version.out.ends_with("\n")) << version.out;
    EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
    // The first newline being the last character means the output is exactly one line.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;

    const Outcome bad = run({"--bogus"}, entry);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "korvani: unknown option '--bogus' (korvani --help lists the options)\n");

    EXPECT_FALSE(exists(home.join("config"))) << "nothing but --autostart writes";
}

TEST(CommandLine, AutostartWritesAndRemovesTheEntry) {
    test::TempDir home;
    // Neither config nor autostart is made here, so switching on has to create the folders as well
    // as the file.
    const AutostartEntry entry{home.join("config/autostart/org.korvani.Korvani.desktop"), "/usr/bin/korvani"};

    const Outcome on = run({"--autostart", "on"}, entry);
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_NE(on.out.find(entry.path), std::string::npos) << on.out;
    EXPECT_TRUE(isAutostartEnabled(entry));
    // Again: still on, no failure.
    EXPECT_EQ(run({"--autostart=on"}, entry).status, 0);
    EXPECT_TRUE(isAutostartEnabled(entry));

    const Outcome off = run({"--autostart", "off"}, entry);
    EXPECT_EQ(off.status, 0) << off.err;
    // Only the entry itself has to go; whether its folders stay is left open.
    EXPECT_FALSE(exists(entry.path));
    // Off when already off is no failure either.
    EXPECT_EQ(run({"--autostart", "off"}, entry).status, 0);
}

TEST(CommandLine, AutostartFailuresSayWhyAndExitOne) {
    test::TempDir home;
    // The autostart folder's place is taken by a file.
    std::FILE* blocker = std::fopen(home.join("autostart").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    // The entry's parent is a plain file, so the path cannot be resolved. Unlike a folder without
    // write permission, this fails for root too.
    const AutostartEntry blocked{home.join("autostart/org.korvani.Korvani.desktop"), "/usr/bin/korvani"};

    const Outcome on = run({"--autostart", "on"}, blocked);
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.out, "");
    EXPECT_NE(on.err.find("cannot write " + blocked.path), std::string::npos) << on.err;
    // The system's own English text for ENOTDIR, so the reason reaches the user along with the
    // path.
    EXPECT_NE(on.err.find("Not a directory"), std::string::npos) << on.err;

    // Removing must fail here although no entry exists: a parent that is not a folder is a
    // different error from a missing file, which the test above accepts as already off.
    const Outcome off = run({"--autostart", "off"}, blocked);
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.err.find("cannot remove " + blocked.path), std::string::npos) << off.err;

    // Without an entry there is no path to name, so the message has to point to HOME instead.
    const Outcome nowhere = run({"--autostart", "on"}, std::nullopt);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("HOME"), std::string::npos) << nowhere.err;
}

}  // namespace
}  // namespace korvani
