/*
 * Shows the acoustic analysis of impulse WAV files: envelope, decay curves, a table of values, a
 * comparison with a second file, and advice. It also plays a dry sound through the impulse and
 * fits a design's materials to a measurement. Files are analysed in the background, and the end of
 * a task brings its result to the window through a finish function. Choosing a file runs
 * OnFileChosen, which refills the choosers and calls ShowAnalysis; that redraws everything from
 * the chosen entry. Rows of the file list and elements of entries_ must stay in the same order.
 */
#include "analysis/analysis_window.h"

#include "acoustics/analysis_compare.h"
#include "acoustics/audition.h"
#include "acoustics/room_estimate.h"
#include "analysis/decay_plot.h"
#include "jobs/material_fit.h"
#include "platform/remembered_folders.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace kelvara {
namespace {

using kv::analysis::TAdvice;
using kv::analysis::TBandAnalysis;
using kv::analysis::TChannelAnalysis;
using kv::analysis::TDecayFit;
using kv::analysis::TImpulseAnalysis;
using kv::analysis::TSignal;

// The lower end of the decay chart's level axis. The top is 0 dB and the axis has five ticks, so
// they fall at 0, -20, -40, -60 and -80 dB; another value here needs another tick count to keep
// round steps.
constexpr double kDecayBottomDb = -80;
// The size the window opens at where the screen has room for it.
constexpr QSize kOpeningSize(1280, 860);
// Shared by the warning above the results and by the window title, so both use the same words.
const QString kOutdated = QStringLiteral("from the last render, before your changes");
// Points per curve: about one per pixel of a wide chart.
constexpr size_t kMaxCurvePoints = 1200;

// Joins a built-in sound to its text in the chooser.
struct TDrySoundChoice {
    kv::analysis::EDrySound sound;
    const char* text;
};
// The order is the order of the chooser's rows: BuildListenPanel adds them first, and
// OnListenClicked uses the row as an index into this array. Nothing may be inserted before them in
// the chooser.
constexpr std::array<TDrySoundChoice, 3> kDrySounds = {{{kv::analysis::EDrySound::ClickTrain, "Click train"},
                                                        {kv::analysis::EDrySound::SnareBurst, "Snare-like burst"},
                                                        {kv::analysis::EDrySound::SpokenSweep, "Spoken-like sweep"}}};
// The chooser's last row, which opens a file dialog. OnDrySoundChosen knows it by this text and
// not by its index, because the index moves from 3 to 4 once a file has been chosen and has a row
// of its own.
const QString kChooseDryFile = QStringLiteral("WAV file…");

// The table's columns: the decay times (FitKinds), then C50, C80, D50 and Ts.
constexpr int kColumnCount = 7;

// Encodes the name as the file system expects it, for the functions that take file names as
// std::string.
std::string LocalName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

// The value formatted, or "–" when it could not be determined.
QString Number(double value, int decimals, bool sign = false) {
    // Catches infinities as well as NaN. ShowTable compares its texts with this same dash to see
    // whether a value is missing, so the two must stay equal.
    if (!std::isfinite(value)) {
        return QStringLiteral("–");
    }
    // No "-0.0": a value that rounds to zero is shown as zero.
    const double shown = std::abs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
    // With one decimal the limit is 0.05: -0.04 becomes 0.0, and +0.0 when a sign is wanted, while
    // -0.06 stays -0.1.
    const QString text = QString::number(shown, 'f', decimals);
    return sign && shown >= 0 ? QLatin1Char('+') + text : text;
}

// The value with the signs of its doubts, or "–" when withheld or unknown.
QString FitText(const TDecayFit& fit) {
    // Shown() decides whether a value appears at all, but the number printed is the fitted time
    // itself, followed by the signs of its doubts.
    return std::isfinite(fit.Shown()) ? Number(fit.seconds, 2) + QString::fromStdString(fit.doubts.Signs())
                                      : QStringLiteral("–");
}

// One line per doubt: its sign (or "–") and what it means.
QString DoubtLines(const kv::analysis::TDoubts& doubts) {
    QString text;
    for (const kv::analysis::EDoubt doubt : doubts.List()) {
        const kv::analysis::TDoubtInfo& info = kv::analysis::DoubtInfo(doubt);
        // Each line starts with a line break so that the result can be appended to a tooltip.
        // ShowTable trims the first break where the lines stand alone. A doubt without a sign gets
        // the dash that the table shows for a withheld value.
        text += QStringLiteral("\n%1 %2").arg(info.sign != 0 ? QChar(info.sign) : QChar(0x2013)).arg(info.text);
    }
    return text;
}

// Tests the fitted time and not Shown(), so a value that the table withholds can still be read
// here together with its range, its correlation and the doubts about it.
QString FitToolTip(const char* name, const TDecayFit& fit) {
    QString text = QStringLiteral("%1 from %2 to %3 dB").arg(name).arg(fit.topDb).arg(fit.bottomDb);
    if (std::isfinite(fit.seconds)) {
        text += QStringLiteral(": line fitted over %1–%2 s gives %3 s, correlation %4")
                    .arg(fit.startSeconds, 0, 'f', 3)
                    .arg(fit.endSeconds, 0, 'f', 3)
                    .arg(fit.seconds, 0, 'f', 2)
                    .arg(fit.correlation, 0, 'f', 4);
    }
    return text + DoubtLines(fit.doubts);
}

// Draws a short bar on a transparent square, like a piece of the curve, for the table's row
// headers and the band chooser.
QPixmap Swatch(const QColor& colour) {
    QPixmap swatch(14, 14);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.fillRect(QRect(1, 5, 12, 4), colour);
    return swatch;
}

// Every `stride`-th point of `values` at time `firstSeconds` + index * `stepSeconds`, levels kept finite.
template <typename Level>
QList<QPointF> CurvePoints(const std::vector<Level>& values, double firstSeconds, double stepSeconds) {
    // The division rounds down, so the number of points stays below about twice the limit: 6000
    // values give a stride of 5 and 1200 points, while 2399 values give a stride of 1 and keep all
    // 2399. An empty curve gets a stride of 1 and yields no points.
    const size_t stride = std::max<size_t>(1, values.size() / kMaxCurvePoints);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(values.size() / stride + 1));
    for (size_t i = 0; i < values.size(); i += stride) {
        // Infinite or undefined levels become -300 dB, far below the decay axis, so the line drops
        // out of sight instead of handing the chart a coordinate it cannot place.
        const double db = std::isfinite(values[i]) ? std::clamp<double>(values[i], -300.0, 300.0) : -300.0;
        points.append({firstSeconds + static_cast<double>(i) * stepSeconds, db});
    }
    return points;
}

// The series returned has no owner yet. Attach gives it to a chart; the two edges of the
// envelope's area are given to the area instead.
QLineSeries* Line(const QList<QPointF>& points, const QPen& pen, const QString& name = {}) {
    auto* series = new QLineSeries;
    series->replace(points);
    series->setPen(pen);
    series->setName(name);
    return series;
}

// A cosmetic pen keeps its width in pixels whatever transformation the painter applies.
QPen Pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, width, style);
    pen.setCosmetic(true);
    return pen;
}

// The tick count includes both ends: five ticks make four intervals. The axis has no owner until
// it is added to a chart, which must happen before a series is attached to it.
QValueAxis* Axis(const QString& title, double from, double to, int tickCount, const char* format) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(from, to);
    axis->setTickCount(tickCount);
    axis->setLabelFormat(QString::fromLatin1(format));
    axis->setGridLineColor(QColor(228, 228, 234));
    return axis;
}

// The caller owns the chart until ReplaceChart passes it to a view. The legend draws each marker
// in the shape of its series, so dashed and solid lines can be told apart there.
QChart* NewChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont font = chart->titleFont();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    chart->setTitleFont(font);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    return chart;
}

// Adds `series` to `chart` on `x` and `y`, listed in the legend only when `listed`.
void Attach(QChart* chart, QAbstractSeries* series, QValueAxis* x, QValueAxis* y, bool listed = true) {
    // The order matters: Qt attaches an axis just to a series that is already in a chart, and the
    // legend has markers for a series once it has been added. The axes must have been added to the
    // chart before this call.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    if (!listed) {
        for (QLegendMarker* marker : chart->legend()->markers(series)) {
            marker->setVisible(false);
        }
    }
}

