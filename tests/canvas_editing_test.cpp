// Editing the floor plan on the main window's canvas with real mouse events and modifiers.
// Mouse events take the window system's path, as the user's do, so the cursor's own moves come back as
// mouse movements to the widget holding the mouse.
#define QTEST_QPA_MOUSE_HANDLING
#include "support/editor_fakes.h"
#include "windows/canvas_widget.h"
#include "windows/main_window.h"

#include "kv/design_record.hpp"

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <cmath>
#include <functional>

using kelvara::TCanvasMode;

namespace {

constexpr double kPixelsPerUnit = 463 / 5.1;

// The main window with every seam scripted; the canvas is driven through its widget.
struct Editor {
    kvtest::ScriptedPlatform platform;
    kvtest::ScriptedDialogs dialogs;
    kelvara::TMainWindow form{dialogs, platform};
    kelvara::TCanvasWidget* image = form.findChild<kelvara::TCanvasWidget*>("canvas");

    Editor() {
        form.show();
        // The cursor's echo reaches only an exposed window.
        static_cast<void>(QTest::qWaitForWindowExposed(&form));
    }

    kelvara::TDesignDocument& Document() { return form.Document(); }
    const TDesignRecord& Design() { return form.Document().Record(); }
    const kelvara::TCanvasState& Canvas() const { return form.Canvas().State(); }
    // Shows the design changed by `change`, as if loaded from a file.
    void Edit(const std::function<void(TDesignRecord&)>& change) {
        TDesignRecord design = Design();
        change(design);
        Document().Replace(design);
    }

    QPoint Pixel(double x, double y) const {
        const kelvara::TPixel pixel = form.Canvas().Geometry().WorldToScreen({x, y});
        return {pixel.x, pixel.y};
    }
    QPoint VertexPixel(int vertex) const {
        const kelvara::TPixel pixel = form.Canvas().Geometry().VertexToScreen(vertex);
        return {pixel.x, pixel.y};
    }

    void Click(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(image, Qt::LeftButton, modifiers, at);
    }
    void RightClick(QPoint at) { QTest::mouseClick(image, Qt::RightButton, {}, at); }
    // Press, release, the second press (a double click) and its release.
    void DoubleClick(QPoint at) {
        QTest::mouseDClick(image, Qt::LeftButton, {}, at);
        QTest::mouseRelease(image, Qt::LeftButton, {}, at);
    }
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(image, Qt::LeftButton, {}, from);
        QTest::mouseMove(image, to);
        QTest::mouseRelease(image, Qt::LeftButton, {}, to);
    }

    void SelectMaterial(int row) {
        auto* list = form.findChild<QListWidget*>("materialList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    void SelectGroup(int row) {
        auto* list = form.findChild<QListWidget*>("groupList");
        // Beside the check box, so the click selects without toggling it.
        const QRect item = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(item.right() - 4, item.center().y()));
    }
    bool Enabled(const char* button) const { return form.findChild<QPushButton*>(button)->isEnabled(); }

    // Opens the pop-up menu on the object at `at`; the captions of its visible items.
    QStringList PopupAt(QPoint at) {
        RightClick(at);
        auto* menu = form.findChild<QMenu*>("canvasMenu");
        QStringList captions;
        if (menu->isVisible()) {
            for (const QAction* action : menu->actions()) {
                if (action->isVisible()) {
                    captions << action->text();
                }
            }
        }
        return captions;
    }
    void Choose(const char* action) {
        form.findChild<QAction*>(action)->trigger();
        form.findChild<QMenu*>("canvasMenu")->hide();
    }

