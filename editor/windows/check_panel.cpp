#include "windows/check_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

namespace ka = kv::analysis;

TCheckPanel::TCheckPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setObjectName("checkNote");
    note_->setWordWrap(true);
    layout->addWidget(note_);
    list_ = new QListWidget(this);
    list_->setObjectName("checkList");
    list_->setWordWrap(true);
    // A line between problems: a wrapped message reads as one item.
    list_->setStyleSheet("QListWidget::item { border-bottom: 1px solid palette(mid); padding: 3px 0px; }");
    list_->setToolTip("Choose a problem to select its wall or emitter on the plan, labelled as here");
    layout->addWidget(list_);
    trace_ = new QPushButton("Trace Rays", this);
    trace_->setObjectName("checkTraceButton");
    trace_->setToolTip("Trace the ticked groups as a render would, for escaping rays and unreached receivers");
    stop_ = new QPushButton("Stop", this);
    stop_->setObjectName("checkStopButton");
    stop_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(trace_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);
    connect(trace_, &QPushButton::clicked, this, &TCheckPanel::TraceRequested);
    connect(stop_, &QPushButton::clicked, this, &TCheckPanel::StopRequested);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= static_cast<int>(problems_.size())) {
            return;
        }
        for (const ka::TPlanObject& object : problems_[row].objects) {
            if (object.kind == ka::TPlanObject::EKind::Wall || object.kind == ka::TPlanObject::EKind::Emitter) {
                emit ObjectChosen(object);
                return;
            }
        }
    });
}

void TCheckPanel::ShowProblems(std::vector<ka::TPlanProblem> problems, const QString& note) {
    problems_ = std::move(problems);
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const ka::TPlanProblem& problem : problems_) {
        list_->addItem(QString::fromStdString(problem.message));
    }
    note_->setText(problems_.empty() ? note + ": no problems found" : note);
}

void TCheckPanel::SetTracing(bool tracing) {
    trace_->setEnabled(!tracing);
    stop_->setEnabled(tracing);
    if (tracing) {
        note_->setText("Tracing the rays of the ticked groups...");
    }
}

void TCheckPanel::ShowTraceProgress(qint64 done, qint64 total) {
    if (stop_->isEnabled() && total > 0) {
        note_->setText(QString("Tracing the rays of the ticked groups: %1 %").arg(done * 100 / total));
    }
}

}  // namespace kelvara
