// The analysis window on the offscreen platform: it shows the numbers of the analysis of a file with known decays
// for the channel chosen and the fits of the band chosen, compares two files in just noticeable differences, says
// when its render is out of date, opens on its screen and lays out without overlaps down to 1024 x 640, fits the
// design's materials to a file, reports files it cannot read, and its Listen button plays the chosen mix through
// a sound output, or says why it cannot.
#include "analysis/analysis_window.h"

#include "acoustics/audition.h"
#include "platform/remembered_folders.h"
#include "support/dialog_test_support.h"
#include "support/editor_fakes.h"
#include "support/sample_design.h"

#include <QAudioDevice>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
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

// Two channels: a direct spike at 10 ms, then white noise decaying with T60 0.5 s and 0.8 s (each times `scale`),
// over a noise floor 80 dB down.
TSignal KnownImpulse(double scale = 1.0) {
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    TSignal signal{kRateHz, {std::vector<double>(72000, 0.0), std::vector<double>(72000, 0.0)}};
    for (int c = 0; c < 2; ++c) {
        std::vector<double>& samples = signal.channels[c];
        for (size_t n = 0; n < samples.size(); ++n) {
            const double after = (static_cast<double>(n) - 480.0) / kRateHz;
            samples[n] =
                1e-4 * uniform(engine) +
                (after > 0 ? 0.3 * uniform(engine) * std::pow(10.0, -3.0 * after / (scale * kT60Seconds[c])) : 0.0);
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
        longerFile_ = dir_.filePath(QStringLiteral("longer.wav"));
        kv::analysis::WriteFloatWav(longerFile_.toStdString(), KnownImpulse(1.2));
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
            // Every band's curve, named as its row; then one band with its three fits, named with the table's
            // values, and the noise floor this file has.
            QStringList names = SeriesNames(*decay);
            QCOMPARE(names.filter(QStringLiteral("Hz")).size(), 9);
            QVERIFY(names.contains(QStringLiteral("broadband")));
            auto* bands = kvtest::Control<QComboBox>(window, "bandChooser");
            bands->setCurrentIndex(bands->findText(QStringLiteral("1 kHz")));
            names = SeriesNames(*decay);
            for (int column = 0; column < 3; ++column) {
                const QString fit = QStringLiteral("%1 %2 s").arg(table->horizontalHeaderItem(column)->text().left(3),
                                                                  CellText(*table, QStringLiteral("1 kHz"), column));
                QVERIFY2(names.contains(fit), qPrintable(fit + " in " + names.join(", ")));
            }
            QVERIFY(names.contains(QStringLiteral("noise floor")));
            QVERIFY(names.contains(QStringLiteral("met the noise")));
            QCOMPARE(names.filter(QStringLiteral("Hz")).size(), 0);
            bands->setCurrentIndex(0);
            // The reverberation outweighs the spike: the design's advice is all there is.
            QCOMPARE(kvtest::Control<QLabel>(window, "adviceLabel")->text(),
                     QString::fromStdString("Advice: " + designAdvice));
            QVERIFY(kvtest::Control<QLabel>(window, "summaryLabel")
                        ->text()
                        .contains(QStringLiteral("Channel %1").arg(c + 1)));
        }
        QVERIFY(kvtest::TakeScreenshot(window, QStringLiteral("analysis_window")));
    }

    // B's decays are 20 % longer: its decay times lie 4 JNDs (5 % each) above A's, and both curves are drawn.
    void ComparesTwoFilesInJustNoticeableDifferences() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        window.ShowFiles({impulseFile_, longerFile_});
        auto* compare = kvtest::Control<QComboBox>(window, "compareChooser");
        auto* tabs = kvtest::Control<QTabWidget>(window, "comparisonTabs");
        auto* decay = kvtest::Control<QChartView>(window, "decayChart");
        QTRY_COMPARE(kvtest::Control<QComboBox>(window, "channelChooser")->count(), 2);
        QCOMPARE(compare->count(), 2);  // nothing, or the other file
        compare->setCurrentIndex(1);
        QTRY_VERIFY(!tabs->isHidden());  // once B is analysed too
        QVERIFY(kvtest::Control<QTableWidget>(window, "parameterTable")->isHidden());
        const auto* decayTimes = qobject_cast<QTableWidget*>(tabs->widget(0));
        QCOMPARE(decayTimes->horizontalHeaderItem(6)->text(), QStringLiteral("T30 A (s)"));
        QCOMPARE(decayTimes->horizontalHeaderItem(8)->text(), QStringLiteral("JNDs"));
        for (const QString band : {"8 kHz", "16 kHz", "broadband"}) {
            const double a = Cell(*decayTimes, band, 6), b = Cell(*decayTimes, band, 7);
            QVERIFY2(std::abs(b / a - 1.2) < 0.05, qPrintable(band));
            // The table's JNDs are those of its own A and B, to their rounding.
            QVERIFY2(std::abs(Cell(*decayTimes, band, 8) - (b - a) / (0.05 * a)) < 0.3, qPrintable(band));
            QVERIFY(std::abs(Cell(*decayTimes, band, 8) - 4.0) < 1.0);
        }
        QVERIFY(kvtest::Control<QLabel>(window, "summaryLabel")->text().contains(QStringLiteral("B: longer.wav")));
        QCOMPARE(SeriesNames(*decay).count(QStringLiteral("B")), 10);
        // Choosing the compared file itself leaves nothing to compare with but the other.
        kvtest::Control<QListWidget>(window, "fileList")->setCurrentRow(1);
        QCOMPARE(compare->itemText(1), QStringLiteral("known decay.wav"));
        compare->setCurrentIndex(0);
        QVERIFY(tabs->isHidden());
    }

    void SaysWhenTheRenderIsOlderThanTheDesignAndGreysIt() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        window.ShowFiles({impulseFile_});
        window.show();
        auto* outdated = kvtest::Control<QLabel>(window, "outdatedLabel");
        auto* summary = kvtest::Control<QLabel>(window, "summaryLabel");
        QVERIFY(!outdated->isVisible());
        window.SetRenderOutdated(true);
        QVERIFY(outdated->isVisible());
        QVERIFY(outdated->text().contains(QStringLiteral("from the last render, before your changes")));
        QVERIFY(window.windowTitle().endsWith(QStringLiteral("from the last render, before your changes")));
        QVERIFY(!summary->isEnabled());
        // A file opened by hand is no render's.
        platform.files << longerFile_;
        window.OpenFile();
        QVERIFY(!outdated->isVisible());
        QVERIFY(summary->isEnabled());
        kvtest::Control<QListWidget>(window, "fileList")->setCurrentRow(0);
        QVERIFY(outdated->isVisible());
        window.SetRenderOutdated(false);
        QVERIFY(!outdated->isVisible());
        QVERIFY(summary->isEnabled());
    }

    // Centred on the screen's free area and within it: not in its corner over the main window.
    void OpensWithinTheScreen() {
        const struct {
            QRect available;
            QSize minimum;
            QRect expected;
        } cases[] = {
            {{0, 0, 1600, 1000}, {700, 500}, {159, 69, 1280, 860}},
            {{0, 0, 1024, 640}, {700, 500}, {50, 31, 922, 576}},
            {{1600, 40, 1280, 984}, {700, 500}, {1663, 101, 1152, 860}},
            {{0, 0, 800, 600}, {760, 580}, {19, 9, 760, 580}},
        };
        for (const auto& [available, minimum, expected] : cases) {
            QCOMPARE(kelvara::WindowPlacement(available, QSize(1280, 860), minimum), expected);
            QVERIFY(available.contains(expected));
        }
    }

    // At the smallest screen it must serve, comparing two files with advice shown, nothing covers anything else and
    // no text is cut short.
    void LaysOutWithoutOverlapsDownTo1024By640() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        window.ShowFiles({impulseFile_, longerFile_},
                         {{kv::analysis::EAdviceKind::WindowTooShortForBandGains, -1,
                           "window 100 cannot shape bands below about 1 kHz at 48 kHz (band gains of Carpet, the air "
                           "lie there; window 600 shapes down to about 125 Hz)"}});
        window.SetFitHost({[] { return kvtest::SampleDesign(); }, [] { return TProcessSettings{}; }, {}});
        window.show();
        QTRY_COMPARE(kvtest::Control<QComboBox>(window, "channelChooser")->count(), 2);
        auto* compare = kvtest::Control<QComboBox>(window, "compareChooser");
        for (const int compared : {0, 1}) {
            compare->setCurrentIndex(compared);
            QTRY_VERIFY(kvtest::Control<QTabWidget>(window, "comparisonTabs")->isVisible() == (compared == 1));
            window.SetRenderOutdated(compared == 1);
            QVERIFY(window.minimumSizeHint().width() <= 1024 && window.minimumSizeHint().height() <= 640);
            window.resize(1024, 640);
            QApplication::processEvents();
            QList<QWidget*> shown;
            for (const char* name :
                 {"fileList", "openButton", "channelChooser", "compareChooser", "fitButton", "listenButton",
                  "outdatedLabel", "summaryLabel", "bandChooser", "envelopeChart", "decayChart", "parameterTable",
                  "comparisonTabs", "tableNote", "adviceLabel", "messageLabel"}) {
                QWidget* widget = kvtest::Control<QWidget>(window, name);
                if (widget->isVisible()) {
                    shown << widget;
                }
            }
            QVERIFY(shown.size() >= 14);
            const QRect inside = window.rect();
            for (int i = 0; i < shown.size(); ++i) {
                const QRect box(shown[i]->mapTo(&window, QPoint(0, 0)), shown[i]->size());
                QVERIFY2(inside.contains(box), shown[i]->objectName().toLatin1());
                for (int j = i + 1; j < shown.size(); ++j) {
                    const QRect other(shown[j]->mapTo(&window, QPoint(0, 0)), shown[j]->size());
                    QVERIFY2(!box.intersects(other),
                             qPrintable(shown[i]->objectName() + " and " + shown[j]->objectName()));
                }
                if (auto* label = qobject_cast<QLabel*>(shown[i]); label != nullptr && label->wordWrap()) {
                    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->objectName()));
                }
                if (auto* button = qobject_cast<QPushButton*>(shown[i])) {
                    QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->objectName()));
                }
            }
        }
        QVERIFY(kvtest::TakeScreenshot(window, QStringLiteral("analysis_window_1024x640")));
    }

    // The fit offered from the window is `kelvara fit`'s: the design's wall materials fitted to the chosen file,
    // saved where the user says, and opened when the user wants it.
    void FitsTheDesignsMaterialsToTheChosenFile() {
        TListeningWindow rig;
        auto& [platform, played, window] = rig;
        QStringList opened;
        TDesignRecord design = kvtest::SampleDesign();
        design.scale = 0.5;
        design.maxTime = 1.6;
        design.globalRays = 3000;
        window.SetFitHost({[&design] { return design; },
                           [] {
                               return TProcessSettings{sizeof(TProcessSettings), 2, KV_SIMD_BEST, 0, 0, nullptr,
                                                       KV_ENGINE_ACCURATE};
                           },
                           [&opened](const QString& fileName) { opened << fileName; }});
        window.ShowFiles({impulseFile_});
        auto* fit = kvtest::Control<QPushButton>(window, "fitButton");
        auto* message = kvtest::Control<QLabel>(window, "messageLabel");
        QTRY_VERIFY(fit->isEnabled());  // analysed
        QCOMPARE(fit->text(), QStringLiteral("Fit materials to this measurement…"));
        // Cancelled where to save: nothing is fitted.
        QTest::mouseClick(fit, Qt::LeftButton);
        QCOMPARE(platform.fileDialogs.size(), 1);
        QCOMPARE(platform.fileDialogs[0].request.proposedName, QStringLiteral("known decay fitted.kvd"));
        QVERIFY(fit->isEnabled());

        const QString fitted = dir_.filePath(QStringLiteral("fitted.kvd"));
        platform.files << fitted;
        QTest::mouseClick(fit, Qt::LeftButton);
        QVERIFY(!fit->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(fit->isEnabled(), 120000);  // renders off the GUI thread
        QVERIFY2(message->text().contains(QStringLiteral("saved as")), qPrintable(message->text()));
        QCOMPARE(platform.asked.size(), 1);
        QVERIFY(platform.asked[0].contains(QStringLiteral("T30 measured")));
        QCOMPARE(opened, QStringList{fitted});
        QVERIFY(QFileInfo(fitted).size() > 0);

        // Closing the window stops the fit under way: nothing is saved and nobody is asked.
        const QString dropped = dir_.filePath(QStringLiteral("dropped.kvd"));
        platform.files << dropped;
        window.show();
        QTest::mouseClick(fit, Qt::LeftButton);
        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(fit->isEnabled(), 120000);
        QVERIFY(!QFileInfo::exists(dropped));
        QCOMPARE(platform.asked.size(), 1);

        // A design without a wall material says so and asks nothing.
        design = TDesignRecord{};
        QTest::mouseClick(fit, Qt::LeftButton);
        QCOMPARE(platform.fileDialogs.size(), 3);
        QVERIFY(message->text().contains(QStringLiteral("No wall of the design has a material to fit")));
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
    QString longerFile_;  // the same decays 20 % longer
};

QTEST_MAIN(AnalysisWindowTest)
#include "analysis_window_test.moc"
