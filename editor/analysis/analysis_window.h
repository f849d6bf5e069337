// The analysis window: what an impulse file does as a room would. For the file chosen from its list it shows,
// per channel, the waveform envelope, the energy decay curves of the octave bands with their T30 lines, the
// parameter table (EDT, T20, T30, C50, C80, D50, Ts per band) and the advice of the analysis; "Listen" plays a
// dry sound through the impulse with a chosen balance of wet and dry.
#pragma once

#include "acoustics/room_analysis.h"
#include "analysis/sound_output.h"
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
    // Closing the window ends the sound it plays.
    void closeEvent(QCloseEvent* event) override;

  private:
    struct TEntry {
        QString fileName;
        std::vector<kv::analysis::TAdvice> designAdvice;
        std::optional<kv::analysis::TImpulseAnalysis> analysis;  // once analysed
        QString problem;                                         // why the file could not be analysed
    };

    void BuildControls();
    QWidget* BuildListenPanel();
    void AddFile(const QString& fileName, std::vector<kv::analysis::TAdvice> designAdvice);
    // The entry of the file chosen in the list, analysed (or with its problem) once it is asked for; null when
    // none is chosen.
    TEntry* CurrentEntry();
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
    void OnStopClicked();
    void ShowPlaying(bool playing);
    // A line at the foot of the window: what happened, in red when something failed.
    void ShowMessage(const QString& text, bool problem);

    TPlatform& platform_;
    std::unique_ptr<TSoundOutput> sound_;
    std::vector<TEntry> entries_;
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
};

}  // namespace kelvara
