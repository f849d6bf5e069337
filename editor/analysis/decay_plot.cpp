#include "analysis/decay_plot.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvara {
namespace {

using kv::analysis::TBandAnalysis;
using kv::analysis::TChannelAnalysis;
using kv::analysis::TImpulseAnalysis;

// Layout, in pixels of a picture 1600 wide; everything scales with the width.
constexpr double kReferenceWidth = 1600;
constexpr double kMargin = 28;
constexpr double kHeaderHeight = 86;
constexpr double kRowHeight = 440;
constexpr double kLegendHeight = 80;
constexpr double kEnvelopeShare = 0.36;  // of the width, for the envelope panel
constexpr double kAxisLeft = 66, kAxisBottom = 50, kPanelTop = 46, kLabelColumn = 150, kPanelGap = 36;
constexpr double kDecayBottomDb = -80;

const QColor kInk(40, 40, 48), kGrid(228, 228, 234), kAxis(120, 120, 130), kMuted(105, 105, 115);

QString Seconds(const kv::analysis::TDecayFit& fit) {
    if (!std::isfinite(fit.Shown())) {
        return QStringLiteral("–");
    }
    return QStringLiteral("%1 s%2").arg(fit.seconds, 0, 'f', 2).arg(QString::fromStdString(fit.doubts.Signs()));
}

QFont Font(double pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold(bold);
    return font;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
double NiceStep(double span, double count) {
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * power >= raw) {
            return multiple * power;
        }
    }
    return 10.0 * power;
}

QString TickText(double value, double step) {
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(std::abs(value) < step * 1e-6 ? 0.0 : value, 'f', decimals);
}

// Maps data coordinates (seconds, dB) into a plot rectangle.
class TAxes {
  public:
    TAxes(const QRectF& area, double xMax, double yMin, double yMax)
        : area_(area), xMax_(xMax), yMin_(yMin), yMax_(yMax) {}

    const QRectF& Area() const { return area_; }
    QPointF Map(double seconds, double db) const {
        return {area_.left() + area_.width() * seconds / xMax_,
                area_.bottom() - area_.height() * (db - yMin_) / (yMax_ - yMin_)};
    }
    double ClampDb(double db) const { return std::clamp(db, yMin_ - 5, yMax_ + 5); }

    // Frame, grid, ticks and the axis names.
    void Draw(QPainter& painter, double scale, const QString& yName) const {
        painter.save();
        const QFont tickFont = Font(12 * scale);
        painter.setFont(tickFont);
        const QFontMetricsF metrics(tickFont);
        const double xStep = NiceStep(xMax_, 8), yStep = NiceStep(yMax_ - yMin_, 8);
        for (double x = 0; x <= xMax_ + 1e-9; x += xStep) {
            const QPointF p = Map(x, yMin_);
            painter.setPen(QPen(kGrid, 1 * scale));
            painter.drawLine(QPointF(p.x(), area_.top()), p);
            painter.setPen(kMuted);
            const QString text = TickText(x, xStep);
            painter.drawText(QPointF(p.x() - metrics.horizontalAdvance(text) / 2, p.y() + 18 * scale), text);
        }
        for (double y = std::ceil(yMin_ / yStep) * yStep; y <= yMax_ + 1e-9; y += yStep) {
            const QPointF p = Map(0, y);
            painter.setPen(QPen(kGrid, 1 * scale));
            painter.drawLine(p, QPointF(area_.right(), p.y()));
            painter.setPen(kMuted);
            const QString text = TickText(y, yStep);
            painter.drawText(QPointF(p.x() - metrics.horizontalAdvance(text) - 8 * scale, p.y() + 4 * scale), text);
        }
        painter.setPen(QPen(kAxis, 1.2 * scale));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area_);
        painter.setFont(Font(13 * scale));
        painter.setPen(kInk);
        const QString xName = QStringLiteral("Time (s)");
        painter.drawText(QPointF(area_.center().x() - QFontMetricsF(painter.font()).horizontalAdvance(xName) / 2,
                                 area_.bottom() + 40 * scale),
                         xName);
        painter.translate(area_.left() - 50 * scale, area_.center().y());
        painter.rotate(-90);
        painter.drawText(QPointF(-QFontMetricsF(painter.font()).horizontalAdvance(yName) / 2, 0), yName);
        painter.restore();
    }

  private:
    QRectF area_;
    double xMax_, yMin_, yMax_;
};

