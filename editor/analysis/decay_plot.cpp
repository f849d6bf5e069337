/*
 * Draws an analysed impulse response as one picture, in two passes. LayOutDecayPlot first measures
 * everything into a TDecayFigure: plot areas, fit segments, line-style keys and every text with
 * its box. PaintDecayPlot then draws the plots from that figure and the analysis, and the keys and
 * texts on top. Numbers beside the ticks belong to the layout while grid lines belong to the
 * painting, so both passes must derive their steps alike. The figure points into the analysis,
 * which therefore has to outlive it. WriteDecayPlot runs the same painting on an SVG, PDF or PNG
 * chosen by the file name's ending.
 */
#include "analysis/decay_plot.h"

#include "acoustics/analysis_compare.h"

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
// These sizes are unscaled: whoever uses them multiplies by the figure's scale, which is 1 at
// kReferenceWidth. Heights added up before scaling (ChannelHeight) and after it (LayOutChannel)
// describe the same stack, so a change to one of them has to suit both.
constexpr double kMargin = 28;
constexpr double kHeaderHeight = 78;
constexpr double kChannelHeadingHeight = 34;
constexpr double kOverviewHeight = 290;  // the envelope and the table
constexpr double kPanelHeight = 236;     // a band's panel with its title, ticks and axis name
constexpr int kPanelColumns = 5;
constexpr double kPanelGap = 14;
// The bottom of every band panel; its top is 0 dB. Curve points below it are clamped to just under
// the plot and clipped away.
constexpr double kDecayBottomDb = -80;

const QColor kInk(40, 40, 48), kGrid(228, 228, 234), kAxis(120, 120, 130), kMuted(95, 95, 105);
const QColor kDirect(200, 60, 40);

QFont Font(double pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    font.setBold(bold);
    return font;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
double NiceStep(double span, double count) {
    // The step is the raw one rounded up, so there are at most about `count` intervals. A span of
    // 120 dB with a count of 6 gives raw 20, power 10 and a step of 20; a span of 2 s with a count
    // of 8 gives raw 0.25, power 0.1 and a step of 0.5. The span must be above zero: a zero span
    // would give a zero step, and the loops that advance by it would not end.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * power >= raw) {
            return multiple * power;
        }
    }
    // Reached when the raw step lies between 5 and 10 times the power: 0.875 has the power 0.1,
    // for which even 0.5 is too small, and becomes 1.
    return 10.0 * power;
}

// Writes as many decimals as the step needs: a step of 0.05 gives ceil(1.30) = 2, a step of 20
// gives a negative number raised to 0. The 1e-9 keeps rounding in the logarithm of an exact power
// of ten from adding a decimal. A value within a millionth of a step of zero is written as zero,
// because ticks reached by repeated addition may end at a tiny negative number and would read as
// minus zero.
QString TickText(double value, double step) {
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(std::abs(value) < step * 1e-6 ? 0.0 : value, 'f', decimals).replace('-', QChar(0x2212));
}

// `format` is a printf format for one double. A value that is not finite, which is how a missing
// result arrives here, becomes a dash. The replacement works on the formatted text as a whole, so
// a hyphen in the format's own words would turn into a minus sign as well.
QString Decibels(double value, const char* format = "%+.1f dB") {
    return std::isfinite(value) ? QString::asprintf(format, value).replace('-', QChar(0x2212)) : QStringLiteral("–");
}

// Whether there is a value is decided by fit.Shown(), while the number printed is fit.seconds: a
// withheld result gives a dash even where the fit holds a number. The signs of the doubts follow
// the unit directly and are explained in the footnote. `kind.fit` is a pointer to member, so one
// function serves EDT, T20 and T30.
QString FitValue(const TFitKind& kind, const TBandAnalysis& band) {
    const kv::analysis::TDecayFit& fit = band.*kind.fit;
    const QString value =
        std::isfinite(fit.Shown())
            ? QStringLiteral("%1 s%2").arg(fit.seconds, 0, 'f', 2).arg(QString::fromStdString(fit.doubts.Signs()))
            : QStringLiteral("–");
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(kind.name), value);
}

// Places texts where they do not cover one another: what must be shown is placed as laid out, what may go (a
// tick's number) only where it overlaps nothing placed.
class TTextPlacer {
  public:
    // Keeps a reference to the figure's list of texts, which is both the output and the record of
    // what is taken. The list has to live as long as the placer is used.
    explicit TTextPlacer(std::vector<TPlacedText>& texts) : texts_(texts) {}

    // The box of `text` in `font` with its top left at `at`.
    static QRectF Box(const QString& text, const QFont& font, QPointF at) {
        const QFontMetricsF metrics(font);
        return {at, QSizeF(metrics.horizontalAdvance(text), metrics.height())};
    }
    void Place(const QString& text, const QFont& font, const QColor& colour, const QRectF& box) {
        texts_.push_back({text, box, font, colour});
    }
    // With the middle of its top at `top`.
    void PlaceCentred(const QString& text, const QFont& font, const QColor& colour, QPointF top) {
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        Place(text, font, colour, Box(text, font, top - QPointF(width / 2, 0)));
    }
    // The box is that of the turned text: as wide as the font is high and as high as the text is
    // long. The flag at the end tells PaintDecayPlot to rotate the text into it.
    void PlaceVertical(const QString& text, const QFont& font, const QColor& colour, QPointF centre) {
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.height(), metrics.horizontalAdvance(text));
        texts_.push_back({text, QRectF(centre - QPointF(size.width(), size.height()) / 2, size), font, colour, true});
    }
    // Checks against every text placed so far in the whole figure, so the order of placing is the
    // order of priority: titles, values and axis names go in before the ticks around them. Boxes
    // that merely touch do not count as overlapping. Place itself checks nothing, so a text placed
    // afterwards can still cover a tick's number.
    bool PlaceIfFree(const QString& text, const QFont& font, const QColor& colour, const QRectF& box) {
        for (const TPlacedText& placed : texts_) {
            if (placed.box.intersects(box)) {
                return false;
            }
        }
        Place(text, font, colour, box);
        return true;
    }

  private:
    std::vector<TPlacedText>& texts_;
};