    void Vertex(int slot, double x, double y) {
        Edit([&](TDesignRecord& design) { design.vertices[slot] = TVertexSlot{1, -1, x, y}; });
    }
    void Wall(int slot, int a, int b, int material) {
        Edit([&](TDesignRecord& design) {
            TWallSlot& wall = design.walls[slot];
            wall = TWallSlot{};
            wall.used = 1;
            wall.vertexA = a;
            wall.vertexB = b;
            wall.material = material;
            wall.mix = 1.0;
        });
    }
    void Material(int slot, const char* name, int32_t colour = 0) {
        Edit([&](TDesignRecord& design) {
            TMaterialSlot& material = design.materials[slot];
            material.used = 1;
            kv::SetTextField(material.name, name);
            material.colour = colour;
        });
    }
    void Emitter(int slot, int vertex, int group = 0) {
        Edit([&](TDesignRecord& design) {
            TEmitterSlot& emitter = design.emitters[slot];
            emitter = TEmitterSlot{};
            emitter.used = 1;
            emitter.vertex = vertex;
            emitter.cone = M_PI / 3;
            emitter.group = group;
            design.vertices[vertex].emitter = slot;
        });
    }
    void Group(int slot, const char* name) {
        Edit([&](TDesignRecord& design) {
            design.groups[slot].used = 1;
            kv::SetTextField(design.groups[slot].name, name);
        });
    }
    void Undo() { form.findChild<QAction*>("undoAction")->trigger(); }
};

bool Joins(const TWallSlot& wall, int a, int b) { return wall.used && wall.vertexA == a && wall.vertexB == b; }

std::vector<int32_t> SlotsOf(const std::vector<kelvara::TNamedSlot>& list) {
    std::vector<int32_t> order;
    for (const kelvara::TNamedSlot& item : list) {
        order.push_back(item.slot);
    }
    return order;
}

}  // namespace

class CanvasEditingTest : public QObject {
    Q_OBJECT

  private slots:
    void ctrlClicksBuildATriangleRoom() {
        Editor editor;
        editor.SelectMaterial(0);
        const QPoint a = editor.Pixel(1, 1);
        const QPoint b = editor.Pixel(3, 1);
        const QPoint c = editor.Pixel(2, 3);
        editor.Click(a, Qt::ControlModifier);
        QCOMPARE(editor.Canvas().selectedVertex, 0);
        editor.Click(b, Qt::ControlModifier);
        editor.Click(c, Qt::ControlModifier);
        editor.Click(a, Qt::ControlModifier);  // closes the room on the first vertex
        const TDesignRecord& design = editor.Design();
        QVERIFY(Joins(design.walls[0], 0, 1));
        QVERIFY(Joins(design.walls[1], 1, 2));
        QVERIFY(Joins(design.walls[2], 2, 0));
        QVERIFY(!design.vertices[3].used);
        QCOMPARE(design.materials[0].useCount, 3);
        QCOMPARE(editor.Canvas().selectedVertex, 0);
        QCOMPARE(editor.platform.beeps, 0);
        // The walls are on the canvas, in the air's colour.
        const QPoint middle = (editor.VertexPixel(0) + editor.VertexPixel(1)) / 2;
        QCOMPARE(editor.image->Bitmap().pixelColor(middle), QColor(Qt::black));

        // The same wall again: a beep, no wall, and the selection moves on.
        editor.Click(b, Qt::ControlModifier);
        QCOMPARE(editor.platform.beeps, 1);
        QVERIFY(!design.walls[3].used);
        QCOMPARE(editor.Canvas().selectedVertex, 1);
        // A vertex may not be joined to itself.
        editor.Click(b, Qt::ControlModifier);
        QCOMPARE(editor.platform.beeps, 2);
        QVERIFY(!design.walls[3].used);
    }