// Puts `chart` into `view` and deletes the chart shown before, which the view does not.
void ReplaceChart(QChartView* view, QChart* chart) {
    // The old chart is fetched before the exchange, which makes the view forget it, and deleted
    // after, when the view no longer uses it.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

QChartView* NewChartView(const char* name) {
    auto* view = new QChartView;
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    // Room for the axes' names and numbers, which the chart cuts short (with "…") below that.
    const int line = view->fontMetrics().height();
    // Measured in lines of text, so that it grows with the font: a line of 16 pixels gives at
    // least 320 by 272.
    view->setMinimumSize(20 * line, 17 * line);
    return view;
}

// The table starts without rows. Row heights are fixed and equal, which the minimum below and
// FitTableHeight rely on when they multiply the default height by a number of rows.
QTableWidget* NewTable(const char* name, const QStringList& headers) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setAlternatingRowColors(true);
    // Four bands at least; the table scrolls when the window leaves it less than all of them.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            4 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
    return table;
}

// The header of a band's row: its colour, which the decay curves share, and its name.
QTableWidgetItem* BandHeader(const TBandAnalysis& band) {
    auto* header = new QTableWidgetItem(QIcon(Swatch(BandColour(band.nominalHz))), BandLabel(band));
    // The broadband row has a nominal frequency of 0 or less and no band edges to tell, so it gets
    // no tooltip.
    if (band.nominalHz > 0) {
        header->setToolTip(
            QStringLiteral("%1–%2 Hz").arg(band.lowerEdgeHz, 0, 'f', 0).arg(band.upperEdgeHz, 0, 'f', 0) +
            QStringLiteral("\nDynamic range %1 dB, noise floor %2")
                .arg(Number(band.dynamicRangeDb, 0),
                     std::isfinite(band.noiseFloorDb) ? Number(band.noiseFloorDb, 0) + " dB" : QStringLiteral("none")));
    }
    return header;
}

// Every table shows all its rows where it has the room.
void FitTableHeight(QTableWidget* table) {
    // Must be called after the rows are set, as it counts them. It sets a maximum and not a
    // minimum, so a small window can still shrink the table and let it scroll. SizeResults reads
    // this maximum to learn how much height the table lacks.
    table->setMaximumHeight(table->horizontalHeader()->sizeHint().height() +
                            table->rowCount() * table->verticalHeader()->defaultSectionSize() +
                            2 * table->frameWidth());
}

}  // namespace

// Works out size and position from the screen area alone. On 1920 by 1080 the limit is 1728 by
// 972, so a wanted 1280 by 860 is kept; on 1024 by 768 it becomes 922 by 691. The minimum is
// applied last and wins over the limit, even if the window then exceeds the screen.
QRect WindowPlacement(const QRect& available, const QSize& wanted, const QSize& minimum) {
    // A tenth of the screen is left for the window's frame and whatever the desktop keeps at its edges.
    const QSize size = wanted.boundedTo(available.size() * 0.9).expandedTo(minimum);
    const QPoint centred = available.center() - QPoint(size.width() / 2, size.height() / 2);
    // A window larger than the screen would be centred with its top left corner outside. The
    // corner is held at the edge of the available area, so that the title bar can still be
    // reached.
    return {QPoint(std::max(centred.x(), available.left()), std::max(centred.y(), available.top())), size};
}

// The sound output must not be null, since the destructor and OnStopClicked use it without a test.
// ShowAnalysis comes last because it fills the widgets that BuildControls creates; without files
// it shows the empty state.
TAnalysisWindow::TAnalysisWindow(TPlatform& platform, std::unique_ptr<TSoundOutput> sound, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), sound_(std::move(sound)) {
    setObjectName("analysisWindow");
    BuildControls();
    resize(kOpeningSize);
    ShowAnalysis();
}

// The callback given to Play refers to this window, so the sound is stopped while the window's
// members still exist.
TAnalysisWindow::~TAnalysisWindow() { sound_->Stop(); }

