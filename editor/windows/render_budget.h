// Where the energy of the last render went, group by group: the share of rays that fell below the power gate,
// left the plan, were cut by the impulse's length or were still running when cancelled, the arrivals per
// channel and the normalisation gain. Shares that spoil an impulse are coloured.
#pragma once

#include "document/generation.h"
#include "jobs/group_runner.h"

#include <QTableWidget>

#include <vector>

namespace kelvara {

class TRenderBudgetView final : public QTableWidget {
    Q_OBJECT

  public:
    explicit TRenderBudgetView(QWidget* parent = nullptr);

    // One column per group that ran, in the job's order; a row per measure.
    void Show(const std::vector<TGroupJob>& groups, const std::vector<TGroupReport>& reports);
};

// Shares of the rays at which a cell turns to a warning colour: escaping rays leave the tail thin and uneven,
// rays cut by the length mean the impulse ends while the room still rings.
inline constexpr double kEscapedWarning = 0.05;
inline constexpr double kTimedOutWarning = 0.5;

}  // namespace kelvara
