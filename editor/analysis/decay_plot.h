// Pictures of an impulse analysis for reports: per channel the waveform envelope, the parameter table, and one
// small panel per octave band (and broadband) with its energy decay curve, the EDT, T20 and T30 lines over the
// ranges they were fitted on, where the decay met the noise and the noise floor. Every text is placed before
// anything is drawn (TDecayFigure), in a fixed place of its panel, so no two can overlap and none needs a leader
// line. Drawn with QPainter, so a QGuiApplication must exist (the offscreen platform does without a display).
#pragma once

#include "acoustics/room_analysis.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kelvara {

// The colour of an octave band: an ordered map from dark blue (63 Hz) through magenta to orange (16 kHz), each
// band lighter than the one below, so the order of the bands reads from the colours alone (also in grey);
// near-black for the broadband signal (nominal frequency 0).
QColor BandColour(double nominalHz);
// "63 Hz", "2 kHz", or "broadband" for nominal frequency 0.
QString BandName(double nominalHz);
// The name of an analysed band, which says what the high-pass top band holds (kv::analysis::BandName).
QString BandLabel(const kv::analysis::TBandAnalysis& band);

// The decay times and their evaluation ranges, in the order the tables show them.
struct TFitKind {
    const char* name;  // "EDT"
    kv::analysis::TDecayFit kv::analysis::TBandAnalysis::*fit;
    Qt::PenStyle style;      // of its line in the plots
    double topDb, bottomDb;  // its evaluation range on the decay curve
};
const std::vector<TFitKind>& FitKinds();

// A fitted decay line as drawn: from where the line stands at the top of its evaluation range to where it stands
// at the bottom (seconds from the file's start, dB of the decay curve). None when the value is withheld.
struct TFitSegment {
    double fromSeconds = 0.0, fromDb = 0.0;
    double toSeconds = 0.0, toDb = 0.0;
};
std::optional<TFitSegment> FitSegment(const kv::analysis::TDecayFit& fit, double onsetSeconds);

// The envelope averaged in power over about `windowSeconds` around each point, which shows the decay through
// the scatter of single arrivals.
std::vector<double> SmoothedEnvelopeDb(const std::vector<float>& envelopeDb, double stepSeconds,
                                       double windowSeconds = 0.01);
// The level range (bottom, top) in dBFS that shows a channel's envelope from its peak down past its noise floor.
std::pair<double, double> EnvelopeRangeDb(const kv::analysis::TChannelAnalysis& channel);

struct TPlotOptions {
    QString title;              // the figure's title, usually the file's name
    int channel = -1;           // 0-based, or -1 for every channel
    double widthPixels = 1600;  // the height follows from the channels drawn
};

// A text placed on the figure: `box` is where its glyphs go.
struct TPlacedText {
    QString text;
    QRectF box;
    QFont font;
    QColor colour;
    bool vertical = false;  // read upwards, as an axis name beside the axis
};

// A sample of a line style or mark beside the text that explains it.
struct TStyleKey {
    enum class EKind { Line, Truncation };
    EKind kind = EKind::Line;
    QRectF box;
    Qt::PenStyle style = Qt::SolidLine;
    QColor colour;
};

// A data rectangle: seconds across, dB up.
struct TPlotArea {
    QRectF area;
    double xMaxSeconds = 1.0;
    double bottomDb = -80.0, topDb = 0.0;

    QPointF Map(double seconds, double db) const;
};

// One octave band's panel (or broadband's).
struct TBandPanel {
    const kv::analysis::TBandAnalysis* band = nullptr;
    QColor colour;
    TPlotArea plot;
    std::vector<std::pair<const TFitKind*, TFitSegment>> fits;  // those not withheld
    double truncationSeconds = kv::analysis::kUnknown;          // where the decay met the noise; NaN without a floor
    double noiseFloorDb = kv::analysis::kUnknown;               // on the decay curve's scale; NaN without a floor
};

struct TChannelFigure {
    const kv::analysis::TChannelAnalysis* channel = nullptr;
    TPlotArea envelope;
    bool directSoundMarked = false;           // a line at the direct sound, only when there is one
    std::vector<std::vector<QString>> cells;  // the parameter table: a header row, then a row per band
    std::vector<QRectF> cellBoxes;            // where each cell's text stands, row by row
    std::vector<TBandPanel> panels;
};

// Everything the figure draws, laid out.
struct TDecayFigure {
    QSizeF size;
    double scale = 1.0;  // of the 1600-pixel reference layout
    std::vector<TChannelFigure> channels;
    std::vector<TPlacedText> texts;
    std::vector<TStyleKey> keys;
};

TDecayFigure LayOutDecayPlot(const kv::analysis::TImpulseAnalysis& analysis, const TPlotOptions& options);

// The size of the picture for `analysis` and `options`.
QSizeF DecayPlotSize(const kv::analysis::TImpulseAnalysis& analysis, const TPlotOptions& options);

// Paints the picture into `painter`, filling DecayPlotSize() from its origin.
void PaintDecayPlot(QPainter& painter, const kv::analysis::TImpulseAnalysis& analysis, const TPlotOptions& options);

// Writes the picture to `fileName`: SVG, PNG or PDF by the name's ending (".svg", ".png", ".pdf"). Returns an
// empty string, or what went wrong.
QString WriteDecayPlot(const kv::analysis::TImpulseAnalysis& analysis, const QString& fileName,
                       const TPlotOptions& options);

}  // namespace kelvara
