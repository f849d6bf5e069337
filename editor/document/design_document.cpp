#include "document/design_document.h"

#include "acoustics/absorption.h"
#include "design/material_absorption.h"
#include "document/slider_steps.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <QSignalBlocker>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace kelvara {
namespace {

// The published material a new design's walls are made of: a plain plastered wall.
constexpr const char* kNewWallPreset = "Plaster, gypsum or lime, on tile or brick";

// Adds the material new walls take to a new design: without it the air, the only material, is all that walls
// could be made of.
void AddNewWallMaterial(TDesignRecord& design) {
    const std::vector<kv::analysis::TAbsorptionPreset>& presets = kv::analysis::AbsorptionPresets();
    const auto preset = std::find_if(presets.begin(), presets.end(),
                                     [](const kv::analysis::TAbsorptionPreset& p) { return p.name == kNewWallPreset; });
    if (preset == presets.end()) {
        return;
    }
    TMaterialSlot& material = design.materials[1];
    material.used = 1;
    kv::SetTextField(material.name, kNewWallMaterialName);
    material.reflectionCone = M_PI / 4;
    material.colour = 0x00808080;
    std::array<double, KV_OCTAVE_COUNT> absorption;
    absorption.fill(std::numeric_limits<double>::quiet_NaN());  // 63 Hz and 8 kHz follow the band gains
    std::copy(preset->absorption.begin(), preset->absorption.end(), absorption.begin() + 1);
    SetOctaveAbsorption(material, absorption);
}

std::string MessageOf(const TErrorRecord& error) {
    return std::string(error.message, strnlen(error.message, sizeof error.message));
}

// Record texts are single-byte; letter case is compared as the dialogs compare it.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& other) { return SameNameIgnoringCase(other, name); });
}

template <typename TSlot, size_t N>
int32_t LowestUnused(const TSlot (&table)[N]) {
    for (size_t slot = 0; slot < N; ++slot) {
        if (!table[slot].used) {
            return static_cast<int32_t>(slot);
        }
    }
    return -1;
}

template <typename TSlot, size_t N>
bool IsUsed(const TSlot (&table)[N], int32_t slot) {
    return IsSlot(slot, static_cast<int>(N)) && table[slot].used;
}

template <typename TSlot, size_t N>
void ZeroUnused(TSlot (&table)[N]) {
    for (TSlot& slot : table) {
        if (!slot.used) {
            std::memset(&slot, 0, sizeof slot);
        }
    }
}

template <typename TSlot, size_t N>
std::vector<std::string> NamesOtherThan(const TSlot (&table)[N], int32_t self) {
    std::vector<std::string> names;
    for (size_t slot = 0; slot < N; ++slot) {
        if (table[slot].used && static_cast<int32_t>(slot) != self) {
            names.push_back(kv::TextField(table[slot].name));
        }
    }
    return names;
}

template <typename TSlot, size_t N>
std::vector<TNamedSlot> NamedSlots(const TSlot (&table)[N], const std::vector<int32_t>& order) {
    std::vector<TNamedSlot> named;
    named.reserve(order.size());
    for (const int32_t slot : order) {
        named.push_back({slot, kv::TextField(table[slot].name)});
    }
    return named;
}

template <typename TSlot, size_t N>
std::vector<int32_t> UsedInSlotOrder(const TSlot (&table)[N]) {
    std::vector<int32_t> order;
    for (size_t slot = 0; slot < N; ++slot) {
        if (table[slot].used) {
            order.push_back(static_cast<int32_t>(slot));
        }
    }
    return order;
}

void Erase(std::vector<int32_t>& order, int32_t slot) { order.erase(std::find(order.begin(), order.end(), slot)); }

void AddUse(TDesignRecord& design, int32_t material, int32_t delta) {
    if (IsSlot(material, KV_MAX_MATERIALS)) {
        design.materials[material].useCount += delta;
    }
}

