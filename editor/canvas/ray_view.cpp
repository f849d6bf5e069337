#include "canvas/ray_view.h"

#include "canvas/canvas_geometry.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kelvara {

QColor ChannelColour(int32_t channel) {
    static const QColor colours[KV_MAX_CHANNELS] = {
        QColor(0x1F, 0x77, 0xB4), QColor(0xD6, 0x27, 0x28), QColor(0x2C, 0xA0, 0x2C), QColor(0xFF, 0x7F, 0x0E),
        QColor(0x94, 0x67, 0xBD), QColor(0x8C, 0x56, 0x4B), QColor(0xE3, 0x77, 0xC2), QColor(0x17, 0xBE, 0xCF)};
    return colours[std::clamp(channel, 0, KV_MAX_CHANNELS - 1)];
}

void TRayView::SetRayCount(int32_t rayCount) {
    rayCount_ = std::clamp(rayCount, 1, kMaxRays);
    firstRay_ = 0;
}

void TRayView::SetSingleRay(int32_t ray) {
    rayCount_ = 1;
    firstRay_ = std::max(ray, 0);
}

bool TRayView::Stale(const TDesignRecord& design, int32_t group, int32_t emitter) const {
    return group != tracedGroup_ || emitter != tracedEmitter_ || rayCount_ != tracedRayCount_ ||
           firstRay_ != tracedFirstRay_ || engine_ != tracedEngine_ || tracedDesign_.size() != sizeof design ||
           std::memcmp(tracedDesign_.data(), &design, sizeof design) != 0;
}

void TRayView::Trace(const TDesignRecord& design, int32_t group, int32_t emitter) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&design);
    tracedDesign_.assign(bytes, bytes + sizeof design);
    tracedGroup_ = group;
    tracedEmitter_ = emitter;
    tracedRayCount_ = rayCount_;
    tracedFirstRay_ = firstRay_;
    tracedEngine_ = engine_;
    scale_ = design.scale > 0.0 ? design.scale : 1.0;
    gateDecibels_ = design.minPower > 0.0 && design.minPower < 1.0 ? 20.0 * std::log10(design.minPower) : -60.0;
    failure_.clear();
    TRayTraceLimits limits;
    limits.firstRay = firstRay_;
    limits.rayCount = rayCount_;
    limits.legCapacity = kMaxLegs;
    limits.arrivalCapacity = kMaxArrivals;
    TraceRays(design, group, emitter, engine_, limits, rays_, failure_);
    if (steppedRay_ >= static_cast<int32_t>(rays_.rays.size())) {
        steppedRay_ = -1;
    }
    steppedLeg_ = std::min(steppedLeg_, std::max(SteppedLegCount() - 1, 0));
}

void TRayView::SetStepped(int32_t ray, int32_t leg) {
    steppedRay_ = ray >= 0 && ray < static_cast<int32_t>(rays_.rays.size()) ? ray : -1;
    steppedLeg_ = std::clamp(leg, 0, std::max(SteppedLegCount() - 1, 0));
}

int32_t TRayView::SteppedLegCount() const { return steppedRay_ < 0 ? 0 : rays_.rays[steppedRay_].legCount; }

std::string TRayView::SteppedLegText() const {
    if (SteppedLegCount() == 0) {
        return {};
    }
    const TRayPath& ray = rays_.rays[steppedRay_];
    const TRayLeg& leg = rays_.legs[ray.firstLeg + steppedLeg_];
    char text[256];
    std::snprintf(text, sizeof text,
                  "Ray %d, leg %d of %d: from (%.3f, %.3f) m to (%.3f, %.3f) m, direction (%.3f, %.3f), power %.4f, "
                  "time of flight %.2f..%.2f ms",
                  ray.emitterRay + 1, steppedLeg_ + 1, ray.legCount, leg.startX, leg.startY, leg.endX, leg.endY,
                  leg.directionX, leg.directionY, leg.power, leg.startSeconds * 1000.0, leg.endSeconds * 1000.0);
    return text;
}

