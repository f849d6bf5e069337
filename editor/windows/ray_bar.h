// The ray bar: the ray view's switch, how many rays it draws, and the ray and leg stepped through. It owns the
// ray view and traces it again, at most every few frames, when what it follows changed.
#pragma once

#include "canvas/canvas_geometry.h"
#include "canvas/ray_view.h"
#include "document/design_document.h"

#include <QToolBar>

#include <functional>
#include <utility>

class QAction;
class QLabel;
class QSlider;
class QSpinBox;
class QTimer;

namespace kelvara {

class TRayBar final : public QToolBar {
    Q_OBJECT

  public:
    // The emitter slot the view follows (-1 for the whole group) and its group.
    using TSubject = std::function<std::pair<int32_t, int32_t>()>;

    // `document` must outlive the bar.
    TRayBar(const TDesignDocument& document, TSubject subject, QWidget* parent = nullptr);

    bool Showing() const;
    void SetEngine(int32_t engine) { engine_ = engine; }
    // Draws the rays over the plan when the view is on; a trace no longer that of the plan is followed by a
    // fresh one shortly.
    void Paint(QImage& bitmap, const TCanvasGeometry& geometry);
    // Turns the view on with ray `ray` (from 0) of what it follows drawn alone and stepped through from its first
    // leg.
    void StepThrough(int32_t ray);
    // The stepped leg's numbers, or why nothing could be traced; for a line of its own below the plan.
    QLabel* StepText() const { return stepText_; }

  signals:
    // What the view draws changed.
    void RedrawRequested();

  private:
    void Retrace();
    void ShowStep();

    const TDesignDocument& document_;
    TSubject subject_;
    int32_t engine_ = KV_ENGINE_ACCURATE;
    TRayView view_;
    QTimer* timer_ = nullptr;  // retraces at most every few frames while the plan changes
    QAction* showAction_ = nullptr;
    QSlider* countSlider_ = nullptr;
    QLabel* countValue_ = nullptr;
    QSpinBox* rayBox_ = nullptr;  // the ray stepped through, 0 for none
    QSpinBox* legBox_ = nullptr;
    QLabel* stepText_ = nullptr;
};

}  // namespace kelvara