void PanelTitle(QPainter& painter, const QRectF& area, double scale, const QString& title, const QString& note) {
    painter.setFont(Font(15 * scale, true));
    painter.setPen(kInk);
    painter.drawText(QPointF(area.left(), area.top() - 16 * scale), title);
    if (!note.isEmpty()) {
        painter.setFont(Font(12.5 * scale));
        painter.setPen(kMuted);
        const double width = QFontMetricsF(painter.font()).horizontalAdvance(note);
        painter.drawText(QPointF(area.right() - width, area.top() - 16 * scale), note);
    }
}

QString Decibels(double value, const char* format = "%+.1f dB") {
    return std::isfinite(value) ? QString::asprintf(format, value) : QStringLiteral("–");
}

// The envelope as it is (light) and averaged over about 10 ms (dark).
void PaintEnvelope(QPainter& painter, const TAxes& axes, const TChannelAnalysis& channel, double step, double scale) {
    painter.save();
    painter.setClipRect(axes.Area());
    const std::vector<float>& levels = channel.envelopeDb;
    const std::vector<double> smoothed = SmoothedEnvelopeDb(levels, step);
    QPainterPath raw, smooth;
    for (size_t i = 0; i < levels.size(); ++i) {
        const double seconds = (static_cast<double>(i) + 0.5) * step;
        const QPointF p = axes.Map(seconds, axes.ClampDb(levels[i]));
        const QPointF q = axes.Map(seconds, axes.ClampDb(smoothed[i]));
        i == 0 ? raw.moveTo(p) : raw.lineTo(p);
        i == 0 ? smooth.moveTo(q) : smooth.lineTo(q);
    }
    if (!levels.empty()) {
        QPainterPath filled = raw;
        filled.lineTo(QPointF(raw.currentPosition().x(), axes.Area().bottom() + 10));
        filled.lineTo(QPointF(raw.elementAt(0).x, axes.Area().bottom() + 10));
        filled.closeSubpath();
        painter.fillPath(filled, QColor(70, 110, 170, 45));
        painter.strokePath(raw, QPen(QColor(90, 130, 190, 150), 0.9 * scale));
        painter.strokePath(smooth, QPen(QColor(25, 55, 110), 1.8 * scale));
    }
    // The noise floor, only where one was found.
    if (std::isfinite(channel.broadband.noiseFloorDb)) {
        const QPointF floor = axes.Map(0, axes.ClampDb(channel.broadband.noiseFloorDb));
        painter.setPen(QPen(kAxis, 1.2 * scale, Qt::DashDotLine));
        painter.drawLine(floor, QPointF(axes.Area().right(), floor.y()));
        painter.setFont(Font(12 * scale));
        painter.setPen(kMuted);
        const QString text = QStringLiteral("noise floor %1 dB").arg(channel.broadband.noiseFloorDb, 0, 'f', 0);
        painter.drawText(
            QPointF(axes.Area().right() - QFontMetricsF(painter.font()).horizontalAdvance(text) - 6 * scale,
                    floor.y() - 5 * scale),
            text);
    }
    if (std::isfinite(channel.directSeconds)) {
        const QPointF top = axes.Map(channel.directSeconds, 0);
        painter.setPen(QPen(QColor(200, 60, 40), 1.2 * scale, Qt::DashLine));
        painter.drawLine(QPointF(top.x(), axes.Area().top()), QPointF(top.x(), axes.Area().bottom()));
        painter.setFont(Font(12 * scale));
        painter.setPen(QColor(170, 45, 30));
        painter.drawText(QPointF(top.x() + 6 * scale, axes.Area().top() + 18 * scale),
                         QStringLiteral("direct sound at %1 ms").arg(1000 * channel.directSeconds, 0, 'f', 1));
    }
    painter.restore();
}

