#include "analysis/analysis_window.h"

#include "acoustics/audition.h"
#include "analysis/decay_plot.h"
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
#include <QSlider>
#include <QSplitter>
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

constexpr double kDecayBottomDb = -80;
// Points per curve: about one per pixel of a wide chart.
constexpr size_t kMaxCurvePoints = 1200;

struct TDrySoundChoice {
    kv::analysis::EDrySound sound;
    const char* text;
};
constexpr std::array<TDrySoundChoice, 3> kDrySounds = {{{kv::analysis::EDrySound::ClickTrain, "Click train"},
                                                        {kv::analysis::EDrySound::SnareBurst, "Snare-like burst"},
                                                        {kv::analysis::EDrySound::SpokenSweep, "Spoken-like sweep"}}};
const QString kChooseDryFile = QStringLiteral("WAV file…");

// The table's first columns, the decay times, then C50, C80, D50 and Ts.
struct TFitColumn {
    const char* name;
    TDecayFit TBandAnalysis::*fit;
};
constexpr std::array<TFitColumn, 3> kFitColumns = {
    {{"EDT", &TBandAnalysis::edt}, {"T20", &TBandAnalysis::t20}, {"T30", &TBandAnalysis::t30}}};
constexpr int kColumnCount = 7;

std::string LocalName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

// The value formatted, or "–" when it could not be determined.
QString Number(double value, int decimals, bool sign = false) {
    if (!std::isfinite(value)) {
        return QStringLiteral("–");
    }
    // No "-0.0": a value that rounds to zero is shown as zero.
    const double shown = std::abs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
    const QString text = QString::number(shown, 'f', decimals);
    return sign && shown >= 0 ? QLatin1Char('+') + text : text;
}

// The value with the signs of its doubts, or "–" when withheld or unknown.
QString FitText(const TDecayFit& fit) {
    return std::isfinite(fit.Shown()) ? Number(fit.seconds, 2) + QString::fromStdString(fit.doubts.Signs())
                                      : QStringLiteral("–");
}

// One line per doubt: its sign (or "–") and what it means.
QString DoubtLines(const kv::analysis::TDoubts& doubts) {
    QString text;
    for (const kv::analysis::EDoubt doubt : doubts.List()) {
        const kv::analysis::TDoubtInfo& info = kv::analysis::DoubtInfo(doubt);
        text += QStringLiteral("\n%1 %2").arg(info.sign != 0 ? QChar(info.sign) : QChar(0x2013)).arg(info.text);
    }
    return text;
}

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
    const size_t stride = std::max<size_t>(1, values.size() / kMaxCurvePoints);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(values.size() / stride + 1));
    for (size_t i = 0; i < values.size(); i += stride) {
        const double db = std::isfinite(values[i]) ? std::clamp<double>(values[i], -300.0, 300.0) : -300.0;
        points.append({firstSeconds + static_cast<double>(i) * stepSeconds, db});
    }
    return points;
}

QLineSeries* Line(const QList<QPointF>& points, const QPen& pen, const QString& name = {}) {
    auto* series = new QLineSeries;
    series->replace(points);
    series->setPen(pen);
    series->setName(name);
    return series;
}

QPen Pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, width, style);
    pen.setCosmetic(true);
    return pen;
}

QValueAxis* Axis(const QString& title, double from, double to, int tickCount, const char* format) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(from, to);
    axis->setTickCount(tickCount);
    axis->setLabelFormat(QString::fromLatin1(format));
    axis->setGridLineColor(QColor(228, 228, 234));
    return axis;
}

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
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

QChartView* NewChartView(const char* name) {
    auto* view = new QChartView;
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 260);
    return view;
}

}  // namespace

TAnalysisWindow::TAnalysisWindow(TPlatform& platform, std::unique_ptr<TSoundOutput> sound, QWidget* parent)
    : QWidget(parent, Qt::Window), platform_(platform), sound_(std::move(sound)) {
    setObjectName("analysisWindow");
    BuildControls();
    resize(1280, 860);
    ShowAnalysis();
}

