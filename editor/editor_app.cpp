#include "editor_app.h"

#include "acoustics/impulse_signal.h"
#include "acoustics/room_analysis.h"
#include "analysis/decay_plot.h"
#include "dialogs/editor_dialogs.h"
#include "jobs/batch.h"
#include "platform/desktop_platform.h"
#include "windows/main_window.h"

#include "kv/kv.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

namespace kelvara {

int RunEditor(int argc, char** argv, const TProcessSettings& settings) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Kelvara");
    QApplication::setOrganizationName("Orvanta");
    // Every number the editor shows uses "." whatever the user's locale.
    QLocale::setDefault(QLocale::c());
    TDesktopPlatform platform;
    if (KV_getVersion() != KV_INTERFACE_VERSION) {
        platform.Show(nullptr, "Invalid supporting DLL's version", "Error", TPlatform::Icon::Error);
        return kExitEngineVersion;
    }
    TEditorDialogs dialogs(platform);
    TMainWindow window(dialogs, platform, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    window.SetRunSettings(settings);
    dialogs.Attach(&window);
    window.show();
    return QApplication::exec();
}

int RunDecayPlot(const char* impulseFile, const char* plotFile, int channel) {
    namespace ka = kv::analysis;
    ka::TImpulseAnalysis analysis;
    try {
        analysis = ka::AnalyzeImpulse(ka::ReadSignalFile(impulseFile));
    } catch (const ka::EAnalysisError& error) {
        std::fprintf(stderr, "kelvara analyze: %s\n", error.what());
        return kExitLoadFailed;
    }
    // Painting needs a GUI application; the offscreen platform makes one without a display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int argc = 1;
    char name[] = "kelvara-editor";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    TPlotOptions options;
    options.title = QFileInfo(QString::fromLocal8Bit(impulseFile)).fileName();
    options.channel = channel - 1;
    const QString failure = WriteDecayPlot(analysis, QString::fromLocal8Bit(plotFile), options);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "kelvara analyze: %s\n", failure.toLocal8Bit().constData());
        return kExitGroupFailed;
    }
    return kExitOk;
}

}  // namespace kelvara