// Builds all widgets first and connects the choosers at the end, so that no signal reaches
// ShowAnalysis while widgets it fills are still missing.
void TAnalysisWindow::BuildControls() {
    auto* files = new QWidget;
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->addWidget(new QLabel(QStringLiteral("Impulse files")));
    fileList_ = new QListWidget;
    fileList_->setObjectName("fileList");
    filesLayout->addWidget(fileList_, 1);
    auto* openButton = new QPushButton(QStringLiteral("Open WAV file…"));
    openButton->setObjectName("openButton");
    filesLayout->addWidget(openButton);
    auto* choices = new QGridLayout;
    channelChooser_ = new QComboBox;
    channelChooser_->setObjectName("channelChooser");
    compareChooser_ = new QComboBox;
    compareChooser_->setObjectName("compareChooser");
    compareChooser_->setToolTip(
        QStringLiteral("Another listed file, overlaid on the decays (dashed) and beside "
                       "each value in the table, with the difference in just noticeable "
                       "differences"));
    choices->addWidget(new QLabel(QStringLiteral("Channel")), 0, 0);
    choices->addWidget(channelChooser_, 0, 1);
    choices->addWidget(new QLabel(QStringLiteral("Compare with")), 1, 0);
    choices->addWidget(compareChooser_, 1, 1);
    choices->setColumnStretch(1, 1);
    filesLayout->addLayout(choices);
    fitButton_ = new QPushButton(QStringLiteral("Fit materials to this measurement…"));
    fitButton_->setObjectName("fitButton");
    fitButton_->setToolTip(
        QStringLiteral("Adjusts the absorption of the design's wall materials per octave band "
                       "until its rendered T30 matches this file's, as kelvara fit does"));
    fitButton_->hide();  // until the editor says which design to fit
    filesLayout->addWidget(fitButton_);
    filesLayout->addWidget(BuildListenPanel());

    outdated_ =
        new QLabel(QStringLiteral("These results are %1: render again to bring them up to date.").arg(kOutdated));
    outdated_->setObjectName("outdatedLabel");
    outdated_->setWordWrap(true);
    outdated_->setStyleSheet(QStringLiteral("color: #9a5b00; font-weight: bold;"));
    outdated_->hide();

    summary_ = new QLabel;
    summary_->setObjectName("summaryLabel");
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bandRow = new QHBoxLayout;
    bandRow->addWidget(new QLabel(QStringLiteral("Decay of")));
    bandChooser_ = new QComboBox;
    bandChooser_->setObjectName("bandChooser");
    bandChooser_->setToolTip(
        QStringLiteral("Every band, or one band with its EDT, T20 and T30 lines, where its "
                       "decay met the noise and the noise floor"));
    bandRow->addWidget(bandChooser_);
    bandRow->addStretch(1);

    envelopeChart_ = NewChartView("envelopeChart");
    envelopeChart_->setToolTip(
        QStringLiteral("The mean square of the signal per millisecond (light) and over 10 ms "
                       "(dark), and where the direct sound arrives"));
    decayChart_ = NewChartView("decayChart");
    auto* charts = new QSplitter(Qt::Horizontal);
    charts->setChildrenCollapsible(false);
    charts->addWidget(envelopeChart_);
    charts->addWidget(decayChart_);
    charts->setStretchFactor(0, 2);
    charts->setStretchFactor(1, 3);

    parameterTable_ =
        NewTable("parameterTable", {"EDT (s)", "T20 (s)", "T30 (s)", "C50 (dB)", "C80 (dB)", "D50", "Ts (ms)"});
    comparisonTabs_ = new QTabWidget;
    comparisonTabs_->setObjectName("comparisonTabs");
    const std::span<const kv::analysis::TParameter> parameters = kv::analysis::Parameters();
    // Splits the parameters into the decay times and the rest, with one table for each part.
    // ShowComparison makes the same split by table index, so the order of the tables and the split
    // must be changed in both places.
    for (const auto& [name, group] :
         {std::pair{"Decay times", parameters.first(kv::analysis::kDecayTimeCount)},
          std::pair{"Clarity, definition, centre time", parameters.subspan(kv::analysis::kDecayTimeCount)}}) {
        // Three columns per parameter: A, B and their difference. ShowComparison fills the cells
        // by counting columns in exactly this order. Units appear in the first header of each
        // three, and not at all where the unit is an empty text.
        QStringList headers;
        for (const kv::analysis::TParameter& parameter : group) {
            const QString unit = *parameter.unit != 0 ? QStringLiteral(" (%1)").arg(parameter.unit) : QString();
            headers << QStringLiteral("%1 A%2").arg(parameter.name, unit) << QStringLiteral("%1 B").arg(parameter.name)
                    << QStringLiteral("JNDs");
        }
        comparisonTables_.push_back(NewTable("comparisonTable", headers));
        comparisonTabs_->addTab(comparisonTables_.back(), QString::fromLatin1(name));
    }
    comparisonTabs_->hide();
    // Doubts that share a sign are explained once, with the text of the first. Those without a
    // sign are covered by the dash at the end of the note.
    QString signs;
    for (const kv::analysis::TDoubtInfo& doubt : kv::analysis::Doubts()) {
        if (doubt.sign != 0 && !signs.contains(QChar(doubt.sign))) {
            signs += QStringLiteral("%1 %2, ").arg(QChar(doubt.sign)).arg(QString::fromLatin1(doubt.text));
        }
    }
    tableNote_ = new QLabel(QStringLiteral("%1– withheld or unknown. A value's tooltip says why, and the range "
                                           "its line was fitted on.")
                                .arg(signs));
    tableNote_->setObjectName("tableNote");
    tableNote_->setWordWrap(true);
    tableNote_->setStyleSheet(QStringLiteral("color: #555;"));
    advice_ = new QLabel;
    advice_->setObjectName("adviceLabel");
    advice_->setTextFormat(Qt::PlainText);
    advice_->setWordWrap(true);
    advice_->setStyleSheet(QStringLiteral("color: #9a5b00;"));

    auto* numbers = new QWidget;
    auto* numbersLayout = new QVBoxLayout(numbers);
    numbersLayout->setContentsMargins(0, 0, 0, 0);
    numbersLayout->addWidget(parameterTable_, 1);
    numbersLayout->addWidget(comparisonTabs_, 1);

    // Charts above, numbers below; the user moves the border, and neither is squeezed below what it needs.
    results_ = new QSplitter(Qt::Vertical);
    results_->setObjectName("resultSplitter");
    results_->setChildrenCollapsible(false);
    results_->addWidget(charts);
    results_->addWidget(numbers);
    // Extra height goes to the charts; the numbers keep the height that SizeResults or the user
    // gave them.
    results_->setStretchFactor(0, 1);
    results_->setStretchFactor(1, 0);

    // Holds everything that ShowOutdated disables. The warning label sits outside it, in the
    // layout around it, so it stays readable while the results are greyed out.
    analysisPane_ = new QWidget;
    auto* analysisLayout = new QVBoxLayout(analysisPane_);
    analysisLayout->setContentsMargins(0, 0, 0, 0);
    analysisLayout->addWidget(summary_);
    analysisLayout->addLayout(bandRow);
    analysisLayout->addWidget(results_, 1);
    // Below the splitter, whose parts take no height for their width: a wrapped text there would be cut.
    analysisLayout->addWidget(tableNote_);
    analysisLayout->addWidget(advice_);
    auto* analysis = new QWidget;
    auto* outerLayout = new QVBoxLayout(analysis);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addWidget(outdated_);
    outerLayout->addWidget(analysisPane_, 1);

    auto* panes = new QSplitter(Qt::Horizontal);
    panes->setChildrenCollapsible(false);
    panes->addWidget(files);
    panes->addWidget(analysis);
    panes->setStretchFactor(1, 1);
    panes->setSizes({240, 1040});

    message_ = new QLabel;
    message_->setObjectName("messageLabel");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    // A screen smaller than the layout needs scrolls it rather than squeezing its parts over one another.
    auto* scroll = new QScrollArea;
    scroll->setWidget(panes);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(message_);

    connect(fileList_, &QListWidget::currentRowChanged, this, &TAnalysisWindow::OnFileChosen);
    connect(openButton, &QPushButton::clicked, this, &TAnalysisWindow::OpenFile);
    // These three choosers go straight to ShowAnalysis, because they leave the list of channels as
    // it is. The functions that refill the choosers block their signals, otherwise refilling would
    // call ShowAnalysis again from within itself.
    connect(channelChooser_, &QComboBox::currentIndexChanged, this, &TAnalysisWindow::ShowAnalysis);
    connect(compareChooser_, &QComboBox::currentIndexChanged, this, &TAnalysisWindow::ShowAnalysis);
    connect(bandChooser_, &QComboBox::currentIndexChanged, this, &TAnalysisWindow::ShowAnalysis);
    connect(fitButton_, &QPushButton::clicked, this, &TAnalysisWindow::OnFitClicked);
}

QWidget* TAnalysisWindow::BuildListenPanel() {
    auto* panel = new QGroupBox(QStringLiteral("Listen"));
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("Dry sound")));
    drySoundChooser_ = new QComboBox;
    drySoundChooser_->setObjectName("drySoundChooser");
    for (const TDrySoundChoice& choice : kDrySounds) {
        drySoundChooser_->addItem(QString::fromLatin1(choice.text));
    }
    drySoundChooser_->addItem(kChooseDryFile);
    layout->addWidget(drySoundChooser_);

    auto* mixRow = new QHBoxLayout;
    mixRow->addWidget(new QLabel(QStringLiteral("Dry")));
    mixSlider_ = new QSlider(Qt::Horizontal);
    mixSlider_->setObjectName("mixSlider");
    mixSlider_->setRange(0, 100);
    mixSlider_->setSingleStep(5);
    mixSlider_->setPageStep(10);
    // Set before the slider is connected, so the label beneath gets its first text from the direct
    // call to OnMixChanged further down.
    mixSlider_->setValue(100);
    mixRow->addWidget(mixSlider_, 1);
    mixRow->addWidget(new QLabel(QStringLiteral("Wet")));
    layout->addLayout(mixRow);
    mixValue_ = new QLabel;
    mixValue_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(mixValue_);

    auto* buttons = new QHBoxLayout;
    listenButton_ = new QPushButton(QStringLiteral("Listen"));
    listenButton_->setObjectName("listenButton");
    stopButton_ = new QPushButton(QStringLiteral("Stop"));
    stopButton_->setObjectName("stopButton");
    buttons->addWidget(listenButton_);
    buttons->addWidget(stopButton_);
    layout->addLayout(buttons);

    // Uses activated, which Qt sends just for a choice by the user and also when the same row is
    // chosen again. Setting the index in OnDrySoundChosen therefore does not call that function
    // again, and the file row can be chosen repeatedly.
    connect(drySoundChooser_, &QComboBox::activated, this, &TAnalysisWindow::OnDrySoundChosen);
    connect(mixSlider_, &QSlider::valueChanged, this, &TAnalysisWindow::OnMixChanged);
    connect(listenButton_, &QPushButton::clicked, this, &TAnalysisWindow::OnListenClicked);
    connect(stopButton_, &QPushButton::clicked, this, &TAnalysisWindow::OnStopClicked);
    OnMixChanged();
    ShowPlaying(false);
    return panel;
}

// Replaces the whole list with the files of a render. New entries get new ids, so an analysis
// still running for an old entry finds no entry at its end and its result is dropped. Each file
// receives its own copy of the design's advice.
void TAnalysisWindow::ShowFiles(const QStringList& fileNames, std::vector<TAdvice> designAdvice) {
    entries_.clear();
    // While the list is emptied and refilled, its rows and entries_ do not match for moments. With
    // signals blocked nobody reads them in that state; OnFileChosen is then called once by hand.
    const QSignalBlocker blocker(fileList_);
    fileList_->clear();
    for (const QString& fileName : fileNames) {
        AddFile(fileName, designAdvice);
        entries_.back().rendered = true;
    }
    fileList_->setCurrentRow(fileNames.isEmpty() ? -1 : 0);
    OnFileChosen();
}

