// kelvara._engine: the engine's C interface and the room-acoustic analysis for Python. Designs cross as the bytes
// of a design record; renders release the GIL, and every engine failure becomes kelvara.EngineError with the
// engine's message.
#include "acoustics/absorption.h"
#include "acoustics/room_analysis.h"

#include "kv/kv.h"

#include <cstring>
#include <memory>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Raised for every failure the engine reports.
class EEngineFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs one engine call with a fresh error record and raises its message.
template <typename Call>
void Checked(Call&& call) {
    // Zeroed for each call, so a failure left by an earlier call cannot be mistaken for one of
    // this call.
    TErrorRecord error{};
    call(&error);
    if (error.failed) {
        // The length is bounded by the array, so a message that fills it without a terminating
        // zero is not read past its end.
        throw EEngineFailure(std::string(error.message, strnlen(error.message, sizeof error.message)));
    }
}

// The record held by `bytes`, which must be exactly one design record.
std::unique_ptr<TDesignRecord> RecordOf(const py::bytes& bytes) {
    // The view borrows the Python object's memory, which is enough here because the record is
    // copied out before returning. A wrong length must throw before that copy, which always reads
    // a full record; pybind11 shows the exception to Python as ValueError.
    const std::string_view view = bytes;
    if (view.size() != sizeof(TDesignRecord)) {
        throw std::invalid_argument("a design record is " + std::to_string(sizeof(TDesignRecord)) + " bytes, not " +
                                    std::to_string(view.size()));
    }
    auto design = std::make_unique<TDesignRecord>();
    std::memcpy(design.get(), view.data(), sizeof(TDesignRecord));
    return design;
}

// Copies the record's memory as it stands, the inverse of RecordOf, so callers may free their
// record as soon as this returns.
py::bytes BytesOf(const TDesignRecord& design) {
    return py::bytes(reinterpret_cast<const char*>(&design), sizeof design);
}

py::bytes DesignFromJson(const std::string& text) {
    auto design = std::make_unique<TDesignRecord>();
    Checked(
        [&](TErrorRecord* e) { KV_designFromJson(text.data(), static_cast<int64_t>(text.size()), design.get(), e); });
    return BytesOf(*design);
}

// pybind11 decodes the returned string as UTF-8 to make a Python str.
std::string DesignToJson(const py::bytes& record) {
    const auto design = RecordOf(record);
    int64_t byteCount = 0;
    // The first call passes no buffer and only learns the byte count; the second fills a string of
    // that size. Both must see the same unchanged record, or the size would not fit the text.
    Checked([&](TErrorRecord* e) { KV_designToJson(design.get(), nullptr, 0, &byteCount, e); });
    std::string text(static_cast<size_t>(byteCount), '\0');
    Checked([&](TErrorRecord* e) { KV_designToJson(design.get(), text.data(), byteCount, &byteCount, e); });
    return text;
}

py::bytes LoadDesign(const std::string& file, bool json) {
    auto design = std::make_unique<TDesignRecord>();
    // Both branches fill the same record and report through the same error record, so Checked
    // throws before BytesOf can hand out a record from a failed load.
    Checked([&](TErrorRecord* e) {
        json ? KV_loadDesignJson(file.c_str(), design.get(), e) : KV_loadSetup(file.c_str(), design.get(), e);
    });
    return BytesOf(*design);
}

void SaveDesign(const std::string& file, const py::bytes& record, bool json) {
    // Decoded before the engine is called, so bytes of the wrong length throw without the target
    // file being touched.
    const auto design = RecordOf(record);
    Checked([&](TErrorRecord* e) {
        json ? KV_saveDesignJson(file.c_str(), design.get(), e) : KV_saveSetup(file.c_str(), design.get(), e);
    });
}

// The samples of a render, owned until numpy takes them.
struct TRendered {
    std::vector<float> samples;
    int32_t channelCount = 0;
    int64_t frameCount = 0;
};

// The engine calls this back through the TImpulseBuffer that Render fills, with Render's TRendered
// as `user`. It runs while the GIL is released, so it must not touch Python objects. The pointer
// returned stays good only while the vector is not resized again.
float* ReserveRendered(int32_t channelCount, int64_t frameCount, void* user) {
    auto* rendered = static_cast<TRendered*>(user);
    rendered->channelCount = channelCount;
    rendered->frameCount = frameCount;
    // Both factors are widened first, so the product is not computed in 32 bits. 2 channels of
    // 48000 frames reserve 96000 floats.
    rendered->samples.resize(static_cast<size_t>(channelCount) * static_cast<size_t>(frameCount));
    return rendered->samples.data();
}

