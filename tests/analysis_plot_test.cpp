// Pictures of an analysis, on the offscreen platform: PNG and SVG by the name's ending, the titles, axes and
// legend, and each band's T30 beside its curve.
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

// Two channels of white noise decaying with T60 0.5 s and 0.8 s after a 10 ms pause.
kv::analysis::TImpulseAnalysis Analysis() {
    const double rate = 48000;
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    kv::analysis::TSignal signal{rate, {std::vector<double>(48000, 0.0), std::vector<double>(48000, 0.0)}};
    for (int c = 0; c < 2; ++c) {
        const double t60 = c == 0 ? 0.5 : 0.8;
        for (size_t n = 480; n < signal.channels[c].size(); ++n) {
            signal.channels[c][n] =
                0.5 * uniform(engine) * std::pow(10.0, -3.0 * (static_cast<double>(n) - 480.0) / rate / t60);
        }
    }
    return kv::analysis::AnalyzeImpulse(signal);
}

QString SvgText(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class AnalysisPlotTest : public QObject {
    Q_OBJECT

  private slots:
    void WritesAPngOfTheSizeTheChannelsNeed() {
        QTemporaryDir dir;
        const auto analysis = Analysis();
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

    void SvgCarriesTitlesAxesLegendAndTheT30OfEveryBand() {
        QTemporaryDir dir;
        const auto analysis = Analysis();
        kelvara::TPlotOptions options;
        options.title = QStringLiteral("room.wav");
        options.channel = 0;
        const QString file = dir.filePath(QStringLiteral("decay.SVG"));
        QCOMPARE(kelvara::WriteDecayPlot(analysis, file, options), QString());
        const QString svg = SvgText(file);
        for (const QString& text :
             {QStringLiteral(">room.wav<"), QStringLiteral(">Channel 1: waveform envelope<"),
              QStringLiteral(">Channel 1: energy decay per octave band<"), QStringLiteral(">Time (s)<"),
              QStringLiteral(">Level (dB)<"), QStringLiteral(">Level (dBFS)<"), QStringLiteral(">Octave bands:<"),
              QStringLiteral(">broadband<")}) {
            QVERIFY2(svg.contains(text), qPrintable(text));
        }
        QVERIFY(!svg.contains(QStringLiteral("Channel 2")));
        for (const auto& band : analysis.channels[0].bands) {
            const QString name = band.nominalHz >= 1000 ? QStringLiteral("%1 kHz").arg(band.nominalHz / 1000)
                                                        : QStringLiteral("%1 Hz").arg(band.nominalHz);
            const QString label = QStringLiteral(">%1  %2 s").arg(name).arg(band.t30.seconds, 0, 'f', 2);
            QVERIFY2(svg.contains(label), qPrintable(label));
        }
    }

    void RefusesOtherEndingsAndUnwritableFiles() {
        const auto analysis = Analysis();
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
        QCOMPARE(kelvara::WriteDecayPlot(Analysis(), file, {}), QString());
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
    }
};

QTEST_MAIN(AnalysisPlotTest)
#include "analysis_plot_test.moc"
