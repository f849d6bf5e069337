/*
 * Moves a design between the document and its files and keeps the state the file dialogs start
 * with. Open, Import and the recent files menu first pass MaybeSave, and a false answer ends the
 * command before anything is replaced. Design files are then read through LoadDesign, while Save
 * and SaveAs both write through SaveTo; these two helpers report a failure in a dialog and add a
 * success to the recent files. Three requests carry folders and proposed names from one dialog to
 * the next.
 */
#include "windows/design_files.h"

#include "design/design_input.h"
#include "dialogs/field_values.h"
#include "platform/remembered_folders.h"
#include "windows/user_messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <memory>

namespace kelvara {
namespace {

// ShowRecentFiles numbers the entries from 1, so up to nine of them keep a one-digit keyboard
// mnemonic.
constexpr int kRecentFileCount = 8;
constexpr const char* kRecentFiles = "RecentFiles";  // kept across runs

// The document takes file names as encoded bytes; DocumentName and Save turn them back with
// decodeName, so the two directions must stay a pair.
std::string ToFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The folder and proposed name start empty and are filled by the constructor and the commands.
TPlatform::TFileRequest DesignFileRequest(const char* title) {
    return {title, "Kelvara Designs (*.kvd)", "kvd", {}, {}};
}

}  // namespace

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole string: "hall.kvd" stays as it
// is, "/work/hall.kvd" gives "hall.kvd".
QString NameOf(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The added slash keeps the last folder from being taken for a file name. An empty string would
// become "/", so callers test for that first.
QString StartingFolder(const QString& remembered) {
    return FolderOf(remembered.endsWith('/') ? remembered : remembered + "/");
}

QString OutputPath(const QString& typed, const QString& designFile, const QString& otherwise) {
    if (QFileInfo(typed).isAbsolute()) {
        return QDir::cleanPath(typed);
    }
    // For "../out.wav" and the design "/work/halls/a.kvd" the folder is "/work/halls", and
    // cleanPath shortens the joined path to "/work/out.wav".
    const QString folder = designFile.isEmpty() ? otherwise : QFileInfo(designFile).absolutePath();
    return QDir::cleanPath(QDir(folder).absoluteFilePath(typed));
}

// As a child of the window, this object is deleted with it.
TDesignFiles::TDesignFiles(TDesignDocument& document, TPlatform& platform, QWidget& window)
    : QObject(&window),
      document_(document),
      platform_(platform),
      window_(window),
      openRequest_(DesignFileRequest("Select impulse design file")),
      saveRequest_(DesignFileRequest("Select filename to save impulse design to")),
      importRequest_{"Import a design's JSON text", "Design JSON (*.json)", "json", {}, {}} {
    openRequest_.folder = QCoreApplication::applicationDirPath() + "/";
    const QString remembered = platform_.RememberedFolder(kDesignFolder);
    saveRequest_.folder = remembered.isEmpty() ? openRequest_.folder : StartingFolder(remembered);
}

// The requests take the file's name and folder even when loading failed. Opened is not emitted on
// this path, only Loaded on success, and the folder is not stored with the platform.
void TDesignFiles::LoadAtStart(const QString& fileName) {
    LoadDesign(fileName);
    saveRequest_.proposedName = NameOf(fileName);
    openRequest_.folder = FolderOf(fileName);
    openRequest_.proposedName = NameOf(fileName);
    const QString remembered = platform_.RememberedFolder(kDesignFolder);
    // openRequest_.folder serves as the fallback, so it has to be set before this line; a
    // remembered folder takes precedence over the file's own.
    saveRequest_.folder = remembered.isEmpty() ? openRequest_.folder : StartingFolder(remembered);
}

QString TDesignFiles::DocumentName() const {
    const std::string& fileName = document_.FileName();
    return fileName.empty() ? QStringLiteral("Untitled") : NameOf(QFile::decodeName(fileName.c_str()));
}

bool TDesignFiles::MaybeSave() {
    if (!document_.IsModified()) {
        return true;
    }
    switch (platform_.AskToSave(&window_, "Save changes to " + DocumentName() + "?", "Kelvara")) {
        case TPlatform::SaveChoice::Save:
            // A save that fails or is cancelled in its own dialog counts as a cancel, so the
            // calling command stops and the changes stay in the document.
            return Save();
        case TPlatform::SaveChoice::Discard:
            return true;
        case TPlatform::SaveChoice::Cancel:
            break;
    }
    return false;
}

bool TDesignFiles::Save() {
    if (document_.FileName().empty()) {
        return SaveAs();
    }
    return SaveTo(QFile::decodeName(document_.FileName().c_str()));
}

bool TDesignFiles::SaveAs() {
    // The design's own file name; a design without a file is offered one named after its title.
    const QString title = RecordText(document_.Record().designName);
    // A design with a file offers that file's name; one without a file but titled "Hall" offers
    // "Hall.kvd".
    saveRequest_.proposedName = !document_.FileName().empty() ? DocumentName()
                                : title.isEmpty()             ? QStringLiteral("Untitled.kvd")
                                                              : title + ".kvd";
    const QString fileName = platform_.SaveFile(&window_, saveRequest_);
    if (fileName.isEmpty()) {
        return false;
    }
    // Stored before writing, so if the write fails and SaveAs runs again, its dialog starts in the
    // folder just chosen.
    saveRequest_.folder = FolderOf(fileName);
    saveRequest_.proposedName = NameOf(fileName);
    return SaveTo(fileName);
}

// SaveTo and SaveAs can call each other repeatedly; the chain ends when a write succeeds, the file
// dialog is cancelled or Report answers false.
bool TDesignFiles::SaveTo(const QString& fileName) {
    if (const std::optional<std::string> failure = document_.Save(ToFileName(fileName))) {
        const TUserMessage message = UserMessageFor(EFileTask::SaveDesign, fileName, *failure);
        // Saving elsewhere is what the user meant to do anyway: its answer is the command's.
        if (platform_.Report(&window_, message.text, message.details, "Kelvara", message.offerSaveAs)) {
            return SaveAs();
        }
        return false;
    }
    AddRecentFile(fileName);
    emit Note("Saved " + NameOf(fileName));
    return true;
}

// On failure neither Loaded nor a recent files entry follows, so callers that need a refresh must
// see to it themselves, as OpenDesign does with Opened.
bool TDesignFiles::LoadDesign(const QString& fileName) {
    if (const std::optional<std::string> failure = document_.Load(ToFileName(fileName))) {
        const TUserMessage message = UserMessageFor(EFileTask::OpenDesign, fileName, *failure);
        platform_.Report(&window_, message.text, message.details, "Kelvara", false);
        return false;
    }
    AddRecentFile(fileName);
    emit Loaded();
    return true;
}

void TDesignFiles::Open() {
    if (!MaybeSave()) {
        return;
    }
    const QString remembered = platform_.RememberedFolder(kDesignFolder);
    if (!remembered.isEmpty()) {
        // Read again for each dialog, because OpenDesign may have remembered another folder since.
        // With nothing remembered the request keeps the folder it had.
        openRequest_.folder = StartingFolder(remembered);
    }
    const QString fileName = platform_.OpenFile(&window_, openRequest_);
    if (!fileName.isEmpty()) {
        OpenDesign(fileName);
    }
}

void TDesignFiles::OpenDesign(const QString& fileName) {
    // A failed load shows the unchanged design afresh and still remembers the folder.
    LoadDesign(fileName);
    // Emitted whether or not loading worked; after a success it follows Loaded.
    emit Opened();
    platform_.RememberFolder(kDesignFolder, FolderOf(fileName));
    saveRequest_.proposedName = NameOf(fileName);
    saveRequest_.folder = FolderOf(fileName);
    openRequest_.proposedName = NameOf(fileName);
}

void TDesignFiles::Import() {
    if (!MaybeSave()) {
        return;
    }
    const QString fileName = platform_.OpenFile(&window_, importRequest_);
    if (fileName.isEmpty()) {
        return;
    }
    // Kept even if the import fails, so the next attempt starts where the file is.
    importRequest_.folder = FolderOf(fileName);
    // The text is read into a separate record, so a file with problems leaves the document
    // untouched.
    auto design = std::make_unique<TDesignRecord>();
    const std::string problems = LoadAnyDesign(ToFileName(fileName), *design);
    if (!problems.empty()) {
        platform_.Report(&window_,
                         NameOf(fileName) + " cannot be imported: fix what the details name and import it again.",
                         QString::fromStdString(problems), "Kelvara", false);
        return;
    }
    // Imported, the design has no file yet: Save asks where it goes.
    document_.Replace(*design);
    emit Opened();
    emit Note("Imported " + fileName + "; Save writes it as a design file");
}

// Unlike Import, this emits neither Opened nor Note.
void TDesignFiles::New() {
    // With unsaved changes their question is the one that matters.
    if (document_.IsModified() ? MaybeSave() : platform_.Ask(&window_, "Are you sure?", "New design")) {
        document_.NewDesign();
    }
}

void TDesignFiles::AddRecentFile(const QString& fileName) {
    // Whole paths: the next run may start in another folder.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList recent = platform_.RememberedValue(kRecentFiles).toStringList();
    // Removing the path before putting it in front moves a reopened file to the top instead of
    // listing it twice. With eight files stored, a ninth makes the list nine long and mid(0, 8)
    // drops the oldest.
    recent.removeAll(path);
    recent.prepend(path);
    platform_.RememberValue(kRecentFiles, QStringList(recent.mid(0, kRecentFileCount)));
}

void TDesignFiles::ShowRecentFiles(QMenu& menu) {
    menu.clear();
    const QStringList recent = platform_.RememberedValue(kRecentFiles).toStringList();
    for (qsizetype index = 0; index < recent.size(); ++index) {
        const QString fileName = recent[index];
        // The number is filled in first, so a "%1" inside a file name is not taken for a
        // placeholder.
        QAction* action = menu.addAction(QString("&%1 %2").arg(index + 1).arg(NameOf(fileName)));
        action->setStatusTip(fileName);
        // The path is captured by value since the list is local; the menu may be used long after
        // this method returns.
        connect(action, &QAction::triggered, this, [this, fileName] {
            if (MaybeSave()) {
                OpenDesign(fileName);
            }
        });
    }
    if (recent.isEmpty()) {
        menu.addAction("(none)")->setEnabled(false);
    }
}

}  // namespace kelvara