void TRayView::Paint(QImage& bitmap, const TCanvasGeometry& geometry) const {
    const auto toScreen = [&](double xMetres, double yMetres) {
        const TPixel pixel = geometry.WorldToScreen({xMetres / scale_, yMetres / scale_});
        return QPointF(pixel.x, pixel.y);
    };
    // Legs and reflection dots are gathered by strength and drawn in a few calls, one per step of fading: a pen
    // per leg would cost more than the trace itself.
    constexpr int kFadeSteps = 16;
    std::array<std::vector<QLineF>, kFadeSteps>& lines = fadeLines_;
    std::array<std::vector<QPointF>, kFadeSteps>& dots = fadeDots_;
    for (int f = 0; f < kFadeSteps; ++f) {
        lines[f].clear();
        dots[f].clear();
    }
    for (int32_t r = 0; r < static_cast<int32_t>(rays_.rays.size()); ++r) {
        const TRayPath& ray = rays_.rays[r];
        for (int32_t i = 0; i < ray.legCount; ++i) {
            const TRayLeg& leg = rays_.legs[ray.firstLeg + i];
            // The line fades in decibels from full power at emission to nothing at the power gate, where the ray
            // ends.
            const double decibels = 20.0 * std::log10(std::max(std::fabs(leg.power), 1e-12));
            const double remaining = std::clamp(1.0 - decibels / gateDecibels_, 0.0, 1.0);
            const int f = std::min(static_cast<int>(remaining * kFadeSteps), kFadeSteps - 1);
            const QPointF end = toScreen(leg.endX, leg.endY);
            lines[f].emplace_back(toScreen(leg.startX, leg.startY), end);
            if (leg.reflects) {
                dots[f].push_back(end);
            }
        }
    }
    QPainter painter(&bitmap);
    // Opaque colours mixed towards the background: blending every pixel of thousands of lines with alpha would
    // cost several frames. Weak legs are drawn first, so strong ones stay on top.
    const QColor background = bitmap.pixelColor(0, 0);
    const auto faded = [&](const QColor& colour, double strength) {
        const auto mix = [strength](int a, int b) { return static_cast<int>(b + (a - b) * strength); };
        return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
                      mix(colour.blue(), background.blue()));
    };
    for (int f = 0; f < kFadeSteps; ++f) {
        const double strength = 0.08 + 0.8 * (f + 1.0) / kFadeSteps;
        painter.setPen(QPen(faded(QColor(0x20, 0x60, 0xC0), strength), 1));
        painter.drawLines(lines[f].data(), static_cast<int>(lines[f].size()));
        painter.setPen(QPen(faded(QColor(0x30, 0x30, 0x30), strength), 3, Qt::SolidLine, Qt::SquareCap));
        painter.drawPoints(dots[f].data(), static_cast<int>(dots[f].size()));
    }
    if (SteppedLegCount() > 0) {
        const TRayPath& ray = rays_.rays[steppedRay_];
        for (int32_t i = 0; i < ray.legCount; ++i) {
            const TRayLeg& leg = rays_.legs[ray.firstLeg + i];
            painter.setPen(
                QPen(i == steppedLeg_ ? QColor(Qt::red) : QColor(0x20, 0x60, 0xC0), i == steppedLeg_ ? 3 : 2));
            painter.drawLine(toScreen(leg.startX, leg.startY), toScreen(leg.endX, leg.endY));
        }
    }
    // One mark per leg and channel (the density extras of a reception land on the same spot), gathered by channel
    // and drawn in one call each; direct sound bigger.
    std::array<std::vector<QPointF>, 2 * KV_MAX_CHANNELS>& marks = arrivalMarks_;
    for (std::vector<QPointF>& channelMarks : marks) {
        channelMarks.clear();
    }
    int32_t lastLeg = -1;
    int32_t lastChannel = -1;
    for (const TRayArrival& arrival : rays_.arrivals) {
        if (arrival.leg < 0 || (arrival.leg == lastLeg && arrival.channel == lastChannel)) {
            continue;
        }
        lastLeg = arrival.leg;
        lastChannel = arrival.channel;
        const TRayLeg& leg = rays_.legs[arrival.leg];
        marks[2 * arrival.channel + (arrival.reflections == 0 ? 1 : 0)].push_back(toScreen(leg.endX, leg.endY));
    }
    for (int32_t m = 0; m < 2 * KV_MAX_CHANNELS; ++m) {
        painter.setPen(QPen(ChannelColour(m / 2), m % 2 == 1 ? 8 : 5, Qt::SolidLine, Qt::SquareCap));
        painter.drawPoints(marks[m].data(), static_cast<int>(marks[m].size()));
    }
}

}  // namespace kelvara
