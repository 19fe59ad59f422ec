#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

#include "platform/qt/qt_toolkit_internal.h"

namespace korvani::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Window managers that see the monitors as one screen centre dialogs on the seam
// between them; put each on the monitor the user is looking at instead.
void placeOnPointerScreen(QWidget& dialog) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    dialog.adjustSize();
    const QRect area = screen->availableGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

// Every dialog makes its own standard icons, and Qt keeps their pixmaps in its
// pixmap cache under keys of those icons, which no later dialog asks for again:
// each opening would leave about 20 KB there, up to the cache's 10 MB. Drop them
// once the dialog has gone; whatever else was cached is simply made again.
void forgetDialogPixmaps() { QPixmapCache::clear(); }

}  // namespace

// ---- pasteboard -----------------------------------------------------------

void QtPasteboard::clearContents() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

bool QtPasteboard::writeItem(const PasteboardItem& item) {
    if (item.representations.empty()) return false;
    auto* data = new QMimeData;  // the clipboard takes it over
    for (const auto& [type, bytes] : item.representations) {
        const QByteArray payload(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        if (type == PasteboardType::String) {
            data->setData(QStringLiteral("text/plain"), payload);
            data->setData(QStringLiteral("text/plain;charset=utf-8"), payload);
        } else {
            data->setData(QStringLiteral("image/png"), payload);
        }
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // setMimeData reports nothing; holding the selection afterwards is the success.
    return clipboard->ownsClipboard();
}

// ---- dialogs --------------------------------------------------------------

// A dialog under an overlay would be hidden yet take the keys.
int QtDialogs::runAlert(const AlertSpec& spec) {
    orderOutAllPanels();
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Korvani"));
    box.setIcon(QMessageBox::Warning);
    // The message stands out above the explanation, as alerts elsewhere show it.
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>%1</b>").arg(q(spec.messageText).toHtmlEscaped()));
    box.setInformativeText(q(spec.informativeText));
    std::vector<QAbstractButton*> buttons;
    const std::vector<std::string> titles = spec.buttons.empty() ? std::vector<std::string>{"好"} : spec.buttons;
    for (const std::string& title : titles)
        // One role for all keeps them in the order given, whatever the style's layout.
        buttons.push_back(box.addButton(q(title), QMessageBox::ActionRole));
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box.setEscapeButton(buttons.back());
    // Short texts would make a box too narrow for its own title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(340, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    placeOnPointerScreen(box);
    box.exec();
    forgetDialogPixmaps();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return kAlertFirstButtonReturn + int(i);
    return kAlertFirstButtonReturn + int(buttons.size() - 1);  // closed by the window manager: as Escape
}

std::optional<std::string> QtDialogs::runSavePanel(const SavePanelSpec& spec) {
    orderOutAllPanels();
    QFileDialog dialog;
    // Qt's own dialog: the same on every desktop, and no portal or theme involved.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(q(spec.title));
    if (spec.pngOnly) {
        dialog.setNameFilter(QStringLiteral("PNG 图片 (*.png)"));
        dialog.setDefaultSuffix(QStringLiteral("png"));
    }
    dialog.setOption(QFileDialog::ReadOnly, !spec.canCreateDirectories);
    if (!spec.directory.empty()) dialog.setDirectory(q(spec.directory));
    dialog.selectFile(q(spec.nameFieldStringValue));
    placeOnPointerScreen(dialog);
    const int answer = dialog.exec();
    forgetDialogPixmaps();
    if (answer != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    QString path = chosen.front();
    if (spec.pngOnly && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    return path.toStdString();
}

// ---- settings and files ---------------------------------------------------

QtUserDefaults::QtUserDefaults()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Korvani"), QStringLiteral("Korvani"))) {}

std::optional<std::string> QtUserDefaults::stringForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    settings_->sync();  // another instance may have written meanwhile
    const QVariant v = settings_->value(q(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<std::string> QtUserDefaults::fileURLForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(q(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    const QUrl url(v.toString());
    if (!url.isLocalFile()) return std::nullopt;
    QString path = url.toLocalFile();
    return path.toStdString();
}

void QtUserDefaults::setFileURL(const std::string& key, const std::string& path) {
    std::lock_guard lock(mutex_);
    settings_->setValue(q(key), QUrl::fromLocalFile(q(path)).toString(QUrl::FullyEncoded));
    settings_->sync();
}

std::string QtFiles::temporaryDirectory() {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "/tmp";
}

std::optional<std::string> QtFiles::downloadsDirectory() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty()) return std::nullopt;
    // Qt names ~/Downloads even where it was never made; a dialog told to open in a
    // missing folder opens in the working directory instead, often "/".
    if (!QDir(path).exists()) return QDir::homePath().toStdString();
    return path.toStdString();
}

// ---- queues and timers ----------------------------------------------------

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(Milliseconds interval, Milliseconds tolerance, std::function<void()> fire) {
        timer_.setInterval(interval);
        // A coarse timer may slip by up to 5 % of its interval, and wakes less often.
        timer_.setTimerType(tolerance.count() * 20 >= interval.count() ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, std::move(fire));
        timer_.start();
    }
    void invalidate() override { timer_.stop(); }

private:
    QTimer timer_;
};

}  // namespace

QtScheduler::QtScheduler() : receiver_(std::make_unique<QObject>()) {
    background_.setThreadPriority(QThread::LowPriority);
}

QtScheduler::~QtScheduler() { background_.waitForDone(); }

void QtScheduler::postMain(std::function<void()> work) {
    QMetaObject::invokeMethod(receiver_.get(), std::move(work), Qt::QueuedConnection);
}

void QtScheduler::postBackground(std::function<void()> work) { background_.start(std::move(work)); }

void QtScheduler::after(Milliseconds delay, std::function<void()> work) {
    QTimer::singleShot(delay, receiver_.get(), std::move(work));
}

std::unique_ptr<Timer> QtScheduler::repeating(Milliseconds interval, Milliseconds tolerance,
                                              std::function<void()> fire) {
    return std::make_unique<QtTimer>(interval, tolerance, std::move(fire));
}

}  // namespace korvani::qt