// Numbers beside the ticks of `plot` and its grid is drawn from the same steps (GridLines).
struct TTicks {
    double xStep, yStep;
};

// The two counts are upper targets, not exact numbers of ticks, as NiceStep rounds the step up.
// The time axis starts at zero, so its span is simply xMaxSeconds.
TTicks TicksOf(const TPlotArea& plot, double xCount, double yCount) {
    return {NiceStep(plot.xMaxSeconds, xCount), NiceStep(plot.topDb - plot.bottomDb, yCount)};
}

// Levels are placed before times, so where the lowest level and the first time would collide at
// the bottom left corner, the level's number stays and the time's is left out. Level numbers end 4
// units left of the plot, centred on their tick; time numbers hang 4 units below it.
void PlaceTicks(TTextPlacer& placer, const TPlotArea& plot, const TTicks& ticks, double scale) {
    const QFont font = Font(11 * scale);
    const QFontMetricsF metrics(font);
    // Starts at the first multiple of the step at or above the bottom, so the numbers are round
    // even when the range is not: a bottom of -75 with a step of 20 starts at ceil(-3.75) * 20 =
    // -60. The 1e-9 lets the top tick through when the repeated additions overshoot it slightly.
    // DrawGrid walks the levels in the same way.
    for (double y = std::ceil(plot.bottomDb / ticks.yStep) * ticks.yStep; y <= plot.topDb + 1e-9; y += ticks.yStep) {
        const QString text = TickText(y, ticks.yStep);
        const QPointF p = plot.Map(0, y);
        const double width = metrics.horizontalAdvance(text);
        placer.PlaceIfFree(text, font, kMuted,
                           QRectF(p.x() - width - 4 * scale, p.y() - metrics.height() / 2, width, metrics.height()));
    }
    for (double x = 0; x <= plot.xMaxSeconds + 1e-9; x += ticks.xStep) {
        const QString text = TickText(x, ticks.xStep);
        const QPointF p = plot.Map(x, plot.bottomDb);
        const double width = metrics.horizontalAdvance(text);
        placer.PlaceIfFree(text, font, kMuted, QRectF(p.x() - width / 2, p.y() + 4 * scale, width, metrics.height()));
    }
}

// A negative option means every channel. Otherwise the option is compared with the channel's own
// number, not its place in the list, and a number that matches none gives an empty list: the
// figure then has a header and a footnote but no plots. The pointers lead into `analysis`.
std::vector<const TChannelAnalysis*> ChannelsOf(const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    std::vector<const TChannelAnalysis*> channels;
    for (const TChannelAnalysis& channel : analysis.channels) {
        if (options.channel < 0 || channel.channel == options.channel) {
            channels.push_back(&channel);
        }
    }
    return channels;
}

// One panel for each band and one more for broadband, rounded up to full rows: 8 bands make 9
// panels and (9 + 4) / 5 = 2 rows. LayOutChannel takes its panels from TableRows instead, so the
// two counts have to agree, or the panels would run into whatever comes next.
size_t PanelRows(const TChannelAnalysis& channel) {
    const size_t panels = channel.bands.size() + 1;
    return (panels + kPanelColumns - 1) / kPanelColumns;
}

// Unscaled, and the sum of the steps LayOutChannel takes downwards: with 8 bands 34 + 290 + 2 *
// 236 = 796. LayOutDecayPlot advances by this value, so a block added to the channel's layout must
// be added here too.
double ChannelHeight(const TChannelAnalysis& channel) {
    return kChannelHeadingHeight + kOverviewHeight + static_cast<double>(PanelRows(channel)) * kPanelHeight;
}

// The foot of the figure: what the line styles and marks mean, in lines that break between words.
class TFootnote {
  public:
    TFootnote(TDecayFigure& figure, TTextPlacer& placer, double left, double right, double top, double scale)
        : figure_(figure),
          placer_(placer),
          left_(left),
          right_(right),
          x_(left),
          y_(top),
          scale_(scale),
          font_(Font(12 * scale)),
          lineHeight_(QFontMetricsF(font_).height() * 1.3) {}

    // Measures the line sample and its text together before breaking, so that a sample is not
    // parted from what explains it. The sample goes to figure_.keys and is drawn by PaintKey,
    // while the text goes through the placer like any other. For the truncation mark PaintKey does
    // not read the style.
    void Key(TStyleKey::EKind kind, Qt::PenStyle style, const QString& text) {
        const double keyWidth = 26 * scale_;
        const double width = keyWidth + 6 * scale_ + QFontMetricsF(font_).horizontalAdvance(text);
        Break(width);
        figure_.keys.push_back({kind, QRectF(x_, y_, keyWidth, QFontMetricsF(font_).height()), style, kInk});
        x_ += keyWidth + 6 * scale_;
        Word(text);
        x_ += 16 * scale_;
    }
    // Places word by word, as the breaks can be found only once the font has been measured. Each
    // word becomes a placed text of its own, and runs of spaces count as one.
    void Text(const QString& text) {
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            Break(QFontMetricsF(font_).horizontalAdvance(word));
            Word(word);
            x_ += QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' '));
        }
    }
    void NewLine() {
        x_ = left_;
        y_ += lineHeight_;
    }
    double Bottom() const { return y_ + lineHeight_; }

  private:
    void Break(double width) {
        // The test for x_ > left_ keeps a word wider than the whole line on the line it would
        // start; without it such a word would leave an empty line before it.
        if (x_ > left_ && x_ + width > right_) {
            NewLine();
        }
    }
    void Word(const QString& word) {
        const QRectF box = TTextPlacer::Box(word, font_, QPointF(x_, y_));
        placer_.Place(word, font_, kMuted, box);
        x_ = box.right();
    }

    TDecayFigure& figure_;
    TTextPlacer& placer_;
    double left_, right_, x_, y_, scale_;
    // Must stay declared before lineHeight_: members are initialised in the order of their
    // declaration, and the line height is measured from this font.
    QFont font_;
    double lineHeight_;
};

