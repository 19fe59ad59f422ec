#pragma once
// What to tell the user when the desktop refuses the portal's screenshot.
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace korvani::wayland {

// The alert's text for a refusal (the portal's response 1). GNOME keeps the choice
// from its one-time dialog and asks no more, so its text says where to change it;
// elsewhere the refusal came from a dialog the user can answer again.
// `currentDesktop` is XDG_CURRENT_DESKTOP (colon-separated names), null when unset.
[[nodiscard]] std::string screenshotRefusalText(const char* currentDesktop);

// The permission store's answer for screenshots by programs outside a sandbox (as
// we are). The portal answers a stored "no" as a failure of its own (response 2),
// not as a refusal, so this tells the two apart; with no "yes" stored it asks the
// user first, in a dialog with no time limit of its own.
enum class StoredAnswer { Yes, No, None };
[[nodiscard]] StoredAnswer storedScreenshotAnswer();

// The same, read from a Lookup answer's table of app id to answers.
[[nodiscard]] StoredAnswer storedAnswerInTable(const std::map<QString, QStringList>& table);

}  // namespace korvani::wayland
