// The design's file: Open, Import, Save, Save As, the recent files and the question that guards unsaved work. It loads
// into and saves from the document, remembers the folders its dialogs start in, and says what it did.
#pragma once

#include "document/design_document.h"
#include "platform/platform.h"

#include <QObject>
#include <QString>

class QMenu;

namespace kelvara {

class TDesignFiles final : public QObject {
    Q_OBJECT

  public:
    // `window` is the parent of every dialog and message; all three must outlive this.
    TDesignFiles(TDesignDocument& document, TPlatform& platform, QWidget& window);

    // The file name part of the document's file, "Untitled" before it has one.
    QString DocumentName() const;
    // Loads the file given at start; the dialogs then start in its folder.
    void LoadAtStart(const QString& fileName);
    // Offers to save unsaved changes; false when the user cancelled or the save failed, so the command that
    // asked must not go on.
    bool MaybeSave();
    bool Save();
    bool SaveAs();
    // File > Open: asks for a file once unsaved changes are dealt with.
    void Open();
    // Opens `fileName` in place of the document; the caller has dealt with unsaved changes (MaybeSave).
    void OpenDesign(const QString& fileName);
    // File > New: asks first (about unsaved changes when there are any).
    void New();
    // File > Import: a design's JSON text (or a design file) as a new, unsaved design.
    void Import();
    // Fills `menu` with the recent files, each opening its file.
    void ShowRecentFiles(QMenu& menu);

  signals:
    // A design was read from a file in place of the document's.
    void Loaded();
    // A file the user chose was opened or failed to open: the window shows the design afresh.
    void Opened();
    // What was done, for the status bar.
    void Note(const QString& text);

  private:
    bool SaveTo(const QString& fileName);
    bool LoadDesign(const QString& fileName);
    void AddRecentFile(const QString& fileName);

    TDesignDocument& document_;
    TPlatform& platform_;
    QWidget& window_;
    TPlatform::TFileRequest openRequest_;
    TPlatform::TFileRequest saveRequest_;
    TPlatform::TFileRequest importRequest_;
};

// The file name part of a path.
QString NameOf(const QString& path);
// A remembered folder as a dialog's starting folder: the folder itself, ending with "/".
QString StartingFolder(const QString& remembered);
// Where the output name `typed` writes: the name itself when it is absolute, else that name in the folder of
// `designFile`, or of `otherwise` for a design without a file yet; without "." and ".." steps.
QString OutputPath(const QString& typed, const QString& designFile, const QString& otherwise);

}  // namespace kelvara