double FootnoteTop(const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    double top = kHeaderHeight;
    for (const TChannelAnalysis* channel : ChannelsOf(analysis, options)) {
        top += ChannelHeight(*channel);
    }
    return top;
}

void LayOutFootnote(TDecayFigure& figure, TTextPlacer& placer, double top) {
    const double scale = figure.scale;
    TFootnote note(figure, placer, kMargin * scale, figure.size.width() - kMargin * scale, top, scale);
    for (const TFitKind& kind : FitKinds()) {
        note.Key(TStyleKey::EKind::Line, kind.style,
                 QStringLiteral("%1 line, fitted from %2 to %3 dB")
                     .arg(QString::fromLatin1(kind.name), TickText(kind.topDb, 1), TickText(kind.bottomDb, 1)));
    }
    note.Key(TStyleKey::EKind::Truncation, Qt::SolidLine, QStringLiteral("where the decay met the noise"));
    note.Key(TStyleKey::EKind::Line, Qt::DashDotDotLine, QStringLiteral("noise floor (both only where one was found)"));
    // The keys end at an arbitrary place on their line; the explanation starts at the left margin
    // below them.
    note.NewLine();
    note.Text(QStringLiteral(
        "Energy decay curves by backward integration, 0 dB at the direct sound (or, without one, where the sound "
        "starts); the noise cut off by Lundeby's method. Signs after a value: * short dynamic range, ~ curved "
        "decay, ^ no direct sound; – withheld (kelvara analyze gives the reasons). Octave filters of IEC 61260-1 "
        "class 1; parameters after ISO 3382-1."));
}

// Fills the left block of a channel. Of a cell 290 high, 28 go to the title above and 50 to the
// tick numbers and axis name below, leaving a plot of 212; 62 at the left hold the level numbers
// and the upright axis name. The marks' labels are placed before the ticks, so a tick's number
// gives way to them.
void LayOutEnvelope(TChannelFigure& figure, TTextPlacer& placer, const TImpulseAnalysis& analysis, const QRectF& cell,
                    double scale) {
    const TChannelAnalysis& channel = *figure.channel;
    const QFont titleFont = Font(14 * scale, true);
    placer.Place(QStringLiteral("Waveform envelope"), titleFont, kInk,
                 TTextPlacer::Box(QStringLiteral("Waveform envelope"), titleFont, cell.topLeft()));
    const auto [bottomDb, topDb] = EnvelopeRangeDb(channel);
    figure.envelope.area = QRectF(cell.left() + 62 * scale, cell.top() + 28 * scale, cell.width() - 62 * scale,
                                  cell.height() - 28 * scale - 50 * scale);
    // The lower limit keeps an empty file from giving a time axis of zero length, by which Map
    // would divide and NiceStep would fail.
    figure.envelope.xMaxSeconds = std::max(analysis.durationSeconds, 1e-3);
    figure.envelope.bottomDb = bottomDb;
    figure.envelope.topDb = topDb;
    const QRectF& area = figure.envelope.area;
    const QFont font = Font(11.5 * scale);
    const QFontMetricsF metrics(font);
    if (std::isfinite(channel.directSeconds)) {
        // PaintEnvelope draws the dashed line from this flag, so line and label appear together.
        // The label stands right of the line but is pushed back to end inside the plot when the
        // sound arrives late in the file.
        figure.directSoundMarked = true;
        const QString text = QStringLiteral("direct sound %1 ms").arg(1000 * channel.directSeconds, 0, 'f', 1);
        const double x = std::min(figure.envelope.Map(channel.directSeconds, 0).x() + 5 * scale,
                                  area.right() - metrics.horizontalAdvance(text) - 4 * scale);
        placer.Place(text, font, kDirect, TTextPlacer::Box(text, font, QPointF(x, area.top() + 4 * scale)));
    }
    if (std::isfinite(channel.broadband.noiseFloorDb)) {
        const QString text =
            QStringLiteral("noise floor %1 dBFS").arg(Decibels(channel.broadband.noiseFloorDb, "%.0f"));
        // The level is clamped to the range shown, so that the label stays at the plot when the
        // floor lies outside it. It then sits just above the line, or at the top edge if there is
        // no room above.
        const double y = figure.envelope.Map(0, std::clamp(channel.broadband.noiseFloorDb, bottomDb, topDb)).y();
        const double width = metrics.horizontalAdvance(text);
        placer.Place(text, font, kMuted,
                     QRectF(area.right() - width - 4 * scale, std::max(area.top(), y - metrics.height() - 2 * scale),
                            width, metrics.height()));
    }
    // PaintEnvelope passes the same counts, 8 and 6, to TicksOf. They have to change together, or
    // the numbers would stand beside no grid line.
    PlaceTicks(placer, figure.envelope, TicksOf(figure.envelope, 8, 6), scale);
    const QFont axisFont = Font(12.5 * scale);
    placer.PlaceCentred(QStringLiteral("Time (s)"), axisFont, kInk,
                        QPointF(area.center().x(), area.bottom() + 24 * scale));
    placer.PlaceVertical(QStringLiteral("Level (dBFS)"), axisFont, kInk,
                         QPointF(area.left() - 50 * scale, area.center().y()));
}