void TAnalysisWindow::OpenFile() {
    TPlatform::TFileRequest request;
    request.title = QStringLiteral("Open impulse file");
    request.filter = QStringLiteral("WAV files (*.wav)");
    request.folder = platform_.RememberedFolder(kImpulseFolder);
    const QString fileName = platform_.OpenFile(this, request);
    if (fileName.isEmpty()) {
        return;
    }
    const auto listed =
        std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& entry) { return entry.fileName == fileName; });
    // Taken before AddFile, which may move the entries and make the iterator invalid. For a file
    // not yet listed it equals the old number of entries, which is the row the new one will get.
    const int row = static_cast<int>(listed - entries_.begin());
    if (listed != entries_.end()) {
        // Opened again: it may have changed since.
        *listed = TEntry{nextEntryId_++, fileName, {}, {}, {}};
        // A failed analysis leaves the row red with the problem in its tooltip; both are reset for
        // the new attempt.
        fileList_->item(row)->setForeground(palette().text());
        fileList_->item(row)->setToolTip(fileName);
    } else {
        AddFile(fileName, {});
    }
    // OnFileChosen is called directly because choosing the row that is already current would send
    // no signal, and a file opened again must still be analysed anew.
    const QSignalBlocker blocker(fileList_);
    fileList_->setCurrentRow(row);
    OnFileChosen();
}

// Affects just entries marked as rendered. Files the user opened are measurements of their own and
// are not outdated by changes to the design, so ShowOutdated leaves them alone.
void TAnalysisWindow::SetRenderOutdated(bool outdated) {
    renderOutdated_ = outdated;
    ShowOutdated(CurrentEntry());
}

// The host supplies the design and the settings when a fit is started and opens the result when it
// ends. Its functions are kept and called later, so whatever they refer to must live as long as
// they can be called.
void TAnalysisWindow::SetFitHost(TFitHost host) {
    fitHost_ = std::move(host);
    fitButton_->show();
    ShowAnalysis();
}

// Ends playing, mixing, analysis and fitting. An entry whose analysis is dropped here has neither
// a result nor a problem, so Analyse tries it again when the window next asks for it.
void TAnalysisWindow::closeEvent(QCloseEvent* event) {
    OnStopClicked();
    analysisTask_.Cancel();
    fitTask_.Cancel();
    // Cancel marks the background run, while this flag reaches the render inside it through the
    // settings. The write is atomic because another thread may read the flag at the same time;
    // relaxed order is enough, as no other data is passed along with it.
    __atomic_store_n(&fitStop_, 1, __ATOMIC_RELAXED);
    QWidget::closeEvent(event);
}

// Places the window at its first showing and not in the constructor, and leaves it alone
// afterwards, so a window that is closed and shown again stays where the user put it.
void TAnalysisWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) {
        return;
    }
    placed_ = true;
    // On the main window's screen, centred: not at the screen's corner over the main window, never beyond its edge.
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen != nullptr) {
        setGeometry(WindowPlacement(screen->availableGeometry(), kOpeningSize, minimumSizeHint()));
    }
}

// The entry is stored before its row is made, so a row never exists without an entry. Constructing
// the item with the list as parent appends it, which keeps both in step.
void TAnalysisWindow::AddFile(const QString& fileName, std::vector<TAdvice> designAdvice) {
    entries_.push_back(TEntry{nextEntryId_++, fileName, std::move(designAdvice), {}, {}});
    auto* item = new QListWidgetItem(QFileInfo(fileName).fileName(), fileList_);
    item->setToolTip(fileName);
    ListComparisons();
}

void TAnalysisWindow::Analyse(TEntry& entry) {
    // One file at a time: when another is being analysed, its end shows the chosen file again and starts this one.
    if (entry.analysis || !entry.problem.isEmpty()) {
        return;
    }
    // Captures the id and the name rather than the entry, since entries_ may grow or be cleared
    // while the task runs. The result lives in a shared pointer, which the finish function holds
    // until the window has taken it.
    analysisTask_.Start([this, id = entry.id, fileName = LocalName(entry.fileName)](TBackgroundTask::TRun& run) {
        auto analysis = std::make_shared<TImpulseAnalysis>();
        QString problem;
        try {
            kv::analysis::TSignalReader reader(fileName);
            *analysis = kv::analysis::AnalyzeImpulseFile(reader);
        } catch (const kv::analysis::EAnalysisError& error) {
            problem = QString::fromLocal8Bit(error.what());
        } catch (const std::bad_alloc&) {
            problem = QStringLiteral("Out of memory");
        }
        // A cancelled run returns an empty finish, so the window is not touched by a result nobody
        // waits for.
        if (run.Cancelled()) {
            return TBackgroundTask::TFinish{};
        }
        return TBackgroundTask::TFinish{
            [this, id, analysis, problem] { FinishAnalysis(id, problem.isEmpty() ? analysis : nullptr, problem); }};
    });
}

// Returns the entry of the current row, or null without one, and starts its analysis if it has
// none yet. A caller must therefore expect an entry without a result. The pointer is good just
// until entries_ changes.
TAnalysisWindow::TEntry* TAnalysisWindow::CurrentEntry() {
    const int row = fileList_->currentRow();
    if (row < 0 || row >= static_cast<int>(entries_.size())) {
        return nullptr;
    }
    Analyse(entries_[row]);
    return &entries_[row];
}

// Looks up the entry by the id stored in the chooser, since the rows there skip the current file
// and do not match the list. Until its analysis is done the result is null and the window shows
// the chosen file alone; FinishAnalysis then redraws with both.
const TAnalysisWindow::TEntry* TAnalysisWindow::ComparedEntry() {
    const int id = compareChooser_->currentData().toInt();
    const auto compared =
        std::find_if(entries_.begin(), entries_.end(), [id](const TEntry& entry) { return entry.id == id; });
    if (compared == entries_.end()) {
        return nullptr;
    }
    Analyse(*compared);
    return compared->analysis ? &*compared : nullptr;
}

// Exactly one of the two carries the outcome: a null analysis means that the problem text says
// why. The entry is searched by id because it may have been replaced or removed meanwhile, and
// then the result is dropped.
void TAnalysisWindow::FinishAnalysis(int id, std::shared_ptr<TImpulseAnalysis> analysis, const QString& problem) {
    const auto analysed =
        std::find_if(entries_.begin(), entries_.end(), [id](const TEntry& entry) { return entry.id == id; });
    if (analysed != entries_.end()) {
        if (analysis != nullptr) {
            analysed->analysis = std::move(*analysis);
        } else {
            analysed->problem = problem;
            const int row = static_cast<int>(analysed - entries_.begin());
            fileList_->item(row)->setForeground(QColor(170, 30, 30));
            fileList_->item(row)->setToolTip(analysed->fileName + QLatin1Char('\n') + problem);
        }
    }
    // Called even if the entry is gone or is not the chosen one: refreshing also asks for the
    // analysis of the file now chosen, which may have been waiting for this one to end.
    OnFileChosen();
}

// Null stands for several states: no entry, an analysis not finished or failed, or a channel the
// file does not have. ShowAnalysis relies on this to decide between results and an empty view.
const TChannelAnalysis* TAnalysisWindow::ChosenChannel(const TEntry* entry) const {
    const int channel = channelChooser_->currentIndex();
    if (entry == nullptr || !entry->analysis || channel < 0 ||
        channel >= static_cast<int>(entry->analysis->channels.size())) {
        return nullptr;
    }
    return &entry->analysis->channels[channel];
}

// Brings all choosers in line with the chosen file, then redraws. It serves the file list's signal
// and also the end of an analysis, when the number of channels becomes known.
void TAnalysisWindow::OnFileChosen() {
    const TEntry* entry = CurrentEntry();
    const int channels = entry != nullptr && entry->analysis ? static_cast<int>(entry->analysis->channels.size()) : 0;
    {
        // The channel chosen stays chosen from file to file where it exists.
        const QSignalBlocker blocker(channelChooser_);
        // Read before the chooser is cleared. If channel 4 was chosen (index 3) and the next file
        // has two channels, index 1 is taken, the last one there is.
        const int chosen = std::max(channelChooser_->currentIndex(), 0);
        channelChooser_->clear();
        for (int c = 0; c < channels; ++c) {
            channelChooser_->addItem(QStringLiteral("Channel %1").arg(c + 1));
        }
        channelChooser_->setCurrentIndex(channels > 0 ? std::min(chosen, channels - 1) : -1);
    }
    ListComparisons();
    if (entry != nullptr && !entry->problem.isEmpty()) {
        ShowMessage(entry->problem, true);
    } else if (!fitTask_.Running()) {
        // While a fit is running its message stays in place, so choosing another file does not
        // remove it.
        ShowMessage({}, false);
    }
    ShowAnalysis();
}

