// The analysis window on the offscreen platform: it shows the numbers of the analysis of a file with known decays
// for the channel chosen, reports files it cannot read, and its Listen button plays the chosen mix through a sound
// output, or says why it cannot.
#include "analysis/analysis_window.h"

#include "acoustics/audition.h"
#include "platform/remembered_folders.h"
#include "support/dialog_test_support.h"
#include "support/editor_fakes.h"

#include <QAudioDevice>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

namespace {

using kv::analysis::TSignal;

constexpr double kRateHz = 48000;
constexpr double kT60Seconds[] = {0.5, 0.8};
// C80 of an exponential decay with that T60 starting at the direct sound: 10 lg(e^(6 ln 10 0.08 / T60) - 1).
constexpr double kC80Db[] = {9.09, 4.74};

// Two channels: a direct spike at 10 ms, then white noise decaying with T60 0.5 s and 0.8 s, over a noise floor
// 80 dB down.
TSignal KnownImpulse() {
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    TSignal signal{kRateHz, {std::vector<double>(72000, 0.0), std::vector<double>(72000, 0.0)}};
    for (int c = 0; c < 2; ++c) {
        std::vector<double>& samples = signal.channels[c];
        for (size_t n = 0; n < samples.size(); ++n) {
            const double after = (static_cast<double>(n) - 480.0) / kRateHz;
            samples[n] = 1e-4 * uniform(engine) +
                         (after > 0 ? 0.3 * uniform(engine) * std::pow(10.0, -3.0 * after / kT60Seconds[c]) : 0.0);
        }
        samples[480] = 0.9;
    }
    return signal;
}

// Records what it is asked to play; plays nothing.
class RecordingOutput final : public kelvara::TSoundOutput {
  public:
    explicit RecordingOutput(std::vector<TSignal>& played) : played_(played) {}
    QString Play(const TSignal& signal, TEndHandler) override {
        played_.push_back(signal);
        return {};
    }
    void Stop() override {}

  private:
    std::vector<TSignal>& played_;
};

// An analysis window whose dialogs answer from `platform` and whose Listen plays into `played`.
struct TListeningWindow {
    kvtest::ScriptedPlatform platform;
    std::vector<TSignal> played;
    kelvara::TAnalysisWindow window{platform, std::make_unique<RecordingOutput>(played)};
};

// The text of the table's cell in the row of `band`.
QString CellText(const QTableWidget& table, const QString& band, int column) {
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.verticalHeaderItem(row)->text() == band) {
            return table.item(row, column)->text();
        }
    }
    return {};
}

// Its value, without the signs of its doubts; NaN when there is none.
double Cell(const QTableWidget& table, const QString& band, int column) {
    bool number = false;
    const double value =
        CellText(table, band, column).remove(QRegularExpression(QStringLiteral("[*~^]"))).toDouble(&number);
    return number ? value : std::nan("");
}

QStringList SeriesNames(QChartView& view) {
    QStringList names;
    for (const QAbstractSeries* series : view.chart()->series()) {
        names << series->name();
    }
    return names;
}

}  // namespace

class AnalysisWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        impulseFile_ = dir_.filePath(QStringLiteral("known decay.wav"));
        kv::analysis::WriteFloatWav(impulseFile_.toStdString(), KnownImpulse());
    }

    void ShowsTheDecayTimesOfTheChosenChannel() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        const std::string designAdvice = "window 100 cannot shape bands below about 1 kHz at 48 kHz";
        window.ShowFiles({impulseFile_}, {{kv::analysis::EAdviceKind::WindowTooShortForBandGains, -1, designAdvice}});
        window.show();
        auto* table = kvtest::Control<QTableWidget>(window, "parameterTable");
        auto* channels = kvtest::Control<QComboBox>(window, "channelChooser");
        auto* decay = kvtest::Control<QChartView>(window, "decayChart");
        QTRY_COMPARE(channels->count(), 2);  // once analysed off the GUI thread
        // Bands 63 Hz to 16 kHz at 48 kHz, then broadband.
        QCOMPARE(table->rowCount(), 10);
        for (int c = 0; c < 2; ++c) {
            channels->setCurrentIndex(c);
            QVERIFY(decay->chart()->title().contains(QStringLiteral("channel %1").arg(c + 1)));
            // The wide bands, whose decay a single noise signal shows without the scatter of the narrow ones.
            for (const QString band : {"8 kHz", "16 kHz", "broadband"}) {
                const double t30 = Cell(*table, band, 2), t20 = Cell(*table, band, 1);
                // Within 2 % of the known time and the table's rounding to 10 ms.
                const double tolerance = 0.02 * kT60Seconds[c] + 0.005;
                QVERIFY2(std::abs(t30 - kT60Seconds[c]) <= tolerance,
                         qPrintable(band + ": T30 " + QString::number(t30)));
                QVERIFY2(std::abs(t20 - kT60Seconds[c]) <= tolerance,
                         qPrintable(band + ": T20 " + QString::number(t20)));
            }
            QVERIFY2(std::abs(Cell(*table, QStringLiteral("broadband"), 4) - kC80Db[c]) <= 0.3,
                     qPrintable(CellText(*table, QStringLiteral("broadband"), 4)));
            // Each band's curve is named with its T30 from the table.
            const QStringList names = SeriesNames(*decay);
            QCOMPARE(names.filter(QStringLiteral("Hz")).size(), 9);
            QVERIFY(names.contains(QStringLiteral("1 kHz  %1 s").arg(CellText(*table, QStringLiteral("1 kHz"), 2))));
            // The reverberation outweighs the spike: the design's advice is all there is.
            QCOMPARE(kvtest::Control<QLabel>(window, "adviceLabel")->text(),
                     QString::fromStdString("Advice: " + designAdvice));
            QVERIFY(kvtest::Control<QLabel>(window, "summaryLabel")
                        ->text()
                        .contains(QStringLiteral("Channel %1").arg(c + 1)));
        }
        QVERIFY(kvtest::TakeScreenshot(window, QStringLiteral("analysis_window")));
    }

    void OpensFilesThroughThePlatformAndReportsThoseItCannotRead() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        platform.folders[kelvara::kImpulseFolder] = dir_.path() + QLatin1Char('/');
        const QString missing = dir_.filePath(QStringLiteral("missing.wav"));
        window.ShowFiles({missing});
        auto* message = kvtest::Control<QLabel>(window, "messageLabel");
        QTRY_VERIFY(message->text().contains(QStringLiteral("missing.wav")));
        QCOMPARE(kvtest::Control<QTableWidget>(window, "parameterTable")->rowCount(), 0);
        QVERIFY(!kvtest::Control<QPushButton>(window, "listenButton")->isEnabled());

        platform.files << impulseFile_;
        QTest::mouseClick(kvtest::Control<QPushButton>(window, "openButton"), Qt::LeftButton);
        QCOMPARE(platform.fileDialogs.size(), 1);
        QCOMPARE(platform.fileDialogs[0].request.folder, dir_.path() + QLatin1Char('/'));
        auto* files = kvtest::Control<QListWidget>(window, "fileList");
        QCOMPARE(files->count(), 2);
        QCOMPARE(files->currentRow(), 1);
        QCOMPARE(message->text(), QString());
        QTRY_COMPARE(kvtest::Control<QTableWidget>(window, "parameterTable")->rowCount(), 10);
        // Back to the file that failed: its problem is shown again, not read anew.
        files->setCurrentRow(0);
        QVERIFY(message->text().contains(QStringLiteral("missing.wav")));
    }

    void ListenPlaysTheDrySoundThroughTheImpulseInTheChosenMix() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        window.ShowFiles({impulseFile_});
        auto* listen = kvtest::Control<QPushButton>(window, "listenButton");
        auto* mix = kvtest::Control<QSlider>(window, "mixSlider");
        const TSignal dry = kv::analysis::MakeDrySound(kv::analysis::EDrySound::ClickTrain, kRateHz);
        const size_t dryFrames = dry.FrameCount();

        QTRY_VERIFY(listen->isEnabled());  // analysed
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_COMPARE(played.size(), 1u);  // mixed off the GUI thread
        mix->setValue(0);
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_COMPARE(played.size(), 2u);
        // All wet: the clicks ring through both channels for as long as the impulse lasts.
        QCOMPARE(played[0].ChannelCount(), 2);
        QCOMPARE(played[0].FrameCount(), dryFrames + 72000 - 1);
        double tail = 0;
        for (size_t n = dryFrames; n < played[0].FrameCount(); ++n) {
            tail = std::max(tail, std::abs(played[0].channels[1][n]));
        }
        QVERIFY(tail > 1e-3);
        // All dry: the click train itself, scaled, and silence after it.
        const std::vector<double>& heard = played[1].channels[0];
        double scale = 0;
        for (size_t n = 0; n < dryFrames; ++n) {
            scale = std::abs(dry.channels[0][n]) > std::abs(scale) ? heard[n] / dry.channels[0][n] : scale;
        }
        QVERIFY(scale > 0);
        for (size_t n = 0; n < heard.size(); ++n) {
            const double expected = n < dryFrames ? scale * dry.channels[0][n] : 0.0;
            QVERIFY2(std::abs(heard[n] - expected) < 1e-9, qPrintable(QString::number(n)));
        }
        QVERIFY(kvtest::Control<QLabel>(window, "messageLabel")->text().contains(QStringLiteral("0 % wet")));
    }

    // The mix runs off the GUI thread: Stop while it runs drops it, and nothing is played.
    void StopDropsAMixUnderWay() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        window.ShowFiles({impulseFile_});
        auto* listen = kvtest::Control<QPushButton>(window, "listenButton");
        auto* stop = kvtest::Control<QPushButton>(window, "stopButton");
        auto* message = kvtest::Control<QLabel>(window, "messageLabel");
        QTRY_VERIFY(listen->isEnabled());  // analysed
        QTest::mouseClick(listen, Qt::LeftButton);
        QVERIFY2(message->text().startsWith(QStringLiteral("Mixing the click train through")),
                 qPrintable(message->text()));
        QVERIFY(stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(!stop->isEnabled());
        QTRY_COMPARE(message->text(), QString());
        QVERIFY(played.empty());
        // The next Listen mixes and plays as ever.
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_COMPARE(played.size(), 1u);
    }

    void ListenTakesADrySoundFromAFileAtTheImpulsesRate() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        window.ShowFiles({impulseFile_});
        auto* chooser = kvtest::Control<QComboBox>(window, "drySoundChooser");
        auto* listen = kvtest::Control<QPushButton>(window, "listenButton");
        auto* message = kvtest::Control<QLabel>(window, "messageLabel");
        const auto choose = [&](const QString& fileName) {
            platform.files = QStringList{fileName};
            const int last = chooser->count() - 1;
            chooser->setCurrentIndex(last);
            emit chooser->activated(last);
        };
        for (const double rate : {kRateHz, 44100.0}) {
            kv::analysis::WriteFloatWav(dir_.filePath(QStringLiteral("dry %1.wav").arg(rate)).toStdString(),
                                        TSignal{rate, {std::vector<double>(1000, 0.25)}});
        }
        choose(dir_.filePath(QStringLiteral("dry 48000.wav")));
        QCOMPARE(chooser->currentText(), QStringLiteral("dry 48000.wav"));
        QTRY_VERIFY(listen->isEnabled());  // analysed
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_COMPARE(played.size(), 1u);  // mixed off the GUI thread
        QCOMPARE(played[0].FrameCount(), 1000u + 72000u - 1u);

        choose(dir_.filePath(QStringLiteral("dry 44100.wav")));
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_VERIFY2(message->text().contains(QStringLiteral("44100 Hz")), qPrintable(message->text()));
        QCOMPARE(played.size(), 1u);
        // A cancelled choice keeps the sound chosen before, and the file stays on offer.
        chooser->setCurrentIndex(1);
        emit chooser->activated(1);
        choose(QString());
        QCOMPARE(chooser->currentText(), QStringLiteral("Snare-like burst"));
        QCOMPARE(chooser->itemText(3), QStringLiteral("dry 44100.wav"));
    }

    void ListenWithoutAnAudioOutputSaysSoInTheWindow() {
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            QSKIP("this machine has an audio output");
        }
        kvtest::ScriptedPlatform platform;
        kelvara::TAnalysisWindow window(platform, kelvara::MakeSpeakerOutput());
        window.ShowFiles({impulseFile_});
        QTRY_VERIFY(kvtest::Control<QPushButton>(window, "listenButton")->isEnabled());  // analysed
        QTest::mouseClick(kvtest::Control<QPushButton>(window, "listenButton"), Qt::LeftButton);
        QTRY_VERIFY(
            kvtest::Control<QLabel>(window, "messageLabel")->text().contains(QStringLiteral("no audio output")));
        QVERIFY(!kvtest::Control<QPushButton>(window, "stopButton")->isEnabled());
        QVERIFY(platform.shown.isEmpty());
    }

  private:
    QTemporaryDir dir_;
    QString impulseFile_;
};

QTEST_MAIN(AnalysisWindowTest)
#include "analysis_window_test.moc"