void AddMember(TDesignRecord& design, int32_t group, int32_t delta) {
    if (IsSlot(group, KV_MAX_GROUPS)) {
        design.groups[group].emitterCount += delta;
    }
}

bool CarriesEmitter(const TDesignRecord& design, int32_t vertex) {
    return IsSlot(design.vertices[vertex].emitter, KV_MAX_EMITTERS);
}

int32_t PlaceVertex(TDesignRecord& design, TWorldPoint position) {
    const int32_t slot = LowestUnused(design.vertices);
    if (slot >= 0) {
        TVertexSlot& vertex = design.vertices[slot];
        vertex.used = 1;
        vertex.x = position.x;
        vertex.y = position.y;
        vertex.emitter = -1;
    }
    return slot;
}

TWallResult PlaceWall(TDesignRecord& design, int32_t a, int32_t b, int32_t material) {
    int32_t free = -1;
    for (int32_t slot = 0; slot < KV_MAX_WALLS; ++slot) {
        const TWallSlot& wall = design.walls[slot];
        if (!wall.used) {
            free = free < 0 ? slot : free;
        } else if ((wall.vertexA == a && wall.vertexB == b) || (wall.vertexA == b && wall.vertexB == a)) {
            return {TWallResult::Outcome::Exists, slot};
        }
    }
    if (free < 0) {
        return {TWallResult::Outcome::NoFreeSlot, -1};
    }
    TWallSlot& wall = design.walls[free];
    wall.used = 1;
    wall.vertexA = a;
    wall.vertexB = b;
    wall.transparent = 0;
    wall.recepting = 0;
    wall.material = material;
    wall.channel = 0;
    wall.mix = 1.0;
    wall.pattern = 0;
    AddUse(design, material, 1);
    return {TWallResult::Outcome::Added, free};
}

constexpr TWallResult kRefused{TWallResult::Outcome::Refused, -1};

}  // namespace

std::string UniqueUnnamed(const std::vector<std::string>& texts) {
    for (int number = 1;; ++number) {
        const std::string candidate = "unnamed" + std::to_string(number);
        if (!Contains(texts, candidate)) {
            return candidate;
        }
    }
}

TDesignDocument::TDesignDocument() {
    connect(&history_, &QUndoStack::indexChanged, this, &TDesignDocument::Changed);
    NewDesign();
}

// The history empties itself as it goes, which must not announce a change of a document that is going too.
TDesignDocument::~TDesignDocument() { history_.disconnect(this); }

template <typename Edit>
bool TDesignDocument::Apply(Edit&& edit, int mergeKey) {
    TDocumentState after = state_;
    const char* text = edit(after);
    if (text == nullptr || SameState(after, state_)) {
        return false;
    }
    history_.push(new TDesignEdit(state_, QString::fromLatin1(text), mergeKey, state_, after));
    return true;
}

std::vector<TNamedSlot> TDesignDocument::Materials() const {
    return NamedSlots(state_.record.materials, state_.materialOrder);
}

std::vector<TNamedSlot> TDesignDocument::Groups() const { return NamedSlots(state_.record.groups, state_.groupOrder); }

// Files

void TDesignDocument::NewDesign() {
    auto design = std::make_unique<TDesignRecord>();
    kv::MakeNewDesign(*design);
    AddNewWallMaterial(*design);
    Replace(*design);
}

std::optional<std::string> TDesignDocument::Load(const std::string& fileName) {
    auto scratch = std::make_unique<TDesignRecord>();
    TErrorRecord error{};
    KV_loadSetup(fileName.c_str(), scratch.get(), &error);
    if (error.failed) {
        return MessageOf(error);
    }
    Replace(*scratch, fileName);
    return std::nullopt;
}