TAnalysisWindow::~TAnalysisWindow() { sound_->Stop(); }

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
    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(new QLabel(QStringLiteral("Channel")));
    channelChooser_ = new QComboBox;
    channelChooser_->setObjectName("channelChooser");
    channelRow->addWidget(channelChooser_, 1);
    filesLayout->addLayout(channelRow);
    filesLayout->addWidget(BuildListenPanel());

    summary_ = new QLabel;
    summary_->setObjectName("summaryLabel");
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    envelopeChart_ = NewChartView("envelopeChart");
    decayChart_ = NewChartView("decayChart");
    auto* charts = new QSplitter(Qt::Horizontal);
    charts->addWidget(envelopeChart_);
    charts->addWidget(decayChart_);
    charts->setStretchFactor(0, 2);
    charts->setStretchFactor(1, 3);

    parameterTable_ = new QTableWidget(0, kColumnCount);
    parameterTable_->setObjectName("parameterTable");
    parameterTable_->setHorizontalHeaderLabels(
        {"EDT (s)", "T20 (s)", "T30 (s)", "C50 (dB)", "C80 (dB)", "D50", "Ts (ms)"});
    parameterTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    parameterTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    parameterTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    parameterTable_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    parameterTable_->setAlternatingRowColors(true);
    tableNote_ =
        new QLabel(QStringLiteral("EDT from 0 to -10 dB, T20 from -5 to -25 dB, T30 from -5 to -35 dB of the "
                                  "decay curve. * less than 10 dB between the bottom of the range and the "
                                  "noise floor: unreliable.  – cannot be determined."));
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
    numbersLayout->addWidget(parameterTable_);
    numbersLayout->addWidget(tableNote_);
    numbersLayout->addWidget(advice_);

    // The charts take what the table, at the height of all its bands, leaves.
    auto* analysis = new QWidget;
    auto* analysisLayout = new QVBoxLayout(analysis);
    analysisLayout->setContentsMargins(0, 0, 0, 0);
    analysisLayout->addWidget(summary_);
    analysisLayout->addWidget(charts, 1);
    analysisLayout->addWidget(numbers);

    auto* panes = new QSplitter(Qt::Horizontal);
    panes->addWidget(files);
    panes->addWidget(analysis);
    panes->setStretchFactor(1, 1);
    panes->setSizes({240, 1040});

    message_ = new QLabel;
    message_->setObjectName("messageLabel");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panes, 1);
    layout->addWidget(message_);

    connect(fileList_, &QListWidget::currentRowChanged, this, &TAnalysisWindow::OnFileChosen);
    connect(openButton, &QPushButton::clicked, this, &TAnalysisWindow::OpenFile);
    connect(channelChooser_, &QComboBox::currentIndexChanged, this, &TAnalysisWindow::ShowAnalysis);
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

    connect(drySoundChooser_, &QComboBox::activated, this, &TAnalysisWindow::OnDrySoundChosen);
    connect(mixSlider_, &QSlider::valueChanged, this, &TAnalysisWindow::OnMixChanged);
    connect(listenButton_, &QPushButton::clicked, this, &TAnalysisWindow::OnListenClicked);
    connect(stopButton_, &QPushButton::clicked, this, &TAnalysisWindow::OnStopClicked);
    OnMixChanged();
    ShowPlaying(false);
    return panel;
}

