#include "analysis/reflectogram.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kelvara {
namespace {

constexpr double kFloorDb = -60.0;
constexpr int kPickPixels = 4;
const QColor kDirectColour(200, 40, 40);
const QColor kReflectionColour(40, 70, 140);

}  // namespace

TReflectogram::TReflectogram(QWidget* parent) : QWidget(parent) {
    setObjectName("reflectogram");
    setMinimumSize(320, 160);
    setMouseTracking(false);
}

void TReflectogram::SetArrivals(std::vector<TRayArrival> arrivals, const QString& title) {
    arrivals_ = std::move(arrivals);
    title_ = title;
    endSeconds_ = 0.0;
    for (const TRayArrival& arrival : arrivals_) {
        endSeconds_ = std::max(endSeconds_, arrival.timeSeconds);
    }
    startSeconds_ = 0.0;
    spanSeconds_ = std::max(endSeconds_ * 1.02, 0.01);
    const std::vector<int32_t> channels = Channels();
    SetChannel(std::find(channels.begin(), channels.end(), channel_) != channels.end() || channels.empty()
                   ? channel_
                   : channels.front());
}

std::vector<int32_t> TReflectogram::Channels() const {
    std::vector<int32_t> channels;
    for (const TRayArrival& arrival : arrivals_) {
        if (std::find(channels.begin(), channels.end(), arrival.channel) == channels.end()) {
            channels.push_back(arrival.channel);
        }
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

void TReflectogram::SetChannel(int32_t channel) {
    channel_ = channel;
    loudest_ = 0.0;
    channelArrivals_ = 0;
    for (const TRayArrival& arrival : arrivals_) {
        if (arrival.channel == channel_) {
            loudest_ = std::max(loudest_, std::fabs(arrival.amplitude));
            ++channelArrivals_;
        }
    }
    update();
}

void TReflectogram::ZoomAt(double atSeconds, double factor) {
    const double span = std::clamp(spanSeconds_ * factor, 1e-4, std::max(endSeconds_ * 1.02, 0.01));
    startSeconds_ = std::max(0.0, atSeconds - (atSeconds - startSeconds_) * span / spanSeconds_);
    spanSeconds_ = span;
    update();
}

QRect TReflectogram::PlotArea() const { return rect().adjusted(48, 22, -12, -28); }

double TReflectogram::XOf(double seconds) const {
    const QRect area = PlotArea();
    return area.left() + (seconds - startSeconds_) / spanSeconds_ * area.width();
}

double TReflectogram::LevelDb(double amplitude) const {
    const double level = loudest_ > 0.0 ? std::fabs(amplitude) / loudest_ : 0.0;
    return level > 0.0 ? std::max(kFloorDb, 20.0 * std::log10(level)) : kFloorDb;
}

std::optional<TRayArrival> TReflectogram::ArrivalAt(int x) const {
    std::optional<TRayArrival> nearest;
    double best = kPickPixels + 0.5;
    for (const TRayArrival& arrival : arrivals_) {
        const double distance = std::fabs(XOf(arrival.timeSeconds) - x);
        // Of bars on one pixel, the loudest: the one drawn on top.
        if (arrival.channel == channel_ &&
            (distance < best ||
             (nearest && distance == best && std::fabs(arrival.amplitude) > std::fabs(nearest->amplitude)))) {
            best = distance;
            nearest = arrival;
        }
    }
    return nearest;
}

void TReflectogram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = PlotArea();
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(QRect(area.left(), 2, area.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QString("%1, channel %2: %3 arrivals").arg(title_).arg(channel_ + 1).arg(channelArrivals_));
    // Level grid every 10 dB, time ticks at a round step.
    for (double db = 0.0; db >= kFloorDb; db -= 10.0) {
        const int y = area.top() + static_cast<int>(std::lround(db / kFloorDb * area.height()));
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(QRect(0, y - 7, area.left() - 6, 14), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(db, 'f', 0));
    }
    // Ticks at a round step that leaves room for their labels in the window's font.
    const int labelPixels = painter.fontMetrics().horizontalAdvance("00000 ms");
    const double tickPixels = 1.5 * labelPixels;
    const double rough = spanSeconds_ * tickPixels / std::max(area.width(), 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough / power < 2 ? power : rough / power < 5 ? 2 * power : 5 * power;
    for (double t = std::ceil(startSeconds_ / step) * step; t <= startSeconds_ + spanSeconds_; t += step) {
        const int x = static_cast<int>(std::lround(XOf(t)));
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(x, area.top(), x, area.bottom());
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(QRect(x - labelPixels, area.bottom() + 4, 2 * labelPixels, painter.fontMetrics().height()),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(1000.0 * t, 'g', 4) + " ms");
    }
    // One bar per pixel column and kind, as high as the loudest arrival on it: a render of a large hall has
    // hundreds of thousands of arrivals, far more than the plot has columns.
    const int columns = std::max(area.width(), 1);
    columnPeaks_.assign(2 * static_cast<size_t>(columns), 0.0);
    for (const TRayArrival& arrival : arrivals_) {
        const double x = std::floor((arrival.timeSeconds - startSeconds_) / spanSeconds_ * area.width());
        if (arrival.channel == channel_ && x >= 0.0 && x < columns) {
            double& peak = columnPeaks_[2 * static_cast<size_t>(x) + (arrival.reflections == 0 ? 1 : 0)];
            peak = std::max(peak, std::fabs(arrival.amplitude));
        }
    }
    // Reflections first, the direct sound over them.
    for (const int direct : {0, 1}) {
        // Results of a plan since changed are grey.
        painter.setPen(!isEnabled() ? QColor(170, 170, 170) : direct != 0 ? kDirectColour : kReflectionColour);
        for (int column = 0; column < columns; ++column) {
            const double peak = columnPeaks_[2 * static_cast<size_t>(column) + direct];
            if (peak > 0.0) {
                const int x = area.left() + column;
                const double y = area.top() + LevelDb(peak) / kFloorDb * area.height();
                painter.drawLine(QPointF(x + 0.5, area.bottom()), QPointF(x + 0.5, y));
            }
        }
    }
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

void TReflectogram::wheelEvent(QWheelEvent* event) {
    const QRect area = PlotArea();
    const double at = startSeconds_ + (event->position().x() - area.left()) / area.width() * spanSeconds_;
    ZoomAt(at, event->angleDelta().y() > 0 ? 0.8 : 1.25);
    event->accept();
}

void TReflectogram::mousePressEvent(QMouseEvent* event) {
    if (const std::optional<TRayArrival> arrival = ArrivalAt(static_cast<int>(event->position().x()))) {
        emit arrivalChosen(*arrival);
    }
}

}  // namespace kelvara