    // The Draw Walls tool starts where the user clicks, not at a vertex selected before; it goes on from the
    // chain it draws, and Ctrl+click still builds from the selected vertex.
    void drawWallsStartsAfreshUnlessCtrlIsHeld() {
        Editor editor;
        editor.SelectMaterial(0);
        editor.Vertex(0, 1, 1);
        editor.Click(editor.VertexPixel(0));  // selected with the Select tool
        QCOMPARE(editor.Canvas().selectedVertex, 0);
        editor.form.SetTool(kelvara::TCanvasTool::DrawWalls);
        editor.Click(editor.Pixel(3, 1));
        QVERIFY(!editor.Design().walls[0].used);  // a new vertex, no wall from the old one
        QCOMPARE(editor.Canvas().selectedVertex, 1);
        editor.Click(editor.Pixel(3, 3));  // the chain goes on
        QVERIFY(Joins(editor.Design().walls[0], 1, 2));
        editor.Click(editor.VertexPixel(0), Qt::ControlModifier);  // Ctrl: from the selected vertex
        QVERIFY(Joins(editor.Design().walls[1], 2, 0));
        editor.form.SetTool(kelvara::TCanvasTool::Select);
        editor.Click(editor.VertexPixel(1));
        editor.form.SetTool(kelvara::TCanvasTool::DrawWalls);
        editor.Click(editor.VertexPixel(0), Qt::ControlModifier);
        QVERIFY(Joins(editor.Design().walls[2], 1, 0));
    }

    void wallsNeedASelectedMaterialAndFreeEnds() {
        Editor editor;
        editor.Vertex(5, 4, 4);
        editor.Emitter(0, 5);
        editor.Click(editor.Pixel(1, 1), Qt::ControlModifier);
        QCOMPARE(editor.Canvas().selectedVertex, 0);
        // No material selected: the status bar says why nothing happened.
        editor.form.findChild<QListWidget*>("materialList")->clearSelection();
        editor.Click(editor.Pixel(2, 1), Qt::ControlModifier);
        QCOMPARE(editor.platform.beeps, 1);
        QCOMPARE(editor.form.statusBar()->currentMessage(), QString("Choose a material first"));
        QVERIFY(!editor.Design().vertices[1].used);
        // A wall may not end at an emitter's vertex.
        editor.SelectMaterial(0);
        editor.Click(editor.Pixel(4, 4), Qt::ControlModifier);
        QCOMPARE(editor.platform.beeps, 2);
        QVERIFY(!editor.Design().walls[0].used);
        // CTRL on a vertex with nothing selected only beeps.
        editor.Click(editor.Pixel(3, 3));
        QCOMPARE(editor.Canvas().selectedVertex, -1);
        editor.Click(editor.Pixel(1, 1), Qt::ControlModifier);
        QCOMPARE(editor.platform.beeps, 3);
    }

    void splittingARecepingCardioidWallGivesTwoAlike() {
        Editor editor;
        editor.Material(1, "Brick");
        editor.Vertex(0, 1, 1);
        editor.Vertex(1, 3, 1);
        editor.Wall(0, 0, 1, 1);
        editor.Edit([](TDesignRecord& design) {
            TWallSlot& wall = design.walls[0];
            wall.recepting = 1;
            wall.pattern = 2;
            wall.channel = 1;
            wall.mix = 0.5;
        });
        editor.Click(editor.Pixel(2, 1) + QPoint(0, 1), Qt::ControlModifier);

        const TDesignRecord& design = editor.Design();
        QVERIFY(design.vertices[2].used);
        QVERIFY(std::abs(design.vertices[2].y - 1.0) < 1 / kPixelsPerUnit);
        QVERIFY(Joins(design.walls[0], 0, 2));
        QVERIFY(Joins(design.walls[1], 2, 1));
        for (const TWallSlot& half : {design.walls[0], design.walls[1]}) {
            QCOMPARE(half.recepting, uint8_t{1});
            QCOMPARE(half.pattern, 2);
            QCOMPARE(half.channel, 1);
            QCOMPARE(half.mix, 0.5);
            QCOMPARE(half.material, 1);
        }
        QCOMPARE(design.materials[1].useCount, 2);
        QCOMPARE(editor.Canvas().selectedVertex, 2);
        // One step, which undo takes back whole.
        QCOMPARE(editor.Document().History().count(), 1);
        editor.Undo();
        QVERIFY(Joins(design.walls[0], 0, 1));
        QVERIFY(!design.walls[1].used && !design.vertices[2].used);
        QCOMPARE(editor.Canvas().selectedVertex, -1);
    }