void TDesignDocument::Replace(const TDesignRecord& design, const std::string& fileName) {
    TDesignRecord& record = state_.record;
    record = design;
    for (TMaterialSlot& material : record.materials) {
        material.useCount = 0;
    }
    for (TGroupSlot& group : record.groups) {
        group.emitterCount = 0;
    }
    for (const TWallSlot& wall : record.walls) {
        if (wall.used) {
            AddUse(record, wall.material, 1);
        }
    }
    for (const TEmitterSlot& emitter : record.emitters) {
        if (emitter.used) {
            AddMember(record, emitter.group, 1);
        }
    }
    // The name fields hold at most 64 characters, and the record keeps what they show.
    kv::SetTextField(record.designName, kv::TextField(record.designName));
    kv::SetTextField(record.designAuthor, kv::TextField(record.designAuthor));
    state_.materialOrder = UsedInSlotOrder(record.materials);
    state_.groupOrder = UsedInSlotOrder(record.groups);
    fileName_ = fileName;
    {
        // One announcement below, not one for the emptied history and another for the design.
        const QSignalBlocker blocker(history_);
        history_.clear();
    }
    emit Replaced();
    emit Changed();
}

std::optional<std::string> TDesignDocument::Save(const std::string& fileName) {
    auto file = std::make_unique<TDesignRecord>(state_.record);
    ZeroUnused(file->emitters);
    ZeroUnused(file->walls);
    ZeroUnused(file->vertices);
    ZeroUnused(file->materials);
    ZeroUnused(file->groups);
    TErrorRecord error{};
    KV_saveSetup(fileName.c_str(), file.get(), &error);
    if (error.failed) {
        return MessageOf(error);
    }
    fileName_ = fileName;
    history_.setClean();
    emit Changed();
    return std::nullopt;
}

// Queries

bool TDesignDocument::CanRemoveMaterial(int32_t slot) const {
    const TDesignRecord& record = state_.record;
    return IsUsed(record.materials, slot) && record.materials[slot].useCount <= 0 &&
           kv::TextField(record.materials[slot].name) != KV_AIR_MATERIAL_NAME;
}

bool TDesignDocument::CanRemoveGroup(int32_t slot) const {
    const TDesignRecord& record = state_.record;
    return IsUsed(record.groups, slot) && record.groups[slot].emitterCount <= 0 &&
           kv::TextField(record.groups[slot].name) != KV_DEFAULT_GROUP_NAME;
}

int TDesignDocument::ScalePosition() const { return ScaleSliderPosition(state_.record.scale); }

int TDesignDocument::RaysPosition() const { return RaysSliderPosition(state_.record.globalRays); }

std::vector<std::string> TDesignDocument::OtherMaterialNames(int32_t slot) const {
    return NamesOtherThan(state_.record.materials, slot);
}

std::vector<std::string> TDesignDocument::OtherGroupNames(int32_t slot) const {
    return NamesOtherThan(state_.record.groups, slot);
}

// Floor plan

std::optional<int32_t> TDesignDocument::AddVertex(TWorldPoint position) {
    int32_t vertex = -1;
    Apply([&](TDocumentState& state) -> const char* {
        vertex = PlaceVertex(state.record, position);
        return vertex >= 0 ? "Add vertex" : nullptr;
    });
    return vertex >= 0 ? std::optional(vertex) : std::nullopt;
}

TWallResult TDesignDocument::AddWall(int32_t a, int32_t b, int32_t material) {
    TWallResult result = kRefused;
    const TDesignRecord& record = state_.record;
    if (a == b || !IsUsed(record.vertices, a) || !IsUsed(record.vertices, b) || !IsUsed(record.materials, material)) {
        return result;
    }
    Apply([&](TDocumentState& state) -> const char* {
        result = PlaceWall(state.record, a, b, material);
        return result.outcome == TWallResult::Outcome::Added ? "Add wall" : nullptr;
    });
    return result;
}

TVertexAndWall TDesignDocument::AddWallToNewVertex(int32_t from, TWorldPoint position, int32_t material) {
    TVertexAndWall result{-1, kRefused};
    if (!IsUsed(state_.record.vertices, from) || !IsUsed(state_.record.materials, material)) {
        return result;
    }
    Apply([&](TDocumentState& state) -> const char* {
        result.vertex = PlaceVertex(state.record, position);
        if (result.vertex < 0) {
            return nullptr;
        }
        result.wall = PlaceWall(state.record, from, result.vertex, material);
        return result.wall.outcome == TWallResult::Outcome::Added ? "Add wall" : "Add vertex";
    });
    return result;
}