// Builds the texts first, then finds a font for which they fit, and only then places them, since
// the column widths depend on every row. The first row is the header, so row r of the cells
// belongs to rows[r - 1].
void LayOutTable(TChannelFigure& figure, TTextPlacer& placer, const QRectF& cell, double scale) {
    const QFont titleFont = Font(14 * scale, true);
    const QString title = QStringLiteral("Parameters");
    placer.Place(title, titleFont, kInk, TTextPlacer::Box(title, titleFont, cell.topLeft()));
    std::vector<QString> header = {QStringLiteral("Band")};
    for (const kv::analysis::TParameter& parameter : kv::analysis::Parameters()) {
        header.push_back(*parameter.unit != 0 ? QStringLiteral("%1 (%2)").arg(parameter.name, parameter.unit)
                                              : QString::fromLatin1(parameter.name));
    }
    figure.cells = {header};
    const std::vector<const TBandAnalysis*> rows = kv::analysis::TableRows(*figure.channel);
    for (const TBandAnalysis* band : rows) {
        std::vector<QString> row = {BandLabel(*band)};
        for (const kv::analysis::TParameter& parameter : kv::analysis::Parameters()) {
            row.push_back(QString::fromStdString(kv::analysis::ParameterCell(parameter, *band))
                              .replace(QStringLiteral("-"), QStringLiteral("–")));
        }
        figure.cells.push_back(row);
    }
    // Columns as wide as their widest text; the font shrinks until the table fits its place.
    const size_t columns = header.size();
    double fontPixels = 12.5 * scale;
    std::vector<double> widths;
    QFontMetricsF metrics{Font(fontPixels)};
    // Measures in bold, the wider face, as the header and the last row use it. A try is accepted
    // when the columns with at least 10 units between them fit the width and the rows fit below
    // the title. The floor of 6 units ends the loop even if the table still does not fit: from
    // 12.5, the ninth shrink gives about 5.9 and is the last.
    for (;; fontPixels *= 0.92) {
        metrics = QFontMetricsF(Font(fontPixels, true));
        widths.assign(columns, 0.0);
        for (const std::vector<QString>& row : figure.cells) {
            for (size_t c = 0; c < columns; ++c) {
                widths[c] = std::max(widths[c], metrics.horizontalAdvance(row[c]));
            }
        }
        double total = 0.0;
        for (const double width : widths) {
            total += width;
        }
        const double rowHeight = metrics.height() * 1.25;
        if ((total + 10 * scale * static_cast<double>(columns - 1) <= cell.width() &&
             rowHeight * static_cast<double>(figure.cells.size()) <= cell.height() - 30 * scale) ||
            fontPixels < 6 * scale) {
            break;
        }
    }
    double used = 0.0;
    for (const double width : widths) {
        used += width;
    }
    // What the columns leave over is shared equally between them, so the table spans its whole
    // cell. There must be at least one parameter beside the band's name, or this would divide by
    // zero.
    const double gap = (cell.width() - used) / static_cast<double>(columns - 1);
    const double rowHeight = metrics.height() * 1.25;
    double y = cell.top() + 30 * scale;
    for (size_t r = 0; r < figure.cells.size(); ++r) {
        const bool bold = r == 0 || r + 1 == figure.cells.size();  // the header and broadband
        const QFont font = Font(fontPixels, bold);
        double x = cell.left();
        for (size_t c = 0; c < columns; ++c) {
            const QString& text = figure.cells[r][c];
            const double width = QFontMetricsF(font).horizontalAdvance(text);
            // The band's name to the left, the numbers to the right of their column.
            const double left = c == 0 ? x : x + widths[c] - width;
            const QRectF box(left, y, width, QFontMetricsF(font).height());
            const QColor colour = r > 0 && c == 0 ? BandColour(rows[r - 1]->nominalHz).darker(140) : kInk;
            placer.Place(text, font, colour, box);
            // Boxes are added row by row in step with the cells, so the box of cells[r][c] is
            // cellBoxes[r * columns + c].
            figure.cellBoxes.push_back(box);
            x += widths[c] + gap;
        }
        y += rowHeight;
    }
}

// Fills in one band's panel. The title, fit values and axis names are placed first and the ticks
// last, so that the numbers of the ticks yield. Curve and lines are left to PaintPanel, which
// works from the plot area, fits and noise marks stored here. The gutter is kept in every column,
// though the axis name stands only in the first, so that all panels are equally wide.
void LayOutPanel(TBandPanel& panel, TTextPlacer& placer, std::vector<TStyleKey>& keys, const TChannelAnalysis& channel,
                 const QRectF& cell, double xMaxSeconds, bool firstColumn, double scale) {
    const TBandAnalysis& band = *panel.band;
    panel.colour = BandColour(band.nominalHz);
    const QFont titleFont = Font(13 * scale, true);
    const QString title = band.nominalHz > 0 ? BandLabel(band) : QStringLiteral("Broadband");
    // Room at the left for the axis name and the numbers of the ticks.
    const double gutter = 46 * scale;
    placer.Place(title, titleFont, panel.colour.darker(140),
                 TTextPlacer::Box(title, titleFont, QPointF(cell.left() + gutter, cell.top())));
    panel.plot.area = QRectF(cell.left() + gutter, cell.top() + 24 * scale, cell.width() - gutter,
                             cell.height() - 24 * scale - 50 * scale);
    panel.plot.xMaxSeconds = xMaxSeconds;
    panel.plot.bottomDb = kDecayBottomDb;
    panel.plot.topDb = 0;
    const double onset = channel.onsetSeconds;
    for (const TFitKind& kind : FitKinds()) {
        // A fit that is withheld or does not fall gives no segment and so no line, though its name
        // still appears with a dash in the values below. The stored pointer to the kind stays
        // valid because FitKinds returns a static list.
        if (const std::optional<TFitSegment> segment = FitSegment(band.*kind.fit, onset)) {
            panel.fits.emplace_back(&kind, *segment);
        }
    }
    if (std::isfinite(band.noiseFloorDb)) {
        panel.truncationSeconds = band.truncationSeconds;
        // The decay curve is relative to its own start at 0 dB, not to full scale, so the floor is
        // drawn the dynamic range below zero: a range of 45 dB puts it at -45. Truncation and
        // floor are set together or not at all, and PaintPanel tests each for being finite.
        panel.noiseFloorDb = -band.dynamicRangeDb;
    }
    // The values in a fixed column at the top right, where a decay from 0 dB leaves room.
    const QFont font = Font(11.5 * scale);
    const QFontMetricsF metrics(font);
    const double keyWidth = 20 * scale;
    double widest = 0.0;
    for (const TFitKind& kind : FitKinds()) {
        // The widest of the values sets the column for all of them, so their names line up on the
        // left and the line samples stand in one column before them.
        widest = std::max(widest, metrics.horizontalAdvance(FitValue(kind, band)));
    }
    const QRectF& area = panel.plot.area;
    double y = area.top() + 3 * scale;
    for (const TFitKind& kind : FitKinds()) {
        const double left = area.right() - 4 * scale - widest;
        keys.push_back({TStyleKey::EKind::Line, QRectF(left - keyWidth - 4 * scale, y, keyWidth, metrics.height()),
                        kind.style, kInk});
        placer.Place(FitValue(kind, band), font, kInk, QRectF(left, y, widest, metrics.height()));
        y += metrics.height();
    }
    const QFont axisFont = Font(11.5 * scale);
    placer.PlaceCentred(QStringLiteral("Time (s)"), axisFont, kMuted,
                        QPointF(area.center().x(), area.bottom() + 22 * scale));
    if (firstColumn) {
        placer.PlaceVertical(QStringLiteral("Decay (dB)"), axisFont, kMuted,
                             QPointF(cell.left() + QFontMetricsF(axisFont).height() / 2, area.center().y()));
    }
    // Time steps come from NiceStep, levels are fixed at every 20 dB: -80, -60, -40, -20 and 0.
    // PaintPanel builds the same pair for its grid, and the two must be changed together.
    PlaceTicks(placer, panel.plot, {TicksOf(panel.plot, 4, 4).xStep, 20}, scale);
}

