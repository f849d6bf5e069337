// The analysis window: what impulse files do as rooms would. Any number of files are listed; for the one chosen
// it shows, per channel, the waveform envelope, the energy decay curves (of every octave band, or of the band
// chosen with its EDT, T20 and T30 lines), the parameter table (EDT, T20, T30, C50, C80, D50, Ts per band) and the
// advice of the analysis. A second file chosen to compare with is overlaid on the decays, and the table then holds
// both values and their difference in just noticeable differences. "Listen" plays a dry sound through the impulse
// with a chosen balance of wet and dry; "Fit materials to this measurement…" fits the design's materials to the
// chosen file as `kelvara fit` does.
#pragma once

#include "acoustics/room_analysis.h"
#include "analysis/sound_output.h"
#include "platform/background_task.h"
#include "platform/platform.h"

#include "kv/kv.h"

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QChartView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSplitter;
class QTableWidget;
class QTabWidget;

namespace kelvara {

// Where a window of `wanted` size opens on a screen's `available` area: centred, shrunk to fit it but not below
// `minimum`, and never beyond its top left.
QRect WindowPlacement(const QRect& available, const QSize& wanted, const QSize& minimum);

class TAnalysisWindow : public QWidget {
    Q_OBJECT

  public:
    // Files are chosen through `platform`, which must outlive the window; "Listen" plays through `sound`.
    TAnalysisWindow(TPlatform& platform, std::unique_ptr<TSoundOutput> sound, QWidget* parent = nullptr);
    ~TAnalysisWindow() override;

    // Lists `fileNames` (the impulse files a render just wrote, say) in place of what was listed, analyses them
    // afresh and shows the first. `designAdvice` (kv::analysis::DesignAdvice of the design they came from) is
    // shown with the analysis of each of them.
    void ShowFiles(const QStringList& fileNames, std::vector<kv::analysis::TAdvice> designAdvice = {});
    // Asks for a WAV file through the platform, adds it to the list and shows it.
    void OpenFile();
    // Whether the design was changed since the render whose files ShowFiles listed: their analyses then say they
    // are from the last render, before the changes, and are greyed.
    void SetRenderOutdated(bool outdated);

    // What the fit needs of the editor, asked when the fit starts: the design to fit (the document's), how its
    // renders use the machine; and how a fitted design file is opened. Without it the fit is not offered.
    struct TFitHost {
        std::function<TDesignRecord()> design;
        std::function<TProcessSettings()> settings;
        std::function<void(const QString& fileName)> open;
    };
    void SetFitHost(TFitHost host);

  protected:
    // Closing the window ends the sound it plays and drops a mix, an analysis or a fit under way.
    void closeEvent(QCloseEvent* event) override;
    // The first showing places the window on its screen.
    void showEvent(QShowEvent* event) override;

  private:
    struct TEntry {
        int id = 0;  // names the entry to the analysis of it that runs off the GUI thread
        QString fileName;
        std::vector<kv::analysis::TAdvice> designAdvice;
        std::optional<kv::analysis::TImpulseAnalysis> analysis;  // once analysed
        QString problem;                                         // why the file could not be analysed
        bool rendered = false;                                   // listed by ShowFiles, from the last render
    };

    void BuildControls();
    QWidget* BuildListenPanel();
    void AddFile(const QString& fileName, std::vector<kv::analysis::TAdvice> designAdvice);
    // The entry of the file chosen in the list; null when none is chosen. Its analysis (or its problem) is there
    // once done: the first time it is asked for, Analyse starts it, and the entry is shown again when it is done.
    TEntry* CurrentEntry();
    // Takes the analysis of the entry named `id`, or why there is none, and shows the chosen file again.
    void FinishAnalysis(int id, std::shared_ptr<kv::analysis::TImpulseAnalysis> analysis, const QString& problem);
    // The analysis of the channel chosen for `entry`; null when there is none.
    const kv::analysis::TChannelAnalysis* ChosenChannel(const TEntry* entry) const;

    // Starts the analysis of `entry` off the GUI thread unless it is done or under way.
    void Analyse(TEntry& entry);
    // The entry chosen to compare with, when it is analysed and has the chosen channel; null otherwise.
    const TEntry* ComparedEntry();