TVertexAndWall TDesignDocument::SplitWall(int32_t wall, TWorldPoint position) {
    TVertexAndWall result{-1, kRefused};
    const TDesignRecord& record = state_.record;
    if (!IsUsed(record.walls, wall) || !IsUsed(record.vertices, record.walls[wall].vertexB)) {
        return result;
    }
    Apply([&](TDocumentState& state) -> const char* {
        TDesignRecord& design = state.record;
        result.vertex = PlaceVertex(design, position);
        if (result.vertex < 0) {
            return nullptr;
        }
        TWallSlot& original = design.walls[wall];
        result.wall = PlaceWall(design, result.vertex, original.vertexB, original.material);
        if (result.wall.outcome != TWallResult::Outcome::Added) {
            return "Add vertex";
        }
        original.vertexB = result.vertex;
        TWallSlot& second = design.walls[result.wall.wall];
        second.transparent = original.transparent;
        second.recepting = original.recepting;
        second.channel = original.channel;
        second.mix = original.mix;
        second.pattern = original.pattern;
        return "Split wall";
    });
    return result;
}

TEmitterResult TDesignDocument::AddEmitter(TWorldPoint position) {
    // Both table are checked first, so a refusal leaves neither an emitter nor a vertex behind.
    if (LowestUnused(state_.record.emitters) < 0) {
        return {TEmitterResult::Outcome::NoFreeEmitter, -1};
    }
    if (LowestUnused(state_.record.vertices) < 0) {
        return {TEmitterResult::Outcome::NoFreeVertex, -1};
    }
    int32_t vertex = -1;
    Apply([&](TDocumentState& state) -> const char* {
        TDesignRecord& design = state.record;
        const int32_t slot = LowestUnused(design.emitters);
        TEmitterSlot& emitter = design.emitters[slot];
        emitter.used = 1;
        emitter.angle = 0.0;
        emitter.rayCount = 1000;
        emitter.cone = M_PI / 3;
        emitter.randomEmit = 1;
        emitter.power = 1.0;
        emitter.group = 0;  // the default group
        emitter.useGlobalRays = 1;
        AddMember(design, 0, 1);
        vertex = PlaceVertex(design, position);
        emitter.vertex = vertex;
        design.vertices[vertex].emitter = slot;
        return "Add emitter";
    });
    return {TEmitterResult::Outcome::Added, vertex};
}

bool TDesignDocument::MoveVertex(int32_t vertex, TWorldPoint position) {
    if (!IsUsed(state_.record.vertices, vertex)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        state.record.vertices[vertex].x = position.x;
        state.record.vertices[vertex].y = position.y;
        return "Move vertex";
    });
}

bool TDesignDocument::TurnEmitter(int32_t emitter, double angle, double cone) {
    if (!IsUsed(state_.record.emitters, emitter)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        state.record.emitters[emitter].angle = angle;
        state.record.emitters[emitter].cone = cone;
        return "Turn emitter";
    });
}

bool TDesignDocument::DeleteVertex(int32_t vertex) {
    if (!IsUsed(state_.record.vertices, vertex)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        TDesignRecord& design = state.record;
        design.vertices[vertex].used = 0;
        const bool withEmitter = CarriesEmitter(design, vertex);
        if (withEmitter) {
            TEmitterSlot& emitter = design.emitters[design.vertices[vertex].emitter];
            emitter.used = 0;
            AddMember(design, emitter.group, -1);
        }
        for (TWallSlot& wall : design.walls) {
            if (wall.used && (wall.vertexA == vertex || wall.vertexB == vertex)) {
                wall.used = 0;
                AddUse(design, wall.material, -1);
            }
        }
        return withEmitter ? "Delete emitter" : "Delete vertex";
    });
}

