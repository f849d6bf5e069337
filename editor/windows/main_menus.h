// The main window's commands in one place: the menus (File, Edit, View, Render, Help) and the tool bar of canvas
// tools, each command with its name, shortcut and tip. The window connects them to what they do.
#pragma once

#include "canvas/canvas_editor.h"
#include "platform/platform.h"

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

namespace kelvara {

class TMainMenus final : public QObject {
    Q_OBJECT

  public:
    // The engine chosen last is read from `platform` and kept there; both must outlive this.
    TMainMenus(QMainWindow& window, TPlatform& platform);

    // The engine the Render menu has chosen.
    int32_t Engine() const { return engine_; }
    // Ticks the tool bar's button of `tool`.
    void ShowTool(TCanvasTool tool);
    // How `tool` is used: its button's status tip.
    QString ToolHint(TCanvasTool tool) const;
    // Disables the commands that change the design or start a render while one runs.
    void SetGenerating(bool running);

    QAction* newAction = nullptr;
    QAction* openAction = nullptr;
    QAction* importAction = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* fitPlanAction = nullptr;
    QAction* checkAction = nullptr;
    QAction* gridAction = nullptr;
    QAction* resetLayoutAction = nullptr;
    QAction* generateAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* analyzeAction = nullptr;
    QAction* aboutAction = nullptr;

  signals:
    void EngineChosen(int32_t engine);
    void ToolChosen(TCanvasTool tool);

  private:
    void BuildFileAndEdit(QMainWindow& window);
    void BuildView(QMainWindow& window);
    void BuildRender(QMainWindow& window);
    void BuildToolBar(QMainWindow& window);

    TPlatform& platform_;
    int32_t engine_ = 0;
    QActionGroup* tools_ = nullptr;
};

}  // namespace kelvara
