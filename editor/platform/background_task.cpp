#include "platform/background_task.h"

#include <utility>

namespace kelvara {

TBackgroundTask::~TBackgroundTask() {
    Cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool TBackgroundTask::Start(TWork work) {
    if (running_) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();  // a finished run whose thread has not been joined yet
    }
    cancelled_.store(false);
    running_ = true;
    thread_ = std::thread([this, work = std::move(work)] {
        TRun run(*this);
        TFinish finish = work(run);
        // Posted to this object: dropped unread when it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, finish = std::move(finish)] {
                thread_.join();
                running_ = false;
                if (finish) {
                    finish();
                }
                emit Finished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace kelvara