    void OnFileChosen();
    // Offers the other listed files to compare with, keeping the one chosen while it is listed.
    void ListComparisons();
    // Offers the bands of the chosen file, keeping the one chosen where the file has it.
    void ListBands(const kv::analysis::TChannelAnalysis* channel);
    // Shows the chosen file's analysis for the chosen channel, or clears the view.
    void ShowAnalysis();
    void ShowSummary(const TEntry& entry, const kv::analysis::TChannelAnalysis& channel, const TEntry* compared);
    void ShowEnvelope(const kv::analysis::TImpulseAnalysis& analysis, const kv::analysis::TChannelAnalysis& channel);
    void ShowDecays(const kv::analysis::TImpulseAnalysis& analysis, const kv::analysis::TChannelAnalysis& channel,
                    const kv::analysis::TChannelAnalysis* compared);
    void ShowTable(const kv::analysis::TChannelAnalysis& channel);
    void ShowComparison(const kv::analysis::TChannelAnalysis& a, const kv::analysis::TChannelAnalysis& b);
    void ShowAdvice(const TEntry& entry, int channel);
    // Gives the numbers below the charts the height of all their rows, the first time there are any.
    void SizeResults();
    // Says whether the chosen file is from a render the design has moved on from, and greys it when it is.
    void ShowOutdated(const TEntry* entry);

    void OnFitClicked();
    // Says how the fit ended; with `asking`, offers to open the fitted design.
    void FinishFit(const QString& fileName, const QString& table, const QString& problem, bool asking);

    void OnDrySoundChosen(int index);
    void OnMixChanged();
    void OnListenClicked();
    // Plays what the mix made, or says why there is nothing to play.
    void FinishListen(const kv::analysis::TSignal& played, QString problem, const QString& description);
    void OnStopClicked();
    void ShowPlaying(bool playing);
    // A line at the foot of the window: what happened, in red when something failed.
    void ShowMessage(const QString& text, bool problem);

    TPlatform& platform_;
    std::unique_ptr<TSoundOutput> sound_;
    std::vector<TEntry> entries_;
    int nextEntryId_ = 1;
    QString dryFileName_;  // the user's dry sound, when one was picked
    int dryChoice_ = 0;    // the entry of the dry sound chooser in use
    bool renderOutdated_ = false;
    bool placed_ = false;        // on its screen, at the first showing
    bool resultsSized_ = false;  // the border between charts and numbers set for the first table
    std::optional<TFitHost> fitHost_;
    volatile uint8_t fitStop_ = 0;  // raised when the window closes: stops the fit's render under way

    QListWidget* fileList_ = nullptr;
    QComboBox* channelChooser_ = nullptr;
    QComboBox* compareChooser_ = nullptr;  // the file overlaid on the chosen one; its data is the entry's id
    QComboBox* bandChooser_ = nullptr;     // every band, or one with its fits; its data is the nominal frequency
    QPushButton* fitButton_ = nullptr;
    QLabel* outdated_ = nullptr;
    QWidget* analysisPane_ = nullptr;
    QSplitter* results_ = nullptr;  // charts above, numbers below
    QLabel* summary_ = nullptr;
    QChartView* envelopeChart_ = nullptr;
    QChartView* decayChart_ = nullptr;
    QTableWidget* parameterTable_ = nullptr;
    QTabWidget* comparisonTabs_ = nullptr;  // decay times, and the energy parameters, of both files
    std::vector<QTableWidget*> comparisonTables_;
    QLabel* tableNote_ = nullptr;
    QLabel* advice_ = nullptr;
    QComboBox* drySoundChooser_ = nullptr;
    QSlider* mixSlider_ = nullptr;
    QLabel* mixValue_ = nullptr;
    QPushButton* listenButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* message_ = nullptr;
    // Last, so that they stop before what their work uses goes.
    TBackgroundTask analysisTask_;  // reads and analyses the chosen file
    TBackgroundTask listenTask_;    // mixes the dry sound through the impulse
    TBackgroundTask fitTask_;       // fits the design's materials to the chosen file
};

}  // namespace kelvara