// The time axis the band panels share: as far as the longest curve reaches.
double PanelSpanSeconds(const TChannelAnalysis& channel, double stepSeconds) {
    // The starting value keeps the axis above zero when no band has a curve. A NaN onset also
    // leaves it in place, as std::max returns its first argument when the comparison with NaN
    // fails.
    double end = 1e-3;
    for (const TBandAnalysis* band : kv::analysis::TableRows(channel)) {
        end = std::max(end, channel.onsetSeconds + static_cast<double>(band->decayCurveDb.size()) * stepSeconds);
    }
    const double step = NiceStep(end, 4);
    // Ends the axis on a tick: a longest curve of 1.3 s gives the step 0.5 and an axis of
    // ceil(2.6) * 0.5 = 1.5 s. The 1e-9 keeps an end already on a tick from gaining another step
    // through rounding.
    return std::ceil(end / step - 1e-9) * step;
}

void LayOutChannel(TDecayFigure& figure, TTextPlacer& placer, const TImpulseAnalysis& analysis,
                   const TChannelAnalysis& channel, double top) {
    const double scale = figure.scale;
    const double left = kMargin * scale, right = figure.size.width() - kMargin * scale;
    // The reference holds as long as no further channel is added to the figure, which is the case
    // until this function returns. The figure keeps the address of the channel and copies none of
    // its curves.
    TChannelFigure& out = figure.channels.emplace_back();
    out.channel = &channel;

    const QFont headingFont = Font(17 * scale, true);
    const QString heading = QStringLiteral("Channel %1").arg(channel.channel + 1);
    const QRectF headingBox = TTextPlacer::Box(heading, headingFont, QPointF(left, top));
    placer.Place(heading, headingFont, kInk, headingBox);
    const QFont noteFont = Font(12.5 * scale);
    const QString note =
        QStringLiteral("peak %1 dBFS · direct sound %2 · D/R %3 · noise floor %4 · at 500 Hz–1 kHz T30 %5 s, C80 %6")
            .arg(Decibels(channel.peakDb, "%.1f"),
                 std::isfinite(channel.directSeconds)
                     ? QStringLiteral("at %1 ms").arg(1000 * channel.directSeconds, 0, 'f', 1)
                     : QStringLiteral("none (the onset is not impulsive)"),
                 Decibels(channel.directToReverberantDb),
                 std::isfinite(channel.broadband.noiseFloorDb) ? Decibels(channel.broadband.noiseFloorDb, "%.0f dBFS")
                                                               : QStringLiteral("none (still decaying at the end)"),
                 std::isfinite(kv::analysis::MidFrequencyT30(channel))
                     ? QString::number(kv::analysis::MidFrequencyT30(channel), 'f', 2)
                     : QStringLiteral("–"),
                 Decibels(kv::analysis::MidFrequencyC80(channel)));
    const QFontMetricsF noteMetrics(noteFont);
    placer.Place(note, noteFont, kMuted,
                 QRectF(headingBox.right() + 16 * scale,
                        headingBox.bottom() - noteMetrics.height() -
                            (QFontMetricsF(headingFont).descent() - noteMetrics.descent()),
                        noteMetrics.horizontalAdvance(note), noteMetrics.height()));
    top += kChannelHeadingHeight * scale;

    const double width = right - left;
    // The envelope takes 55 % of the width and the table the last 40 %, which leaves 5 % between
    // them.
    LayOutEnvelope(out, placer, analysis, QRectF(left, top, 0.55 * width, kOverviewHeight * scale), scale);
    LayOutTable(out, placer, QRectF(left + 0.60 * width, top, 0.40 * width, kOverviewHeight * scale - 10 * scale),
                scale);
    top += kOverviewHeight * scale;

    const double span = PanelSpanSeconds(channel, analysis.curveStepSeconds);
    // Adding one gap before dividing makes five cells and the four gaps between them fill the
    // width exactly. At full scale the width is 1600 - 2 * 28 = 1544, the pitch (1544 + 14) / 5 =
    // 311.6 and a cell 297.6 wide; 5 * 297.6 + 4 * 14 is 1544 again.
    const double cellWidth = (width + kPanelGap * scale) / kPanelColumns;
    const std::vector<const TBandAnalysis*> bands = kv::analysis::TableRows(channel);
    for (size_t i = 0; i < bands.size(); ++i) {
        const size_t column = i % kPanelColumns, row = i / kPanelColumns;
        const QRectF cell(left + static_cast<double>(column) * cellWidth,
                          top + static_cast<double>(row) * kPanelHeight * scale, cellWidth - kPanelGap * scale,
                          kPanelHeight * scale - 8 * scale);
        TBandPanel& panel = out.panels.emplace_back();
        panel.band = bands[i];
        LayOutPanel(panel, placer, figure.keys, channel, cell, span, column == 0, scale);
    }
}