// Builds Python objects, so it must run with the GIL held; Render calls it after its released
// scope has ended.
py::dict StatisticsOf(const TRenderStatistics& statistics) {
    py::dict out;
    out["rays_planned"] = statistics.raysPlanned;
    out["rays_absorbed"] = statistics.raysAbsorbed;
    out["rays_escaped"] = statistics.raysEscaped;
    out["rays_timed_out"] = statistics.raysTimedOut;
    out["rays_stalled"] = statistics.raysStalled;
    // Only the first channelCount entries are copied, so a render with 2 channels gives a list of
    // 2 numbers.
    std::vector<int64_t> arrivals(statistics.arrivals, statistics.arrivals + statistics.channelCount);
    out["arrivals"] = arrivals;
    out["peak_before_normalisation"] = statistics.peakBeforeNormalisation;
    out["normalisation_gain"] = statistics.normalisationGain;
    out["engine"] = statistics.engine == KV_ENGINE_ACCURATE ? "accurate" : "classic";
    return out;
}

// Renders `group` of the record with `engine` on `threadCount` threads (0: one per core), without the GIL.
py::tuple Render(const py::bytes& record, int32_t group, int32_t engine, int32_t threadCount) {
    const auto design = RecordOf(record);
    auto rendered = std::make_unique<TRendered>();
    TRenderStatistics statistics{};
    // Value-initialisation leaves `size` at 0, so it has to be filled in by hand, here and in the
    // settings below.
    statistics.size = sizeof statistics;
    TProcessSettings settings{};
    settings.size = sizeof settings;
    settings.threadCount = threadCount;
    // The settings hold just a pointer to this local, which therefore has to outlive the engine
    // call.
    settings.statistics = &statistics;
    settings.engine = engine;
    // The buffer borrows the TRendered; the unique_ptr still owns it, so a failed render frees the
    // samples as the exception unwinds.
    const TImpulseBuffer buffer{sizeof(TImpulseBuffer), ReserveRendered, rendered.get()};
    {
        // Everything used in this scope is plain C++ memory copied or made beforehand. If Checked
        // throws, leaving the scope takes the GIL back before pybind11 turns the exception into a
        // Python one.
        const py::gil_scoped_release released;
        Checked([&](TErrorRecord* e) {
            KV_renderInto(design.get(), group, &buffer, &settings, nullptr, nullptr, nullptr, e);
        });
    }
    // Without explicit strides numpy takes the samples row by row: frame f of channel c is element
    // c * frameCount + f.
    const auto shape = std::vector<py::ssize_t>{rendered->channelCount, rendered->frameCount};
    // Fetched before release() below, which leaves `rendered` empty.
    float* data = rendered->samples.data();
    // The capsule takes over the TRendered and deletes it when the last array using it is gone.
    // Passing it as the array's base makes numpy use the samples in place rather than copy them.
    py::capsule owner(rendered.release(), [](void* held) { delete static_cast<TRendered*>(held); });
    return py::make_tuple(py::array_t<float>(shape, data, owner), StatisticsOf(statistics));
}

py::dict FitOf(const kv::analysis::TDecayFit& fit) {
    py::dict out;
    out["seconds"] = fit.Shown();
    out["status"] = fit.doubts.Status();
    return out;
}

// Serves the octave bands and the broadband result alike, so both reach Python with the same keys.
py::dict BandOf(const kv::analysis::TBandAnalysis& band) {
    py::dict out;
    out["band_hz"] = band.nominalHz;
    out["edt"] = FitOf(band.edt);
    out["t20"] = FitOf(band.t20);
    out["t30"] = FitOf(band.t30);
    out["c50_db"] = band.c50Db;
    out["c80_db"] = band.c80Db;
    out["d50"] = band.d50;
    out["ts_seconds"] = band.centreTimeSeconds;
    return out;
}