void TAnalysisWindow::ShowFiles(const QStringList& fileNames, std::vector<TAdvice> designAdvice) {
    entries_.clear();
    const QSignalBlocker blocker(fileList_);
    fileList_->clear();
    for (const QString& fileName : fileNames) {
        AddFile(fileName, designAdvice);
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
    const int row = static_cast<int>(listed - entries_.begin());
    if (listed != entries_.end()) {
        // Opened again: it may have changed since.
        *listed = TEntry{nextEntryId_++, fileName, {}, {}, {}};
        fileList_->item(row)->setForeground(palette().text());
        fileList_->item(row)->setToolTip(fileName);
    } else {
        AddFile(fileName, {});
    }
    const QSignalBlocker blocker(fileList_);
    fileList_->setCurrentRow(row);
    OnFileChosen();
}

void TAnalysisWindow::closeEvent(QCloseEvent* event) {
    OnStopClicked();
    analysisTask_.Cancel();
    QWidget::closeEvent(event);
}

void TAnalysisWindow::AddFile(const QString& fileName, std::vector<TAdvice> designAdvice) {
    entries_.push_back(TEntry{nextEntryId_++, fileName, std::move(designAdvice), {}, {}});
    auto* item = new QListWidgetItem(QFileInfo(fileName).fileName(), fileList_);
    item->setToolTip(fileName);
}

TAnalysisWindow::TEntry* TAnalysisWindow::CurrentEntry() {
    const int row = fileList_->currentRow();
    if (row < 0 || row >= static_cast<int>(entries_.size())) {
        return nullptr;
    }
    TEntry& entry = entries_[row];
    // One file at a time: when another is being analysed, its end shows the chosen file again and starts this one.
    if (!entry.analysis && entry.problem.isEmpty()) {
        analysisTask_.Start([this, id = entry.id, fileName = LocalName(entry.fileName)](TBackgroundTask::TRun& run) {
            auto analysis = std::make_shared<TImpulseAnalysis>();
            QString problem;
            try {
                *analysis = kv::analysis::AnalyzeImpulse(kv::analysis::ReadSignalFile(fileName));
            } catch (const kv::analysis::EAnalysisError& error) {
                problem = QString::fromLocal8Bit(error.what());
            } catch (const std::bad_alloc&) {
                problem = QStringLiteral("Out of memory");
            }
            if (run.Cancelled()) {
                return TBackgroundTask::TFinish{};
            }
            return TBackgroundTask::TFinish{
                [this, id, analysis, problem] { FinishAnalysis(id, problem.isEmpty() ? analysis : nullptr, problem); }};
        });
    }
    return &entry;
}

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
    OnFileChosen();
}

const TChannelAnalysis* TAnalysisWindow::ChosenChannel(const TEntry* entry) const {
    const int channel = channelChooser_->currentIndex();
    if (entry == nullptr || !entry->analysis || channel < 0 ||
        channel >= static_cast<int>(entry->analysis->channels.size())) {
        return nullptr;
    }
    return &entry->analysis->channels[channel];
}

void TAnalysisWindow::OnFileChosen() {
    const TEntry* entry = CurrentEntry();
    const int channels = entry != nullptr && entry->analysis ? static_cast<int>(entry->analysis->channels.size()) : 0;
    {
        // The channel chosen stays chosen from file to file where it exists.
        const QSignalBlocker blocker(channelChooser_);
        const int chosen = std::max(channelChooser_->currentIndex(), 0);
        channelChooser_->clear();
        for (int c = 0; c < channels; ++c) {
            channelChooser_->addItem(QStringLiteral("Channel %1").arg(c + 1));
        }
        channelChooser_->setCurrentIndex(channels > 0 ? std::min(chosen, channels - 1) : -1);
    }
    setWindowTitle(entry != nullptr ? QStringLiteral("Impulse analysis – %1").arg(QFileInfo(entry->fileName).fileName())
                                    : QStringLiteral("Impulse analysis"));
    if (entry != nullptr && !entry->problem.isEmpty()) {
        ShowMessage(entry->problem, true);
    } else {
        ShowMessage({}, false);
    }
    ShowAnalysis();
}

