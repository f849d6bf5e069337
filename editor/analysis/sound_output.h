// Where the analysis window plays what it lets the user hear: an interface, so that tests can listen in place of
// a sound device, and the machine's default audio output through Qt Multimedia.
#pragma once

#include "acoustics/impulse_signal.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelvara {

class TSoundOutput {
  public:
    // Called once when a sound that started has ended: with an empty text when it played to its end, with what
    // went wrong when the output failed on the way. Not called after Stop().
    using TEndHandler = std::function<void(const QString& problem)>;

    virtual ~TSoundOutput() = default;

    // Starts playing `signal` (full scale +-1.0) from its beginning in place of whatever plays; returns an empty
    // text, or why it cannot play.
    virtual QString Play(const kv::analysis::TSignal& signal, TEndHandler onEnd) = 0;
    // Ends the sound now; nothing when none plays.
    virtual void Stop() = 0;
};

// The default audio output of the machine. It plays the signal at its own rate and channel count, or only the
// first two channels when the output takes no more; a machine without an audio output refuses with a message.
std::unique_ptr<TSoundOutput> MakeSpeakerOutput();

}  // namespace kelvara