// Lists the files other than the current one. The earlier choice is found again by its id; if that
// file has become the current one or is gone, the search gives -1 and the first row is taken. That
// row carries the id 0, which must therefore never belong to an entry.
void TAnalysisWindow::ListComparisons() {
    const QSignalBlocker blocker(compareChooser_);
    const QVariant chosen = compareChooser_->currentData();
    compareChooser_->clear();
    compareChooser_->addItem(QStringLiteral("nothing"), 0);
    const int current = fileList_->currentRow();
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
        if (row != current) {
            compareChooser_->addItem(QFileInfo(entries_[row].fileName).fileName(), entries_[row].id);
            compareChooser_->setItemData(compareChooser_->count() - 1, entries_[row].fileName, Qt::ToolTipRole);
        }
    }
    compareChooser_->setCurrentIndex(std::max(compareChooser_->findData(chosen), 0));
}

// Keeps the chosen band by its nominal frequency when file or channel changes, and falls back to
// the first row if the new channel lacks it. The first row carries -1, which ShowDecays tells from
// a single band by the test for 0 or more.
void TAnalysisWindow::ListBands(const TChannelAnalysis* channel) {
    const QSignalBlocker blocker(bandChooser_);
    const QVariant chosen = bandChooser_->currentData();
    bandChooser_->clear();
    bandChooser_->addItem(QStringLiteral("every band"), -1.0);
    if (channel != nullptr) {
        for (const TBandAnalysis* band : kv::analysis::TableRows(*channel)) {
            bandChooser_->addItem(QIcon(Swatch(BandColour(band->nominalHz))), BandLabel(*band), band->nominalHz);
        }
    }
    bandChooser_->setCurrentIndex(std::max(bandChooser_->findData(chosen), 0));
}

// Redraws the whole window from the current choices. It may run at any time, also while the
// analysis is still under way, and calling it again changes nothing but the display. ListBands
// must come before ShowDecays, which reads the band from the chooser.
void TAnalysisWindow::ShowAnalysis() {
    TEntry* entry = CurrentEntry();
    const TChannelAnalysis* channel = ChosenChannel(entry);
    ShowOutdated(entry);
    listenButton_->setEnabled(channel != nullptr);
    fitButton_->setEnabled(channel != nullptr && fitHost_ && !fitTask_.Running());
    ListBands(channel);
    if (channel == nullptr) {
        // An entry that has an analysis but no such channel counts as failed as well; just an
        // entry with neither result nor problem is still being analysed.
        summary_->setText(entry == nullptr ? QStringLiteral("No impulse file chosen: open a WAV file.")
                          : entry->analysis || !entry->problem.isEmpty()
                              ? QStringLiteral("%1 could not be analysed.").arg(entry->fileName)
                              : QStringLiteral("Analysing %1...").arg(entry->fileName));
        ReplaceChart(envelopeChart_, NewChart(QStringLiteral("Waveform envelope")));
        ReplaceChart(decayChart_, NewChart(QStringLiteral("Energy decay per octave band")));
        parameterTable_->setRowCount(0);
        parameterTable_->show();
        comparisonTabs_->hide();
        advice_->hide();
        return;
    }
    // Asked for just after the chosen file has results, so the chosen file is analysed before the
    // one it is compared with.
    const TEntry* compared = ComparedEntry();
    // Channels are compared by number. If the second file has two channels, channel 3 of the first
    // has no partner, and the window shows the plain table as if nothing had been chosen for
    // comparison.
    const TChannelAnalysis* comparedChannel =
        compared != nullptr && channel->channel < static_cast<int>(compared->analysis->channels.size())
            ? &compared->analysis->channels[channel->channel]
            : nullptr;
    const TImpulseAnalysis& analysis = *entry->analysis;
    ShowSummary(*entry, *channel, comparedChannel != nullptr ? compared : nullptr);
    ShowEnvelope(analysis, *channel);
    ShowDecays(analysis, *channel, comparedChannel);
    if (comparedChannel != nullptr) {
        ShowComparison(*channel, *comparedChannel);
    } else {
        ShowTable(*channel);
    }
    parameterTable_->setVisible(comparedChannel == nullptr);
    comparisonTabs_->setVisible(comparedChannel != nullptr);
    ShowAdvice(*entry, channel->channel);
    // Last, because it needs the table's rows and the maximum height that follows from them.
    SizeResults();
}

void TAnalysisWindow::SizeResults() {
    // Before the window is visible its parts have no real heights, so the attempt is left to a
    // later ShowAnalysis and the flag stays unset.
    if (resultsSized_ || !isVisible()) {
        return;
    }
    // Once, when the first table is filled: every row in sight where the charts keep their least height. Then the
    // border is the user's.
    resultsSized_ = true;
    QWidget* numbers = results_->widget(1);
    // Makes the layout settle now. Tables were just shown or hidden, and the heights read below
    // would otherwise still be the earlier ones.
    numbers->layout()->activate();
    // The height that the table lacks to show all its rows. If it is 130 high and its maximum is
    // 300, it lacks 170, and a numbers pane of 200 then asks for 370. A negative result counts as
    // nothing lacking.
    const int rows = parameterTable_->maximumHeight() - parameterTable_->height();
    const int total = results_->height() - results_->handleWidth();
    const int wanted = std::min(numbers->height() + std::max(rows, 0), total - results_->widget(0)->minimumHeight());
    results_->setSizes({total - wanted, wanted});
}

// Decides from the entry and the flag together, so it must run when either changes: ShowAnalysis
// and SetRenderOutdated both call it. It also sets the window title, including for an empty list,
// where the entry is null.
void TAnalysisWindow::ShowOutdated(const TEntry* entry) {
    const bool outdated = entry != nullptr && entry->rendered && renderOutdated_;
    outdated_->setVisible(outdated);
    analysisPane_->setEnabled(!outdated);
    analysisPane_->setToolTip(outdated ? QStringLiteral("From the last render, before your changes: render again to "
                                                        "bring it up to date")
                                       : QString());
    const QString title = entry != nullptr
                              ? QStringLiteral("Impulse analysis – %1").arg(QFileInfo(entry->fileName).fileName())
                              : QStringLiteral("Impulse analysis");
    setWindowTitle(outdated ? title + QStringLiteral(" \u2014 ") + kOutdated : title);
}

void TAnalysisWindow::ShowSummary(const TEntry& entry, const TChannelAnalysis& channel, const TEntry* compared) {
    const TImpulseAnalysis& analysis = *entry.analysis;
    const int channels = static_cast<int>(analysis.channels.size());
    // Each single argument fills the lowest marker left, so these calls must follow the numbering;
    // the final call with several arguments fills markers 7 to 13 in one go. Values that could not
    // be determined arrive as a dash or as words, never as a number.
    QString text =
        QStringLiteral(
            "%1: %2 kHz, %3 channel%4, %5 s.\nChannel %6: peak %7 dBFS at %8 ms, direct sound %9, "
            "direct-to-reverberant %10 dB, noise floor %11.  At 500 Hz–1 kHz: T30 %12 s, C80 %13 dB.")
            .arg(QFileInfo(entry.fileName).fileName())
            .arg(analysis.sampleRateHz / 1000)
            .arg(channels)
            .arg(channels == 1 ? "" : "s")
            .arg(analysis.durationSeconds, 0, 'f', 2)
            .arg(channel.channel + 1)
            .arg(Number(channel.peakDb, 1), Number(1000 * channel.peakSeconds, 1),
                 std::isfinite(channel.directSeconds) ? Number(1000 * channel.directSeconds, 1) + " ms"
                                                      : QStringLiteral("none (the onset is not impulsive)"),
                 Number(channel.directToReverberantDb, 1, true),
                 std::isfinite(channel.broadband.noiseFloorDb) ? Number(channel.broadband.noiseFloorDb, 1) + " dB"
                                                               : QStringLiteral("none"),
                 Number(kv::analysis::MidFrequencyT30(channel), 2),
                 Number(kv::analysis::MidFrequencyC80(channel), 1, true));
    if (compared != nullptr) {
        text += QStringLiteral(
                    "\nA: this file (solid), B: %1 (dashed). JNDs: B − A in just noticeable differences "
                    "(5 % of A for the decay times, 1 dB for C50 and C80, 0.05 for D50, 10 ms for Ts).")
                    .arg(QFileInfo(compared->fileName).fileName());
    }
    summary_->setText(text);
}

