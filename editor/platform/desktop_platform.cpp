#include "platform/desktop_platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace kelvara {
namespace {

QString Run(QFileDialog& dialog, const TPlatform::TFileRequest& request) {
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedName.isEmpty()) {
        dialog.selectFile(request.proposedName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

QMessageBox::Icon ToQt(TPlatform::Icon icon) {
    switch (icon) {
        case TPlatform::Icon::Error:
            return QMessageBox::Critical;
        case TPlatform::Icon::Warning:
            return QMessageBox::Warning;
        case TPlatform::Icon::Information:
            return QMessageBox::Information;
        case TPlatform::Icon::Question:
            return QMessageBox::Question;
        case TPlatform::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QSettings UserSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Kelvara"); }

}  // namespace

QString TDesktopPlatform::OpenFile(QWidget* parent, const TFileRequest& request) {
    QFileDialog dialog(parent, request.title, request.folder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog, request);
}

QString TDesktopPlatform::SaveFile(QWidget* parent, const TFileRequest& request) {
    QFileDialog dialog(parent, request.title, request.folder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return Run(dialog, request);
}

std::optional<QColor> TDesktopPlatform::ChooseColour(QWidget* parent, const QColor& initial) {
    const QColor chosen = QColorDialog::getColor(initial, parent);
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return chosen;
}

void TDesktopPlatform::Show(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool TDesktopPlatform::Ask(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TDesktopPlatform::Report(QWidget* parent, const QString& text, const QString& details, const QString& caption,
                              bool question) {
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Warning, caption, text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box.setDetailedText(details);
    return box.exec() == QMessageBox::Yes;
}

bool TDesktopPlatform::AskOnce(QWidget* parent, const QString& text, const QString& caption, bool& dontAskAgain) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    auto* dontAsk = new QCheckBox("Don't ask again", &box);
    box.setCheckBox(dontAsk);
    const bool yes = box.exec() == QMessageBox::Yes;
    dontAskAgain = dontAsk->isChecked();
    return yes;
}

void TDesktopPlatform::OpenFolder(const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }

TPlatform::SaveChoice TDesktopPlatform::AskToSave(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;  // also the close box and Escape
    }
}

void TDesktopPlatform::Beep() { QApplication::beep(); }

QString TDesktopPlatform::RememberedFolder(const char* name) { return UserSettings().value(name).toString(); }

void TDesktopPlatform::RememberFolder(const char* name, const QString& folder) {
    UserSettings().setValue(name, folder);
}

QVariant TDesktopPlatform::RememberedValue(const char* name) { return UserSettings().value(name); }

void TDesktopPlatform::RememberValue(const char* name, const QVariant& value) { UserSettings().setValue(name, value); }

}  // namespace kelvara