// Upright lines begin one step in and stop short of the end, where the frame is drawn anyway. The
// step must be above zero, as NiceStep gives for the spans used here.
void DrawGrid(QPainter& painter, const TPlotArea& plot, const TTicks& ticks, double scale) {
    painter.setPen(QPen(kGrid, 1 * scale));
    for (double x = ticks.xStep; x < plot.xMaxSeconds - 1e-9; x += ticks.xStep) {
        painter.drawLine(plot.Map(x, plot.bottomDb), plot.Map(x, plot.topDb));
    }
    for (double y = std::ceil(plot.bottomDb / ticks.yStep) * ticks.yStep; y <= plot.topDb + 1e-9; y += ticks.yStep) {
        painter.drawLine(plot.Map(0, y), plot.Map(plot.xMaxSeconds, y));
    }
}

void DrawFrame(QPainter& painter, const TPlotArea& plot, double scale) {
    painter.setPen(QPen(kAxis, 1.1 * scale));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.area);
}

// Draws from back to front: grid, filled envelope, smoothed line, noise floor, direct sound. The
// frame comes after restore() has lifted the clip, which would otherwise cut off the outer half of
// its line.
void PaintEnvelope(QPainter& painter, const TChannelFigure& figure, double step, double scale) {
    const TPlotArea& plot = figure.envelope;
    const TChannelAnalysis& channel = *figure.channel;
    DrawGrid(painter, plot, TicksOf(plot, 8, 6), scale);
    painter.save();
    painter.setClipRect(plot.area);
    // Levels outside the range are held 5 dB beyond it, so the line leaves through the clipped
    // edge instead of running along it. This also turns the minus infinity of a silent stretch
    // into a finite point, which a painter path needs.
    const auto clamp = [&plot](double db) { return std::clamp(db, plot.bottomDb - 5, plot.topDb + 5); };
    const std::vector<float>& levels = channel.envelopeDb;
    const std::vector<double> smoothed = SmoothedEnvelopeDb(levels, step);
    QPainterPath raw, smooth;
    for (size_t i = 0; i < levels.size(); ++i) {
        // A level stands for a whole step of time, so its point is drawn at the middle of the
        // step: the first at half a step.
        const double seconds = (static_cast<double>(i) + 0.5) * step;
        const QPointF p = plot.Map(seconds, clamp(levels[i]));
        const QPointF q = plot.Map(seconds, clamp(smoothed[i]));
        i == 0 ? raw.moveTo(p) : raw.lineTo(p);
        i == 0 ? smooth.moveTo(q) : smooth.lineTo(q);
    }
    if (!levels.empty()) {
        QPainterPath filled = raw;
        // Closes the outline 10 units below the plot, where the clip hides its lower edge. Reading
        // the first element needs a path that has one, hence the test for an empty envelope.
        filled.lineTo(QPointF(raw.currentPosition().x(), plot.area.bottom() + 10));
        filled.lineTo(QPointF(raw.elementAt(0).x, plot.area.bottom() + 10));
        filled.closeSubpath();
        painter.fillPath(filled, QColor(70, 110, 170, 45));
        painter.strokePath(raw, QPen(QColor(90, 130, 190, 150), 0.9 * scale));
        painter.strokePath(smooth, QPen(QColor(25, 55, 110), 1.8 * scale));
    }
    if (std::isfinite(channel.broadband.noiseFloorDb)) {
        const double y = plot.Map(0, clamp(channel.broadband.noiseFloorDb)).y();
        painter.setPen(QPen(kAxis, 1.2 * scale, Qt::DashDotDotLine));
        painter.drawLine(QPointF(plot.area.left(), y), QPointF(plot.area.right(), y));
    }
    if (figure.directSoundMarked) {
        const double x = plot.Map(channel.directSeconds, 0).x();
        painter.setPen(QPen(kDirect, 1.2 * scale, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.area.top()), QPointF(x, plot.area.bottom()));
    }
    painter.restore();
    DrawFrame(painter, plot, scale);
}

void PaintPanel(QPainter& painter, const TBandPanel& panel, const TChannelAnalysis& channel, double step,
                double scale) {
    const TPlotArea& plot = panel.plot;
    const TBandAnalysis& band = *panel.band;
    DrawGrid(painter, plot, {TicksOf(plot, 4, 4).xStep, 20}, scale);
    painter.save();
    painter.setClipRect(plot.area);
    const auto clamp = [&plot](double db) { return std::clamp(db, plot.bottomDb - 5, plot.topDb + 5); };
    if (std::isfinite(panel.noiseFloorDb)) {
        const double y = plot.Map(0, clamp(panel.noiseFloorDb)).y();
        painter.setPen(QPen(kAxis, 1.1 * scale, Qt::DashDotDotLine));
        painter.drawLine(QPointF(plot.area.left(), y), QPointF(plot.area.right(), y));
    }
    QPainterPath curve;
    if (std::isfinite(channel.onsetSeconds)) {
        for (size_t i = 0; i < band.decayCurveDb.size(); ++i) {
            // The decay curve starts at the onset, so point i lies i steps after it, without the
            // half step of the envelope. With no finite onset the path stays empty and no curve is
            // drawn.
            const QPointF p =
                plot.Map(channel.onsetSeconds + static_cast<double>(i) * step, clamp(band.decayCurveDb[i]));
            i == 0 ? curve.moveTo(p) : curve.lineTo(p);
        }
    }
    painter.strokePath(curve, QPen(panel.colour, 1.8 * scale));
    // The fits are drawn after the curve, so their thin patterned lines remain visible on top of
    // it.
    for (const auto& [kind, segment] : panel.fits) {
        painter.setPen(QPen(kInk, 1.3 * scale, kind->style));
        painter.drawLine(plot.Map(segment.fromSeconds, segment.fromDb), plot.Map(segment.toSeconds, segment.toDb));
    }
    if (std::isfinite(panel.truncationSeconds) && !band.decayCurveDb.empty()) {
        // An upright mark, 14 units long, at the time of truncation and the level of the curve's
        // last point. The curve must have a point for this, so an empty one is excluded above.
        const QPointF end = plot.Map(panel.truncationSeconds, clamp(band.decayCurveDb.back()));
        painter.setPen(QPen(kInk, 1.6 * scale));
        painter.drawLine(end + QPointF(0, -7 * scale), end + QPointF(0, 7 * scale));
    }
    painter.restore();
    DrawFrame(painter, plot, scale);
}

