// The plan's problems, listed beside the canvas with the objects they concern: choosing one selects its wall or
// emitter on the canvas. The checks of the plan alone follow every edit; those that trace rays run on request.
#pragma once

#include "design/plan_checks.h"

#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace kelvara {

class TCheckPanel : public QWidget {
    Q_OBJECT

  public:
    explicit TCheckPanel(QWidget* parent = nullptr);

    // Lists `problems`; `note` says what they cover (whether rays were traced).
    void ShowProblems(std::vector<kv::analysis::TPlanProblem> problems, const QString& note);
    // While rays are traced Trace Rays waits, Stop is offered and the note says so.
    void SetTracing(bool tracing);
    // How far the trace is: `done` of `total` steps.
    void ShowTraceProgress(qint64 done, qint64 total);

  signals:
    // The first wall or emitter of a chosen problem.
    void ObjectChosen(kv::analysis::TPlanObject object);
    void TraceRequested();
    void StopRequested();

  private:
    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* trace_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::vector<kv::analysis::TPlanProblem> problems_;
};

}  // namespace kelvara