    void splitOntoAnExistingVertexIsRefused() {
        Editor editor;
        editor.Vertex(0, 1, 1);
        editor.Vertex(1, 3, 1);
        editor.Wall(0, 0, 1, 0);
        QTest::mouseClick(editor.form.findChild<QPushButton*>("gridButton"), Qt::LeftButton);
        QVERIFY(editor.Canvas().gridOn);
        // The wall is picked 0.05 units from its end, but the split point snaps onto that end.
        editor.Click(editor.Pixel(1.05, 1), Qt::ControlModifier);
        QCOMPARE(editor.platform.beeps, 1);
        QVERIFY(!editor.Design().vertices[2].used);
        QVERIFY(Joins(editor.Design().walls[0], 0, 1));
    }

    void draggingStopsAtTheAxesAndRefusesToDropOnAVertex() {
        Editor editor;
        editor.Vertex(0, 1, 1);
        editor.Vertex(1, 2, 2);
        editor.Vertex(2, 3, 1);
        editor.Vertex(3, 3, 3);
        editor.Wall(0, 2, 3, 0);
        const QPoint start = editor.VertexPixel(0);

        QTest::mousePress(editor.image, Qt::LeftButton, {}, start);
        QTest::mouseMove(editor.image, {5, start.y()});
        QCOMPARE(editor.Canvas().mode, TCanvasMode::Dragging);
        QCOMPARE(editor.Design().vertices[0].x, 1.0);  // the record waits for the drop
        QCOMPARE(editor.form.Canvas().Geometry().VertexPosition(0).x, 0.0);
        QTest::mouseRelease(editor.image, Qt::LeftButton, {}, {5, start.y()});
        QCOMPARE(editor.Design().vertices[0].x, 0.0);
        QCOMPARE(editor.Design().vertices[0].y, 90 / kPixelsPerUnit);
        QCOMPARE(editor.Canvas().mode, TCanvasMode::Idle);

        // Onto vertex 1: refused, the vertex stays.
        editor.Drag(editor.VertexPixel(0), editor.VertexPixel(1));
        QCOMPARE(editor.platform.beeps, 1);
        QCOMPARE(editor.Design().vertices[0].x, 0.0);
        // Onto the wall: accepted.
        editor.Drag(editor.VertexPixel(0), editor.Pixel(3, 2));
        QCOMPARE(editor.platform.beeps, 1);
        QVERIFY(std::abs(editor.Design().vertices[0].x - 3.0) < 1 / kPixelsPerUnit);
        // While captured, other presses are ignored.
        QTest::mousePress(editor.image, Qt::LeftButton, {}, editor.VertexPixel(1));
        QTest::mousePress(editor.image, Qt::RightButton, {}, editor.Pixel(3, 2));
        QCOMPARE(editor.Canvas().selectedVertex, 1);
        QVERIFY(!editor.form.findChild<QMenu*>("canvasMenu")->isVisible());
        QTest::mouseRelease(editor.image, Qt::RightButton, {}, editor.Pixel(3, 2));
        QTest::mouseRelease(editor.image, Qt::LeftButton, {}, editor.VertexPixel(1));
        QCOMPARE(editor.Canvas().mode, TCanvasMode::Idle);

        // Each drop is one step, and a refused drop none.
        QCOMPARE(editor.Document().History().count(), 2);
        QCOMPARE(editor.Document().History().undoText(), QString("Move vertex"));
        editor.Undo();
        QCOMPARE(editor.Design().vertices[0].x, 0.0);
    }

