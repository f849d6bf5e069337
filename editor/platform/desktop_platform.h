// The platform of the running program: the toolkit's dialogs and message boxes, and the remembered folders in
// the user's settings (organisation "Orvanta", application "Kelvara") with the window's size and the recent
// files.
#pragma once

#include "platform/platform.h"

namespace kelvara {

class TDesktopPlatform final : public TPlatform {
  public:
    QString OpenFile(QWidget* parent, const TFileRequest& request) override;
    QString SaveFile(QWidget* parent, const TFileRequest& request) override;
    std::optional<QColor> ChooseColour(QWidget* parent, const QColor& initial) override;
    void Show(QWidget* parent, const QString& text, const QString& caption, Icon icon) override;
    bool Ask(QWidget* parent, const QString& text, const QString& caption) override;
    bool AskOnce(QWidget* parent, const QString& text, const QString& caption, bool& dontAskAgain) override;
    void OpenFolder(const QString& folder) override;
    bool Report(QWidget* parent, const QString& text, const QString& details, const QString& caption,
                bool question) override;
    SaveChoice AskToSave(QWidget* parent, const QString& text, const QString& caption) override;
    void Beep() override;
    QString RememberedFolder(const char* name) override;
    void RememberFolder(const char* name, const QString& folder) override;
    QVariant RememberedValue(const char* name) override;
    void RememberValue(const char* name, const QVariant& value) override;
};

}  // namespace kelvara