bool TDesignDocument::DeleteWall(int32_t wall) {
    if (!IsUsed(state_.record.walls, wall)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        state.record.walls[wall].used = 0;
        AddUse(state.record, state.record.walls[wall].material, -1);
        return "Delete wall";
    });
}

TWallProperties TDesignDocument::WallProperties(int32_t wall) const {
    const TWallSlot& slot = state_.record.walls[wall];
    return {slot.transparent, slot.recepting, slot.material, slot.channel, slot.mix, slot.pattern};
}

bool TDesignDocument::SetWallProperties(int32_t wall, const TWallProperties& properties) {
    if (!IsUsed(state_.record.walls, wall) || !IsUsed(state_.record.materials, properties.material)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        TWallSlot& slot = state.record.walls[wall];
        AddUse(state.record, slot.material, -1);
        AddUse(state.record, properties.material, 1);
        slot.transparent = properties.transparent;
        slot.recepting = properties.recepting;
        slot.material = properties.material;
        slot.channel = properties.channel;
        slot.mix = properties.mix;
        slot.pattern = properties.pattern;
        return "Edit wall";
    });
}

TEmitterProperties TDesignDocument::EmitterProperties(int32_t emitter) const {
    const TEmitterSlot& slot = state_.record.emitters[emitter];
    return {slot.rayCount, slot.useGlobalRays, slot.randomEmit, slot.power, slot.group, slot.angle, slot.cone};
}

bool TDesignDocument::SetEmitterProperties(int32_t emitter, const TEmitterProperties& properties) {
    if (!IsUsed(state_.record.emitters, emitter) || !IsUsed(state_.record.groups, properties.group)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        TEmitterSlot& slot = state.record.emitters[emitter];
        AddMember(state.record, slot.group, -1);
        AddMember(state.record, properties.group, 1);
        slot.rayCount = properties.rayCount;
        slot.useGlobalRays = properties.useGlobalRays;
        slot.randomEmit = properties.randomEmit;
        slot.power = properties.power;
        slot.group = properties.group;
        slot.angle = properties.angle;
        slot.cone = properties.cone;
        return "Edit emitter";
    });
}

// Materials

std::optional<TMaterialProperties> TDesignDocument::NewMaterial() const {
    if (LowestUnused(state_.record.materials) < 0) {
        return std::nullopt;
    }
    TMaterialProperties material{};
    material.used = 1;
    kv::SetTextField(material.name, UniqueUnnamed(OtherMaterialNames(-1)));
    material.sustain = 1.0;
    material.reflectionCone = M_PI / 4;
    for (int band = 0; band < KV_BAND_COUNT; ++band) {
        material.bandGain[band] = 1.0;
    }
    return material;
}

std::optional<int32_t> TDesignDocument::AddMaterial(const TMaterialProperties& material) {
    const int32_t slot = LowestUnused(state_.record.materials);
    const std::string name = kv::TextField(material.name);
    if (slot < 0 || name.empty() || Contains(OtherMaterialNames(-1), name)) {
        return std::nullopt;
    }
    Apply([&](TDocumentState& state) {
        TMaterialSlot& added = state.record.materials[slot];
        added = material;
        added.used = 1;
        added.useCount = 0;
        state.materialOrder.push_back(slot);
        return "Add material";
    });
    return slot;
}

bool TDesignDocument::SetMaterial(int32_t slot, const TMaterialProperties& material) {
    const TDesignRecord& record = state_.record;
    const std::string name = kv::TextField(material.name);
    if (!IsUsed(record.materials, slot) || name.empty() || Contains(OtherMaterialNames(slot), name) ||
        (kv::TextField(record.materials[slot].name) == KV_AIR_MATERIAL_NAME && name != KV_AIR_MATERIAL_NAME)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        TMaterialSlot& edited = state.record.materials[slot];
        const int32_t useCount = edited.useCount;
        edited = material;
        edited.used = 1;
        edited.useCount = useCount;
        return "Edit material";
    });
}

