// What the editor asks of the desktop around it: file and colour dialogs, message boxes and the beep of a
// refused gesture, and the folders it remembers across runs. One instance is handed to every window and dialog
// that needs it, so a test can answer in the user's place.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <optional>

class QWidget;

namespace kelvara {

class TPlatform {
  public:
    enum class Icon { None, Error, Warning, Information, Question };
    // The answers to "Save changes to ...?".
    enum class SaveChoice { Save, Discard, Cancel };

    // What a file dialog shows and where it starts.
    struct TFileRequest {
        QString title;          // caption; empty for the toolkit's own
        QString filter;         // one name filter, e.g. "Kelvara Designs (*.kvd)"
        QString defaultSuffix;  // appended when the typed name has none, e.g. "kvd"
        QString folder;         // starting folder; empty for the current one
        QString proposedName;   // file name offered in the name field
    };

    virtual ~TPlatform() = default;

    // An existing file to open; empty when cancelled.
    virtual QString OpenFile(QWidget* parent, const TFileRequest& request) = 0;
    // A file to write, after confirming that an existing one is replaced; empty when cancelled.
    virtual QString SaveFile(QWidget* parent, const TFileRequest& request) = 0;
    // A solid colour, starting from `initial`; nothing when cancelled.
    virtual std::optional<QColor> ChooseColour(QWidget* parent, const QColor& initial) = 0;

    // A message box with `text`, `caption` and `icon` and one OK button.
    virtual void Show(QWidget* parent, const QString& text, const QString& caption, Icon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Ask(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A problem: `text` for the user and, behind a Details button, `details` (the engine's own words). As a
    // `question` it has Yes and No buttons and returns true for Yes; else one OK button, and returns false.
    virtual bool Report(QWidget* parent, const QString& text, const QString& details, const QString& caption,
                        bool question) = 0;
    // A Yes/No question with a "Don't ask again" box, whose tick is returned in `dontAskAgain`; true for Yes.
    virtual bool AskOnce(QWidget* parent, const QString& text, const QString& caption, bool& dontAskAgain) = 0;
    // Shows `folder` in the desktop's file manager.
    virtual void OpenFolder(const QString& folder) = 0;
    // A question with the buttons Save, Discard and Cancel.
    virtual SaveChoice AskToSave(QWidget* parent, const QString& text, const QString& caption) = 0;
    // The standard beep of a refused gesture.
    virtual void Beep() = 0;

    // The folder stored under `name` (see remembered_folders.h); empty when none is stored or it cannot be read.
    virtual QString RememberedFolder(const char* name) = 0;
    // Stores `folder` under `name`; a failure is silent and leaves the old value.
    virtual void RememberFolder(const char* name, const QString& folder) = 0;
    // Other things the editor keeps across runs (the window's size, the recent files), by the same rules; an
    // invalid value when none is stored.
    virtual QVariant RememberedValue(const char* name) = 0;
    virtual void RememberValue(const char* name, const QVariant& value) = 0;

    // A plain message window: the application title as caption, no icon, one OK button.
    void Plain(QWidget* parent, const QString& text);
    // An error box with the application title as caption.
    void Error(QWidget* parent, const QString& text);
};

}  // namespace kelvara
