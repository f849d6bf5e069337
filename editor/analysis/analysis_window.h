// The analysis window: what an impulse file does as a room would. For the file chosen from its list it shows,
// per channel, the waveform envelope, the energy decay curves of the octave bands with their T30 lines, the
// parameter table (EDT, T20, T30, C50, C80, D50, Ts per band) and the advice of the analysis; "Listen" plays a
// dry sound through the impulse with a chosen balance of wet and dry.
#pragma once

#include "acoustics/room_analysis.h"
#include "analysis/sound_output.h"
#include "platform/background_task.h"
#include "platform/platform.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QChartView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QTableWidget;

namespace kelvara {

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

  protected:
    // Closing the window ends the sound it plays and drops a mix or an analysis under way.
    void closeEvent(QCloseEvent* event) override;

  private:
    struct TEntry {
        int id = 0;  // names the entry to the analysis of it that runs off the GUI thread
        QString fileName;
        std::vector<kv::analysis::TAdvice> designAdvice;
        std::optional<kv::analysis::TImpulseAnalysis> analysis;  // once analysed
        QString problem;                                         // why the file could not be analysed
    };

    void BuildControls();
    QWidget* BuildListenPanel();
    void AddFile(const QString& fileName, std::vector<kv::analysis::TAdvice> designAdvice);
    // The entry of the file chosen in the list; null when none is chosen. Its analysis (or its problem) is there
    // once done: the first time it is asked for, the analysis starts off the GUI thread, and the entry is shown
    // again when it is done.
    TEntry* CurrentEntry();
    // Takes the analysis of the entry named `id`, or why there is none, and shows the chosen file again.
    void FinishAnalysis(int id, std::shared_ptr<kv::analysis::TImpulseAnalysis> analysis, const QString& problem);
    // The analysis of the channel chosen for `entry`; null when there is none.
    const kv::analysis::TChannelAnalysis* ChosenChannel(const TEntry* entry) const;

    void OnFileChosen();
    // Shows the chosen file's analysis for the chosen channel, or clears the view.
    void ShowAnalysis();
    void ShowSummary(const TEntry& entry, const kv::analysis::TChannelAnalysis& channel);
    void ShowEnvelope(const kv::analysis::TImpulseAnalysis& analysis, const kv::analysis::TChannelAnalysis& channel);
    void ShowDecays(const kv::analysis::TImpulseAnalysis& analysis, const kv::analysis::TChannelAnalysis& channel);
    void ShowTable(const kv::analysis::TChannelAnalysis& channel);
    void ShowAdvice(const TEntry& entry, int channel);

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

    QListWidget* fileList_ = nullptr;
    QComboBox* channelChooser_ = nullptr;
    QLabel* summary_ = nullptr;
    QChartView* envelopeChart_ = nullptr;
    QChartView* decayChart_ = nullptr;
    QTableWidget* parameterTable_ = nullptr;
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
};

}  // namespace kelvara