void TAnalysisWindow::ShowAnalysis() {
    const TEntry* entry = CurrentEntry();
    const TChannelAnalysis* channel = ChosenChannel(entry);
    listenButton_->setEnabled(channel != nullptr);
    if (channel == nullptr) {
        summary_->setText(entry == nullptr ? QStringLiteral("No impulse file chosen: open a WAV file.")
                          : entry->analysis || !entry->problem.isEmpty()
                              ? QStringLiteral("%1 could not be analysed.").arg(entry->fileName)
                              : QStringLiteral("Analysing %1...").arg(entry->fileName));
        ReplaceChart(envelopeChart_, NewChart(QStringLiteral("Waveform envelope")));
        ReplaceChart(decayChart_, NewChart(QStringLiteral("Energy decay per octave band")));
        parameterTable_->setRowCount(0);
        advice_->hide();
        return;
    }
    const TImpulseAnalysis& analysis = *entry->analysis;
    ShowSummary(*entry, *channel);
    ShowEnvelope(analysis, *channel);
    ShowDecays(analysis, *channel);
    ShowTable(*channel);
    ShowAdvice(*entry, channel->channel);
}

void TAnalysisWindow::ShowSummary(const TEntry& entry, const TChannelAnalysis& channel) {
    const TImpulseAnalysis& analysis = *entry.analysis;
    const int channels = static_cast<int>(analysis.channels.size());
    summary_->setText(
        QStringLiteral("%1: %2 kHz, %3 channel%4, %5 s.\nChannel %6: peak %7 dBFS at %8 ms, direct sound %9, "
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
                 Number(kv::analysis::MidFrequencyC80(channel), 1, true)));
}

void TAnalysisWindow::ShowEnvelope(const TImpulseAnalysis& analysis, const TChannelAnalysis& channel) {
    QChart* chart = NewChart(QStringLiteral("Waveform envelope, channel %1").arg(channel.channel + 1));
    const auto [bottomDb, topDb] = EnvelopeRangeDb(channel);
    const double span = std::max(analysis.durationSeconds, 1e-3);
    auto* x = Axis(QStringLiteral("Time (s)"), 0, span, 6, "%.2f");
    x->applyNiceNumbers();
    const int tickDb = topDb - bottomDb > 80 ? 20 : 10;
    auto* y = Axis(QStringLiteral("Level (dBFS)"), bottomDb, topDb, static_cast<int>((topDb - bottomDb) / tickDb) + 1,
                   "%.0f");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    const double step = analysis.curveStepSeconds;
    auto* raw = Line(CurvePoints(channel.envelopeDb, step / 2, step), Pen(QColor(90, 130, 190, 150), 0.9));
    auto* floor = Line({{0, bottomDb - 10}, {x->max(), bottomDb - 10}}, Qt::NoPen);
    auto* area = new QAreaSeries(raw, floor);
    raw->setParent(area);
    floor->setParent(area);
    area->setName(QStringLiteral("per %1 ms").arg(1000 * step, 0, 'g', 2));
    area->setPen(raw->pen());
    area->setBrush(QColor(70, 110, 170, 45));
    Attach(chart, area, x, y);

    Attach(chart,
           Line(CurvePoints(SmoothedEnvelopeDb(channel.envelopeDb, step), step / 2, step),
                Pen(QColor(25, 55, 110), 1.8), QStringLiteral("over 10 ms")),
           x, y);
    if (std::isfinite(channel.directSeconds)) {
        Attach(chart,
               Line({{channel.directSeconds, bottomDb}, {channel.directSeconds, topDb}},
                    Pen(QColor(200, 60, 40), 1.2, Qt::DashLine),
                    QStringLiteral("direct sound %1 ms").arg(1000 * channel.directSeconds, 0, 'f', 1)),
               x, y);
    }
    ReplaceChart(envelopeChart_, chart);
}

