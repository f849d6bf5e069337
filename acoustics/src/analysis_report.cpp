/*
 * Writes one analysis as a text table with footnotes, as lines of advice, or as JSON. The public
 * functions take a zero-based channel or kAllChannels and leave out what does not match, while the
 * output numbers channels from 1. For the table, cells are formatted band by band and TFootnotes
 * gathers the doubts on the way, so its text follows the last channel. The JSON keeps numbers
 * unrounded.
 */
#include "acoustics/analysis_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kv::analysis {
namespace {

// JSON has no NaN or infinity; an unknown number is written as null, which readers can tell from a
// true 0.
nlohmann::json Number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

nlohmann::json DoubtsJson(const TDoubts& doubts) {
    nlohmann::json keys = nlohmann::json::array();
    for (const EDoubt doubt : doubts.List()) {
        keys.push_back(DoubtInfo(doubt).key);
    }
    return keys;
}

// Gives the time twice: "seconds" is null when the doubts withhold it, as in the table, and
// "fittedSeconds" keeps what the fit gave, so that a reader can weigh it against the listed
// doubts.
nlohmann::json FitJson(const TDecayFit& fit) {
    return {{"seconds", Number(fit.Shown())},
            {"fittedSeconds", Number(fit.seconds)},
            {"status", fit.doubts.Status()},
            {"doubts", DoubtsJson(fit.doubts)},
            {"correlation", Number(fit.correlation)},
            {"rangeDb", {fit.topDb, fit.bottomDb}},
            {"startSeconds", Number(fit.startSeconds)},
            {"endSeconds", Number(fit.endSeconds)},
            {"slopeDbPerSecond", Number(fit.slopeDbPerSecond)},
            {"interceptDb", Number(fit.interceptDb)},
            {"reachesRange", fit.reachesRange},
            {"rangeTooShort", fit.rangeTooShort}};
}

// Serves octave bands and the broadband result alike; the latter has nominalHz 0 and therefore
// null edges. Without includeCurves the key of the curve is absent, not null.
nlohmann::json BandJson(const TBandAnalysis& band, bool includeCurves) {
    nlohmann::json json = {{"band", BandName(band)},
                           {"nominalHz", band.nominalHz},
                           {"highPass", band.highPass},
                           {"lowerEdgeHz", Number(band.nominalHz > 0 ? band.lowerEdgeHz : kUnknown)},
                           {"upperEdgeHz", Number(band.nominalHz > 0 ? band.upperEdgeHz : kUnknown)},
                           {"edt", FitJson(band.edt)},
                           {"t20", FitJson(band.t20)},
                           {"t30", FitJson(band.t30)},
                           {"c50Db", Number(band.c50Db)},
                           {"c80Db", Number(band.c80Db)},
                           {"d50", Number(band.d50)},
                           {"centreTimeSeconds", Number(band.centreTimeSeconds)},
                           {"energyStatus", band.energyDoubts.Status()},
                           {"energyDoubts", DoubtsJson(band.energyDoubts)},
                           {"noiseFloorDb", Number(band.noiseFloorDb)},
                           {"dynamicRangeDb", Number(band.dynamicRangeDb)},
                           {"truncationSeconds", Number(band.truncationSeconds)}};
    if (includeCurves) {
        json["decayCurveDb"] = band.decayCurveDb;
    }
    return json;
}

// "1.23", "1.23*" with the signs of its doubts, "-" when unknown or withheld.
std::string FitCell(const TDecayFit& fit) {
    if (!std::isfinite(fit.Shown())) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.2f%s", fit.seconds, fit.doubts.Signs().c_str());
    return text;
}

// The format must take exactly one double, since it reaches snprintf as it is. Without doubts the
// result is the bare number, as the channel headings need it.
std::string ValueCell(double value, const char* format, const TDoubts& doubts = {}) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text + doubts.Signs();
}

