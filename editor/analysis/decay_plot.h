// Pictures of an impulse analysis: per channel the waveform envelope and the energy decay curves of every
// octave band with their fitted T30 lines, titled, with axes, a legend and each band's T30 beside its curve.
// Drawn with QPainter, so a QGuiApplication must exist (the offscreen platform does without a display).
#pragma once

#include "acoustics/room_analysis.h"

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

namespace kelvara {

// The colour of an octave band on a log-frequency scale, from violet (63 Hz) through green to dark red (16 kHz);
// near-black for the broadband signal (nominal frequency 0).
QColor BandColour(double nominalHz);
// "63 Hz", "2 kHz", or "broadband" for nominal frequency 0.
QString BandName(double nominalHz);
// The name of an analysed band, which says what the high-pass top band holds (kv::analysis::BandName).
QString BandLabel(const kv::analysis::TBandAnalysis& band);

// The times (from, to) over which a fitted decay line is drawn: its fitted range and 15 % more on each side,
// never before the direct sound at `directSeconds`.
std::pair<double, double> FitLineSpan(const kv::analysis::TDecayFit& fit, double directSeconds);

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

// The size of the picture for `analysis` and `options`.
QSizeF DecayPlotSize(const kv::analysis::TImpulseAnalysis& analysis, const TPlotOptions& options);

// Paints the picture into `painter`, filling DecayPlotSize() from its origin.
void PaintDecayPlot(QPainter& painter, const kv::analysis::TImpulseAnalysis& analysis, const TPlotOptions& options);

// Writes the picture to `fileName`: SVG, PNG or PDF by the name's ending (".svg", ".png", ".pdf"). Returns an
// empty string, or what went wrong.
QString WriteDecayPlot(const kv::analysis::TImpulseAnalysis& analysis, const QString& fileName,
                       const TPlotOptions& options);

}  // namespace kelvara
