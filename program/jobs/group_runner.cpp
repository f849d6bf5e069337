#include "jobs/group_runner.h"

#include "jobs/replacing_file.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>

namespace kelvara {
namespace {

using TClock = std::chrono::steady_clock;
using TResult = TGroupReport::TResult;

// A scratch file is named "<file>.kelvara-<process id>-<group index>".
constexpr std::string_view kScratchMark = ".kelvara-";

std::string ScratchName(const std::string& fileName, size_t index) {
    std::string name = fileName;
    name += kScratchMark;
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(index);
    return name;
}

// The process id in `suffix` ("<process id>-<group index>"), or 0 when it is not of that form.
pid_t ScratchOwner(std::string_view suffix) {
    const size_t dash = suffix.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(suffix.substr(0, dash)) || !digits(suffix.substr(dash + 1))) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(std::string(suffix.substr(0, dash))));
}

// A run killed outright (SIGKILL, a power cut) cannot remove the scratch files of groups that waited for their
// turn. The next run to the same file removes those whose process is gone; a live process keeps its own.
void RemoveStaleScratchFiles(const std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path target(fileName);
    const std::string prefix = target.filename().string() + std::string(kScratchMark);
    std::error_code error;
    for (fs::directory_iterator entry(target.has_parent_path() ? target.parent_path() : fs::path("."), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || !entry->is_regular_file(error)) {
            continue;
        }
        const pid_t owner = ScratchOwner(std::string_view(name).substr(prefix.size()));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;  // another run may have removed it first
            fs::remove(entry->path(), ignored);
        }
    }
}

// One group while it renders: what its progress callback reaches and what it leaves behind.
struct TGroupState {
    const TGroupTask* task = nullptr;
    std::string renderName;  // the scratch name it renders into, or its file itself when it runs alone
    uint8_t engineCancel = 0;
    int32_t position = 0;
    int32_t maximum = 0;
    bool progressed = false;  // a report not yet passed on
    bool done = false;
    TGroupReport report;
};

// Everything the render threads and the reporting thread share.
struct TRun {
    TRun(const TDesignRecord& d, const std::atomic<bool>& c) : design(d), cancel(c) {}

    const TDesignRecord& design;
    const std::atomic<bool>& cancel;
    // The first group that did not come out written: it and every later group stop, earlier ones go on.
    std::atomic<size_t> stopFrom{SIZE_MAX};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TGroupState> groups;
    // One group at a time renders on the reporting thread itself, and its progress goes straight here.
    TGroupRunObserver* direct = nullptr;

    bool Stopped(size_t index) const { return cancel.load() || index >= stopFrom.load(); }
    void StopFrom(size_t index) {
        size_t earliest = stopFrom.load();
        while (index < earliest && !stopFrom.compare_exchange_weak(earliest, index)) {
        }
    }
};

struct TProgressContext {
    TRun* run;
    size_t index;
};

int32_t OnProgress(int32_t position, int32_t maximum, void* user) {
    auto& [run, index] = *static_cast<TProgressContext*>(user);
    TGroupState& group = run->groups[index];
    if (run->direct != nullptr) {
        run->direct->GroupProgress(index, position, maximum);
    }
    // The engine clears its cancel byte when a group starts, so the run's is handed on at every report.
    if (run->Stopped(index)) {
        __atomic_store_n(&group.engineCancel, 1, __ATOMIC_RELAXED);
    }
    if (run->direct != nullptr) {
        return 0;
    }
    {
        const std::lock_guard lock(run->mutex);
        group.position = position;
        group.maximum = maximum;
        group.progressed = true;
    }
    run->changed.notify_all();
    return 0;
}

void RenderGroup(TRun& run, size_t index, const TProcessSettings& settings) {
    TGroupState& group = run.groups[index];
    const auto started = TClock::now();
    TGroupReport report;
    report.statistics.size = sizeof report.statistics;
    TProcessSettings own = settings;
    own.statistics = &report.statistics;
    // The run's cancel reaches the engine at once, whatever step it is in; the group's own byte still carries a
    // stop after an earlier group failed, at its next progress report.
    static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);
    own.stop = reinterpret_cast<const volatile uint8_t*>(&run.cancel);
    TProgressContext context{&run, index};
    TErrorRecord error{};
    KV_processWith(&run.design, group.renderName.c_str(), &error, &group.engineCancel, &OnProgress, &context,
                   group.task->slot, &own);
    report.wallClockSeconds = std::chrono::duration<double>(TClock::now() - started).count();
    if (error.failed) {
        report.result = TResult::Failed;
        report.message = AboutTheUsersFile(std::string(error.message, strnlen(error.message, sizeof error.message)),
                                           group.renderName, group.task->fileName);
    } else {
        report.result =
            __atomic_load_n(&group.engineCancel, __ATOMIC_RELAXED) != 0 ? TResult::Cancelled : TResult::Written;
    }
    if (report.result != TResult::Written) {
        run.StopFrom(index);
    }
    {
        const std::lock_guard lock(run.mutex);
        group.report = std::move(report);
        group.done = true;
    }
    run.changed.notify_all();
}

