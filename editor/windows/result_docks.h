// The docks beside the plan that show results: where the energy of the last render went, the reflectogram of
// its first group, and the plan's problems (the Check panel, whose Trace Rays runs off the GUI thread). Each dock
// is made when first needed.
#pragma once

#include "design/plan_checks.h"
#include "document/design_document.h"
#include "document/generation.h"
#include "platform/background_task.h"

#include "kv/kv.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QDockWidget;
class QMainWindow;

namespace kelvara {

class TCheckPanel;
class TReflectogram;
class TRenderBudgetView;

class TResultDocks final : public QObject {
    Q_OBJECT

  public:
    // The docks go into `window`; `settings` is how Trace Rays uses the machine. All three must outlive this.
    TResultDocks(QMainWindow& window, const TDesignDocument& document, const TProcessSettings& settings);

    // The design a render was made from; its budget and reflectogram are marked out of date (greyed, and their
    // titles say so) while the document differs from it.
    void SetRenderedDesign(const TDesignRecord& design);
    // Whether the results shown are from a design other than the document's.
    bool Stale() const { return stale_; }
    // Where the energy of a render went, group by group.
    void ShowRenderBudget(const std::vector<TGroupJob>& groups, const std::vector<TGroupReport>& reports);
    // `arrivals`: every arrival of `group`, traced again by the engine.
    void ShowReflectogram(const TGroupJob& group, std::vector<TRayArrival> arrivals);
    // The Check panel, shown and filled with the checks of the plan alone.
    void ShowCheckPanel();
    // Stops a Trace Rays under way; the engine stops within a few milliseconds.
    void StopTracing() { checkTask_.Cancel(); }

  signals:
    // An arrival of group slot `group` was chosen in the reflectogram.
    void ArrivalChosen(const TRayArrival& arrival, int32_t group);
    // The first wall or emitter of a problem chosen in the Check panel.
    void ObjectChosen(kv::analysis::TPlanObject object);
    // Whether the results of the last render are now from a design other than the document's.
    void StaleChanged(bool stale);

  private:
    QDockWidget* AddDock(const char* title, const char* objectName, QWidget* content);
    void ShowStale();
    void RunChecks();
    // Traces the ticked groups' rays off the GUI thread, as a render would, and then adds their checks.
    void TraceChecks();
    void ShowTracedChecks(const TDesignRecord& traced, const std::optional<kv::analysis::TTracedPlan>& found,
                          const std::string& failure);

    QMainWindow& window_;
    const TDesignDocument& document_;
    const TProcessSettings& settings_;
    QDockWidget* budgetDock_ = nullptr;
    QDockWidget* reflectogramDock_ = nullptr;
    TRenderBudgetView* renderBudget_ = nullptr;
    TReflectogram* reflectogram_ = nullptr;
    QComboBox* reflectogramChannel_ = nullptr;
    int32_t reflectogramGroup_ = -1;  // the slot of the group the reflectogram shows
    TCheckPanel* checkPanel_ = nullptr;
    std::unique_ptr<TDesignRecord> rendered_;  // the design of the results shown
    bool stale_ = false;
    // Last, so that it stops before what its work uses goes.
    TBackgroundTask checkTask_;
};

}  // namespace kelvara