struct TLabel {
    QString text;
    QColor colour;
    QPointF anchor;  // where on the curve it belongs
    double y;        // where the label sits
};

// Spreads labels along their column so that none overlaps the next, keeping each near its anchor.
void SpreadLabels(std::vector<TLabel>& labels, double spacing, double top, double bottom) {
    std::sort(labels.begin(), labels.end(), [](const TLabel& a, const TLabel& b) { return a.y < b.y; });
    for (size_t i = 0; i < labels.size(); ++i) {
        labels[i].y = std::max(labels[i].y, i == 0 ? top : labels[i - 1].y + spacing);
    }
    for (size_t i = labels.size(); i-- > 0;) {
        labels[i].y = std::min(labels[i].y, i + 1 == labels.size() ? bottom : labels[i + 1].y - spacing);
    }
}

void PaintDecays(QPainter& painter, const TAxes& axes, const TChannelAnalysis& channel, double step, double scale) {
    std::vector<TLabel> labels;
    painter.save();
    painter.setClipRect(axes.Area());
    // The T30 evaluation range.
    painter.setPen(QPen(kAxis, 1 * scale, Qt::DotLine));
    for (const double db : {-5.0, -35.0}) {
        const QPointF p = axes.Map(0, db);
        painter.drawLine(p, QPointF(axes.Area().right(), p.y()));
    }
    for (const TBandAnalysis* band : kv::analysis::TableRows(channel)) {
        if (band->decayCurveDb.empty() || !std::isfinite(channel.onsetSeconds)) {
            continue;
        }
        const bool broadband = band->nominalHz <= 0;
        const QColor colour = BandColour(band->nominalHz);
        QPainterPath curve;
        for (size_t i = 0; i < band->decayCurveDb.size(); ++i) {
            const QPointF p =
                axes.Map(channel.onsetSeconds + static_cast<double>(i) * step, axes.ClampDb(band->decayCurveDb[i]));
            i == 0 ? curve.moveTo(p) : curve.lineTo(p);
        }
        painter.strokePath(curve, QPen(colour, (broadband ? 2.6 : 1.6) * scale));
        // Where the curve meets the noise (Lundeby) and the energy beyond is the continued decay.
        if (std::isfinite(band->noiseFloorDb)) {
            painter.setPen(QPen(colour, 1.4 * scale));
            const QPointF end = curve.currentPosition();
            painter.drawLine(end + QPointF(0, -5 * scale), end + QPointF(0, 5 * scale));
        }
        const auto& t30 = band->t30;
        if (std::isfinite(t30.Shown())) {
            const auto [from, to] = FitLineSpan(t30, channel.onsetSeconds);
            const QPointF a = axes.Map(from, t30.LineDb(from, channel.onsetSeconds));
            const QPointF b = axes.Map(to, t30.LineDb(to, channel.onsetSeconds));
            painter.setPen(QPen(colour.darker(115), (broadband ? 2.0 : 1.4) * scale, Qt::DashLine));
            painter.drawLine(a, b);
        }
        // Each label points at the end of its curve, where the eye leaves it.
        const QPointF end = curve.currentPosition();
        const QPointF anchor(std::min(end.x(), axes.Area().right()), std::min(end.y(), axes.Area().bottom()));
        labels.push_back({QStringLiteral("%1  %2").arg(BandLabel(*band), Seconds(t30)), colour, anchor, anchor.y()});
    }
    painter.restore();

    // The T30 of each band in a column right of the plot, joined to its curve.
    painter.save();
    const QFont font = Font(12.5 * scale);
    painter.setFont(font);
    const double lineHeight = QFontMetricsF(font).height();
    SpreadLabels(labels, lineHeight + 1 * scale, axes.Area().top() + lineHeight / 2,
                 axes.Area().bottom() - lineHeight / 2);
    const double column = axes.Area().right() + 22 * scale;
    // Leaders run level from each curve's end to the plot's edge, then to the label: levels in the order of the
    // labels, so that no two leaders cross.
    const double edge = axes.Area().right() + 4 * scale;
    for (const TLabel& label : labels) {
        painter.setPen(QPen(QColor(label.colour.red(), label.colour.green(), label.colour.blue(), 110), 0.8 * scale));
        painter.drawPolyline(
            QPolygonF({label.anchor, QPointF(edge, label.anchor.y()), QPointF(column - 4 * scale, label.y)}));
        painter.setPen(label.colour.darker(110));
        painter.drawText(QPointF(column, label.y + lineHeight * 0.35), label.text);
    }
    painter.setPen(kMuted);
    painter.setFont(Font(11.5 * scale));
    painter.drawText(QPointF(column, axes.Area().top() - 4 * scale), QStringLiteral("T30"));
    painter.restore();
}

