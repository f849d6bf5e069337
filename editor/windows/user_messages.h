// The engine's failures in the user's words: which file, what is wrong with it and what to do. One table maps
// every engine message a user can meet to its sentence; the engine's own text stays beside it as the details.
#pragma once

#include <QString>

#include <string>

namespace kelvara {

// What the user was doing with the file.
enum class EFileTask { OpenDesign, SaveDesign, WriteImpulse };

struct TUserMessage {
    QString text;              // names the file and says what to do
    QString details;           // the engine's message as it came
    bool offerSaveAs = false;  // the text ends in "Save elsewhere?": Yes opens Save As
};

// The message of `engineText`, a failure of `task` on the file `fileName` (as the user chose it). A message the
// table does not know still names the file, with the engine's words.
TUserMessage UserMessageFor(EFileTask task, const QString& fileName, const std::string& engineText);

}  // namespace kelvara