void TAnalysisWindow::ShowDecays(const TImpulseAnalysis& analysis, const TChannelAnalysis& channel) {
    QChart* chart = NewChart(QStringLiteral("Energy decay per octave band, channel %1").arg(channel.channel + 1));
    chart->legend()->setAlignment(Qt::AlignRight);
    auto* x = Axis(QStringLiteral("Time (s)"), 0, std::max(analysis.durationSeconds, 1e-3), 6, "%.2f");
    x->applyNiceNumbers();
    auto* y = Axis(QStringLiteral("Level (dB)"), kDecayBottomDb, 0, 9, "%.0f");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // The T30 evaluation range.
    for (const double db : {-5.0, -35.0}) {
        Attach(chart, Line({{0, db}, {x->max(), db}}, Pen(QColor(120, 120, 130), 1, Qt::DotLine)), x, y, false);
    }

    for (const TBandAnalysis* band : kv::analysis::TableRows(channel)) {
        const double origin = channel.onsetSeconds;
        if (band->decayCurveDb.empty() || !std::isfinite(origin)) {
            continue;
        }
        const bool broadband = band->nominalHz <= 0;
        const QColor colour = BandColour(band->nominalHz);
        // Each band is named in the legend with its T30, in its colour.
        auto* curve =
            Line(CurvePoints(band->decayCurveDb, origin, analysis.curveStepSeconds), Pen(colour, broadband ? 2.6 : 1.6),
                 QStringLiteral("%1  %2 s").arg(BandLabel(*band), FitText(band->t30)));
        Attach(chart, curve, x, y);
        const TDecayFit& t30 = band->t30;
        QLineSeries* fit = nullptr;
        if (std::isfinite(t30.Shown())) {
            const auto [from, to] = FitLineSpan(t30, origin);
            fit = Line({{from, t30.LineDb(from, origin)}, {to, t30.LineDb(to, origin)}},
                       Pen(colour.darker(115), broadband ? 2.0 : 1.4, Qt::DashLine));
            Attach(chart, fit, x, y, false);
        }
        // A click on a band's legend entry hides its curve and line, another shows them again.
        QLegendMarker* marker = chart->legend()->markers(curve).value(0);
        connect(marker, &QLegendMarker::clicked, chart, [marker, curve, fit] {
            const bool visible = !curve->isVisible();
            curve->setVisible(visible);
            if (fit != nullptr) {
                fit->setVisible(visible);
            }
            marker->setVisible(true);
            QColor label = marker->labelBrush().color();
            label.setAlphaF(visible ? 1.0f : 0.35f);
            marker->setLabelBrush(label);
        });
    }
    ReplaceChart(decayChart_, chart);
}