std::string Row(const TBandAnalysis& band) {
    char line[256];
    const TDoubts& energy = band.energyDoubts;
    // The widths match the heading in FormatTable, where the value columns end at characters 18,
    // 26, 34, 42, 50, 57 and 64; change both together. The centre time is held in seconds and
    // shown in milliseconds.
    std::snprintf(line, sizeof line, "%-10s %7s %7s %7s %7s %7s %6s %6s\n", BandName(band).c_str(),
                  FitCell(band.edt).c_str(), FitCell(band.t20).c_str(), FitCell(band.t30).c_str(),
                  ValueCell(band.c50Db, "%.1f", energy).c_str(), ValueCell(band.c80Db, "%.1f", energy).c_str(),
                  ValueCell(band.d50, "%.2f", energy).c_str(),
                  ValueCell(1000.0 * band.centreTimeSeconds, "%.0f", energy).c_str());
    return line;
}

// What the table leaves out or marks: one line per sign used, and per withholding doubt the values it withholds
// ("EDT at 1 kHz, 4 kHz; T30 at 63 Hz"), in the order of the table.
class TFootnotes {
  public:
    // Sorts the doubts of a value into two kinds. One with a sign is just marked as used; one
    // without a sign records the parameter and the band it concerns. Channels share one
    // TFootnotes, so the same band can arrive again and is then not repeated: EDT withheld at 1
    // kHz in both channels of a stereo impulse names 1 kHz once.
    void Add(const std::string& parameter, const TBandAnalysis& band, const TDoubts& doubts) {
        for (const EDoubt doubt : doubts.List()) {
            const size_t i = static_cast<size_t>(doubt);
            if (DoubtInfo(doubt).sign != 0) {
                marked_[i] = true;
                continue;
            }
            auto& uses = withheld_[i];
            // The search runs through a vector, which keeps the parameters in the order of their
            // arrival; a sorted map would lose the order of the table.
            auto use = std::find_if(uses.begin(), uses.end(), [&](const auto& u) { return u.first == parameter; });
            if (use == uses.end()) {
                // Inserting may move the elements, so the iterator is taken anew from the result.
                use = uses.insert(uses.end(), {parameter, {}});
            }
            const std::string name = BandName(band);
            if (std::find(use->second.begin(), use->second.end(), name) == use->second.end()) {
                use->second.push_back(name);
            }
        }
    }

    std::string Text() const {
        std::string text;
        // The legend of the signs comes first, then the withheld values, both in the order of
        // Doubts(). A doubt that did not occur gives no line.
        for (const TDoubtInfo& info : Doubts()) {
            if (marked_[static_cast<size_t>(info.doubt)]) {
                text += std::string(1, info.sign) + " " + info.text + "\n";
            }
        }
        for (const TDoubtInfo& info : Doubts()) {
            const size_t i = static_cast<size_t>(info.doubt);
            std::string list;
            for (const auto& [parameter, bands] : withheld_[i]) {
                list += (list.empty() ? "" : "; ") + parameter + " at ";
                for (size_t b = 0; b < bands.size(); ++b) {
                    list += (b == 0 ? "" : ", ") + bands[b];
                }
            }
            if (!list.empty()) {
                text += "- " + list + ": " + info.text + "\n";
            }
        }
        return text;
    }

  private:
    // Both arrays are indexed by the value of EDoubt, so its values must run from 0 to kDoubtCount
    // - 1.
    std::array<bool, kDoubtCount> marked_{};
    std::array<std::vector<std::pair<std::string, std::vector<std::string>>>, kDoubtCount> withheld_;
};

// Both numbers are zero-based; the + 1 is added where a channel is printed.
bool Selected(int channel, int wanted) { return wanted == kAllChannels || channel == wanted; }

}  // namespace