void PaintKey(QPainter& painter, const TStyleKey& key, double scale) {
    const double y = key.box.center().y();
    // A small copy of what PaintPanel draws: a piece of curve ending in the upright mark. The mark
    // runs from 4 above the middle to 10 below, so it is 14 long and centred on the piece of curve
    // 3 below the middle.
    if (key.kind == TStyleKey::EKind::Truncation) {
        painter.setPen(QPen(BandColour(1000), 1.8 * scale));
        painter.drawLine(QPointF(key.box.left(), y + 3 * scale), QPointF(key.box.center().x(), y + 3 * scale));
        painter.setPen(QPen(key.colour, 1.6 * scale));
        painter.drawLine(QPointF(key.box.center().x(), y - 4 * scale), QPointF(key.box.center().x(), y + 10 * scale));
        return;
    }
    painter.setPen(QPen(key.colour, 1.3 * scale, key.style));
    painter.drawLine(QPointF(key.box.left(), y), QPointF(key.box.right(), y));
}

}  // namespace

// The order here is the order of the values in the panels and of the lines in the footnote. The
// two levels feed the footnote's wording, while FitSegment takes the range from the fit itself, so
// they have to match what the analysis fits. Panels keep pointers to these entries, which the
// static list keeps valid.
const std::vector<TFitKind>& FitKinds() {
    static const std::vector<TFitKind> kinds = {{"EDT", &TBandAnalysis::edt, Qt::DotLine, 0, -10},
                                                {"T20", &TBandAnalysis::t20, Qt::DashDotLine, -5, -25},
                                                {"T30", &TBandAnalysis::t30, Qt::DashLine, -5, -35}};
    return kinds;
}

// Levels grow upwards but picture coordinates downwards, hence the subtraction from the bottom. On
// a plot 154 high from -80 to 0 dB, a level of -20 lies 154 * 60 / 80 = 115.5 above the bottom.
// Nothing is clamped here, so values beyond the axes map outside the area. xMaxSeconds must not be
// zero, nor the two levels equal.
QPointF TPlotArea::Map(double seconds, double db) const {
    return {area.left() + area.width() * seconds / xMaxSeconds,
            area.bottom() - area.height() * (db - bottomDb) / (topDb - bottomDb)};
}

