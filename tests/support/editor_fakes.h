// Stand-ins for the editor's seams in Qt tests: a platform whose dialogs, message boxes and beeps are recorded
// and answered from a script and whose remembered folders live in memory, and property dialogs that edit the
// values they are given as a user would.
#pragma once

#include "dialogs/dialogs.h"
#include "platform/platform.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

class ScriptedPlatform final : public kelvara::TPlatform {
  public:
    struct Shown {
        QString text;
        QString caption;
        Icon icon;
        QString details = {};  // of a reported problem
    };
    enum class Kind { Open, Save };
    struct FileDialog {
        Kind kind;
        TFileRequest request;
    };

    QString OpenFile(QWidget*, const TFileRequest& request) override { return Answer(Kind::Open, request); }
    QString SaveFile(QWidget*, const TFileRequest& request) override { return Answer(Kind::Save, request); }
    std::optional<QColor> ChooseColour(QWidget*, const QColor& initial) override {
        colourOffered = initial;
        return colour;
    }
    void Show(QWidget*, const QString& text, const QString& caption, Icon icon) override {
        shown.append({text, caption, icon});
    }
    bool Ask(QWidget*, const QString& text, const QString& caption) override {
        asked << caption + ": " + text;
        return answer;
    }
    bool Report(QWidget*, const QString& text, const QString& details, const QString& caption, bool question) override {
        shown.append({text, caption, question ? Icon::Question : Icon::Warning, details});
        return question && answer;
    }
    bool AskOnce(QWidget*, const QString& text, const QString& caption, bool& dontAskAgain) override {
        asked << caption + ": " + text;
        dontAskAgain = tickDontAskAgain;
        return answer;
    }
    void OpenFolder(const QString& folder) override { openedFolders << folder; }
    SaveChoice AskToSave(QWidget*, const QString& text, const QString& caption) override {
        asked << caption + ": " + text;
        return saveChoice;
    }
    void Beep() override { ++beeps; }
    QString RememberedFolder(const char* name) override { return folders.value(name); }
    void RememberFolder(const char* name, const QString& folder) override { folders[name] = folder; }
    QVariant RememberedValue(const char* name) override { return values.value(name); }
    void RememberValue(const char* name, const QVariant& value) override { values[name] = value; }

    QList<Shown> shown;
    // "caption: text" of every question, in order.
    QStringList asked;
    bool answer = true;
    bool tickDontAskAgain = false;  // how AskOnce leaves its box
    QStringList openedFolders;
    SaveChoice saveChoice = SaveChoice::Cancel;
    int beeps = 0;
    // File dialogs answer with the next of `files`; an empty answer (or none left) cancels.
    QStringList files;
    QList<FileDialog> fileDialogs;
    std::optional<QColor> colour;
    QColor colourOffered;
    QMap<QString, QString> folders;
    QMap<QString, QVariant> values;

  private:
    QString Answer(Kind kind, const TFileRequest& request) {
        fileDialogs.append({kind, request});
        return files.isEmpty() ? QString() : files.takeFirst();
    }
};

// Each dialog records that it opened and what it was given, then lets its script edit the value (no script: the
// user changes nothing) and returns it as OK does, or nothing when `cancel` is set.
class ScriptedDialogs final : public kelvara::TDialogs {
  public:
    template <typename Value>
    using Edit = std::function<void(Value&)>;

    std::optional<kelvara::TWallProperties> EditWall(const kelvara::TWallProperties& given,
                                                     const std::vector<kelvara::TNamedSlot>& materials) override {
        opened << "wall";
        lastWall = given;
        lastList = materials;
        return Run(wall, given);
    }
    std::optional<kelvara::TEmitterProperties> EditEmitter(const kelvara::TEmitterProperties& given,
                                                           const std::vector<kelvara::TNamedSlot>& groups) override {
        opened << "emitter";
        lastEmitter = given;
        lastList = groups;
        return Run(emitter, given);
    }
    std::optional<std::string> EditGroup(const std::string& name, const std::vector<std::string>& others) override {
        opened << "group " + QString::fromStdString(name);
        otherNames = others;
        return Run(group, name);
    }
    std::optional<kelvara::TMaterialProperties> EditMaterial(const kelvara::TMaterialProperties& given,
                                                             const std::vector<std::string>& others) override {
        opened << "material " + QString::fromLatin1(given.name);
        otherNames = others;
        return Run(material, given);
    }
    std::optional<kelvara::TOptions> EditOptions(const kelvara::TOptions& given) override {
        opened << "options";
        return Run(options, given);
    }

    Edit<kelvara::TWallProperties> wall;
    Edit<kelvara::TEmitterProperties> emitter;
    Edit<std::string> group;
    Edit<kelvara::TMaterialProperties> material;
    Edit<kelvara::TOptions> options;
    // The user presses Cancel, after the script: what it edited is discarded.
    bool cancel = false;
    // "wall", "emitter", "group <name>", "material <name>", "options" in the order the dialogs opened.
    QStringList opened;
    kelvara::TWallProperties lastWall;
    kelvara::TEmitterProperties lastEmitter;
    // The drop-down list handed to the last wall or emitter dialog, and the names the last group or material
    // dialog had to avoid.
    std::vector<kelvara::TNamedSlot> lastList;
    std::vector<std::string> otherNames;

  private:
    template <typename Value>
    std::optional<Value> Run(const Edit<Value>& edit, const Value& given) const {
        Value edited = given;
        if (edit) {
            edit(edited);
        }
        return cancel ? std::nullopt : std::optional(edited);
    }
};

}  // namespace kvtest