// Puts a group's scratch file under its own name, with the permissions of the file it replaces.
bool Commit(TGroupState& group) {
    const std::string& target = group.task->fileName;
    if (group.renderName == target) {
        return true;
    }
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) {
        chmod(group.renderName.c_str(), existing.st_mode & 07777);
    }
    if (std::rename(group.renderName.c_str(), target.c_str()) != 0) {
        group.report.result = TResult::Failed;
        // Said as the engine says it of a file it cannot create (mode 1: writing), so that a run reads the same
        // whether its groups ran one after another or side by side.
        group.report.message = "File open error (\"" + target + "\", mode 1): " + std::strerror(errno);
        std::remove(group.renderName.c_str());
        return false;
    }
    return true;
}

// Passes the group's progress on until it is done.
void ReportUntilDone(TRun& run, size_t index, TGroupRunObserver& observer) {
    TGroupState& group = run.groups[index];
    std::unique_lock lock(run.mutex);
    while (true) {
        run.changed.wait(lock, [&] { return group.done || group.progressed; });
        if (!group.progressed) {
            return;
        }
        group.progressed = false;
        const int32_t position = group.position;
        const int32_t maximum = group.maximum;
        lock.unlock();
        observer.GroupProgress(index, position, maximum);
        lock.lock();
    }
}

}  // namespace

std::string AboutTheUsersFile(std::string message, const std::string& scratch, const std::string& file) {
    if (scratch.empty() || scratch == file) {
        return message;
    }
    for (size_t at = message.find(scratch); at != std::string::npos; at = message.find(scratch, at + file.size())) {
        message.replace(at, scratch.size(), file);
    }
    return message;
}

std::vector<TGroupReport> RunGroups(const TDesignRecord& design, const std::vector<TGroupTask>& tasks,
                                    const TProcessSettings& settings, const std::atomic<bool>& cancel,
                                    TGroupRunObserver& observer) {
    const int32_t cores = settings.threadCount > 0
                              ? settings.threadCount
                              : std::max<int32_t>(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
    const size_t concurrent = std::max<size_t>(1, std::min<size_t>(tasks.size(), static_cast<size_t>(cores)));
    TProcessSettings groupSettings = settings;
    groupSettings.threadCount = std::max<int32_t>(1, cores / static_cast<int32_t>(concurrent));

    TRun run(design, cancel);
    run.groups.resize(tasks.size());
    std::set<std::string> cleaned;
    for (size_t i = 0; i < tasks.size(); ++i) {
        TGroupState& group = run.groups[i];
        group.task = &tasks[i];
        if (cleaned.insert(tasks[i].fileName).second) {
            RemoveStaleScratchFiles(tasks[i].fileName);
        }
        // One group at a time writes its file itself; beside others, a scratch file until its turn comes. A pipe or
        // a device is written directly: renaming a scratch file over it would replace it.
        group.renderName =
            concurrent == 1 || WritesInPlace(tasks[i].fileName) ? tasks[i].fileName : ScratchName(tasks[i].fileName, i);
    }

    // Side by side, render threads take the groups in list order and run ahead of the reports. One at a time,
    // each group renders on this thread once the one before it has been reported, as its file is written in
    // place.
    std::atomic<size_t> nextGroup{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; concurrent > 1 && t < concurrent; ++t) {
        threads.emplace_back([&] {
            for (size_t i; (i = nextGroup.fetch_add(1)) < run.groups.size() && !run.Stopped(i);) {
                RenderGroup(run, i, groupSettings);
            }
        });
    }

    // Group by group in list order: report it, and put its file in place once every earlier one is.
    size_t reported = 0;
    while (reported < run.groups.size() && !run.Stopped(reported)) {
        TGroupState& group = run.groups[reported];
        observer.GroupStarted(reported);
        if (concurrent == 1) {
            run.direct = &observer;
            RenderGroup(run, reported, groupSettings);
        } else {
            ReportUntilDone(run, reported, observer);
        }
        const bool scratch = group.renderName != group.task->fileName;
        if (group.report.result == TResult::Written && scratch && cancel.load()) {
            // Cancelled while it was the group being reported: as if it had still been rendering.
            std::remove(group.renderName.c_str());
            group.report.result = TResult::Cancelled;
        } else if (group.report.result == TResult::Written && !Commit(group)) {
            run.StopFrom(reported);
        }
        observer.GroupFinished(reported, group.report);
        ++reported;
        if (group.report.result != TResult::Written) {
            break;
        }
    }
    run.StopFrom(reported);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Groups never reported leave nothing behind, whatever became of them.
    std::vector<TGroupReport> reports;
    for (size_t i = 0; i < run.groups.size(); ++i) {
        TGroupState& group = run.groups[i];
        if (i >= reported) {
            if (group.done && group.renderName != group.task->fileName) {
                std::remove(group.renderName.c_str());
            }
            group.report = TGroupReport{};
        }
        reports.push_back(std::move(group.report));
    }
    return reports;
}

}  // namespace kelvara
