// The ray view: the paths of the first rays of the selected emitter (or of every emitter of the current group), or
// of one ray of them, traced by the engine as a render traces them, drawn over the plan; and one ray stepped through
// leg by leg.
#pragma once

#include "jobs/ray_trace.h"

#include "kv/design.h"

#include <QImage>
#include <QLineF>
#include <QPointF>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

class TCanvasGeometry;

class TRayView {
  public:
    static constexpr int32_t kMaxRays = 500;
    // Legs kept at most: about 20 MB, enough for 500 rays of 400 legs.
    static constexpr int32_t kMaxLegs = 200000;
    static constexpr int32_t kMaxArrivals = 200000;

    // Rays to trace, 1..kMaxRays, from the first ray of what the view follows.
    void SetRayCount(int32_t rayCount);
    int32_t RayCount() const { return rayCount_; }
    // Ray `ray` (from 0, in render order) alone, however far into what the view follows it lies.
    void SetSingleRay(int32_t ray);
    void SetEngine(int32_t engine) { engine_ = engine; }

    // Whether the trace is not that of `design`, group `group` and emitter slot `emitter` (-1: the group's).
    bool Stale(const TDesignRecord& design, int32_t group, int32_t emitter) const;
    // Traces again for them; a design that cannot be traced leaves no rays and a failure.
    void Trace(const TDesignRecord& design, int32_t group, int32_t emitter);
    const TTracedRays& Rays() const { return rays_; }
    const std::string& Failure() const { return failure_; }

    // The ray stepped through (an index in Rays().rays, -1 for none) and its leg shown, from 0.
    void SetStepped(int32_t ray, int32_t leg);
    int32_t SteppedRay() const { return steppedRay_; }
    int32_t SteppedLeg() const { return steppedLeg_; }
    // Legs kept of the stepped ray.
    int32_t SteppedLegCount() const;
    // The stepped leg's numbers: position, direction, power and time of flight.
    std::string SteppedLegText() const;

    // Draws the paths over the plan: each leg fading with the ray's remaining power, reflections as dots,
    // arrivals in their channel's colour; the stepped ray drawn strong and its leg marked.
    void Paint(QImage& bitmap, const TCanvasGeometry& geometry) const;

  private:
    // A few rays read well over a plan; a hundred paint a hall solid.
    int32_t rayCount_ = 8;
    int32_t firstRay_ = 0;
    int32_t engine_ = KV_ENGINE_CLASSIC;
    std::vector<unsigned char> tracedDesign_;  // bytes of the design last traced
    int32_t tracedGroup_ = -1;
    int32_t tracedEmitter_ = -1;
    int32_t tracedRayCount_ = 0;
    int32_t tracedFirstRay_ = 0;
    int32_t tracedEngine_ = -1;
    double scale_ = 1.0;           // metres per design unit of the traced design
    double gateDecibels_ = -60.0;  // the traced design's power gate
    TTracedRays rays_;
    std::string failure_;
    int32_t steppedRay_ = -1;
    int32_t steppedLeg_ = 0;
    // Scratch of Paint, kept so that frames do not allocate.
    mutable std::array<std::vector<QLineF>, 16> fadeLines_;
    mutable std::array<std::vector<QPointF>, 16> fadeDots_;
    mutable std::array<std::vector<QPointF>, 2 * KV_MAX_CHANNELS> arrivalMarks_;
};

// The colour of output channel `channel` (0..7) in the ray view and the reflectogram.
QColor ChannelColour(int32_t channel);

}  // namespace kelvara