void PaintLegend(QPainter& painter, const QRectF& area, const TChannelAnalysis* channel, double scale) {
    painter.save();
    painter.setFont(Font(12.5 * scale));
    const QFontMetricsF metrics(painter.font());
    double x = area.left();
    const double y = area.top() + 24 * scale;
    painter.setPen(kInk);
    const QString heading = QStringLiteral("Octave bands:");
    painter.drawText(QPointF(x, y), heading);
    x += metrics.horizontalAdvance(heading) + 14 * scale;
    for (const TBandAnalysis* band :
         channel != nullptr ? kv::analysis::TableRows(*channel) : std::vector<const TBandAnalysis*>{}) {
        const double hz = band->nominalHz;
        painter.setPen(QPen(BandColour(hz), (hz <= 0 ? 2.6 : 2.0) * scale));
        painter.drawLine(QPointF(x, y - 4 * scale), QPointF(x + 22 * scale, y - 4 * scale));
        x += 28 * scale;
        painter.setPen(kInk);
        painter.drawText(QPointF(x, y), BandLabel(*band));
        x += metrics.horizontalAdvance(BandLabel(*band)) + 16 * scale;
    }
    painter.setPen(kMuted);
    painter.drawText(QPointF(area.left(), y + 24 * scale),
                     QStringLiteral("Envelope: mean square per millisecond (light) and over 10 ms (dark).   Decay: "
                                    "energy decay curves by backward integration, the noise cut off by Lundeby's "
                                    "method; dashed lines fitted from -5 to -35 dB (dotted) give T30."));
    painter.drawText(QPointF(area.left(), y + 42 * scale),
                     QStringLiteral("A tick across a curve marks where it met the noise floor. Signs after a value: "
                                    "* short dynamic range, ~ curved decay, ^ no direct sound; \"–\": withheld "
                                    "(see the table)."));
    painter.restore();
}

std::vector<const TChannelAnalysis*> ChannelsOf(const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    std::vector<const TChannelAnalysis*> channels;
    for (const TChannelAnalysis& channel : analysis.channels) {
        if (options.channel < 0 || channel.channel == options.channel) {
            channels.push_back(&channel);
        }
    }
    return channels;
}

}  // namespace

QColor BandColour(double nominalHz) {
    // One anchor per octave, each a colour that reads on white.
    static const QColor kAnchors[] = {{94, 79, 162}, {50, 136, 189}, {26, 158, 158}, {77, 175, 74}, {154, 154, 26},
                                      {222, 160, 0}, {244, 109, 67}, {213, 62, 79},  {158, 1, 66}};
    if (nominalHz <= 0) {
        return kInk;
    }
    const double position = std::clamp(std::log2(nominalHz / 62.5), 0.0, 8.0);
    const int low = std::min(static_cast<int>(position), 7);
    const double t = position - low;
    const QColor& a = kAnchors[low];
    const QColor& b = kAnchors[low + 1];
    return QColor::fromRgbF(static_cast<float>(a.redF() + t * (b.redF() - a.redF())),
                            static_cast<float>(a.greenF() + t * (b.greenF() - a.greenF())),
                            static_cast<float>(a.blueF() + t * (b.blueF() - a.blueF())));
}

