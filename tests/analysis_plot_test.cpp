// Pictures of an analysis, on the offscreen platform: what the figure draws for decays of known T60 (fit lines
// over their ranges with the known slope, the marks of truncation, noise floor and direct sound only where they
// exist, the table's cells), that no two of its texts overlap at the sizes drawn, the ordered colours of the
// bands, and PNG, SVG and PDF by the name's ending.
#include "acoustics/analysis_compare.h"
#include "acoustics/room_analysis.h"
#include "analysis/decay_plot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

namespace {

using kv::analysis::TImpulseAnalysis;

constexpr double kRateHz = 48000;

struct TDecayCase {
    const char* name;
    double t60Seconds;
    bool directSpike;   // a spike at 10 ms before the decay, or decaying noise from its first sample
    double noiseLevel;  // amplitude of white noise under the decay; 0: none, the decay goes on to the end
    double lengthSeconds;
};

// White noise decaying with `t60Seconds` after 10 ms, per channel, over white noise of `noiseLevel`.
TImpulseAnalysis Analysis(const TDecayCase& decay, int channels = 1) {
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto frames = static_cast<size_t>(decay.lengthSeconds * kRateHz);
    kv::analysis::TSignal signal{kRateHz, std::vector<std::vector<double>>(channels, std::vector<double>(frames))};
    for (std::vector<double>& samples : signal.channels) {
        for (size_t n = 0; n < frames; ++n) {
            const double after = (static_cast<double>(n) - 480.0) / kRateHz;
            samples[n] = decay.noiseLevel * uniform(engine) +
                         (after >= 0 ? 0.1 * uniform(engine) * std::pow(10.0, -3.0 * after / decay.t60Seconds) : 0.0);
        }
        if (decay.directSpike) {
            samples[480] = 0.95;
        }
    }
    return kv::analysis::AnalyzeImpulse(signal);
}

const TDecayCase kCases[] = {
    {"spike and decay over a noise floor", 0.6, true, 1e-4, 1.4},
    {"decaying noise without a floor", 1.1, false, 0.0, 1.6},
};

QString FileText(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class AnalysisPlotTest : public QObject {
    Q_OBJECT

  private slots:
    // Each band's lines run over their evaluation ranges with the slope of the known decay; the marks of the
    // noise stand only where a floor was found; the direct sound only where there is one.
    void DrawsTheFitsAndMarksOfDecaysOfKnownT60() {
        for (const TDecayCase& decay : kCases) {
            const TImpulseAnalysis analysis = Analysis(decay);
            const kelvara::TDecayFigure figure = kelvara::LayOutDecayPlot(analysis, {});
            QCOMPARE(figure.channels.size(), 1u);
            const kelvara::TChannelFigure& channel = figure.channels[0];
            QCOMPARE(channel.directSoundMarked, decay.directSpike);
            const bool floor = decay.noiseLevel > 0;
            QCOMPARE(channel.panels.size(), analysis.channels[0].bands.size() + 1);
            for (const kelvara::TBandPanel& panel : channel.panels) {
                const QString where = QStringLiteral("%1, %2").arg(decay.name).arg(panel.band->nominalHz);
                QVERIFY2(std::isfinite(panel.noiseFloorDb) == floor, qPrintable(where));
                QVERIFY2(std::isfinite(panel.truncationSeconds) == floor, qPrintable(where));
                if (floor) {
                    QVERIFY2(panel.truncationSeconds > 0.3 && panel.truncationSeconds < decay.lengthSeconds,
                             qPrintable(where));
                    QVERIFY2(panel.noiseFloorDb < -35, qPrintable(where));
                }
                // The wide bands and broadband, whose decays a single noise signal shows without much scatter.
                if (panel.band->nominalHz != 0 && panel.band->nominalHz < 4000) {
                    continue;
                }
                QCOMPARE(panel.fits.size(), 3u);
                for (const auto& [kind, line] : panel.fits) {
                    const QString fit = where + QLatin1Char(' ') + QString::fromLatin1(kind->name);
                    QCOMPARE(line.fromDb, kind->topDb);
                    QCOMPARE(line.toDb, kind->bottomDb);
                    const double t60 = -60.0 * (line.toSeconds - line.fromSeconds) / (line.toDb - line.fromDb);
                    // The early decay of one noise signal scatters more than the late.
                    const double tolerance = kind->topDb == 0 ? 0.08 : 0.03;
                    QVERIFY2(std::abs(t60 / decay.t60Seconds - 1) < tolerance,
                             qPrintable(fit + QStringLiteral(": T60 %1").arg(t60)));
                    QVERIFY2(line.toSeconds < decay.lengthSeconds, qPrintable(fit));
                }
            }
            // The table: a header and a row per band, broadband last with the T30 of the analysis.
            QCOMPARE(channel.cells.size(), analysis.channels[0].bands.size() + 2);
            QCOMPARE(channel.cells[0][3], QStringLiteral("T30 (s)"));
            const QString broadbandT30 = channel.cells.back()[3];
            QCOMPARE(channel.cells.back()[0], QStringLiteral("broadband"));
            QVERIFY2(std::abs(broadbandT30.toDouble() - decay.t60Seconds) < 0.03 * decay.t60Seconds,
                     qPrintable(broadbandT30));
        }
    }

    // Every text stands apart from every other and from the samples of line styles, inside the picture, at the
    // sizes drawn: the command line's and half of it, with one channel and with two.
    void NoTwoTextsOverlap() {
        for (const int channels : {1, 2}) {
            const TImpulseAnalysis analysis = Analysis(kCases[0], channels);
            for (const double width : {1600.0, 800.0}) {
                kelvara::TPlotOptions options;
                options.title = QStringLiteral("h_Stage.wav");
                options.widthPixels = width;
                const kelvara::TDecayFigure figure = kelvara::LayOutDecayPlot(analysis, options);
                const QRectF page(QPointF(0, 0), figure.size);
                for (size_t i = 0; i < figure.texts.size(); ++i) {
                    const kelvara::TPlacedText& text = figure.texts[i];
                    QVERIFY2(page.contains(text.box), qPrintable(text.text));
                    for (size_t j = i + 1; j < figure.texts.size(); ++j) {
                        QVERIFY2(!text.box.intersects(figure.texts[j].box),
                                 qPrintable(QStringLiteral("\"%1\" and \"%2\" at width %3")
                                                .arg(text.text, figure.texts[j].text)
                                                .arg(width)));
                    }
                    for (const kelvara::TStyleKey& key : figure.keys) {
                        QVERIFY2(!text.box.intersects(key.box), qPrintable(text.text));
                    }
                }
                // The table stands beside the envelope, not over it.
                for (const kelvara::TChannelFigure& channel : figure.channels) {
                    for (const QRectF& box : channel.cellBoxes) {
                        QVERIFY(!channel.envelope.area.intersects(box));
                    }
                }
            }
        }
    }

    // Band by band the colours grow lighter, so their order reads without a legend; broadband stands apart.
    void BandColoursAreOrderedByFrequency() {
        double lightness = -1;
        for (const double hz : {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
            const QColor colour = kelvara::BandColour(hz);
            // Perceived lightness from the luma of the sRGB values.
            const double luma = 0.299 * colour.redF() + 0.587 * colour.greenF() + 0.114 * colour.blueF();
            QVERIFY2(luma > lightness + 0.03, qPrintable(QString::number(hz)));
            lightness = luma;
        }
        QVERIFY(kelvara::BandColour(0).lightness() < 60);
    }

    void WritesAPngOfTheFiguresSize() {
        QTemporaryDir dir;
        const TImpulseAnalysis analysis = Analysis(kCases[0], 2);
        kelvara::TPlotOptions options;
        options.title = QStringLiteral("room.wav");
        const QString file = dir.filePath(QStringLiteral("decay.png"));
        QCOMPARE(kelvara::WriteDecayPlot(analysis, file, options), QString());
        const QImage image(file);
        QCOMPARE(image.size(), kelvara::DecayPlotSize(analysis, options).toSize());
        options.channel = 1;
        QVERIFY(kelvara::DecayPlotSize(analysis, options).height() < image.height() * 0.7);
        // The broadband curve is drawn in near-black and the bands in colours: both reach the picture.
        int dark = 0, coloured = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const QColor pixel = image.pixelColor(x, y);
                dark += pixel.lightness() < 80;
                coloured += pixel.saturation() > 120 && pixel.value() > 90;
            }
        }
        QVERIFY(dark > 1000);
        QVERIFY(coloured > 1000);
        const QString screenshots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (!screenshots.isEmpty()) {
            QDir().mkpath(screenshots);
            QVERIFY(image.save(screenshots + QStringLiteral("/analysis_decay_plot.png")));
        }
    }

    // The SVG holds the texts the figure placed: titles, axis names, each band's panel with its three values.
    void SvgCarriesTheTextsOfTheFigure() {
        QTemporaryDir dir;
        const TImpulseAnalysis analysis = Analysis(kCases[1], 2);
        kelvara::TPlotOptions options;
        options.title = QStringLiteral("room.wav");
        options.channel = 0;
        const QString file = dir.filePath(QStringLiteral("decay.SVG"));
        QCOMPARE(kelvara::WriteDecayPlot(analysis, file, options), QString());
        const QString svg = FileText(file);
        for (const QString& text :
             {QStringLiteral(">room.wav<"), QStringLiteral(">Channel 1<"), QStringLiteral(">Waveform envelope<"),
              QStringLiteral(">Parameters<"), QStringLiteral(">Time (s)<"), QStringLiteral(">Decay (dB)<"),
              QStringLiteral(">Level (dBFS)<"), QStringLiteral(">Broadband<")}) {
            QVERIFY2(svg.contains(text), qPrintable(text));
        }
        QVERIFY(!svg.contains(QStringLiteral("Channel 2")));
        // Decaying noise has no direct sound: nothing on the picture says there is one.
        QVERIFY(!svg.contains(QStringLiteral("direct sound at")));
        QVERIFY(svg.contains(QStringLiteral("none (the onset is not impulsive)")));
        for (const auto& band : analysis.channels[0].bands) {
            const QString label = QStringLiteral(">T30 %1 s").arg(band.t30.seconds, 0, 'f', 2);
            QVERIFY2(svg.contains(QStringLiteral(">%1<").arg(kelvara::BandLabel(band))), qPrintable(label));
            if (std::isfinite(band.t30.Shown())) {
                QVERIFY2(svg.contains(label), qPrintable(label));
            }
        }
    }

    void RefusesOtherEndingsAndUnwritableFiles() {
        const TImpulseAnalysis analysis = Analysis(kCases[0]);
        QTemporaryDir dir;
        QVERIFY(kelvara::WriteDecayPlot(analysis, dir.filePath(QStringLiteral("decay.jpg")), {})
                    .contains(QStringLiteral(".png, .svg or .pdf")));
        for (const char* name : {"none/decay.png", "none/decay.svg", "none/decay.pdf"}) {
            QVERIFY(!kelvara::WriteDecayPlot(analysis, dir.filePath(QString::fromLatin1(name)), {}).isEmpty());
        }
    }

    void WritesAPdfPageForReports() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("decay.pdf"));
        QCOMPARE(kelvara::WriteDecayPlot(Analysis(kCases[0]), file, {}), QString());
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
    }
};

QTEST_MAIN(AnalysisPlotTest)
#include "analysis_plot_test.moc"
