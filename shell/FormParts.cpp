/*
 * Builds small parts of the windows' forms: captioned grid cells, and a file dialog that remembers
 * a folder per window class in QSettings. runFileDialog reads the folder stored under the key from
 * lastFolderKey and opens there if it is still a directory. It writes the chosen file's folder
 * back only when the dialog is accepted.
 */
#include "shell/FormParts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>

// The label becomes the field's buddy, so its mnemonic moves focus to the field; the caller must
// leave row + 1 of that column free.
void captioned(QGridLayout* grid, int row, int column, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    grid->addWidget(label, row, column);
    grid->addWidget(field, row + 1, column);
}

// The key comes from the top-level window's class name, so every dialog of all windows of one
// class shares one remembered folder.
QString lastFolderKey(const QWidget& window) {
    return QStringLiteral("FileDialogs/") + QString::fromLatin1(window.metaObject()->className());
}

QString runFileDialog(QWidget* parent, const TFileDialogSpec& spec) {
    QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    // Without a parent there is no key: nothing is read or stored, and the dialog opens in the
    // current directory.
    const QString key = parent ? lastFolderKey(*parent->window()) : QString();
    const QString last = key.isEmpty() ? QString() : settings.value(key).toString();
    // The working directory is still the start-up directory: nothing changes it.
    QFileDialog dialog(parent, QString(),
                       !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::currentPath());
    dialog.setAcceptMode(spec.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(spec.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(spec.Filter);
    dialog.setDefaultSuffix(spec.DefaultExtension);
    // Returns empty text both when the dialog is cancelled and when it is accepted with no file
    // selected.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().first();
    if (!key.isEmpty())
        settings.setValue(key, QFileInfo(chosen).absolutePath());
    return chosen;
}