bool TDesignDocument::RemoveMaterial(int32_t slot) {
    if (!CanRemoveMaterial(slot)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        state.record.materials[slot].used = 0;
        Erase(state.materialOrder, slot);
        return "Remove material";
    });
}

// Groups

std::optional<std::string> TDesignDocument::NewGroupName() const {
    if (LowestUnused(state_.record.groups) < 0) {
        return std::nullopt;
    }
    return UniqueUnnamed(OtherGroupNames(-1));
}

std::optional<int32_t> TDesignDocument::AddGroup(const std::string& name) {
    const int32_t slot = LowestUnused(state_.record.groups);
    if (slot < 0 || name.empty() || Contains(OtherGroupNames(-1), name)) {
        return std::nullopt;
    }
    Apply([&](TDocumentState& state) {
        TGroupSlot& group = state.record.groups[slot];
        group.used = 1;
        kv::SetTextField(group.name, name);
        group.emitterCount = 0;
        group.ticked = 0;
        state.groupOrder.push_back(slot);
        return "Add group";
    });
    return slot;
}

bool TDesignDocument::RenameGroup(int32_t slot, const std::string& name) {
    const TDesignRecord& record = state_.record;
    if (!IsUsed(record.groups, slot) || name.empty() || Contains(OtherGroupNames(slot), name) ||
        kv::TextField(record.groups[slot].name) == KV_DEFAULT_GROUP_NAME) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        kv::SetTextField(state.record.groups[slot].name, name);
        return "Rename group";
    });
}

bool TDesignDocument::RemoveGroup(int32_t slot) {
    if (!CanRemoveGroup(slot)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        state.record.groups[slot].used = 0;
        Erase(state.groupOrder, slot);
        return "Remove group";
    });
}

bool TDesignDocument::SetGroupTicked(int32_t slot, bool ticked) {
    if (!IsUsed(state_.record.groups, slot)) {
        return false;
    }
    return Apply([&](TDocumentState& state) {
        state.record.groups[slot].ticked = ticked ? 1 : 0;
        return ticked ? "Tick group" : "Untick group";
    });
}

// Header

bool TDesignDocument::SetDesignName(const std::string& text) {
    return Apply(
        [&](TDocumentState& state) {
            kv::SetTextField(state.record.designName, text);
            return "Rename design";
        },
        kDesignName);
}

bool TDesignDocument::SetDesignAuthor(const std::string& text) {
    return Apply(
        [&](TDocumentState& state) {
            kv::SetTextField(state.record.designAuthor, text);
            return "Change author";
        },
        kDesignAuthor);
}

bool TDesignDocument::SetNotes(const std::string& text) {
    return Apply([&](TDocumentState& state) {
        kv::SetTextField(state.record.notes, text);
        return "Edit notes";
    });
}

bool TDesignDocument::SetScalePosition(int position) {
    if (position < kScaleSliderMin || position > kScaleSliderMax) {
        return false;
    }
    return Apply(
        [&](TDocumentState& state) {
            state.record.scale = ScaleOfSliderPosition(position);
            return "Change scale";
        },
        kScale);
}

bool TDesignDocument::SetScale(double scale) {
    if (!(scale >= kMinScale && scale <= kMaxScale)) {
        return false;
    }
    return Apply(
        [&](TDocumentState& state) {
            state.record.scale = scale;
            return "Change scale";
        },
        kScale);
}

bool TDesignDocument::SetRaysPosition(int position) {
    if (position < 0 || position > kRaysSliderMax) {
        return false;
    }
    return Apply(
        [&](TDocumentState& state) {
            state.record.globalRays = RaysOfSliderPosition(position);
            return "Change ray count";
        },
        kRays);
}

bool TDesignDocument::SetOptions(const TOptions& options) {
    return Apply([&](TDocumentState& state) {
        StoreOptions(options, state.record);
        return "Change options";
    });
}

}  // namespace kelvara