    void the151stWallIsRefusedButItsNewVertexStays() {
        Editor editor;
        editor.Vertex(0, 1, 1);
        editor.Vertex(2, 4, 4);
        editor.Vertex(3, 4.5, 4.5);
        for (int slot = 0; slot < KV_MAX_WALLS; ++slot) {
            editor.Wall(slot, 2, 3, 0);
        }
        editor.SelectMaterial(0);
        editor.Click(editor.VertexPixel(0));
        editor.Click(editor.Pixel(2, 1), Qt::ControlModifier);
        QCOMPARE(editor.platform.shown.size(), 1);
        QCOMPARE(editor.platform.shown[0].text,
                 QString("A design holds at most 150 walls: delete one to draw another"));
        QCOMPARE(editor.platform.shown[0].icon, kelvara::TPlatform::Icon::Error);
        QVERIFY(editor.Design().vertices[1].used);
        QCOMPARE(editor.Canvas().selectedVertex, 0);
        QCOMPARE(editor.Design().materials[0].useCount, KV_MAX_WALLS);
    }

    void altClickPlacesEmittersUpToTheLimits() {
        Editor editor;
        editor.Click(editor.Pixel(2, 2), Qt::AltModifier);
        const TDesignRecord& design = editor.Design();
        QVERIFY(design.emitters[0].used);
        QCOMPARE(design.emitters[0].vertex, 0);
        QCOMPARE(design.vertices[0].emitter, 0);
        QCOMPARE(design.emitters[0].cone, M_PI / 3);
        QCOMPARE(design.emitters[0].rayCount, 1000);
        QCOMPARE(design.groups[0].emitterCount, 1);
        QCOMPARE(editor.Canvas().selectedVertex, 0);
        // On an object: a beep.
        editor.Click(editor.Pixel(2, 2), Qt::AltModifier);
        QCOMPARE(editor.platform.beeps, 1);

        for (int slot = 1; slot < KV_MAX_EMITTERS; ++slot) {
            editor.Vertex(slot, 0.3 * slot, 4.5);
            editor.Emitter(slot, slot);
        }
        editor.Click(editor.Pixel(4, 1), Qt::AltModifier);
        QCOMPARE(editor.platform.shown.back().text,
                 QString("A design holds at most 10 emitters: delete one to place another"));
        QVERIFY(!design.vertices[KV_MAX_EMITTERS].used);

        // With every vertex in use and an emitter free, nothing is left behind either.
        editor.Edit([](TDesignRecord& changed) { changed.emitters[9].used = 0; });
        for (int slot = KV_MAX_EMITTERS; slot < KV_MAX_VERTICES; ++slot) {
            editor.Vertex(slot, 4.9, 0.1);
        }
        editor.Click(editor.Pixel(4, 1), Qt::AltModifier);
        QCOMPARE(editor.platform.shown.back().text,
                 QString("A design holds at most 200 vertices: delete one to add another"));
        QVERIFY(!design.emitters[9].used);
        QCOMPARE(editor.platform.shown.size(), 2);
    }