QString BandName(double nominalHz) {
    if (nominalHz <= 0) {
        return QStringLiteral("broadband");
    }
    return nominalHz >= 1000 ? QStringLiteral("%1 kHz").arg(nominalHz / 1000) : QStringLiteral("%1 Hz").arg(nominalHz);
}

QString BandLabel(const TBandAnalysis& band) { return QString::fromStdString(kv::analysis::BandName(band)); }

std::vector<double> SmoothedEnvelopeDb(const std::vector<float>& envelopeDb, double stepSeconds, double windowSeconds) {
    const size_t half = std::max<size_t>(static_cast<size_t>(std::lround(windowSeconds / 2 / stepSeconds)), 1);
    std::vector<double> smoothed(envelopeDb.size());
    for (size_t i = 0; i < envelopeDb.size(); ++i) {
        double power = 0.0;
        const size_t from = i - std::min(i, half), to = std::min(envelopeDb.size(), i + half + 1);
        for (size_t j = from; j < to; ++j) {
            power += std::pow(10.0, envelopeDb[j] / 10.0);
        }
        smoothed[i] = 10.0 * std::log10(power / static_cast<double>(to - from));
    }
    return smoothed;
}

std::pair<double, double> FitLineSpan(const kv::analysis::TDecayFit& fit, double directSeconds) {
    const double margin = 0.15 * (fit.endSeconds - fit.startSeconds);
    return {std::max(directSeconds, fit.startSeconds - margin), fit.endSeconds + margin};
}

std::pair<double, double> EnvelopeRangeDb(const TChannelAnalysis& channel) {
    double top = 0.0;
    for (const float db : channel.envelopeDb) {
        top = std::max(top, std::ceil(db / 10.0) * 10.0);
    }
    const double floor = std::isfinite(channel.broadband.noiseFloorDb) ? channel.broadband.noiseFloorDb - 15 : -200;
    return {std::clamp(std::floor(floor / 10.0) * 10.0, top - 120, top - 40), top};
}

QSizeF DecayPlotSize(const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    const double scale = options.widthPixels / kReferenceWidth;
    const double rows = static_cast<double>(std::max<size_t>(ChannelsOf(analysis, options).size(), 1));
    return {options.widthPixels, scale * (kHeaderHeight + rows * kRowHeight + kLegendHeight + kMargin)};
}

