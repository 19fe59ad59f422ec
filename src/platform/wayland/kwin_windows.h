#pragma once
// KWin's window list, which Wayland keeps from other clients: a KWin script, loaded
// over D-Bus, reads the workspace and calls back a method we export with it.
#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvani::wayland {

struct KWinWindow {
    QRect frame;  // global logical pixels
    QString caption;
    QString resourceClass;  // the app id on Wayland
    std::int64_t pid = 0;
    bool active = false;
};

// The script's report: normal, shown windows of the current virtual desktop and
// activity, front-most first. Empty when the report is not the script's JSON.
[[nodiscard]] std::vector<KWinWindow> parseKWinWindows(const QByteArray& json);

class KWinWindowList final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvani.KWinWindows")
public:
    // Whether KWin on the session bus runs scripts for us.
    [[nodiscard]] static bool offered();

    KWinWindowList();
    ~KWinWindowList() override;
    // Runs the script and waits for its report; none when it did not come in time.
    [[nodiscard]] std::optional<std::vector<KWinWindow>> read(std::chrono::milliseconds timeout);
    // Runs `script`, in which %1 stands for our bus name, and waits for what it hands
    // to report() (the object at /org/korvani/KWinWindows); none when nothing came in time.
    [[nodiscard]] std::optional<QByteArray> runScript(const QString& script, std::chrono::milliseconds timeout);

public Q_SLOTS:
    Q_SCRIPTABLE void report(const QString& json);

private:
    QTemporaryDir folder_;
    bool registered_ = false;
    std::optional<QByteArray> report_;
    QEventLoop* waiting_ = nullptr;
    unsigned runs_ = 0;
};

}  // namespace korvani::wayland