void TAnalysisWindow::ShowTable(const TChannelAnalysis& channel) {
    const std::vector<const TBandAnalysis*> rows = kv::analysis::TableRows(channel);
    parameterTable_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const TBandAnalysis& band = *rows[row];
        auto* header = new QTableWidgetItem(QIcon(Swatch(BandColour(band.nominalHz))), BandLabel(band));
        if (band.nominalHz > 0) {
            header->setToolTip(
                QStringLiteral("%1–%2 Hz").arg(band.lowerEdgeHz, 0, 'f', 0).arg(band.upperEdgeHz, 0, 'f', 0) +
                QStringLiteral("\nDynamic range %1 dB, noise floor %2")
                    .arg(Number(band.dynamicRangeDb, 0), std::isfinite(band.noiseFloorDb)
                                                             ? Number(band.noiseFloorDb, 0) + " dB"
                                                             : QStringLiteral("none")));
        }
        parameterTable_->setVerticalHeaderItem(row, header);
        const QString energySigns = QString::fromStdString(band.energyDoubts.Signs());
        const std::array<QString, kColumnCount - kFitColumns.size()> values = {
            Number(band.c50Db, 1, true), Number(band.c80Db, 1, true), Number(band.d50, 2),
            Number(1000 * band.centreTimeSeconds, 0)};
        for (int column = 0; column < kColumnCount; ++column) {
            auto* cell = new QTableWidgetItem;
            const kv::analysis::TDoubts* doubts = &band.energyDoubts;
            if (column < static_cast<int>(kFitColumns.size())) {
                const TDecayFit& fit = band.*kFitColumns[column].fit;
                doubts = &fit.doubts;
                cell->setText(FitText(fit));
                cell->setToolTip(FitToolTip(kFitColumns[column].name, fit));
            } else {
                const QString& value = values[column - kFitColumns.size()];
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
    // Every band in sight at once.
    parameterTable_->setFixedHeight(parameterTable_->horizontalHeader()->sizeHint().height() +
                                    parameterTable_->rowCount() *
                                        parameterTable_->verticalHeader()->defaultSectionSize() +
                                    2 * parameterTable_->frameWidth());
}

void TAnalysisWindow::ShowAdvice(const TEntry& entry, int channel) {
    QStringList lines;
    for (const std::vector<TAdvice>* list : {&entry.analysis->advice, &entry.designAdvice}) {
        for (const TAdvice& advice : *list) {
            if (advice.channel < 0 || advice.channel == channel) {
                lines << QStringLiteral("Advice: ") + QString::fromStdString(advice.message);
            }
        }
    }
    advice_->setText(lines.join(QLatin1Char('\n')));
    advice_->setVisible(!lines.isEmpty());
}

void TAnalysisWindow::OnDrySoundChosen(int index) {
    if (drySoundChooser_->itemText(index) != kChooseDryFile) {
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
    if (ChosenChannel(entry) == nullptr || listenTask_.Running()) {
        return;
    }
    const int dryIndex = drySoundChooser_->currentIndex();
    const bool generated = dryIndex < static_cast<int>(kDrySounds.size());
    const QString dryName = generated ? drySoundChooser_->currentText().toLower() : QFileInfo(dryFileName_).fileName();
    const QString description = QStringLiteral("the %1 through %2, %3 % wet")
                                    .arg(dryName, QFileInfo(entry->fileName).fileName())
                                    .arg(mixSlider_->value());
    // The slider sets the share of each in amplitude; the result is brought to -1 dBFS.
    const double wet = mixSlider_->value() / 100.0;
    kv::analysis::TMixSettings mix;
    mix.wetDb = 20.0 * std::log10(wet);
    mix.dryDb = 20.0 * std::log10(1.0 - wet);
    const std::optional<kv::analysis::EDrySound> drySound =
        generated ? std::optional(kDrySounds[dryIndex].sound) : std::nullopt;
    // A long impulse takes a while to mix: Stop drops the mix.
    ShowPlaying(true);
    ShowMessage(QStringLiteral("Mixing %1...").arg(description), false);
    listenTask_.Start([this, impulseFile = LocalName(entry->fileName), dryFile = LocalName(dryFileName_), drySound, mix,
                       dryName, description](TBackgroundTask::TRun& run) {
        auto played = std::make_shared<TSignal>();
        QString problem;
        try {
            const TSignal impulse = kv::analysis::ReadSignalFile(impulseFile);
            const TSignal dry = drySound ? kv::analysis::MakeDrySound(*drySound, impulse.sampleRateHz)
                                         : kv::analysis::ReadSignalFile(dryFile);
            *played = kv::analysis::Convolve(dry, impulse, mix);
        } catch (const kv::analysis::EAnalysisError& error) {
            problem = QStringLiteral("Cannot play the %1 through the impulse: %2").arg(dryName, error.what());
        } catch (const std::bad_alloc&) {
            problem = QStringLiteral("Out of memory");
        }
        if (run.Cancelled()) {
            return TBackgroundTask::TFinish{[this] { ShowMessage({}, false); }};
        }
        return TBackgroundTask::TFinish{
            [this, played, problem, description] { FinishListen(*played, problem, description); }};
    });
}

void TAnalysisWindow::FinishListen(const TSignal& played, QString problem, const QString& description) {
    if (problem.isEmpty()) {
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

void TAnalysisWindow::OnStopClicked() {
    listenTask_.Cancel();
    sound_->Stop();
    ShowPlaying(false);
}

void TAnalysisWindow::ShowPlaying(bool playing) { stopButton_->setEnabled(playing); }

void TAnalysisWindow::ShowMessage(const QString& text, bool problem) {
    message_->setText(text);
    message_->setStyleSheet(problem ? QStringLiteral("color: #aa1e1e;") : QString());
}

}  // namespace kelvara
