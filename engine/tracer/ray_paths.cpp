#include "tracer/ray_paths.h"

#include "core/cancel.h"
#include "core/error.h"

#include <algorithm>

namespace kv {

TPathRecorder::TPathRecorder(TRayPaths& paths, const TWall* walls) : paths_(paths), walls_(walls) {
    paths_.rayCount = 0;
    paths_.legCount = 0;
    paths_.arrivalCount = 0;
    paths_.legTotal = 0;
    paths_.arrivalTotal = 0;
}

void TPathRecorder::BeginRay(int32_t emitter, int32_t emitterRay) {
    // A ray takes microseconds to milliseconds, so a cancel is answered within one.
    if (TCancel(paths_.cancel).Requested()) {
        Fail("Cancelled");
    }
    inRay_ = true;
    ray_ = -1;
    if (paths_.rayCount < paths_.rayCapacity) {
        ray_ = paths_.rayCount++;
        TRayPath& path = paths_.rays[ray_];
        path.emitter = emitter;
        path.emitterRay = emitterRay;
        path.firstLeg = paths_.legCount;
        path.legCount = 0;
        path.end = KV_RAY_ABSORBED;
    }
}

void TPathRecorder::EndRay(int32_t end) {
    if (ray_ >= 0) {
        paths_.rays[ray_].end = end;
    }
    inRay_ = false;
    ray_ = -1;
}

void TPathRecorder::AddArrival(double timeSeconds, double amplitude, const double* bandGains, int32_t channel) {
    if (!inRay_) {
        return;
    }
    ++paths_.arrivalTotal;
    if (paths_.arrivalCount >= paths_.arrivalCapacity) {
        return;
    }
    TRayArrival& arrival = paths_.arrivals[paths_.arrivalCount++];
    arrival.timeSeconds = timeSeconds;
    arrival.amplitude = amplitude;
    std::copy(bandGains, bandGains + kBandCount, arrival.bandGains);
    arrival.ray = ray_;
    arrival.leg = ray_ >= 0 ? NextLeg() : -1;  // the leg is kept right after its arrivals
    arrival.channel = channel;
    arrival.reflections = legReflections_;
}

void TPathRecorder::AddLeg(const TRay& before, const TRay& after, const TDirection& direction) {
    ++paths_.legTotal;
    if (ray_ < 0 || NextLeg() < 0) {
        return;
    }
    TRayLeg& leg = paths_.legs[paths_.legCount++];
    leg.startX = before.x;
    leg.startY = before.y;
    leg.endX = after.x;
    leg.endY = after.y;
    leg.directionX = direction.cos;
    leg.directionY = direction.sin;
    leg.power = before.power;
    leg.startSeconds = before.timeSeconds;
    leg.endSeconds = after.timeSeconds;
    leg.wall = static_cast<int32_t>(after.lastWall - walls_);
    leg.reflects = after.reflections != before.reflections ? 1 : 0;
    ++paths_.rays[ray_].legCount;
}

}  // namespace kv