// ISO 3382-1 parameters of each channel of `impulse` (channels, frames) sampled at `sampleRateHz`.
py::list Analyze(const py::array_t<double, py::array::c_style | py::array::forcecast>& impulse, double sampleRateHz) {
    // The parameter type already converts other number types and layouts to contiguous doubles,
    // but not the number of dimensions. A single channel must come as (1, frames), since shape(1)
    // is read below.
    if (impulse.ndim() != 2) {
        throw std::invalid_argument("the impulse must be an array of (channels, frames)");
    }
    kv::analysis::TSignal signal;
    signal.sampleRateHz = sampleRateHz;
    const py::ssize_t frameCount = impulse.shape(1);
    for (py::ssize_t c = 0; c < impulse.shape(0); ++c) {
        // Rows are contiguous, so with 5 frames channel 1 starts at element 5.
        const double* row = impulse.data() + c * frameCount;
        // Each row is copied while the GIL is held, so the analysis works on its own samples and
        // not on memory Python code could change meanwhile.
        signal.channels.emplace_back(row, row + frameCount);
    }
    // Declared outside the scope below so that the result outlives it; the Python lists are built
    // from it once the GIL is held again.
    kv::analysis::TImpulseAnalysis analysis;
    {
        const py::gil_scoped_release released;
        analysis = kv::analysis::AnalyzeImpulse(signal);
    }
    py::list channels;
    for (const kv::analysis::TChannelAnalysis& channel : analysis.channels) {
        py::dict out;
        out["channel"] = channel.channel;
        out["direct_to_reverberant_db"] = channel.directToReverberantDb;
        py::list bands;
        for (const kv::analysis::TBandAnalysis& band : channel.bands) {
            bands.append(BandOf(band));
        }
        out["bands"] = bands;
        out["broadband"] = BandOf(channel.broadband);
        channels.append(out);
    }
    return channels;
}

py::list AbsorptionPresets() {
    py::list presets;
    for (const kv::analysis::TAbsorptionPreset& preset : kv::analysis::AbsorptionPresets()) {
        py::dict out;
        out["name"] = preset.name;
        out["category"] = preset.category;
        // Copied into a vector, which pybind11/stl.h turns into a Python list.
        out["absorption"] = std::vector<double>(preset.absorption.begin(), preset.absorption.end());
        out["source"] = preset.source;
        presets.append(out);
    }
    return presets;
}

}  // namespace

// The name here must match the extension's file name, or Python cannot find its init function on
// import.
PYBIND11_MODULE(_engine, module) {
    module.doc() = "The Kelvara engine's C interface and the ISO 3382-1 analysis (use the kelvara package instead).";
    // The Python base classes let callers catch engine failures as RuntimeError and analysis
    // failures as ValueError without knowing these types.
    py::register_exception<EEngineFailure>(module, "EngineError", PyExc_RuntimeError);
    py::register_exception<kv::analysis::EAnalysisError>(module, "AnalysisError", PyExc_ValueError);
    // The exact length RecordOf demands of every record passed in.
    module.attr("DESIGN_RECORD_SIZE") = sizeof(TDesignRecord);
    // These two are the values to pass as the `engine` argument of render.
    module.attr("ENGINE_CLASSIC") = KV_ENGINE_CLASSIC;
    module.attr("ENGINE_ACCURATE") = KV_ENGINE_ACCURATE;
    module.def("interface_version", &KV_getVersion, "The engine's interface version.");
    module.def("design_from_json", &DesignFromJson, py::arg("text"), "The record of a JSON design document.");
    module.def("design_to_json", &DesignToJson, py::arg("record"), "The JSON document of a design record.");
    module.def("load_design", &LoadDesign, py::arg("file"), py::arg("json"), "Reads a design file or JSON document.");
    module.def("save_design", &SaveDesign, py::arg("file"), py::arg("record"), py::arg("json"),
               "Writes a design file or JSON document, replacing `file` once complete.");
    // The py::arg names are the keywords Python callers may use, so renaming one breaks them. None
    // has a default, so all four arguments must be given.
    module.def("render", &Render, py::arg("record"), py::arg("group"), py::arg("engine"), py::arg("thread_count"),
               "Renders a group into (float32 array (channels, frames), statistics), without the GIL.");
    module.def("analyze", &Analyze, py::arg("impulse"), py::arg("sample_rate"),
               "ISO 3382-1 parameters per channel and octave band.");
    module.def("absorption_presets", &AbsorptionPresets, "The published absorption coefficients built in.");
}
