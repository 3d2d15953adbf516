// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt desktop's common file dialog (see qt_file_dialog.h).
#include "qt_file_dialog.h"

#include <algorithm>
#include <cstring>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

namespace {

QString text_of(const char* text) { return QString::fromLocal8Bit(text != nullptr ? text : ""); }

// The filter list of the record ("description\0pattern\0...\0") as Qt name
// filters. The description is shown as it stands; the patterns (';'
// separated) follow in parentheses unless the description already ends so.
QStringList name_filters(const char* list) {
    QStringList filters;
    for (const char* p = list; p != nullptr && *p != '\0';) {
        QString description = text_of(p);
        p += std::strlen(p) + 1;
        QString pattern = text_of(p);
        if (*p != '\0') {
            p += std::strlen(p) + 1;
        }
        QString patterns = pattern.split(';', Qt::SkipEmptyParts).join(' ');
        if (description.endsWith('(' + patterns + ')')) {
            filters << description;
        } else {
            filters << description + " (" + patterns + ')';
        }
    }
    return filters;
}

bool is_pattern(const QString& name) { return name.contains('*') || name.contains('?'); }

// The name field's list of completions goes, so one Escape closes the dialog.
void hide_completions(QLineEdit* field) {
    if (QCompleter* completer = field->completer(); completer != nullptr) {
        completer->popup()->hide();
    }
}

class ProgramFileDialog final : public QFileDialog {
public:
    ProgramFileDialog(QWidget* owner, const OPENFILENAME& record);

    // The path the user chose: absolute, with no "." or ".." part.
    const QString& chosen() const { return chosen_; }

protected:
    // OK, or Enter in the name field.
    void accept() override;

private:
    QLineEdit* name_field() const { return findChild<QLineEdit*>("fileNameEdit"); }
    void enter_folder(const QString& folder);
    void list_matching(const QString& typed);

    qsizetype longest_name_;  // in bytes, without the ending zero
    QString chosen_;
};

ProgramFileDialog::ProgramFileDialog(QWidget* owner, const OPENFILENAME& record)
    : QFileDialog(owner, text_of(record.lpstrTitle),
                  record.lpstrInitialDir != nullptr && record.lpstrInitialDir[0] != '\0'
                      ? text_of(record.lpstrInitialDir)
                      : QDir::currentPath()),
      longest_name_(static_cast<qsizetype>(std::min<DWORD>(record.nMaxFile, 0xFFFF)) - 1) {
    setObjectName("wglomph_file_dialog");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, file_dialog_accept_text);
    setFileMode((record.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The patterns are matched without regard to case ("*.BMP" lists pic.bmp).
    setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);
    const QStringList filters = name_filters(record.lpstrFilter);
    if (!filters.isEmpty()) {
        setNameFilters(filters);
        const qsizetype index = record.nFilterIndex >= 1 ? record.nFilterIndex - 1 : 0;
        selectNameFilter(filters.value(index, filters.front()));
    }
    if (record.lpstrFile != nullptr && record.lpstrFile[0] != '\0') {
        selectFile(QString::fromLocal8Bit(
            record.lpstrFile, static_cast<qsizetype>(::strnlen(record.lpstrFile, record.nMaxFile))));
    }
}

// What the user typed counts, whatever the list has selected (typing a
// folder's name on the way to a file selects that folder in the list); an
// empty name field takes the list's selection.
void ProgramFileDialog::accept() {
    QString name = name_field() != nullptr ? name_field()->text() : QString();
    if (is_pattern(name)) {
        list_matching(name);
        return;
    }
    if (name.isEmpty()) {
        const QStringList files = selectedFiles();
        if (files.isEmpty()) {
            return;
        }
        name = files.front();
    } else if (name == "~" || name.startsWith("~/")) {
        name = QDir::homePath() + name.mid(1);
    }
    const QString path = QDir::cleanPath(directory().absoluteFilePath(name));
    const QFileInfo file(path);
    if (file.isDir()) {
        enter_folder(path);
        return;
    }
    if (QDir::toNativeSeparators(path).toLocal8Bit().size() > longest_name_) {
        QMessageBox::warning(this, windowTitle(), name_too_long_text);
        return;
    }
    if (fileMode() == QFileDialog::ExistingFile && !file.exists()) {
        QMessageBox::warning(this, windowTitle(), file_not_found_text);
        return;
    }
    chosen_ = path;
    QDialog::accept();
}

// The folder is shown with the name field cleared and the file type kept.
void ProgramFileDialog::enter_folder(const QString& folder) {
    const QString filter = selectedNameFilter();
    setDirectory(folder);
    if (QLineEdit* field = name_field()) {
        hide_completions(field);
        field->clear();
    }
    selectNameFilter(filter);
}

// A pattern, with or without a folder in front ("*.bmw", "../out/*.bmw",
// "*.bmp;*.bmw"): the folder is entered and the files that match are listed;
// the pattern stays in the name field, the file type as it was.
void ProgramFileDialog::list_matching(const QString& typed) {
    const qsizetype slash = typed.lastIndexOf('/');
    const QString pattern = typed.mid(slash + 1);
    if (slash >= 0) {
        const QString folder = QDir::cleanPath(directory().absoluteFilePath(typed.left(slash + 1)));
        if (QFileInfo(folder).isDir()) {
            setDirectory(folder);
        }
    }
    QStringList patterns;
    for (const QString& one : pattern.split(';', Qt::SkipEmptyParts)) {
        patterns << one.trimmed();
    }
    if (auto* model = findChild<QFileSystemModel*>()) {
        model->setNameFilters(patterns);
    }
    if (QLineEdit* field = name_field()) {
        hide_completions(field);
        field->setText(pattern);
    }
}

}  // namespace

FileDialogAnswer run_qt_file_dialog(QWidget* owner, const OPENFILENAME& record) {
    ProgramFileDialog dialog(owner, record);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) {
        return {false, {}};
    }
    const QString& path = dialog.chosen();
    if (!(record.Flags & OFN_NOCHANGEDIR)) {
        QDir::setCurrent(QFileInfo(path).absolutePath());
    }
    const QByteArray bytes = QDir::toNativeSeparators(path).toLocal8Bit();
    return {true, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))};
}
