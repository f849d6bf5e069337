// The design being edited: the one owner of the design record. It keeps every rule that spans fields (the
// materials' use counts and the groups' emitter counts, the references from walls and emitters to vertices,
// materials and groups, the lowest free slot for every new object, the names that must stay unique) and
// offers the editing operations the canvas, the lists and the dialogs need. Every operation is one undoable
// step on the history; loading or starting a design clears it. No widget: the windows show the document and
// forward the user's input to it.
#pragma once

#include "document/design_edit.h"
#include "document/design_values.h"

#include "kv/design.h"

#include <QObject>
#include <QUndoStack>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {

// The wall material a new design starts with, besides the air.
inline constexpr const char* kNewWallMaterialName = "Plaster";

// "unnamed" followed by the first of 1, 2, 3, ... that no text in `texts` equals, ignoring letter case.
std::string UniqueUnnamed(const std::vector<std::string>& texts);

// The outcome of creating a wall.
struct TWallResult {
    // Refused: the ends are not two used vertices, or the material is not a used slot.
    enum class Outcome { Added, Exists, NoFreeSlot, Refused };
    Outcome outcome;
    int32_t wall;  // the new wall, or the one that already joins the two vertices; else -1
};

// The outcome of an operation that adds a vertex and then a wall from or to it.
struct TVertexAndWall {
    int32_t vertex;  // -1: refused, or no free vertex slot; nothing was added
    TWallResult wall;
};

// The outcome of placing an emitter on a new vertex; nothing is added without both slots.
struct TEmitterResult {
    enum class Outcome { Added, NoFreeEmitter, NoFreeVertex };
    Outcome outcome;
    int32_t vertex;  // the emitter's new vertex, -1 unless added
};

class TDesignDocument final : public QObject {
    Q_OBJECT

  public:
    // A new design.
    TDesignDocument();
    ~TDesignDocument() override;

    const TDesignRecord& Record() const { return state_.record; }
    // The used material and group slots in the user's list order (new items go to the end).
    const std::vector<int32_t>& MaterialOrder() const { return state_.materialOrder; }
    const std::vector<int32_t>& GroupOrder() const { return state_.groupOrder; }
    std::vector<TNamedSlot> Materials() const;
    std::vector<TNamedSlot> Groups() const;

    // The undo history; its clean state is the state last loaded or saved.
    QUndoStack& History() { return history_; }
    bool IsModified() const { return !history_.isClean(); }
    // The file last loaded or saved; empty for a design that has none yet.
    const std::string& FileName() const { return fileName_; }

    // Replaces the design by a new one, whose materials are the air and a plastered wall named
    // kNewWallMaterialName.
    void NewDesign();
    // Reads a design file; on failure returns the engine's message and changes nothing.
    std::optional<std::string> Load(const std::string& fileName);
    // Takes `design` as a file with the name `fileName` gives it: the use and emitter counts are recounted, the
    // name and author cut to what their fields show, the ray count snapped to its slider, both lists in slot
    // order, and the history cleared.
    void Replace(const TDesignRecord& design, const std::string& fileName = {});
    // Writes the design with every unused slot zeroed (the record in memory keeps its bytes, so the history
    // stays exact) and marks the history clean. On failure returns the engine's message and changes nothing.
    std::optional<std::string> Save(const std::string& fileName);

    // Whether the material or group may be removed: used, no wall or emitter refers to it, not the air or the
    // default group.
    bool CanRemoveMaterial(int32_t slot) const;
    bool CanRemoveGroup(int32_t slot) const;
    int ScalePosition() const;
    int RaysPosition() const;

    // Floor plan. Each returns what it did; refusals and full slot tables change nothing unless told.
    std::optional<int32_t> AddVertex(TWorldPoint position);
    // With `material`; two vertices already joined give that wall back.
    TWallResult AddWall(int32_t a, int32_t b, int32_t material);
    // A wall from vertex `from` to a new vertex at `position`. Without a free wall slot the new vertex stays.
    TVertexAndWall AddWallToNewVertex(int32_t from, TWorldPoint position, int32_t material);
    // Splits `wall` at `position` by a new vertex: the wall ends there and a new wall of the same material and
    // reception settings runs on to its old end. Without a free wall slot the new vertex stays on its own.
    TVertexAndWall SplitWall(int32_t wall, TWorldPoint position);
    // A new emitter of the default group on a new vertex at `position`.
    TEmitterResult AddEmitter(TWorldPoint position);
    bool MoveVertex(int32_t vertex, TWorldPoint position);
    // Sets an emitter's direction and cone width together (one turn-and-widen gesture).
    bool TurnEmitter(int32_t emitter, double angle, double cone);
    // Deletes the vertex with its emitter and every wall that ends at it.
    bool DeleteVertex(int32_t vertex);
    bool DeleteWall(int32_t wall);

    TWallProperties WallProperties(int32_t wall) const;
    // Refused when the material is not a used slot.
    bool SetWallProperties(int32_t wall, const TWallProperties& properties);
    TEmitterProperties EmitterProperties(int32_t emitter) const;
    // Refused when the group is not a used slot.
    bool SetEmitterProperties(int32_t emitter, const TEmitterProperties& properties);

    // Materials. NewMaterial is the value a new material starts with (a unique "unnamed" name, no damping),
    // nothing when all slots are used; AddMaterial puts a value into the lowest free slot at the end of the list.
    std::optional<TMaterialProperties> NewMaterial() const;
    std::optional<int32_t> AddMaterial(const TMaterialProperties& material);
    // Replaces the slot's contents but its used flag and use count. Refused for a name that is empty or another
    // material's in any letter case, and for renaming the air or naming another material as the air.
    bool SetMaterial(int32_t slot, const TMaterialProperties& material);
    bool RemoveMaterial(int32_t slot);
    // The names of the used materials other than `slot`.
    std::vector<std::string> OtherMaterialNames(int32_t slot) const;

    // Groups, by the same rules; a new group is not ticked.
    std::optional<std::string> NewGroupName() const;
    std::optional<int32_t> AddGroup(const std::string& name);
    bool RenameGroup(int32_t slot, const std::string& name);
    bool RemoveGroup(int32_t slot);
    // Whether "Generate impulse file" renders the group; saved with the design.
    bool SetGroupTicked(int32_t slot, bool ticked);
    std::vector<std::string> OtherGroupNames(int32_t slot) const;

    // Header. Name and author are cut to 64 characters, notes to 4095; rays are a slider position, the scale a
    // slider position or a value from kMinScale to kMaxScale. Consecutive changes of one of name, author, scale
    // or rays are one step.
    bool SetDesignName(const std::string& text);
    bool SetDesignAuthor(const std::string& text);
    bool SetNotes(const std::string& text);
    bool SetScalePosition(int position);
    bool SetScale(double scale);
    bool SetRaysPosition(int position);
    TOptions Options() const { return OptionsOf(state_.record); }
    bool SetOptions(const TOptions& options);

  signals:
    // After every edit, undo and redo, and after the design was replaced.
    void Changed();
    // After the design was replaced by a new or loaded one: views drop their selection.
    void Replaced();

  private:
    enum MergeKey { kDesignName = 1, kDesignAuthor, kScale, kRays };

    // Runs `edit` on a copy of the state and pushes the difference as one step, named by what `edit` returns;
    // false when `edit` refused (returned nullptr) or changed nothing.
    template <typename Edit>
    bool Apply(Edit&& edit, int mergeKey = TDesignEdit::kSeparate);

    TDocumentState state_;
    QUndoStack history_;
    std::string fileName_;
};

}  // namespace kelvara