void TAnalysisWindow::ShowEnvelope(const TImpulseAnalysis& analysis, const TChannelAnalysis& channel) {
    QChart* chart = NewChart(QStringLiteral("Envelope, channel %1").arg(channel.channel + 1));
    const auto [bottomDb, topDb] = EnvelopeRangeDb(channel);
    // A file of no length would give an axis without extent, so at least a millisecond is shown.
    const double span = std::max(analysis.durationSeconds, 1e-3);
    auto* x = Axis(QStringLiteral("Time (s)"), 0, span, 6, "%.2f");
    x->applyNiceNumbers();
    // Keeps the labels apart: a range of 80 dB gets steps of 20 and five ticks, a range of 50 dB
    // steps of 10 and six ticks. The count below adds one for the tick at the start.
    const int tickDb = topDb - bottomDb > 60 ? 20 : 10;
    auto* y = Axis(QStringLiteral("Level (dBFS)"), bottomDb, topDb, static_cast<int>((topDb - bottomDb) / tickDb) + 1,
                   "%.0f");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    // A value of the envelope stands for a whole step, so it is drawn at the middle of it: with
    // steps of 1 ms the first point lies at 0.5 ms.
    const double step = analysis.curveStepSeconds;
    auto* raw = Line(CurvePoints(channel.envelopeDb, step / 2, step), Pen(QColor(90, 130, 190, 150), 0.9));
    // The lower edge of the filled area, 10 dB under the axis, so that the edge itself is out of
    // sight. It reads the axis maximum, so it must come after the rounding to nice numbers.
    auto* floor = Line({{0, bottomDb - 10}, {x->max(), bottomDb - 10}}, Qt::NoPen);
    auto* area = new QAreaSeries(raw, floor);
    // An area series does not own its two edges. Making it their parent ties their life to the
    // area, and so to the chart.
    raw->setParent(area);
    floor->setParent(area);
    area->setName(QStringLiteral("%1 ms").arg(1000 * step, 0, 'g', 2));
    area->setPen(raw->pen());
    area->setBrush(QColor(70, 110, 170, 45));
    Attach(chart, area, x, y);

    Attach(chart,
           Line(CurvePoints(SmoothedEnvelopeDb(channel.envelopeDb, step), step / 2, step),
                Pen(QColor(25, 55, 110), 1.8), QStringLiteral("10 ms")),
           x, y);
    // Without an impulsive onset there is no direct sound to mark, and an undefined time could not
    // be drawn.
    if (std::isfinite(channel.directSeconds)) {
        Attach(chart,
               Line({{channel.directSeconds, bottomDb}, {channel.directSeconds, topDb}},
                    Pen(QColor(200, 60, 40), 1.2, Qt::DashLine),
                    QStringLiteral("direct %1 ms").arg(1000 * channel.directSeconds, 0, 'f', 1)),
               x, y);
    }
    ReplaceChart(envelopeChart_, chart);
}

// Draws one curve per band, or the chosen band alone with more detail. With a second channel it
// adds the matching curves, dashed, and leaves out fits and noise floor. Curves begin at each
// file's own onset, not at time 0.
void TAnalysisWindow::ShowDecays(const TImpulseAnalysis& analysis, const TChannelAnalysis& channel,
                                 const TChannelAnalysis* compared) {
    const double chosenHz = bandChooser_->currentData().toDouble();
    const bool oneBand = chosenHz >= 0;
    const QString title =
        oneBand ? QStringLiteral("Decay at %1, channel %2").arg(bandChooser_->currentText()).arg(channel.channel + 1)
                : QStringLiteral("Decay per octave band, channel %1").arg(channel.channel + 1);
    QChart* chart = NewChart(title);
    // The table's colour swatches name the bands; one band's few lines are named in the legend.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setVisible(oneBand);
    const double step = analysis.curveStepSeconds;
    double span = std::max(analysis.durationSeconds, 1e-3);
    if (compared != nullptr) {
        for (const TBandAnalysis* band : kv::analysis::TableRows(*compared)) {
            // Widens the time axis for a longer second file: an onset of 0.1 s and 2500 steps of 1
            // ms end at 2.6 s. An undefined onset changes nothing, because a comparison with NaN
            // is false and std::max then keeps the first value.
            span = std::max(span, compared->onsetSeconds + static_cast<double>(band->decayCurveDb.size()) * step);
        }
    }
    auto* x = Axis(QStringLiteral("Time (s)"), 0, span, 6, "%.2f");
    x->applyNiceNumbers();
    auto* y = Axis(QStringLiteral("Level (dB)"), kDecayBottomDb, 0, 5, "%.0f");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    if (!oneBand) {
        // The T30 evaluation range.
        for (const double db : {-5.0, -35.0}) {
            Attach(chart, Line({{0, db}, {x->max(), db}}, Pen(QColor(120, 120, 130), 1, Qt::DotLine)), x, y, false);
        }
    }
    const QColor ink(40, 40, 48);
    for (const TBandAnalysis* band : kv::analysis::TableRows(channel)) {
        const double origin = channel.onsetSeconds;
        // Skips bands that have no curve or no time to start at, and, with one band chosen, all
        // the others. Comparing frequencies for equality works because the chooser's value is a
        // copy of the same number.
        if (band->decayCurveDb.empty() || !std::isfinite(origin) || (oneBand && band->nominalHz != chosenHz)) {
            continue;
        }
        const bool broadband = band->nominalHz <= 0;
        const QColor colour = BandColour(band->nominalHz);
        const double width = broadband || oneBand ? 2.4 : 1.6;
        Attach(chart,
               Line(CurvePoints(band->decayCurveDb, origin, step), Pen(colour, width),
                    oneBand ? (compared != nullptr ? QStringLiteral("A") : QStringLiteral("Decay")) : BandLabel(*band)),
               x, y);
        // The second file may lack this band, for instance at another sample rate; then the first
        // curve stands alone.
        const TBandAnalysis* other = compared != nullptr ? kv::analysis::MatchingBand(*compared, *band) : nullptr;
        if (other != nullptr && !other->decayCurveDb.empty() && std::isfinite(compared->onsetSeconds)) {
            Attach(chart,
                   Line(CurvePoints(other->decayCurveDb, compared->onsetSeconds, step),
                        Pen(colour.darker(130), width, Qt::DashLine), QStringLiteral("B")),
                   x, y, oneBand);
        }
        // Ends the work on this band here: the fitted lines and the noise floor belong to the view
        // without a comparison.
        if (compared != nullptr) {
            continue;
        }
        // One band shows the three fits over their ranges; every band, their T30 lines.
        for (const TFitKind& kind : FitKinds()) {
            // The fit is reached through a pointer to a member, so one loop serves all kinds of
            // fit. No segment comes back when there is no line to draw, and the kind is then
            // skipped.
            const std::optional<TFitSegment> segment = FitSegment(band->*kind.fit, origin);
            if (!segment || (!oneBand && kind.fit != &TBandAnalysis::t30)) {
                continue;
            }
            const QString name =
                QStringLiteral("%1 %2 s").arg(QString::fromLatin1(kind.name), FitText(band->*kind.fit));
            Attach(chart,
                   Line({{segment->fromSeconds, segment->fromDb}, {segment->toSeconds, segment->toDb}},
                        oneBand ? Pen(ink, 1.4, kind.style) : Pen(colour.darker(115), 1.4, Qt::DashLine), name),
                   x, y, oneBand);
        }
        // Where the decay met the noise, and the floor, only where a floor was found.
        if (oneBand && std::isfinite(band->noiseFloorDb)) {
            // The level axis is relative, so the floor lies as far below 0 as the dynamic range is
            // large: 55 dB puts the line at -55 dB.
            Attach(chart,
                   Line({{0, -band->dynamicRangeDb}, {x->max(), -band->dynamicRangeDb}},
                        Pen(QColor(120, 120, 130), 1.2, Qt::DashDotDotLine), QStringLiteral("noise floor")),
                   x, y);
            // A short upright mark at the time where the curve was cut, centred on its last value:
            // an end at -52 dB gives a line from -58 to -46 dB. The curve is not empty here, as
            // empty ones were skipped above.
            const double end = band->decayCurveDb.back();
            Attach(chart,
                   Line({{band->truncationSeconds, end - 6}, {band->truncationSeconds, end + 6}}, Pen(ink, 2.0),
                        QStringLiteral("met the noise")),
                   x, y);
        }
    }
    ReplaceChart(decayChart_, chart);
}