std::string FormatTable(const TImpulseAnalysis& analysis, int channel) {
    std::string text;
    TFootnotes footnotes;
    for (const TChannelAnalysis& c : analysis.channels) {
        if (!Selected(c.channel, channel)) {
            continue;
        }
        char heading[512];
        // Without a direct sound there is no level or ratio to report, so the onset time takes
        // their place.
        const std::string direct = std::isfinite(c.directSeconds)
                                       ? "direct sound at " + ValueCell(1000.0 * c.directSeconds, "%.1f") + " ms, " +
                                             ValueCell(c.directLevelDb, "%.1f") + " dBFS, direct-to-reverberant " +
                                             ValueCell(c.directToReverberantDb, "%+.1f") + " dB"
                                       : "no direct sound (the onset at " + ValueCell(1000.0 * c.onsetSeconds, "%.1f") +
                                             " ms is not impulsive)";
        const std::string noise = std::isfinite(c.broadband.noiseFloorDb)
                                      ? "noise floor " + ValueCell(c.broadband.noiseFloorDb, "%.0f") + " dB"
                                      : "no noise floor";
        // The total counts the channels of the analysis, not the selected ones: the second channel
        // of a stereo impulse reads "Channel 2 of 2" even when it is asked for alone.
        std::snprintf(heading, sizeof heading, "Channel %d of %zu: %s; peak %s dBFS; %s\n", c.channel + 1,
                      analysis.channels.size(), direct.c_str(), ValueCell(c.peakDb, "%.1f").c_str(), noise.c_str());
        text += heading;
        text += "Band         EDT s   T20 s   T30 s  C50 dB  C80 dB    D50  Ts ms\n";
        for (const TBandAnalysis* band : TableRows(c)) {
            text += Row(*band);
            footnotes.Add("EDT", *band, band->edt.doubts);
            footnotes.Add("T20", *band, band->t20.doubts);
            footnotes.Add("T30", *band, band->t30.doubts);
            // The energy values share one set of doubts, so they get one note under a common name.
            footnotes.Add("C50-Ts", *band, band->energyDoubts);
        }
        text += "\n";
    }
    text += footnotes.Text();
    return text;
}

std::string FormatAdvice(const TImpulseAnalysis& analysis, int channel) {
    std::string text;
    for (const TAdvice& advice : analysis.advice) {
        // A negative channel marks advice about the whole impulse, which is shown whichever
        // channel is selected.
        if (advice.channel < 0 || Selected(advice.channel, channel)) {
            text += "Advice: " + advice.message + "\n";
        }
    }
    return text;
}

nlohmann::json ToJson(const TImpulseAnalysis& analysis, bool includeCurves, int channel) {
    nlohmann::json channels = nlohmann::json::array();
    for (const TChannelAnalysis& c : analysis.channels) {
        if (!Selected(c.channel, channel)) {
            continue;
        }
        nlohmann::json bands = nlohmann::json::array();
        // The octave bands fill the array, while the broadband result gets a key of its own next
        // to it.
        for (const TBandAnalysis& band : c.bands) {
            bands.push_back(BandJson(band, includeCurves));
        }
        nlohmann::json json = {{"channel", c.channel + 1},
                               {"peakDb", Number(c.peakDb)},
                               {"peakSeconds", Number(c.peakSeconds)},
                               {"onsetSeconds", Number(c.onsetSeconds)},
                               {"directSeconds", Number(c.directSeconds)},
                               {"directLevelDb", Number(c.directLevelDb)},
                               {"directToReverberantDb", Number(c.directToReverberantDb)},
                               {"broadband", BandJson(c.broadband, includeCurves)},
                               {"bands", bands}};
        if (includeCurves) {
            json["envelopeDb"] = c.envelopeDb;
        }
        channels.push_back(json);
    }
    nlohmann::json advice = nlohmann::json::array();
    for (const TAdvice& a : analysis.advice) {
        if (a.channel < 0 || Selected(a.channel, channel)) {
            // Whatever is not DirectSoundDominates is written as "windowTooShortForBandGains", so
            // a further kind of advice needs its own key here. A null channel stands for the whole
            // impulse.
            advice.push_back({{"kind", a.kind == EAdviceKind::DirectSoundDominates ? "directSoundDominates"
                                                                                   : "windowTooShortForBandGains"},
                              {"channel", a.channel < 0 ? nlohmann::json() : nlohmann::json(a.channel + 1)},
                              {"message", a.message}});
        }
    }
    return {{"sampleRateHz", analysis.sampleRateHz},
            {"durationSeconds", analysis.durationSeconds},
            {"curveStepSeconds", analysis.curveStepSeconds},
            {"channels", channels},
            {"advice", advice}};
}

}  // namespace kv::analysis
