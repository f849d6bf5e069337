#include "windows/result_docks.h"

#include "analysis/reflectogram.h"
#include "jobs/plan_tracing.h"
#include "windows/check_panel.h"
#include "windows/render_budget.h"

#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace kelvara {

TResultDocks::TResultDocks(QMainWindow& window, const TDesignDocument& document, const TProcessSettings& settings)
    : QObject(&window), window_(window), document_(document), settings_(settings) {
    connect(&document_, &TDesignDocument::Changed, this, &TResultDocks::ShowStale);
    connect(&document_, &TDesignDocument::Replaced, this, &TResultDocks::ShowStale);
}

void TResultDocks::SetRenderedDesign(const TDesignRecord& design) {
    rendered_ = std::make_unique<TDesignRecord>(design);
    ShowStale();
}

void TResultDocks::ShowStale() {
    const bool stale =
        rendered_ != nullptr && std::memcmp(rendered_.get(), &document_.Record(), sizeof(TDesignRecord)) != 0;
    if (stale != stale_) {
        stale_ = stale;
        emit StaleChanged(stale_);
    }
    const QString suffix = stale_ ? QStringLiteral(" \u2014 from the last render, before your changes") : QString();
    for (const auto& [dock, title] :
         {std::pair{budgetDock_, "Energy budget"}, std::pair{reflectogramDock_, "Reflectogram"}}) {
        if (dock != nullptr) {
            dock->setWindowTitle(title + suffix);
            // Greyed; a click on an arrival would show a ray of the plan as it was.
            dock->widget()->setEnabled(!stale_);
            dock->widget()->setToolTip(stale_ ? "From the last render, before your changes: render again to bring it "
                                                "up to date"
                                              : QString());
        }
    }
}

QDockWidget* TResultDocks::AddDock(const char* title, const char* objectName, QWidget* content) {
    auto* dock = new QDockWidget(title, &window_);
    dock->setObjectName(objectName);
    dock->setWidget(content);
    // Beside the plan, so the controls keep their height; or where the user left it in an earlier run.
    window_.addDockWidget(Qt::RightDockWidgetArea, dock);
    window_.restoreDockWidget(dock);
    return dock;
}

void TResultDocks::ShowRenderBudget(const std::vector<TGroupJob>& groups, const std::vector<TGroupReport>& reports) {
    if (renderBudget_ == nullptr) {
        renderBudget_ = new TRenderBudgetView(&window_);
        budgetDock_ = AddDock("Energy budget", "renderBudgetDock", renderBudget_);
    }
    renderBudget_->Show(groups, reports);
    budgetDock_->show();
    ShowStale();
}

void TResultDocks::ShowReflectogram(const TGroupJob& group, std::vector<TRayArrival> arrivals) {
    if (reflectogram_ == nullptr) {
        auto* box = new QWidget(&window_);
        auto* rows = new QVBoxLayout(box);
        reflectogramChannel_ = new QComboBox(box);
        reflectogramChannel_->setObjectName("reflectogramChannel");
        reflectogram_ = new TReflectogram(box);
        rows->addWidget(reflectogramChannel_);
        rows->addWidget(reflectogram_, 1);
        reflectogramDock_ = AddDock("Reflectogram", "reflectogramDock", box);
        connect(reflectogramChannel_, &QComboBox::activated, this,
                [this](int index) { reflectogram_->SetChannel(reflectogramChannel_->itemData(index).toInt()); });
        connect(reflectogram_, &TReflectogram::arrivalChosen, this,
                [this](const TRayArrival& arrival) { emit ArrivalChosen(arrival, reflectogramGroup_); });
    }
    reflectogramGroup_ = group.slot;
    reflectogram_->SetArrivals(std::move(arrivals), QString::fromLatin1(group.name.c_str()));
    reflectogramChannel_->clear();
    for (const int32_t channel : reflectogram_->Channels()) {
        reflectogramChannel_->addItem(QString("Channel %1").arg(channel + 1), channel);
    }
    reflectogramChannel_->setCurrentIndex(std::max(0, reflectogramChannel_->findData(reflectogram_->Channel())));
    reflectogramDock_->show();
    ShowStale();
}

void TResultDocks::ShowCheckPanel() {
    if (checkPanel_ == nullptr) {
        checkPanel_ = new TCheckPanel(&window_);
        QDockWidget* dock = AddDock("Check", "checkDock", checkPanel_);
        connect(checkPanel_, &TCheckPanel::TraceRequested, this, &TResultDocks::TraceChecks);
        connect(checkPanel_, &TCheckPanel::StopRequested, &checkTask_, &TBackgroundTask::Cancel);
        connect(&checkTask_, &TBackgroundTask::Progress, checkPanel_, &TCheckPanel::ShowTraceProgress);
        connect(checkPanel_, &TCheckPanel::ObjectChosen, this, &TResultDocks::ObjectChosen);
        // The plan's own checks are cheap: they follow every edit while the panel is open.
        connect(&document_, &TDesignDocument::Changed, this, [this, dock] {
            if (dock->isVisible()) {
                RunChecks();
            }
        });
    }
    RunChecks();
    checkPanel_->parentWidget()->show();
}

void TResultDocks::RunChecks() {
    checkPanel_->ShowProblems(kv::analysis::CheckPlan(document_.Record()),
                              "Checks of the plan (Trace Rays adds escaping rays and unreached receivers)");
}

void TResultDocks::TraceChecks() {
    // A large hall takes a while: the window keeps answering, and edits made meanwhile are not traced.
    auto design = std::make_shared<const TDesignRecord>(document_.Record());
    const bool started =
        checkTask_.Start([this, design, settings = settings_](TBackgroundTask::TRun& run) -> TBackgroundTask::TFinish {
            auto failure = std::make_shared<std::string>();
            auto found = std::make_shared<std::optional<kv::analysis::TTracedPlan>>(
                TracePlan(*design, settings, *failure,
                          {&run.CancelFlag(), [&run](int64_t done, int64_t total) { run.Progress(done, total); }}));
            if (run.Cancelled()) {
                return [this] {
                    checkPanel_->SetTracing(false);
                    RunChecks();  // stopped: the plan's own checks, as before the trace
                };
            }
            return [this, design, found, failure] { ShowTracedChecks(*design, *found, *failure); };
        });
    if (started) {
        checkPanel_->SetTracing(true);
    }
}

void TResultDocks::ShowTracedChecks(const TDesignRecord& traced, const std::optional<kv::analysis::TTracedPlan>& found,
                                    const std::string& failure) {
    namespace ka = kv::analysis;
    checkPanel_->SetTracing(false);
    if (std::memcmp(&traced, &document_.Record(), sizeof traced) != 0) {
        checkPanel_->ShowProblems(ka::CheckPlan(document_.Record()),
                                  "The plan changed while its rays were traced: Trace Rays again for their checks");
        return;
    }
    std::vector<ka::TPlanProblem> problems = ka::CheckPlan(traced);
    QString note;
    if (found) {
        std::vector<ka::TPlanProblem> tracedProblems = ka::CheckTracedPlan(traced, *found);
        problems.insert(problems.end(), tracedProblems.begin(), tracedProblems.end());
        note = QString("Checks of the plan and of %1 traced rays").arg(found->raysTraced);
    } else {
        note = "Tracing failed: " + QString::fromStdString(failure);
    }
    checkPanel_->ShowProblems(std::move(problems), note);
}

}  // namespace kelvara