// Fills the table with a row per band. All cells are made anew, and the table takes ownership of
// them and deletes those they replace, so no style of an earlier file remains.
void TAnalysisWindow::ShowTable(const TChannelAnalysis& channel) {
    const std::vector<const TBandAnalysis*> rows = kv::analysis::TableRows(channel);
    const int fitColumns = static_cast<int>(FitKinds().size());
    parameterTable_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const TBandAnalysis& band = *rows[row];
        parameterTable_->setVerticalHeaderItem(row, BandHeader(band));
        const QString energySigns = QString::fromStdString(band.energyDoubts.Signs());
        // The columns after the decay times, in the order of the headers in BuildControls. Their
        // number plus that of the fit kinds must equal kColumnCount, or the index below would
        // leave this array: with three kinds, columns 3 to 6 read elements 0 to 3.
        const QString values[] = {Number(band.c50Db, 1, true), Number(band.c80Db, 1, true), Number(band.d50, 2),
                                  Number(1000 * band.centreTimeSeconds, 0)};
        for (int column = 0; column < kColumnCount; ++column) {
            auto* cell = new QTableWidgetItem;
            // A fit has doubts of its own, while the four energy values share those of the band.
            // The pointer tells the code below which set decides whether the cell turns grey.
            const kv::analysis::TDoubts* doubts = &band.energyDoubts;
            if (column < fitColumns) {
                const TDecayFit& fit = band.*FitKinds()[column].fit;
                doubts = &fit.doubts;
                cell->setText(FitText(fit));
                cell->setToolTip(FitToolTip(FitKinds()[column].name, fit));
            } else {
                const QString& value = values[column - fitColumns];
                // A missing value stays a bare dash; signs of doubt are appended just to a number.
                cell->setText(value == QStringLiteral("–") ? value : value + energySigns);
                cell->setToolTip(DoubtLines(band.energyDoubts).trimmed());
            }
            if (doubts->Any()) {
                cell->setForeground(QColor(130, 130, 140));
            }
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (band.nominalHz <= 0) {
                QFont font = cell->font();
                font.setBold(true);
                cell->setFont(font);
            }
            parameterTable_->setItem(row, column, cell);
        }
    }
    FitTableHeight(parameterTable_);
}

// Takes the bands that both channels have, in the order of A, so every row has two values to
// compare. The same rows go into both tables, and the headers use the colours of A's bands.
void TAnalysisWindow::ShowComparison(const TChannelAnalysis& a, const TChannelAnalysis& b) {
    std::vector<std::pair<const TBandAnalysis*, const TBandAnalysis*>> rows;
    for (const TBandAnalysis* band : kv::analysis::TableRows(a)) {
        if (const TBandAnalysis* other = kv::analysis::MatchingBand(b, *band)) {
            rows.emplace_back(band, other);
        }
    }
    const std::span<const kv::analysis::TParameter> parameters = kv::analysis::Parameters();
    for (size_t t = 0; t < comparisonTables_.size(); ++t) {
        QTableWidget* table = comparisonTables_[t];
        const auto group = t == 0 ? parameters.first(kv::analysis::kDecayTimeCount)
                                  : parameters.subspan(kv::analysis::kDecayTimeCount);
        table->setRowCount(static_cast<int>(rows.size()));
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            const auto& [bandA, bandB] = rows[row];
            table->setVerticalHeaderItem(row, BandHeader(*bandA));
            int column = 0;
            for (const kv::analysis::TParameter& parameter : group) {
                const double jnds =
                    kv::analysis::DifferenceInJnds(parameter, parameter.value(*bandA), parameter.value(*bandB));
                for (const std::string& text :
                     {kv::analysis::ParameterCell(parameter, *bandA), kv::analysis::ParameterCell(parameter, *bandB),
                      kv::analysis::DifferenceCell(parameter, *bandA, *bandB)}) {
                    // The cell functions give a plain hyphen for a missing value; it is replaced
                    // so that all tables show the same dash.
                    auto* cell = new QTableWidgetItem(text == "-" ? QStringLiteral("–") : QString::fromStdString(text));
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    table->setItem(row, column++, cell);
                }
                // A difference of a JND or more is one a listener hears.
                QTableWidgetItem* difference = table->item(row, column - 1);
                // For a decay time a JND is 5 % of A, so 2.00 s against 2.12 s is a difference of
                // 0.12 / 0.10 = 1.2 and is highlighted. If either value is undefined the
                // comparison is false and the cell stays plain.
                if (std::abs(jnds) >= 1.0) {
                    QFont font = difference->font();
                    font.setBold(true);
                    difference->setFont(font);
                    difference->setForeground(QColor(170, 45, 30));
                }
                difference->setToolTip(QStringLiteral("B − A in just noticeable differences of %1 (%2)")
                                           .arg(parameter.name)
                                           .arg(parameter.relative
                                                    ? QStringLiteral("%1 % of A").arg(100 * parameter.jnd)
                                                    : QStringLiteral("%1 %2").arg(parameter.jnd).arg(parameter.unit)));
            }
        }
        FitTableHeight(table);
    }
}

// Joins the advice from the analysis with that from the design, in this order. Advice with a
// negative channel number applies to the whole file and is shown for every channel; other advice
// appears with its own channel.
void TAnalysisWindow::ShowAdvice(const TEntry& entry, int channel) {
    QStringList lines;
    for (const std::vector<TAdvice>* list : {&entry.analysis->advice, &entry.designAdvice}) {
        for (const TAdvice& advice : *list) {
            const QString line = QStringLiteral("Advice: ") + QString::fromStdString(advice.message);
            // A render's file states the window its design had: its advice and the design's are the same.
            if ((advice.channel < 0 || advice.channel == channel) && !lines.contains(line)) {
                lines << line;
            }
        }
    }
    advice_->setText(lines.join(QLatin1Char('\n')));
    advice_->setVisible(!lines.isEmpty());
}

