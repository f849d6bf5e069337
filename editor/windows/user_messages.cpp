#include "windows/user_messages.h"

#include "design/design_input.h"

#include <QFile>
#include <QRegularExpression>

#include <utility>

namespace kelvara {
namespace {

// What a sentence of the table is made from.
struct TFailure {
    EFileTask task;
    QString file;
    QRegularExpressionMatch match;  // of the engine's text against the entry's pattern
};

// The system's reason (strerror's text, captured last) as the end of a sentence: lower case, and a missing folder
// named as such.
QString Reason(const TFailure& failure) {
    const QString reason = failure.match.captured(failure.match.lastCapturedIndex());
    if (reason == QLatin1String("No such file or directory")) {
        return failure.task == EFileTask::OpenDesign ? QStringLiteral("there is no such file")
                                                     : QStringLiteral("its folder does not exist");
    }
    if (reason == QLatin1String("Read-only file system")) {
        return QStringLiteral("the disk is read-only");
    }
    if (reason == QLatin1String("Is a directory")) {
        return QStringLiteral("a folder has that name");
    }
    return reason.left(1).toLower() + reason.mid(1);
}

// A file that cannot be opened, read or written, by what the user was doing.
TUserMessage CannotUse(const TFailure& failure, const QString& reason) {
    switch (failure.task) {
        case EFileTask::OpenDesign:
            return {QString("Cannot open %1: %2.").arg(failure.file, reason), {}, false};
        case EFileTask::SaveDesign:
            return {QString("Cannot save to %1: %2. Save elsewhere?").arg(failure.file, reason), {}, true};
        case EFileTask::WriteImpulse:
            break;
    }
    return {QString("Cannot write the impulse %1: %2. Type another output name in the panel, or Reset it to be "
                    "asked.")
                .arg(failure.file, reason),
            {},
            false};
}

// A design file whose signature is not ours: told apart by what it holds instead.
TUserMessage NotADesign(const TFailure& failure) {
    QFile file(failure.file);
    const std::string head = file.open(QIODevice::ReadOnly) ? file.read(64).toStdString() : std::string();
    if (LooksLikeJson(head)) {
        return {failure.file + " is not a Kelvara design (it looks like JSON: File > Import)", {}, false};
    }
    if (head.rfind("RIFF", 0) == 0) {
        return {failure.file + " is not a Kelvara design (it is a WAV file: Render > Analyze Impulse File opens it)",
                {},
                false};
    }
    return {failure.file + " is not a Kelvara design: open a .kvd file", {}, false};
}

TUserMessage Damaged(const TFailure& failure, const char* how) {
    return {QString("%1 is damaged: %2. Open a copy saved before it was damaged.").arg(failure.file, how), {}, false};
}

// Every engine message a user can meet with a design or impulse file: a pattern its whole text matches, and the
// sentence it becomes.
struct TKnownMessage {
    const char* pattern;
    TUserMessage (*say)(const TFailure& failure);
};

const TKnownMessage kKnownMessages[] = {
    {R"(Resource ".*" not found)",
     [](const TFailure& f) {
         return TUserMessage{
             f.file + " was not found: it was moved, renamed or deleted. Open it from where it is now.", {}, false};
     }},
    {R"(Read past end of resource ".*")",
     [](const TFailure& f) { return Damaged(f, "it ends before the design does"); }},
    {R"(Design data of version KVD\d+ too short: .*)",
     [](const TFailure& f) { return Damaged(f, "it ends before the design does"); }},
    {R"((Corrupt compressed data: .*|HRC block .*|Invalid data count .*|Cannot decode .*))",
     [](const TFailure& f) { return Damaged(f, "its packed design data is corrupt"); }},
    {R"(Invalid signature present in the specified file)", NotADesign},
    {R"(File open error \(".*", mode \d+\): (.*))", [](const TFailure& f) { return CannotUse(f, Reason(f)); }},
    {R"(File (read|write) error \(".*"\): (.*))", [](const TFailure& f) { return CannotUse(f, Reason(f)); }},
    {R"(Disk full writing \d+ bytes to ".*")",
     [](const TFailure& f) { return CannotUse(f, QStringLiteral("the disk is full")); }},
};

}  // namespace

TUserMessage UserMessageFor(EFileTask task, const QString& fileName, const std::string& engineText) {
    const QString details = QString::fromLocal8Bit(engineText);
    for (const TKnownMessage& known : kKnownMessages) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromLatin1(known.pattern)));
        QRegularExpressionMatch match = pattern.match(details);
        if (match.hasMatch()) {
            TUserMessage message = known.say({task, fileName, std::move(match)});
            message.details = details;
            return message;
        }
    }
    static constexpr const char* kDoing[] = {"open", "save", "write"};  // by EFileTask
    return {QString("Could not %1 %2: %3").arg(QLatin1String(kDoing[static_cast<int>(task)]), fileName, details),
            details, false};
}

}  // namespace kelvara