// A frequency of zero or less stands for broadband and gets the plain ink colour.
QColor BandColour(double nominalHz) {
    // The "plasma" map from its dark end to orange, one anchor per octave: lightness rises with frequency.
    static const QColor kAnchors[] = {{13, 8, 135},   {75, 3, 161},   {125, 3, 168},  {168, 34, 150}, {203, 70, 121},
                                      {229, 107, 93}, {248, 148, 65}, {253, 180, 47}, {240, 215, 35}};
    if (nominalHz <= 0) {
        return kInk;
    }
    // Counts octaves above 62.5 Hz: 125 Hz is at 1 and 1 kHz at 4, each exactly on an anchor.
    // Frequencies beyond either end take the colour of that end.
    const double position = std::clamp(std::log2(nominalHz / 62.5), 0.0, 8.0);
    // Stops at the last but one anchor, so that low + 1 exists: 16 kHz is at position 8, which
    // gives low = 7 and t = 1, the last anchor itself.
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

// Turns a fit into the two ends of its line. The negated comparison rejects a slope of NaN as well
// as a level or rising one, so the division in `at` is by a number below zero.
std::optional<TFitSegment> FitSegment(const kv::analysis::TDecayFit& fit, double onsetSeconds) {
    if (!std::isfinite(fit.Shown()) || !(fit.slopeDbPerSecond < 0)) {
        return std::nullopt;
    }
    // Where the line stands at the top and the bottom of the range it was fitted on.
    const auto at = [&](double db) { return onsetSeconds + (db - fit.interceptDb) / fit.slopeDbPerSecond; };
    return TFitSegment{at(fit.topDb), fit.topDb, at(fit.bottomDb), fit.bottomDb};
}

// A moving average over `half` values on either side. It averages power, not decibels, so loud
// moments weigh as their energy does: 0 and -20 dB average to 10 * log10(0.505), about -3 dB
// rather than -10. A window shorter than the step still takes in one neighbour on each side.
// stepSeconds must be above zero.
std::vector<double> SmoothedEnvelopeDb(const std::vector<float>& envelopeDb, double stepSeconds, double windowSeconds) {
    const size_t half = std::max<size_t>(static_cast<size_t>(std::lround(windowSeconds / 2 / stepSeconds)), 1);
    std::vector<double> smoothed(envelopeDb.size());
    for (size_t i = 0; i < envelopeDb.size(); ++i) {
        double power = 0.0;
        // Taking min(i, half) from i keeps the unsigned index from wrapping below zero at the
        // start. Near both ends the window is shorter, and the mean divides by the number of
        // values really summed.
        const size_t from = i - std::min(i, half), to = std::min(envelopeDb.size(), i + half + 1);
        for (size_t j = from; j < to; ++j) {
            power += std::pow(10.0, envelopeDb[j] / 10.0);
        }
        smoothed[i] = 10.0 * std::log10(power / static_cast<double>(to - from));
    }
    return smoothed;
}

// The top is 0 dBFS, or the next ten above a louder peak: 3.2 gives 10. The bottom is 15 dB below
// the noise floor, rounded down to a ten: -62 gives -77 and then -80.
std::pair<double, double> EnvelopeRangeDb(const TChannelAnalysis& channel) {
    double top = 0.0;
    for (const float db : channel.envelopeDb) {
        top = std::max(top, std::ceil(db / 10.0) * 10.0);
    }
    const double floor = std::isfinite(channel.broadband.noiseFloorDb) ? channel.broadband.noiseFloorDb - 15 : -200;
    // Keeps the range between 40 and 120 dB whatever the floor. The -200 used without a noise
    // floor always ends at the 120 dB limit, as the top is at least 0. The lower limit also
    // guarantees the positive span the ticks need.
    return {std::clamp(std::floor(floor / 10.0) * 10.0, top - 120, top - 40), top};
}

// Places the blocks from top to bottom and the footnote last. Everything scales with the width
// asked for, while the height follows from the content: a width of 800 gives the scale 0.5.
TDecayFigure LayOutDecayPlot(const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    TDecayFigure figure;
    figure.scale = options.widthPixels / kReferenceWidth;
    const double scale = figure.scale;
    const double footnoteTop = FootnoteTop(analysis, options) * scale;
    figure.size = QSizeF(options.widthPixels, footnoteTop);
    TTextPlacer placer(figure.texts);

    const double margin = kMargin * scale;
    const QFont titleFont = Font(22 * scale, true);
    const QString title = options.title.isEmpty() ? QStringLiteral("Impulse response") : options.title;
    placer.Place(title, titleFont, kInk, TTextPlacer::Box(title, titleFont, QPointF(margin, margin - 6 * scale)));
    const QFont subtitleFont = Font(13 * scale);
    // Counts the channels of the file, even when the options choose one of them to be drawn.
    const size_t channels = analysis.channels.size();
    const QString subtitle = QStringLiteral("%1 kHz, %2 channel%3, %4 s: room-acoustic parameters per octave band")
                                 .arg(analysis.sampleRateHz / 1000)
                                 .arg(channels)
                                 .arg(channels == 1 ? "" : "s")
                                 .arg(analysis.durationSeconds, 0, 'f', 2);
    placer.Place(subtitle, subtitleFont, kMuted,
                 TTextPlacer::Box(subtitle, subtitleFont, QPointF(margin, margin + 24 * scale)));

    double top = kHeaderHeight * scale;
    for (const TChannelAnalysis* channel : ChannelsOf(analysis, options)) {
        LayOutChannel(figure, placer, analysis, *channel, top);
        top += ChannelHeight(*channel) * scale;
    }
    LayOutFootnote(figure, placer, top);
    // The last text placed is the last word of the footnote, which is also the lowest thing in the
    // picture. A text placed after the footnote would have to lie below it, or the picture would
    // be cut short.
    const double bottom = figure.texts.empty() ? top : figure.texts.back().box.bottom();
    figure.size = QSizeF(options.widthPixels, std::ceil(bottom + margin));
    return figure;
}

// Runs the whole layout, because the height depends on how the footnote breaks into lines, and
// that on the measured font.
QSizeF DecayPlotSize(const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    return LayOutDecayPlot(analysis, options).size;
}

// Lays the figure out anew, so the caller gives the same analysis and options as for DecayPlotSize
// to get a picture of that size. The painter's state is saved and restored around the work. Keys
// and texts are painted last, so that no curve covers them.
void PaintDecayPlot(QPainter& painter, const TImpulseAnalysis& analysis, const TPlotOptions& options) {
    const TDecayFigure figure = LayOutDecayPlot(analysis, options);
    const double scale = figure.scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), figure.size), Qt::white);
    for (const TChannelFigure& channel : figure.channels) {
        PaintEnvelope(painter, channel, analysis.curveStepSeconds, scale);
        for (const TBandPanel& panel : channel.panels) {
            PaintPanel(painter, panel, *channel.channel, analysis.curveStepSeconds, scale);
        }
    }
    for (const TStyleKey& key : figure.keys) {
        PaintKey(painter, key, scale);
    }
    for (const TPlacedText& text : figure.texts) {
        painter.setFont(text.font);
        painter.setPen(text.colour);
        // Qt draws a text from its baseline, while the boxes are kept by their top, so the ascent
        // is added.
        const double ascent = QFontMetricsF(text.font).ascent();
        if (text.vertical) {
            painter.save();
            // Moves the origin to the bottom left of the box and turns the axes anticlockwise, so
            // the text runs upwards. Moving down by the ascent in the turned axes is then moving
            // right on the page, which puts the letters inside the box.
            painter.translate(text.box.left(), text.box.bottom());
            painter.rotate(-90);
            painter.drawText(QPointF(0, ascent), text.text);
            painter.restore();
        } else {
            painter.drawText(QPointF(text.box.left(), text.box.top() + ascent), text.text);
        }
    }
    painter.restore();
}

// Returns an empty string when the file was written and otherwise what went wrong. The ending of
// the name alone decides the format, in either case of letters, and an unknown ending writes
// nothing. The size is rounded up to whole pixels so that no edge is lost.
QString WriteDecayPlot(const TImpulseAnalysis& analysis, const QString& fileName, const TPlotOptions& options) {
    const QSizeF size = DecayPlotSize(analysis, options);
    const QSize pixels(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    if (fileName.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(pixels);
        svg.setViewBox(QRect(QPoint(0, 0), pixels));
        svg.setTitle(options.title);
        svg.setDescription(QStringLiteral("Energy decay curves with EDT, T20 and T30 fits per octave band"));
        // Declared after the generator so that it is destroyed before it: a painter must not
        // outlive the device it paints on. The same order holds for the PDF and PNG below.
        QPainter painter;
        if (!painter.begin(&svg)) {
            return QStringLiteral("cannot write \"%1\"").arg(fileName);
        }
        PaintDecayPlot(painter, analysis, options);
        // end() finishes the output, so its result is part of the answer and is not taken for
        // granted.
        return painter.end() ? QString() : QStringLiteral("cannot write \"%1\"").arg(fileName);
    }
    if (fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        // One page the size of the picture, at 96 dots per inch as on screen.
        QPdfWriter pdf(fileName);
        // At 96 dots per inch one unit of the painter is one pixel of the layout, so a picture
        // 1600 wide gets a page of 16.67 inches. Resolution, page size and margins are set before
        // begin(), which starts the first page with them. The margins are zero because the layout
        // has its own.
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
        // Ends the painting before the image is saved, so that everything drawn has reached its
        // pixels.
        painter.end();
        return image.save(fileName, "PNG") ? QString() : QStringLiteral("cannot write \"%1\"").arg(fileName);
    }
    return QStringLiteral("\"%1\": a plot is written as .png, .svg or .pdf").arg(fileName);
}

}  // namespace kelvara