    void shiftDragTurnsAndWidensTheConeWithinItsClamps() {
        Editor editor;
        editor.Click(editor.Pixel(2.5, 2.5), Qt::AltModifier);
        // The gesture shows the emitter's new pose at once and stores it as one step when it ends.
        const kelvara::TEmitterPose& emitter = editor.Canvas().pose;
        const TEmitterSlot& stored = editor.Design().emitters[0];
        const QPoint home = editor.VertexPixel(0);
        const double x = editor.Design().vertices[0].x;
        // Pressed 5 pixels right of the vertex; after the first step every movement counts from the vertex.
        const QPoint press = home + QPoint(5, 0);
        QTest::mousePress(editor.image, Qt::LeftButton, Qt::ShiftModifier, press);
        QCOMPARE(editor.Canvas().mode, TCanvasMode::Adjusting);

        QTest::mouseMove(editor.image, press + QPoint(0, -600));  // far up: as wide as allowed
        QVERIFY(std::abs(emitter.cone - (2 * M_PI - 0.18)) < 1e-12);
        QVERIFY(QGuiApplication::overrideCursor() != nullptr);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        // The cursor is held on the vertex; its echo is not taken for a movement.
        QCOMPARE(QCursor::pos(), editor.image->mapToGlobal(home));
        QCoreApplication::processEvents();
        QVERIFY(std::abs(emitter.cone - (2 * M_PI - 0.18)) < 1e-12);

        QTest::mouseMove(editor.image, home + QPoint(0, 1200));  // far down: as narrow as allowed
        QVERIFY(std::abs(emitter.cone - 0.18) < 1e-12);
        QTest::mouseMove(editor.image, home + QPoint(0, -10));  // 10 pixels widen by 1/(3π)
        QVERIFY(std::abs(emitter.cone - (0.18 + 1 / (3 * M_PI))) < 1e-12);

        QTest::mouseMove(editor.image, home + QPoint(-10, 0));  // 10 pixels left: 3 degrees counterclockwise
        QVERIFY(std::abs(emitter.angle - M_PI / 60) < 1e-12);
        QTest::mouseMove(editor.image, home + QPoint(-4, 0));  // less than 5 pixels: no turn
        QVERIFY(std::abs(emitter.angle - M_PI / 60) < 1e-12);
        QTest::mouseMove(editor.image, home + QPoint(20, 0));
        QVERIFY(std::abs(emitter.angle + M_PI / 60) < 1e-12);
        QCOMPARE(stored.angle, 0.0);
        QCOMPARE(stored.cone, M_PI / 3);

        QTest::mouseRelease(editor.image, Qt::LeftButton, Qt::ShiftModifier, home);
        // The angle comes back into [0, 2π) and the cursor shows again.
        QVERIFY(std::abs(stored.angle - (2 * M_PI - M_PI / 60)) < 1e-12);
        QVERIFY(std::abs(stored.cone - (0.18 + 1 / (3 * M_PI))) < 1e-12);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(editor.Canvas().mode, TCanvasMode::Idle);
        QCOMPARE(editor.Design().vertices[0].x, x);
        QCOMPARE(editor.Document().History().undoText(), QString("Turn emitter"));
        QCOMPARE(editor.Document().History().count(), 2);
        editor.Undo();
        QCOMPARE(stored.angle, 0.0);
        QCOMPARE(stored.cone, M_PI / 3);
    }

    void doubleClickOpensPropertiesAndMovesTheUseCounts() {
        Editor editor;
        editor.Material(1, "Brick");
        editor.Material(2, "Wood", 0x2040C0);
        editor.Group(1, "Hall");
        editor.Vertex(0, 1, 1);
        editor.Vertex(1, 3, 1);
        editor.Wall(0, 0, 1, 1);
        editor.Vertex(2, 2, 3);
        editor.Emitter(0, 2);
        editor.dialogs.wall = [](kelvara::TWallProperties& wall) { wall.material = 2; };
        editor.dialogs.emitter = [](kelvara::TEmitterProperties& emitter) { emitter.group = 1; };
        editor.SelectMaterial(1);  // Brick
        QVERIFY(!editor.Enabled("removeMaterialButton"));

        editor.DoubleClick(editor.Pixel(2, 1));
        QCOMPARE(editor.dialogs.opened, QStringList{"wall"});
        QCOMPARE(editor.dialogs.lastWall.material, 1);
        QCOMPARE(SlotsOf(editor.dialogs.lastList), (std::vector<int32_t>{0, 1, 2}));  // the material list's order
        QCOMPARE(editor.Canvas().selectedWall, 0);
        QCOMPARE(editor.Design().materials[1].useCount, 0);
        QCOMPARE(editor.Design().materials[2].useCount, 1);
        QVERIFY(editor.Enabled("removeMaterialButton"));
        QCOMPARE(editor.image->Bitmap().pixelColor(editor.Pixel(2, 1)), QColor(0xC0, 0x40, 0x20));

        editor.DoubleClick(editor.VertexPixel(2));
        QCOMPARE(editor.dialogs.opened, (QStringList{"wall", "emitter"}));
        QCOMPARE(editor.dialogs.lastEmitter.group, 0);
        QCOMPARE(SlotsOf(editor.dialogs.lastList), (std::vector<int32_t>{0, 1}));  // the group list's order
        QCOMPARE(editor.Design().groups[0].emitterCount, 0);
        QCOMPARE(editor.Design().groups[1].emitterCount, 1);
        // A vertex without an emitter has no properties.
        editor.DoubleClick(editor.VertexPixel(0));
        QCOMPARE(editor.dialogs.opened.size(), 2);
        QCOMPARE(editor.Canvas().selectedVertex, 0);
    }