void TAnalysisWindow::OnFitClicked() {
    const TEntry* entry = CurrentEntry();
    // Checks again what the button's state already expresses, since CurrentEntry was asked anew
    // and the fit needs a finished analysis.
    if (!fitHost_ || entry == nullptr || !entry->analysis || fitTask_.Running()) {
        return;
    }
    // A copy, shared with the task, so changes the user makes in the editor during the fit do not
    // reach it.
    auto design = std::make_shared<TDesignRecord>(fitHost_->design());
    std::vector<int> materials = FittableMaterials(*design);
    if (materials.empty()) {
        ShowMessage(QStringLiteral("No wall of the design has a material to fit."), true);
        return;
    }
    TPlatform::TFileRequest request;
    request.title = QStringLiteral("Save the fitted design as");
    request.filter = QStringLiteral("Kelvara Designs (*.kvd)");
    request.defaultSuffix = QStringLiteral("kvd");
    request.folder = platform_.RememberedFolder(kDesignFolder);
    request.proposedName = QFileInfo(entry->fileName).completeBaseName() + QStringLiteral(" fitted.kvd");
    const QString fileName = platform_.SaveFile(this, request);
    if (fileName.isEmpty()) {
        return;
    }
    const QString measurement = QFileInfo(entry->fileName).fileName();
    ShowMessage(
        QStringLiteral("Fitting the design's materials to %1: each step renders the design...").arg(measurement),
        false);
    fitButton_->setEnabled(false);
    TProcessSettings settings = fitHost_->settings();
    // Points to a member of the window, so the window must outlive the render that watches it.
    // closeEvent sets the flag, and it is cleared before each start; otherwise a fit begun after
    // the window was closed once would stop at once.
    settings.stop = &fitStop_;
    __atomic_store_n(&fitStop_, 0, __ATOMIC_RELAXED);
    // The measured times are taken from the analysis now, on the window's thread. The entry itself
    // may be replaced while the fit runs, so the task gets values and no reference to it.
    fitTask_.Start([this, design, materials, measured = OctaveT30Of(*entry->analysis), settings,
                    fileName](TBackgroundTask::TRun& run) {
        QString table, problem;
        try {
            table = QString::fromStdString(FitAndSave(*design, materials, measured, settings, LocalName(fileName)));
        } catch (const kv::analysis::EAnalysisError& error) {
            problem = QStringLiteral("The fit failed: %1").arg(QString::fromLocal8Bit(error.what()));
        } catch (const std::bad_alloc&) {
            problem = QStringLiteral("Out of memory");
        }
        // The window was closed meanwhile, which stopped the render under way: nobody is asked about anything.
        const bool asking = !run.Cancelled();
        // Unlike the other tasks this one returns a finish even when cancelled, so that the button
        // is set again and the outcome is shown; the flag merely keeps the question from being
        // asked.
        return TBackgroundTask::TFinish{
            [this, fileName, table, problem, asking] { FinishFit(fileName, table, problem, asking); }};
    });
}

// The button follows the file chosen now, which may be another than the one fitted. A problem ends
// here, so the question and the opening happen just for a design that was saved.
void TAnalysisWindow::FinishFit(const QString& fileName, const QString& table, const QString& problem, bool asking) {
    fitButton_->setEnabled(ChosenChannel(CurrentEntry()) != nullptr);
    if (!problem.isEmpty()) {
        ShowMessage(problem, true);
        return;
    }
    ShowMessage(QStringLiteral("The fitted design was saved as %1.").arg(fileName), false);
    if (asking && platform_.Ask(this, table + QStringLiteral("\nSaved as %1. Open the fitted design?").arg(fileName),
                                QStringLiteral("Fit materials"))) {
        fitHost_->open(fileName);
    }
}

void TAnalysisWindow::OnDrySoundChosen(int index) {
    if (drySoundChooser_->itemText(index) != kChooseDryFile) {
        // Remembers the last valid row, to which the chooser returns if the file dialog is
        // cancelled.
        dryChoice_ = index;
        return;
    }
    TPlatform::TFileRequest request;
    request.title = QStringLiteral("Choose a dry sound");
    request.filter = QStringLiteral("WAV files (*.wav)");
    const QString fileName = platform_.OpenFile(this, request);
    const int userItem = static_cast<int>(kDrySounds.size());
    if (!fileName.isEmpty()) {
        dryFileName_ = fileName;
        // True just for the first file chosen: the chooser then holds the three built-in sounds
        // and the dialog's row, 4 in all, and a row is inserted at index 3. Later files reuse that
        // row and change its name and tooltip.
        if (drySoundChooser_->count() == userItem + 1) {
            drySoundChooser_->insertItem(userItem, QString());
        }
        drySoundChooser_->setItemText(userItem, QFileInfo(fileName).fileName());
        drySoundChooser_->setItemData(userItem, fileName, Qt::ToolTipRole);
        dryChoice_ = userItem;
    }
    // Cancelled: the sound chosen before stays.
    drySoundChooser_->setCurrentIndex(dryChoice_);
}

void TAnalysisWindow::OnMixChanged() { mixValue_->setText(QStringLiteral("%1 % wet").arg(mixSlider_->value())); }

void TAnalysisWindow::OnListenClicked() {
    const TEntry* entry = CurrentEntry();
    // A mix still under way blocks a second one; Stop must end it first.
    if (ChosenChannel(entry) == nullptr || listenTask_.Running()) {
        return;
    }
    const int dryIndex = drySoundChooser_->currentIndex();
    // The rows of kDrySounds come first, so a larger index means the user's own file. Its name is
    // read from dryFileName_, because the chooser's row carries just the short name.
    const bool generated = dryIndex < static_cast<int>(kDrySounds.size());
    const QString dryName = generated ? drySoundChooser_->currentText().toLower() : QFileInfo(dryFileName_).fileName();
    const QString description = QStringLiteral("the %1 through %2, %3 % wet")
                                    .arg(dryName, QFileInfo(entry->fileName).fileName())
                                    .arg(mixSlider_->value());
    // The slider sets the share of each in amplitude; the result is brought to -1 dBFS.
    const double wet = mixSlider_->value() / 100.0;
    kv::analysis::TMixSettings mix;
    // Turns the shares into decibels: 50 % gives about -6 dB for both, 100 % gives 0 dB wet and
    // minus infinity dry, which is an amplitude of 0, and 0 % the reverse.
    mix.wetDb = 20.0 * std::log10(wet);
    mix.dryDb = 20.0 * std::log10(1.0 - wet);
    const std::optional<kv::analysis::EDrySound> drySound =
        generated ? std::optional(kDrySounds[dryIndex].sound) : std::nullopt;
    // A long impulse takes a while to mix: Stop drops the mix.
    ShowPlaying(true);
    ShowMessage(QStringLiteral("Mixing %1...").arg(description), false);
    // All that the task needs is copied into it, including the mix and the file names, so the
    // controls and the list can be used while it runs.
    listenTask_.Start([this, impulseFile = LocalName(entry->fileName), dryFile = LocalName(dryFileName_), drySound, mix,
                       dryName, description](TBackgroundTask::TRun& run) {
        auto played = std::make_shared<TSignal>();
        QString problem;
        try {
            const TSignal impulse = kv::analysis::ReadSignalFile(impulseFile);
            // A built-in sound is generated at the impulse's sample rate, so the impulse has to be
            // read first.
            const TSignal dry = drySound ? kv::analysis::MakeDrySound(*drySound, impulse.sampleRateHz)
                                         : kv::analysis::ReadSignalFile(dryFile);
            *played = kv::analysis::Convolve(dry, impulse, mix);
        } catch (const kv::analysis::EAnalysisError& error) {
            problem = QStringLiteral("Cannot play the %1 through the impulse: %2").arg(dryName, error.what());
        } catch (const std::bad_alloc&) {
            problem = QStringLiteral("Out of memory");
        }
        // Clears the message about mixing, which would otherwise remain after Stop.
        if (run.Cancelled()) {
            return TBackgroundTask::TFinish{[this] { ShowMessage({}, false); }};
        }
        return TBackgroundTask::TFinish{
            [this, played, problem, description] { FinishListen(*played, problem, description); }};
    });
}

void TAnalysisWindow::FinishListen(const TSignal& played, QString problem, const QString& description) {
    if (problem.isEmpty()) {
        // Play returns a problem text, empty if playing began. The callback reports the end later:
        // with an empty text the message is simply cleared, otherwise it is shown as a problem. In
        // both cases Stop is disabled.
        problem = sound_->Play(played, [this](const QString& failure) {
            ShowPlaying(false);
            ShowMessage(failure, !failure.isEmpty());
        });
    }
    if (!problem.isEmpty()) {
        ShowPlaying(false);
        ShowMessage(problem, true);
        return;
    }
    ShowMessage(QStringLiteral("Playing %1.").arg(description), false);
}

// Serves both phases, since Stop is enabled from the start of the mix: it drops a mix under way
// and ends a sound being played. closeEvent uses it too.
void TAnalysisWindow::OnStopClicked() {
    listenTask_.Cancel();
    sound_->Stop();
    ShowPlaying(false);
}

void TAnalysisWindow::ShowPlaying(bool playing) { stopButton_->setEnabled(playing); }

// An empty style sheet returns the label to its normal colour, so an earlier problem's red does
// not stay on the next message.
void TAnalysisWindow::ShowMessage(const QString& text, bool problem) {
    message_->setText(text);
    message_->setStyleSheet(problem ? QStringLiteral("color: #aa1e1e;") : QString());
}

}  // namespace kelvara
