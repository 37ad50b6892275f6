/*
 * Runs open and save panels as Qt widget file dialogs, never native ones, each blocking in exec()
 * while a SynchronousWait is held. A panel starts in its own directory if one is set, otherwise in
 * the folder of the last panel the user accepted, otherwise in the home folder. While
 * SavePanel::runModal runs, dialog_ points at the live dialog, so setNameFieldValue and
 * setAllowedTypes change it directly. Outside a run those setters only store values for the next
 * run. An optional accessory pop-up is added as a new row of the dialog's grid layout, and its
 * chosen index is written back to accessorySelectedIndex.
 */
#include "kit/ui/FilePanels.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "kit/base/SyncWait.h"

namespace kit {

namespace {

// Example: {"png", "jpg"} gives "Files (*.png *.jpg)". An empty list gives an empty string, which
// callers skip rather than set.
QString nameFilter(const std::vector<std::string>& types) {
    if (types.empty()) return {};
    QStringList globs;
    for (auto& t : types) globs << "*." + QString::fromStdString(t);
    return QString("Files (%1)").arg(globs.join(' '));
}

// Where the last panel the user confirmed was looking: the next panel without
// a folder of its own starts there (the process's working folder means
// nothing to a tray program).
QString& lastDirectory() {
    // Empty until the first accepted panel, and shared by open and save panels.
    static QString dir;
    return dir;
}

void rememberDirectory(const QFileDialog& d) {
    lastDirectory() = d.directory().absolutePath();
}

// One dialog look everywhere (and one that tests can drive): the widget
// dialog, which also takes the save panel's accessory pop-up.
void common(QFileDialog& d, const std::string& title, const std::string& dir, const std::string& prompt,
            const std::vector<std::string>& types) {
    d.setOption(QFileDialog::DontUseNativeDialog);
    if (!title.empty()) d.setWindowTitle(QString::fromStdString(title));
    // A last folder that no longer exists falls back to the home folder rather than leaving the
    // dialog wherever Qt would start.
    if (!dir.empty())
        d.setDirectory(QString::fromStdString(dir));
    else
        d.setDirectory(lastDirectory().isEmpty() || !QDir(lastDirectory()).exists() ? QDir::homePath()
                                                                                    : lastDirectory());
    if (!prompt.empty()) d.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    if (!types.empty()) d.setNameFilter(nameFilter(types));
}

}  // namespace

std::vector<std::string> OpenPanel::runModal() {
    QFileDialog d;
    common(d, title, directory, prompt, allowedTypes);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // Folders alone are offered only when files cannot be chosen; asking for both gives a file
    // mode, so folders are not selectable then.
    if (canChooseDirectories && !canChooseFiles) {
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly);
    } else {
        d.setFileMode(allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    std::vector<std::string> out;
    const SynchronousWait modal;
    // A cancelled panel returns an empty list and leaves the remembered folder unchanged.
    if (d.exec() != QDialog::Accepted) return out;
    rememberDirectory(d);
    for (const QString& f : d.selectedFiles()) out.push_back(f.toStdString());
    return out;
}

std::optional<std::string> SavePanel::runModal() {
    QFileDialog d;
    dialog_ = &d;
    common(d, title, directory, prompt, allowedTypes);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    // The first allowed type is appended to a name typed without an extension.
    if (!allowedTypes.empty()) d.setDefaultSuffix(QString::fromStdString(allowedTypes.front()));
    if (!nameFieldValue.empty()) d.selectFile(QString::fromStdString(nameFieldValue));
    QComboBox* popup = nullptr;
    if (!accessoryItems.empty()) {
        // If the dialog's layout is not a grid, no pop-up is added and accessorySelectedIndex is
        // left as it was.
        if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) {
            popup = new QComboBox(&d);
            popup->setObjectName("accessoryPopUp");
            for (auto& item : accessoryItems) popup->addItem(QString::fromStdString(item));
            // Keeps the stored index in range, so 7 with three items selects item 2 and a negative
            // index selects item 0. This runs before the connect, so the initial selection does
            // not call onAccessoryChange.
            popup->setCurrentIndex(std::clamp(accessorySelectedIndex, 0, int(accessoryItems.size()) - 1));
            int row = grid->rowCount();
            grid->addWidget(new QLabel(QString::fromStdString(accessoryLabel), &d), row, 0);
            grid->addWidget(popup, row, 1);
            QObject::connect(popup, &QComboBox::currentIndexChanged, &d, [this](int index) {
                accessorySelectedIndex = index;
                if (onAccessoryChange) onAccessoryChange(*this, index);
            });
        }
    }
    int result = 0;
    {
        const SynchronousWait modal;
        result = d.exec();
    }
    dialog_ = nullptr;
    // The pop-up is a child of d and is still alive here, so the final choice is read even when
    // the panel was cancelled.
    if (popup) accessorySelectedIndex = popup->currentIndex();
    if (result != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    rememberDirectory(d);
    return d.selectedFiles().first().toStdString();
}

void SavePanel::setNameFieldValue(const std::string& name) {
    nameFieldValue = name;
    // Outside runModal, dialog_ is null and only the stored value changes. If the name field is
    // not found by its object name, the live dialog is left as it is.
    if (auto* d = static_cast<QFileDialog*>(dialog_))
        if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit"))
            edit->setText(QString::fromStdString(name));
}

void SavePanel::setAllowedTypes(const std::vector<std::string>& types) {
    allowedTypes = types;
    auto* d = static_cast<QFileDialog*>(dialog_);
    if (!d) return;
    // An empty list clears both the filter and the default suffix on the open dialog.
    d->setNameFilter(nameFilter(types));
    d->setDefaultSuffix(types.empty() ? QString() : QString::fromStdString(types.front()));
}

}  // namespace kit
