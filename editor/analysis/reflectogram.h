// A reflectogram: every arrival of one channel of a render as a bar at its time, as high as its level in dB
// below the loudest (down to -60 dB), the direct sound in its own colour. The wheel zooms the time axis around
// the cursor; a click on a bar names the arrival, so that its ray can be shown on the plan.
#pragma once

#include "kv/kv.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace kelvara {

class TReflectogram final : public QWidget {
    Q_OBJECT

  public:
    explicit TReflectogram(QWidget* parent = nullptr);

    // The arrivals of one group's render, every ray; the view shows the channel chosen last (or the first).
    void SetArrivals(std::vector<TRayArrival> arrivals, const QString& title);
    void SetChannel(int32_t channel);
    int32_t Channel() const { return channel_; }
    // The channels that received anything, in order.
    std::vector<int32_t> Channels() const;
    // The time span shown, seconds.
    double StartSeconds() const { return startSeconds_; }
    double SpanSeconds() const { return spanSeconds_; }
    // Zooms the time axis by `factor` (below 1: closer) keeping `atSeconds` where it is.
    void ZoomAt(double atSeconds, double factor);
    // The arrival whose bar lies nearest pixel column `x` (within a few pixels), if any.
    std::optional<TRayArrival> ArrivalAt(int x) const;

  signals:
    void arrivalChosen(const TRayArrival& arrival);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QRect PlotArea() const;
    double XOf(double seconds) const;
    // The level of `amplitude` below the loudest arrival, down to the floor.
    double LevelDb(double amplitude) const;

    std::vector<TRayArrival> arrivals_;
    QString title_;
    int32_t channel_ = 0;
    double loudest_ = 0.0;         // of the channel shown
    int64_t channelArrivals_ = 0;  // likewise
    double endSeconds_ = 0.0;
    double startSeconds_ = 0.0;
    double spanSeconds_ = 1.0;
    std::vector<double> columnPeaks_;  // scratch of paintEvent: per column, the loudest reflection and direct sound
};

}  // namespace kelvara