void PaintDecayPlot(QPainter& painter, const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    const double scale = options.widthPixels / kReferenceWidth;
    const QSizeF size = DecayPlotSize(analysis, options);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    const double margin = kMargin * scale;

    painter.setPen(kInk);
    painter.setFont(Font(22 * scale, true));
    painter.drawText(QPointF(margin, margin + 18 * scale),
                     options.title.isEmpty() ? QStringLiteral("Impulse response") : options.title);
    painter.setFont(Font(13 * scale));
    painter.setPen(kMuted);
    painter.drawText(QPointF(margin, margin + 42 * scale),
                     QStringLiteral("%1 kHz, %2 channel%3, %4 s. Room-acoustic parameters after ISO 3382-1; octave "
                                    "filters of IEC 61260-1 class 1.")
                         .arg(analysis.sampleRateHz / 1000)
                         .arg(analysis.channels.size())
                         .arg(analysis.channels.size() == 1 ? "" : "s")
                         .arg(analysis.durationSeconds, 0, 'f', 2));

    const std::vector<const TChannelAnalysis*> channels = ChannelsOf(analysis, options);
    const double timeSpan = std::max(analysis.durationSeconds, 1e-3);
    double top = kHeaderHeight * scale;
    for (const TChannelAnalysis* channel : channels) {
        const double width = size.width() - 2 * margin;
        const double envelopeWidth = kEnvelopeShare * width;
        const double plotHeight = (kRowHeight - kPanelTop - kAxisBottom) * scale;
        const QRectF envelopeArea(margin + kAxisLeft * scale, top + kPanelTop * scale,
                                  envelopeWidth - kAxisLeft * scale, plotHeight);
        const double decayLeft = margin + envelopeWidth + kPanelGap * scale + kAxisLeft * scale;
        const QRectF decayArea(decayLeft, top + kPanelTop * scale,
                               size.width() - margin - kLabelColumn * scale - decayLeft, plotHeight);

        const auto [envelopeBottom, envelopeTop] = EnvelopeRangeDb(*channel);
        const TAxes envelope(envelopeArea, timeSpan, envelopeBottom, envelopeTop);
        envelope.Draw(painter, scale, QStringLiteral("Level (dBFS)"));
        PaintEnvelope(painter, envelope, *channel, analysis.curveStepSeconds, scale);
        PanelTitle(painter, envelopeArea, scale,
                   QStringLiteral("Channel %1: waveform envelope").arg(channel->channel + 1),
                   QStringLiteral("peak %1, D/R %2")
                       .arg(Decibels(channel->peakDb, "%.1f dBFS"), Decibels(channel->directToReverberantDb)));

        const TAxes decay(decayArea, timeSpan, kDecayBottomDb, 0);
        decay.Draw(painter, scale, QStringLiteral("Level (dB)"));
        PaintDecays(painter, decay, *channel, analysis.curveStepSeconds, scale);
        const TBandAnalysis& broadband = channel->broadband;
        PanelTitle(painter, decayArea, scale,
                   QStringLiteral("Channel %1: energy decay per octave band").arg(channel->channel + 1),
                   QStringLiteral("broadband T30 %1, EDT %2, C80 %3")
                       .arg(Seconds(broadband.t30), Seconds(broadband.edt), Decibels(broadband.c80Db)));
        top += kRowHeight * scale;
    }
    PaintLegend(painter, QRectF(margin, top, size.width() - 2 * margin, kLegendHeight * scale),
                channels.empty() ? nullptr : channels.front(), scale);
    painter.restore();
}

QString WriteDecayPlot(const TImpulseAnalysis& analysis, const QString& fileName, const TPlotOptions& options) {
    const QSizeF size = DecayPlotSize(analysis, options);
    const QSize pixels(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    if (fileName.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(pixels);
        svg.setViewBox(QRect(QPoint(0, 0), pixels));
        svg.setTitle(options.title);
        svg.setDescription(QStringLiteral("Energy decay curves and T30 fits per octave band"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            return QStringLiteral("cannot write \"%1\"").arg(fileName);
        }
        PaintDecayPlot(painter, analysis, options);
        return painter.end() ? QString() : QStringLiteral("cannot write \"%1\"").arg(fileName);
    }
    if (fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        // One page the size of the picture, at 96 dots per inch as on screen.
        QPdfWriter pdf(fileName);
        pdf.setResolution(96);
        pdf.setPageSize(QPageSize(QSizeF(size.width() / 96.0, size.height() / 96.0), QPageSize::Inch));
        pdf.setPageMargins(QMarginsF());
        pdf.setTitle(options.title);
        QPainter painter;
        if (!painter.begin(&pdf)) {
            return QStringLiteral("cannot write \"%1\"").arg(fileName);
        }
        PaintDecayPlot(painter, analysis, options);
        return painter.end() ? QString() : QStringLiteral("cannot write \"%1\"").arg(fileName);
    }
    if (fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        PaintDecayPlot(painter, analysis, options);
        painter.end();
        return image.save(fileName, "PNG") ? QString() : QStringLiteral("cannot write \"%1\"").arg(fileName);
    }
    return QStringLiteral("\"%1\": a plot is written as .png, .svg or .pdf").arg(fileName);
}

}  // namespace kelvara
