#include "windows/ray_bar.h"

#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace kelvara {

TRayBar::TRayBar(const TDesignDocument& document, TSubject subject, QWidget* parent)
    : QToolBar("Rays", parent), document_(document), subject_(std::move(subject)) {
    setObjectName("rayBar");
    setMovable(false);
    showAction_ = addAction("Show Rays");
    showAction_->setObjectName("raysAction");
    showAction_->setCheckable(true);
    showAction_->setStatusTip("Draw the paths of the first rays of the selected emitter, or of the current group");
    countSlider_ = new QSlider(Qt::Horizontal, this);
    countSlider_->setObjectName("rayCountSlider");
    countSlider_->setRange(1, TRayView::kMaxRays);
    countSlider_->setValue(view_.RayCount());
    countSlider_->setFixedWidth(fontMetrics().averageCharWidth() * 24);
    countSlider_->setToolTip("Rays shown over the plan (1 to 500), from the first; not the rays a render traces");
    addWidget(new QLabel(" Rays shown: ", this));
    addWidget(countSlider_);
    countValue_ = new QLabel(QString::number(view_.RayCount()), this);
    countValue_->setObjectName("rayCountValue");
    countValue_->setMinimumWidth(fontMetrics().horizontalAdvance("0000"));
    addWidget(countValue_);
    addSeparator();
    addWidget(new QLabel("Step ray ", this));
    rayBox_ = new QSpinBox(this);
    rayBox_->setObjectName("rayStepRayBox");
    rayBox_->setSpecialValueText("none");
    rayBox_->setToolTip("The ray to step through, leg by leg (none: all rays alike)");
    addWidget(rayBox_);
    addWidget(new QLabel(" leg ", this));
    legBox_ = new QSpinBox(this);
    legBox_->setObjectName("rayStepLegBox");
    legBox_->setMinimum(1);
    addWidget(legBox_);
    stepText_ = new QLabel(this);
    stepText_->setObjectName("rayStepText");

    // Edits repaint at once from the last trace; the trace itself follows at most every 30 ms, so dragging stays
    // smooth.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(30);
    connect(timer_, &QTimer::timeout, this, &TRayBar::Retrace);
    connect(showAction_, &QAction::toggled, this, &TRayBar::RedrawRequested);
    connect(countSlider_, &QSlider::valueChanged, this, [this](int value) {
        view_.SetRayCount(value);
        countValue_->setText(QString::number(value));
        emit RedrawRequested();
    });
    const auto step = [this] {
        view_.SetStepped(rayBox_->value() - 1, legBox_->value() - 1);
        ShowStep();
        emit RedrawRequested();
    };
    connect(rayBox_, &QSpinBox::valueChanged, this, step);
    connect(legBox_, &QSpinBox::valueChanged, this, step);
    ShowStep();
}

bool TRayBar::Showing() const { return showAction_->isChecked(); }

void TRayBar::Paint(QImage& bitmap, const TCanvasGeometry& geometry) {
    if (!Showing()) {
        return;
    }
    const auto [emitter, group] = subject_();
    view_.SetEngine(engine_);
    if (view_.Stale(document_.Record(), group, emitter) && !timer_->isActive()) {
        timer_->start();
    }
    view_.Paint(bitmap, geometry);
}

void TRayBar::StepThrough(int32_t ray) {
    view_.SetSingleRay(ray);
    countValue_->setText(QString("ray %1").arg(ray + 1));
    showAction_->setChecked(true);
    Retrace();
    rayBox_->setValue(1);
    legBox_->setValue(1);
}

void TRayBar::Retrace() {
    const auto [emitter, group] = subject_();
    view_.SetEngine(engine_);
    view_.Trace(document_.Record(), group, emitter);
    ShowStep();
    emit RedrawRequested();
}

void TRayBar::ShowStep() {
    const QSignalBlocker rayBlocker(rayBox_);
    const QSignalBlocker legBlocker(legBox_);
    rayBox_->setRange(0, static_cast<int>(view_.Rays().rays.size()));
    rayBox_->setValue(view_.SteppedRay() + 1);
    legBox_->setRange(1, std::max(view_.SteppedLegCount(), 1));
    legBox_->setValue(view_.SteppedLeg() + 1);
    legBox_->setEnabled(view_.SteppedRay() >= 0);
    stepText_->setText(view_.Failure().empty() ? QString::fromStdString(view_.SteppedLegText())
                                               : QString::fromStdString(view_.Failure()));
}

}  // namespace kelvara