    void popupMenuNamesTheSelectionAndDeletesWithItsUseCounts() {
        Editor editor;
        editor.dialogs.material = [](kelvara::TMaterialProperties& material) {
            kv::SetTextField(material.name, "Brick");
        };
        QTest::mouseClick(editor.form.findChild<QPushButton*>("addMaterialButton"), Qt::LeftButton);
        QCOMPARE(editor.form.findChild<QListWidget*>("materialList")->item(2)->text(),
                 QString("Brick"));  // after the plaster
        for (const QPoint& corner : {editor.Pixel(1, 1), editor.Pixel(3, 1), editor.Pixel(2, 3), editor.Pixel(1, 1)}) {
            editor.Click(corner, Qt::ControlModifier);
        }
        editor.Click(editor.Pixel(4, 4), Qt::AltModifier);
        QCOMPARE(editor.Design().materials[2].useCount, 3);
        QVERIFY(!editor.Enabled("removeMaterialButton"));

        QCOMPARE(editor.PopupAt(editor.Pixel(2, 1)), (QStringList{"Edit wall's properties", "Delete wall"}));
        QCOMPARE(editor.Canvas().selectedWall, 0);
        editor.Choose("deleteObjectAction");
        QVERIFY(!editor.Design().walls[0].used);
        QCOMPARE(editor.Canvas().selectedWall, -1);
        QCOMPARE(editor.Design().materials[2].useCount, 2);

        QCOMPARE(editor.PopupAt(editor.Pixel(4, 4)), (QStringList{"Edit emitter's properties", "Delete emitter"}));
        editor.Choose("editPropertiesAction");
        QCOMPARE(editor.dialogs.opened.back(), QString("emitter"));
        editor.Choose("deleteObjectAction");
        QVERIFY(!editor.Design().emitters[0].used);
        QVERIFY(!editor.Design().vertices[3].used);
        QCOMPARE(editor.Design().groups[0].emitterCount, 0);

        // Vertex 2 ends both remaining walls: deleting it frees the material.
        QCOMPARE(editor.PopupAt(editor.VertexPixel(2)), QStringList{"Delete vertex"});
        editor.Choose("deleteObjectAction");
        QVERIFY(!editor.Design().walls[1].used && !editor.Design().walls[2].used);
        QCOMPARE(editor.Design().materials[2].useCount, 0);
        QVERIFY(editor.Enabled("removeMaterialButton"));
        // Nothing under the mouse: the selection goes and no menu opens.
        QVERIFY(editor.PopupAt(editor.Pixel(4.5, 0.5)).isEmpty());
        QCOMPARE(editor.Canvas().selectedVertex, -1);
    }

    void groupWithEmittersBecomesRemovableWhenTheyGo() {
        Editor editor;
        editor.Group(1, "Hall");
        editor.Vertex(0, 2, 2);
        editor.Emitter(0, 0, 1);
        editor.SelectGroup(1);
        QVERIFY(editor.Enabled("editGroupButton"));
        QVERIFY(!editor.Enabled("removeGroupButton"));
        editor.PopupAt(editor.VertexPixel(0));
        editor.Choose("deleteObjectAction");
        QVERIFY(editor.Enabled("removeGroupButton"));
        QTest::mouseClick(editor.form.findChild<QPushButton*>("removeGroupButton"), Qt::LeftButton);
        QVERIFY(!editor.Design().groups[1].used);
        QCOMPARE(editor.form.findChild<QListWidget*>("groupList")->count(), 1);
    }
};

QTEST_MAIN(CanvasEditingTest)
#include "canvas_editing_test.moc"
