#include "acoustics/analysis_report.h"

#include <cmath>
#include <cstdio>

namespace kv::analysis {
namespace {

nlohmann::json Number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

std::string BandName(double nominalHz) {
    if (nominalHz == 0.0) {
        return "broadband";
    }
    char text[48];
    if (nominalHz >= 1000.0) {
        std::snprintf(text, sizeof text, "%g kHz", nominalHz / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%g Hz", nominalHz);
    }
    return text;
}

nlohmann::json FitJson(const TDecayFit& fit) {
    return {{"seconds", Number(fit.seconds)},         {"correlation", Number(fit.correlation)},
            {"rangeDb", {fit.topDb, fit.bottomDb}},   {"startSeconds", Number(fit.startSeconds)},
            {"endSeconds", Number(fit.endSeconds)},   {"slopeDbPerSecond", Number(fit.slopeDbPerSecond)},
            {"interceptDb", Number(fit.interceptDb)}, {"reachesRange", fit.reachesRange},
            {"rangeTooShort", fit.rangeTooShort}};
}

nlohmann::json BandJson(const TBandAnalysis& band, bool includeCurves) {
    nlohmann::json json = {{"band", BandName(band.nominalHz)},
                           {"nominalHz", band.nominalHz},
                           {"lowerEdgeHz", Number(band.nominalHz > 0 ? band.lowerEdgeHz : kUnknown)},
                           {"upperEdgeHz", Number(band.nominalHz > 0 ? band.upperEdgeHz : kUnknown)},
                           {"edt", FitJson(band.edt)},
                           {"t20", FitJson(band.t20)},
                           {"t30", FitJson(band.t30)},
                           {"c50Db", Number(band.c50Db)},
                           {"c80Db", Number(band.c80Db)},
                           {"d50", Number(band.d50)},
                           {"centreTimeSeconds", Number(band.centreTimeSeconds)},
                           {"noiseFloorDb", Number(band.noiseFloorDb)},
                           {"dynamicRangeDb", Number(band.dynamicRangeDb)},
                           {"truncationSeconds", Number(band.truncationSeconds)}};
    if (includeCurves) {
        json["decayCurveDb"] = band.decayCurveDb;
    }
    return json;
}

// "1.23", "1.23*" when the range is too short, "-" when unknown.
std::string FitCell(const TDecayFit& fit) {
    if (!std::isfinite(fit.seconds)) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.2f%s", fit.seconds, fit.rangeTooShort ? "*" : "");
    return text;
}

std::string ValueCell(double value, const char* format) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Row(const TBandAnalysis& band) {
    char line[256];
    std::snprintf(line, sizeof line, "%-10s %7s %7s %7s %7s %7s %6s %6s\n", BandName(band.nominalHz).c_str(),
                  FitCell(band.edt).c_str(), FitCell(band.t20).c_str(), FitCell(band.t30).c_str(),
                  ValueCell(band.c50Db, "%.1f").c_str(), ValueCell(band.c80Db, "%.1f").c_str(),
                  ValueCell(band.d50, "%.2f").c_str(), ValueCell(1000.0 * band.centreTimeSeconds, "%.0f").c_str());
    return line;
}

bool Selected(int channel, int wanted) { return wanted == kAllChannels || channel == wanted; }

}  // namespace

std::string FormatTable(const TImpulseAnalysis& analysis, int channel) {
    std::string text;
    bool anyTooShort = false;
    for (const TChannelAnalysis& c : analysis.channels) {
        if (!Selected(c.channel, channel)) {
            continue;
        }
        char heading[512];
        std::snprintf(heading, sizeof heading,
                      "Channel %d of %zu: direct sound at %s ms, %s dBFS, direct-to-reverberant %s dB; peak %s dBFS; "
                      "noise floor %s dB\n",
                      c.channel + 1, analysis.channels.size(), ValueCell(1000.0 * c.directSeconds, "%.1f").c_str(),
                      ValueCell(c.directLevelDb, "%.1f").c_str(), ValueCell(c.directToReverberantDb, "%+.1f").c_str(),
                      ValueCell(c.peakDb, "%.1f").c_str(), ValueCell(c.broadband.noiseFloorDb, "%.0f").c_str());
        text += heading;
        text += "Band         EDT s   T20 s   T30 s  C50 dB  C80 dB    D50  Ts ms\n";
        for (const TBandAnalysis& band : c.bands) {
            text += Row(band);
            anyTooShort = anyTooShort || band.edt.rangeTooShort || band.t20.rangeTooShort || band.t30.rangeTooShort;
        }
        text += Row(c.broadband);
        text += "\n";
    }
    if (anyTooShort) {
        text += "* the decay does not reach 10 dB above the noise floor below the evaluation range: unreliable\n";
    }
    for (const TAdvice& advice : analysis.advice) {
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
        for (const TBandAnalysis& band : c.bands) {
            bands.push_back(BandJson(band, includeCurves));
        }
        nlohmann::json json = {{"channel", c.channel + 1},
                               {"peakDb", Number(c.peakDb)},
                               {"peakSeconds", Number(c.peakSeconds)},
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
