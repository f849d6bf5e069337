// Long work of the editor off the GUI thread, one run at a time. The work runs on a thread of its own, may poll a
// cancel flag and report progress from there, and hands back what is to be done with its result, which then runs
// on the GUI thread. Destroying the task cancels a run under way and waits for its end, dropping its result, so
// the work may use what its owner holds as long as the task is destroyed first.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace kelvara {

class TBackgroundTask : public QObject {
    Q_OBJECT

  public:
    // What the work sees of its run, from its own thread.
    class TRun {
      public:
        explicit TRun(TBackgroundTask& task) : task_(task) {}
        const std::atomic<bool>& CancelFlag() const { return task_.cancelled_; }
        bool Cancelled() const { return task_.cancelled_.load(); }
        // `position` of `maximum` steps done; shown through the task's Progress signal.
        void Progress(int64_t position, int64_t maximum) { emit task_.Progress(position, maximum); }

      private:
        TBackgroundTask& task_;
    };
    // Runs on the GUI thread once the work is done, cancelled or not.
    using TFinish = std::function<void()>;
    using TWork = std::function<TFinish(TRun& run)>;

    explicit TBackgroundTask(QObject* parent = nullptr) : QObject(parent) {}
    ~TBackgroundTask() override;
    TBackgroundTask(const TBackgroundTask&) = delete;
    TBackgroundTask& operator=(const TBackgroundTask&) = delete;

    // Starts `work` on a thread of its own; false, and nothing started, while a run is under way.
    bool Start(TWork work);
    // Asks the run under way to stop; its result is still handed back.
    void Cancel() { cancelled_.store(true); }
    bool Running() const { return running_; }

  signals:
    // Queued from the work's thread.
    void Progress(qint64 position, qint64 maximum);
    // After the result was handed back.
    void Finished();

  private:
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    bool running_ = false;
};

}  // namespace kelvara
