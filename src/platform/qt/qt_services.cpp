#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/qt/qt_toolkit_internal.h"
#include "platform/qt/qt_window_system.h"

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

// The plain `key=value` lines of the settings file's general section whose values are
// not UTF-8, as their bytes. Qt reads the file as UTF-8 and silently drops what is not,
// and writes it back without it; but a folder name is bytes in whatever encoding it was
// made, so such a value is taken, and kept, as it is written. Quoted and escaped values
// are Qt's to read.
std::map<std::string, std::string> valuesNotInUTF8(const QString& fileName) {
    std::map<std::string, std::string> values;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return values;
    bool general = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            general = line == "[General]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!general || equals <= 0) continue;
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (value.startsWith('"') || value.contains('\\') || QString::fromUtf8(value).toUtf8() == value) continue;
        values[line.left(equals).trimmed().toStdString()] = value.toStdString();
    }
    return values;
}

// Puts the values Qt could not read back into the file it has just written.
void restoreValuesNotInUTF8(const QString& fileName, const std::map<std::string, std::string>& values) {
    if (values.empty()) return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    std::string text;
    bool general = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) general = trimmed == "[General]";
        const qsizetype equals = trimmed.indexOf('=');
        if (general && equals > 0) {
            const auto raw = values.find(trimmed.left(equals).trimmed().toStdString());
            if (raw != values.end()) line = trimmed.left(equals + 1) + QByteArray::fromStdString(raw->second) + '\n';
        }
        text += line.toStdString();
    }
    file.close();
    // Deliberately unchecked: a failed rewrite leaves Qt's own file, as it would be without this.
    (void)writeFileAtomically(QFile::encodeName(fileName).toStdString(),
                              std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Qt's file model writes dates in the system locale ("21 Dec 2026"), whatever the
// application's own; the dialog is Chinese, so its sizes and dates are too.
class ChineseFileDetails final : public QIdentityProxyModel {
public:
    explicit ChineseFileDetails(QObject* parent) : QIdentityProxyModel(parent) {}
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        if (index.column() == kSizeColumn && !files->isDir(source))
            return chinese.formattedDataSize(files->size(source));
        if (index.column() == kDateColumn) return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
        // Qt's translations name every type but this one.
        if (index.column() == kTypeColumn && files->isDir(source)) return QStringLiteral("文件夹");
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
};

// The detail columns take the width of what they show once a folder has been read,
// and the dialog grows (within its screen) so the names fit beside them.
void fitColumnsToContents(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!tree || !files) return;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, tree, [&dialog, tree] {
        const int columns = tree->header()->count();
        int needed = 0;
        for (int column = 0; column < columns; ++column) {
            if (tree->isColumnHidden(column)) continue;
            tree->resizeColumnToContents(column);
            needed += tree->header()->sectionSize(column);
        }
        const int missing = needed - tree->viewport()->width();
        if (missing <= 0) return;
        int width = dialog.width() + missing;
        if (const QScreen* screen = dialog.screen()) width = std::min(width, screen->availableGeometry().width());
        if (width > dialog.width()) dialog.resize(width, dialog.height());
    });
}

// Every dialog makes its own standard icons, and Qt keeps their pixmaps in its
// pixmap cache under keys of those icons, which no later dialog asks for again:
// each opening would leave about 20 KB there, up to the cache's 10 MB. Drop them
// once the dialog has gone; whatever else was cached is simply made again.
void forgetDialogPixmaps() { QPixmapCache::clear(); }

}  // namespace

// ---- pasteboard -----------------------------------------------------------

namespace {

// What was copied, as Qt serves it to readers. Copying a screen-sized PNG into Qt's
// own byte array costs milliseconds that a reader asking at once would wait for, so
// a type that Qt hands over within the reader's request is lent from the item's
// bytes; any other is copied once, as Qt may keep it while it sends it in parts.
class ItemMimeData final : public QMimeData {
public:
    ItemMimeData(PasteboardItem item, std::size_t lendAtMost) {
        for (auto& [type, bytes] : item.representations) {
            Held held;
            held.lending = bytes.size() <= lendAtMost;
            if (held.lending) held.lent = std::move(bytes);
            else held.owned = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            if (type == PasteboardType::String) {
                held.name = QStringLiteral("text/plain");
                held_.push_back(held);
                held.name = QStringLiteral("text/plain;charset=utf-8");
            } else {
                held.name = QStringLiteral("image/png");
            }
            held_.push_back(std::move(held));
        }
    }

    [[nodiscard]] QStringList formats() const override {
        QStringList names;
        for (const Held& held : held_) names.push_back(held.name);
        return names;
    }
    [[nodiscard]] bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    [[nodiscard]] QVariant retrieveData(const QString& type, QMetaType /*preferred*/) const override {
        for (const Held& held : held_) {
            if (held.name != type) continue;
            if (!held.lending) return held.owned;
            const auto* bytes = reinterpret_cast<const char*>(held.lent.data());
            return QByteArray::fromRawData(bytes, qsizetype(held.lent.size()));
        }
        return {};
    }

private:
    struct Held {
        QString name;
        bool lending = false;
        std::vector<std::uint8_t> lent;
        QByteArray owned;
    };
    std::vector<Held> held_;
};

}  // namespace

void QtPasteboard::clearContents() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

bool QtPasteboard::writeItem(PasteboardItem item) {
    if (item.representations.empty()) return false;
    // The clipboard takes it over.
    auto* data = new ItemMimeData(std::move(item), windowSystem().clipboardHandOverAtOnce());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // setMimeData reports nothing; holding the selection afterwards is the success.
    return clipboard->ownsClipboard();
}

// ---- dialogs --------------------------------------------------------------

// A dialog under an overlay would be hidden yet take the keys.
std::size_t QtDialogs::runAlert(const AlertSpec& spec) {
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
    windowSystem().prepareDialog(box);
    box.exec();
    forgetDialogPixmaps();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    return buttons.size() - 1;  // closed by the window manager: as Escape
}

std::optional<std::string> QtDialogs::runSavePanel(const SavePanelSpec& spec) {
    orderOutAllPanels();
    QFileDialog dialog;
    // Qt's own dialog: the same on every desktop, and no portal or theme involved.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileDetails(&dialog));  // goes with the dialog
    fitColumnsToContents(dialog);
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
    windowSystem().prepareDialog(dialog);
    const int answer = dialog.exec();
    forgetDialogPixmaps();
    if (answer != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    QString path = chosen.front();
    if (spec.pngOnly && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    return path.toStdString();
}

void QtDialogs::orderFrontOpenDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    // Hidden behind another program's window, or minimised by the user.
    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// ---- settings and files ---------------------------------------------------

QtUserDefaults::QtUserDefaults()
    : settings_(std::make_unique<QSettings>(QStringLiteral("Korvani"), QStringLiteral("Korvani"))) {}

std::optional<std::string> QtUserDefaults::stringForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    settings_->sync();  // another instance may have written meanwhile
    const QVariant v = settings_->value(q(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    const auto raw = valuesNotInUTF8(settings_->fileName());
    if (const auto found = raw.find(key); found != raw.end()) return found->second;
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
    const auto raw = valuesNotInUTF8(settings_->fileName());
    settings_->setValue(q(key), QUrl::fromLocalFile(q(path)).toString(QUrl::FullyEncoded));
    settings_->sync();
    restoreValuesNotInUTF8(settings_->fileName(), raw);
}

std::string QtFiles::temporaryDirectory() {
    // A relative folder would follow the working directory; the path must mean the same
    // to whoever it is handed to.
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
        if (const char* v = std::getenv(name); v && v[0] == '/') return v;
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
