// The design document without a window: its operations and the rules they keep, undo and redo byte for byte,
// the history around loading and saving, the list orders, slider steps, and generating through the engine.
#include "document/design_document.h"

#include "document/generation.h"
#include "document/slider_steps.h"
#include "support/sample_design.h"
#include "support/temp_dir.h"

#include "kv/design_record.hpp"
#include "kv/kv.h"

#include <QtTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

using kelvara::TDesignDocument;
using kelvara::TNamedSlot;
using kelvara::TWallResult;
using kelvara::TWorldPoint;

namespace {

// Writes the slot straight into the record, past the document's checks and history. The caller
// must therefore pick a free slot and a name no other group has, or Violation reports the design.
// The emitter count is left alone, as emitters join the group later.
void AddGroup(TDesignRecord& design, int slot, const char* name, int32_t ticked = 1) {
    design.groups[slot].used = 1;
    kv::SetTextField(design.groups[slot].name, name);
    design.groups[slot].ticked = ticked;
}

// The sample room (air and Concrete on walls 0..3, wall 1 recepting, emitter 0 of the default group on vertex 4)
// with an unused material Wood (2), the groups Stage (1, with emitter 1 on vertex 5) and Balcony (2, empty),
// and a lone vertex 6.
TDesignRecord Fixture() {
    // The slot numbers expected by the tests follow from this record. Vertices 0 to 6, walls 0 to
    // 3, emitters 0 and 1, materials 0 to 2 and groups 0 to 2 are taken, so the next additions
    // land in vertex 7, wall 4, emitter 2, material 3 and group 3. Adding anything here shifts
    // those numbers.
    TDesignRecord design = kvtest::SampleDesign();
    kvtest::AddMaterial(design, 2, "Wood", 0.8);
    AddGroup(design, 1, "Stage");
    // Starts unticked and without emitters, so ticking it is a real change and removing it is
    // allowed.
    AddGroup(design, 2, "Balcony", 0);
    kvtest::AddVertex(design, 5, 3, 3);
    kvtest::AddEmitter(design, 1, 5, 1);
    kvtest::AddVertex(design, 6, 4, -3);
    return design;
}

// The state that undo has to bring back. The two list orders are kept beside the record because
// equal slot tables can still be listed in a different order. The record sits on the heap, so a
// vector of snapshots moves pointers instead of whole records when it grows.
struct Snapshot {
    std::unique_ptr<TDesignRecord> record;
    std::vector<int32_t> materialOrder;
    std::vector<int32_t> groupOrder;

    explicit Snapshot(const TDesignDocument& document)
        : record(std::make_unique<TDesignRecord>(document.Record())),
          materialOrder(document.MaterialOrder()),
          groupOrder(document.GroupOrder()) {}
    bool operator==(const Snapshot& other) const {
        // Compares raw bytes, so what a freed slot still contains counts as well. An undo that
        // restored the visible fields but left other bytes in an unused slot would fail here.
        return std::memcmp(record.get(), other.record.get(), sizeof(TDesignRecord)) == 0 &&
               materialOrder == other.materialOrder && groupOrder == other.groupOrder;
    }
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so two failed reads would compare equal; the caller checks the load and the save before
// it compares.
std::string FileBytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The rule for names within one table: Stage and STAGE are the same name. Latin-1 turns each byte
// into one character, so any byte in a name can be compared.
bool SameNameIgnoringCase(const char* a, const char* b) {
    return QString::fromLatin1(a).compare(QString::fromLatin1(b), Qt::CaseInsensitive) == 0;
}

// Checks one table of named slots, materials or groups, against its list. The array is taken by
// reference so that N is deduced from the table, and a slot number can't run past its end. Returns
// the first problem as text, or an empty string.
template <typename TSlot, size_t N>
QString CheckNames(const TSlot (&table)[N], const std::vector<int32_t>& order, const char* kind) {
    std::vector<int32_t> used;
    for (size_t slot = 0; slot < N; ++slot) {
        if (!table[slot].used) {
            continue;
        }
        used.push_back(static_cast<int32_t>(slot));
        if (table[slot].name[0] == '\0') {
            return QString("%1 %2 has no name").arg(kind).arg(slot);
        }
        // Looks back at lower slots alone, which meets each pair once and puts the lower slot
        // first in the message.
        for (size_t other = 0; other < slot; ++other) {
            if (table[other].used && SameNameIgnoringCase(table[slot].name, table[other].name)) {
                return QString("%1s %2 and %3 share a name").arg(kind).arg(other).arg(slot);
            }
        }
    }
    // The used slots were collected in ascending order, so sorting a copy of the list makes the
    // two comparable. A missing slot, a slot listed twice and a listed free slot all make them
    // differ, while the order itself is free: 0, 1, 2, 4, 5, 3 passes when slots 0 to 5 are used.
    std::vector<int32_t> listed = order;
    std::sort(listed.begin(), listed.end());
    if (listed != used) {
        return QString("the %1 list does not hold each used slot once").arg(kind);
    }
    return {};
}

// The first rule of the document that `design` breaks, or an empty text.
QString Violation(const TDesignDocument& document) {
    // Recounts walls per material and emitters per group from the slots themselves, then compares
    // the tallies with the counters stored in the record. An operation that forgets to adjust a
    // counter is caught even when its own checks don't look at it.
    const TDesignRecord& design = document.Record();
    int32_t uses[KV_MAX_MATERIALS] = {};
    int32_t members[KV_MAX_GROUPS] = {};
    for (int w = 0; w < KV_MAX_WALLS; ++w) {
        const TWallSlot& wall = design.walls[w];
        if (!wall.used) {
            continue;
        }
        // The range test has to stand before each table access: the short circuit keeps a bad
        // vertex number from reading outside the table. The wall's two ends must also differ.
        if (!kelvara::IsSlot(wall.vertexA, KV_MAX_VERTICES) || !design.vertices[wall.vertexA].used ||
            !kelvara::IsSlot(wall.vertexB, KV_MAX_VERTICES) || !design.vertices[wall.vertexB].used ||
            wall.vertexA == wall.vertexB) {
            return QString("wall %1 does not join two used vertices").arg(w);
        }
        if (!kelvara::IsSlot(wall.material, KV_MAX_MATERIALS) || !design.materials[wall.material].used) {
            return QString("wall %1 has no used material").arg(w);
        }
        // Reached after the material number has passed its checks, so it is a valid index into the
        // tally.
        ++uses[wall.material];
    }
    for (int e = 0; e < KV_MAX_EMITTERS; ++e) {
        const TEmitterSlot& emitter = design.emitters[e];
        if (!emitter.used) {
            continue;
        }
        // Asks for the link in both directions. This also rules out two emitters on one vertex,
        // since the vertex can name just one of them and the other then fails.
        if (!kelvara::IsSlot(emitter.vertex, KV_MAX_VERTICES) || !design.vertices[emitter.vertex].used ||
            design.vertices[emitter.vertex].emitter != e) {
            return QString("emitter %1 and its vertex do not refer to each other").arg(e);
        }
        if (!kelvara::IsSlot(emitter.group, KV_MAX_GROUPS) || !design.groups[emitter.group].used) {
            return QString("emitter %1 has no used group").arg(e);
        }
        ++members[emitter.group];
    }
    for (int v = 0; v < KV_MAX_VERTICES; ++v) {
        const TVertexSlot& vertex = design.vertices[v];
        // A vertex without an emitter holds -1. This loop is needed beside the one over the
        // emitters, which skips unused slots: a vertex still naming a deleted emitter shows up
        // here alone.
        if (vertex.used && vertex.emitter != -1 &&
            (!kelvara::IsSlot(vertex.emitter, KV_MAX_EMITTERS) || !design.emitters[vertex.emitter].used ||
             design.emitters[vertex.emitter].vertex != v)) {
            return QString("vertex %1 names an emitter that does not stand on it").arg(v);
        }
    }
    for (int m = 0; m < KV_MAX_MATERIALS; ++m) {
        // Free slots are passed over, because a removed material may keep its old bytes, count
        // included.
        if (design.materials[m].used && design.materials[m].useCount != uses[m]) {
            return QString("material %1 counts %2 walls, not %3").arg(m).arg(design.materials[m].useCount).arg(uses[m]);
        }
    }
    for (int g = 0; g < KV_MAX_GROUPS; ++g) {
        if (design.groups[g].used && design.groups[g].emitterCount != members[g]) {
            return QString("group %1 counts %2 emitters, not %3")
                .arg(g)
                .arg(design.groups[g].emitterCount)
                .arg(members[g]);
        }
    }
    // Slot 0 is compared exactly, letter case included, since this name marks the default group.
    if (!design.groups[0].used || kv::TextField(design.groups[0].name) != KV_DEFAULT_GROUP_NAME) {
        return "group 0 is not the default group";
    }
    // Counts over the whole table, so a design with no air and one with two are both refused.
    const int airs = static_cast<int>(
        std::count_if(std::begin(design.materials), std::end(design.materials), [](const TMaterialSlot& material) {
            return material.used && kv::TextField(material.name) == KV_AIR_MATERIAL_NAME;
        }));
    if (airs != 1) {
        return QString("%1 air materials").arg(airs);
    }
    // Names and lists come last; the material problem, if there is one, is returned before the
    // groups are looked at.
    if (QString problem = CheckNames(design.materials, document.MaterialOrder(), "material"); !problem.isEmpty()) {
        return problem;
    }
    return CheckNames(design.groups, document.GroupOrder(), "group");
}

// The record as a file holds it: every unused slot zeroed.
std::unique_ptr<TDesignRecord> AsSaved(const TDesignRecord& design) {
    // Works on a copy, so the document's own record keeps the bytes of its freed slots, which undo
    // needs.
    auto saved = std::make_unique<TDesignRecord>(design);
    // A generic lambda, because the five tables have different slot types and lengths. It clears
    // the slot as a whole, so nothing of a deleted item remains to compare.
    const auto zero = [](auto& table) {
        for (auto& slot : table) {
            if (!slot.used) {
                std::memset(&slot, 0, sizeof slot);
            }
        }
    };
    zero(saved->emitters);
    zero(saved->walls);
    zero(saved->vertices);
    zero(saved->materials);
    zero(saved->groups);
    return saved;
}

bool SameRecord(const TDesignRecord& a, const TDesignRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// NewMaterial just proposes a material and adds nothing, so the name can still be replaced before
// AddMaterial sees it. It returns nothing when the table is full; callers use this helper while a
// slot is free.
kelvara::TMaterialProperties NamedMaterial(const TDesignDocument& document, const char* name) {
    kelvara::TMaterialProperties material = *document.NewMaterial();
    kv::SetTextField(material.name, name);
    return material;
}

// Writes down what a generation job reports: "<group> #<n>" when the job's n-th group starts, "<group> <outcome>"
// when it ends.
struct Recorder final : kelvara::TGenerationObserver {
    // The index counts from zero, so the first group of a job is written down as #1.
    void GroupStarted(const kelvara::TGroupJob& group) override {
        events << QString("%1 #%2").arg(QString::fromStdString(group.name)).arg(group.index + 1);
    }
    // Progress is left out of the events, which keeps the expected lists short. A test that wants
    // to act in the middle of a group sets the callback.
    void GroupProgress(const kelvara::TGroupJob& group, int32_t position, int32_t maximum) override {
        if (onProgress) {
            onProgress(group, position, maximum);
        }
    }
    void GroupFinished(const kelvara::TGroupJob& group, kelvara::TGroupOutcome outcome) override {
        // Indexed by the numeric value of the outcome, so the order of these words must follow the
        // order of the enumerators.
        const char* names[] = {"written", "cancelled", "failed"};
        events << QString::fromStdString(group.name) + " " + names[static_cast<int>(outcome)];
    }
    QStringList events;
    std::function<void(const kelvara::TGroupJob&, int32_t, int32_t)> onProgress;
};

// Shared by the generation tests, so that their runs differ by design and job and not by settings.
// The first field carries the size of the struct itself.
constexpr TProcessSettings kSettings{sizeof(TProcessSettings), 1, KV_SIMD_BEST, 0, 0, nullptr};

// Where tests that save many designs write them: the engine syncs every design file to the disk, which takes
// no time in a folder in memory.
std::filesystem::path ScratchBase() {
    const std::filesystem::path memory = "/dev/shm";
    return std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
}

// One row of the table of operations. The callback returns nothing because the QtTest macros leave
// the enclosing function with a plain return when a check fails; the caller has to ask afterwards
// whether that happened.
struct Operation {
    const char* name;
    std::function<void(TDesignDocument&)> run;  // applies the operation and checks its own effect
    const char* step;                           // the name the history gives it
};

}  // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Each test builds its own documents, so none depends on what
// another left behind.
class DesignDocumentTest : public QObject {
    Q_OBJECT

  private slots:
    void newDesignListsAirAPlasterWallAndTheTickedDefaultGroup() {
        TDesignDocument document;
        // Each pair is a slot number and its name, in list order.
        QCOMPARE(document.Materials(), (std::vector<TNamedSlot>{{0, "** AIR **"}, {1, "Plaster"}}));
        // Plaster absorbs as published, 1.3 % at 125 Hz to 5 % at 4 kHz (stored in 1/10000, plus one); 63 Hz and
        // 8 kHz are left to the band gains, which the classic engine hears.
        const TMaterialSlot& plaster = document.Record().materials[1];
        // For example, 1.3 % is 130 ten-thousandths and is stored as 131, and 5 % becomes 501. The
        // two zeros at the ends are the bands without a published value.
        const uint16_t published[KV_OCTAVE_COUNT] = {0, 131, 151, 201, 301, 401, 501, 0};
        for (int band = 0; band < KV_OCTAVE_COUNT; ++band) {
            const uint16_t stored = plaster.octaveAbsorption[band];  // a copy: the record is packed
            QCOMPARE(stored, published[band]);
        }
        const double sustain = plaster.sustain;
        QVERIFY2(sustain > 0.97 && sustain < 1.0, qPrintable(QString::number(sustain)));
        const int32_t uses = plaster.useCount;
        QCOMPARE(uses, 0);
        QCOMPARE(document.Groups(), (std::vector<TNamedSlot>{{0, "** Default **"}}));
        QCOMPARE(document.Record().groups[0].ticked, 1);
        QCOMPARE(document.Record().globalRays, 10000);
        // Position 213 is the slider step nearest to the scale of 1.0 that a new design has.
        QCOMPARE(document.ScalePosition(), 213);
        QVERIFY(!document.IsModified());
        QVERIFY(document.FileName().empty());
        QCOMPARE(document.History().count(), 0);
        QVERIFY2(Violation(document).isEmpty(), qPrintable(Violation(document)));
    }

    void everyOperationKeepsTheRulesAndUndoesByteForByte() {
        // Each row starts from a fresh fixture, so the slot numbers in one row don't depend on the
        // rows before it. A row checks what is special to its operation; the loop below checks
        // what holds for them all.
        const Operation operations[] = {
            {"add a vertex",
             [](TDesignDocument& d) {
                 QCOMPARE(d.AddVertex({1.5, 2.5}), std::optional<int32_t>(7));
                 QCOMPARE(d.Record().vertices[7].emitter, -1);
                 QCOMPARE(d.Record().vertices[7].y, 2.5);
             },
             "Add vertex"},
            {"add a wall",
             [](TDesignDocument& d) {
                 // Joins two opposite corners with Wood, which no wall used before. The first use
                 // is enough to make the material impossible to remove.
                 const TWallResult wall = d.AddWall(0, 2, 2);
                 QCOMPARE(wall.outcome, TWallResult::Outcome::Added);
                 QCOMPARE(wall.wall, 4);
                 QCOMPARE(d.Record().walls[4].mix, 1.0);
                 QVERIFY(!d.CanRemoveMaterial(2));
             },
             "Add wall"},
            {"add a wall to a new vertex",
             [](TDesignDocument& d) {
                 // Two slots change, vertex 7 and wall 4, but the history must show a single step,
                 // so one undo takes both away.
                 const kelvara::TVertexAndWall added = d.AddWallToNewVertex(6, {2, 2}, 1);
                 QCOMPARE(added.vertex, 7);
                 QCOMPARE(added.wall.wall, 4);
                 QCOMPARE(d.Record().walls[4].vertexB, 7);
             },
             "Add wall"},
            {"split the recepting wall",
             [](TDesignDocument& d) {
                 // The old wall stays in slot 1 and now ends at the new vertex 7, while wall 4
                 // runs from there to vertex 2, the old end. The new half takes over the recepting
                 // flag, and Concrete goes from 4 walls to 5.
                 const kelvara::TVertexAndWall split = d.SplitWall(1, {5, 1});
                 QCOMPARE(split.vertex, 7);
                 QCOMPARE(d.Record().walls[1].vertexB, 7);
                 QCOMPARE(d.Record().walls[4].vertexA, 7);
                 QCOMPARE(d.Record().walls[4].vertexB, 2);
                 QCOMPARE(d.Record().walls[4].recepting, 1);
                 QCOMPARE(d.Record().materials[1].useCount, 5);
             },
             "Split wall"},
            {"add an emitter",
             [](TDesignDocument& d) {
                 // Takes a vertex and an emitter together: vertex 7 and emitter 2 are the first
                 // free slots. The emitter joins the default group, whose count rises from 1 to 2,
                 // and starts with a cone of 60 degrees in radians.
                 const kelvara::TEmitterResult added = d.AddEmitter({1, 1});
                 QCOMPARE(added.outcome, kelvara::TEmitterResult::Outcome::Added);
                 QCOMPARE(added.vertex, 7);
                 QCOMPARE(d.Record().emitters[2].vertex, 7);
                 QCOMPARE(d.Record().emitters[2].cone, M_PI / 3);
                 QCOMPARE(d.Record().groups[0].emitterCount, 2);
             },
             "Add emitter"},
            {"move a vertex",
             [](TDesignDocument& d) {
                 QVERIFY(d.MoveVertex(0, {-6, -4.5}));
             },
             "Move vertex"},
            {"turn and widen an emitter", [](TDesignDocument& d) { QVERIFY(d.TurnEmitter(0, 1.25, 2.5)); },
             "Turn emitter"},
            {"delete a corner with its two walls",
             [](TDesignDocument& d) {
                 // Walls 0 and 3 meet in this corner and have to go with it, as a wall must join
                 // two used vertices. Concrete drops from 4 walls to 2.
                 QVERIFY(d.DeleteVertex(0));
                 QVERIFY(!d.Record().walls[0].used && !d.Record().walls[3].used);
                 QCOMPARE(d.Record().materials[1].useCount, 2);
             },
             "Delete vertex"},
            {"delete an emitter with its vertex",
             [](TDesignDocument& d) {
                 // Vertex 5 carries emitter 1, so the step is named after the emitter. Stage loses
                 // its last member and becomes removable.
                 QVERIFY(d.DeleteVertex(5));
                 QVERIFY(!d.Record().emitters[1].used);
                 QVERIFY(d.CanRemoveGroup(1));
             },
             "Delete emitter"},
            {"delete a wall", [](TDesignDocument& d) { QVERIFY(d.DeleteWall(2)); }, "Delete wall"},
            {"give a wall another material",
             [](TDesignDocument& d) {
                 // Changing the material has to move one use from the old to the new: Concrete
                 // goes from 4 to 3 and Wood from 0 to 1.
                 QVERIFY(d.SetWallProperties(0, {1, 1, 2, 3, 0.5, 2}));
                 QCOMPARE(d.Record().materials[1].useCount, 3);
                 QCOMPARE(d.Record().materials[2].useCount, 1);
                 QCOMPARE(d.WallProperties(0), (kelvara::TWallProperties{1, 1, 2, 3, 0.5, 2}));
             },
             "Edit wall"},
            {"move an emitter to another group",
             [](TDesignDocument& d) {
                 // The last value is the group. Moving the emitter takes the default group from 1
                 // member to 0 and Balcony from 0 to 1.
                 QVERIFY(d.SetEmitterProperties(0, {500, 0, 0, 0.25, 2}));
                 QCOMPARE(d.Record().groups[0].emitterCount, 0);
                 QCOMPARE(d.Record().groups[2].emitterCount, 1);
             },
             "Edit emitter"},
            {"add a material",
             [](TDesignDocument& d) {
                 QCOMPARE(d.AddMaterial(NamedMaterial(d, "Glass")), std::optional<int32_t>(3));
                 QCOMPARE(d.MaterialOrder(), (std::vector<int32_t>{0, 1, 2, 3}));
             },
             "Add material"},
            {"edit a material in use",
             [](TDesignDocument& d) {
                 // Takes the whole slot as a starting point, so the fields not set here stay as
                 // they were.
                 kelvara::TMaterialProperties brick = d.Record().materials[1];
                 kv::SetTextField(brick.name, "Brick");
                 brick.sustain = 0.5;
                 brick.used = 0;  // the slot keeps its own flag and count
                 brick.useCount = 99;
                 QVERIFY(d.SetMaterial(1, brick));
                 QCOMPARE(d.Record().materials[1].used, 1);
                 QCOMPARE(d.Record().materials[1].useCount, 4);
                 QCOMPARE(d.Record().materials[1].sustain, 0.5);
             },
             "Edit material"},
            {"remove a material",
             [](TDesignDocument& d) {
                 // Allowed because no wall of the fixture uses Wood. Its entry leaves the list as
                 // well as the table.
                 QVERIFY(d.RemoveMaterial(2));
                 QCOMPARE(d.MaterialOrder(), (std::vector<int32_t>{0, 1}));
             },
             "Remove material"},
            {"add a group",
             [](TDesignDocument& d) {
                 // A new group starts unticked, unlike the default group of a new design, so a
                 // caller that wants it generated must tick it.
                 QCOMPARE(d.AddGroup("Choir"), std::optional<int32_t>(3));
                 QCOMPARE(d.Record().groups[3].ticked, 0);
                 QCOMPARE(d.GroupOrder(), (std::vector<int32_t>{0, 1, 2, 3}));
             },
             "Add group"},
            {"rename a group", [](TDesignDocument& d) { QVERIFY(d.RenameGroup(1, "Pit")); }, "Rename group"},
            {"remove a group",
             [](TDesignDocument& d) {
                 QVERIFY(d.RemoveGroup(2));
                 QCOMPARE(d.GroupOrder(), (std::vector<int32_t>{0, 1}));
             },
             "Remove group"},
            {"tick a group", [](TDesignDocument& d) { QVERIFY(d.SetGroupTicked(2, true)); }, "Tick group"},
            {"untick a group", [](TDesignDocument& d) { QVERIFY(d.SetGroupTicked(0, false)); }, "Untick group"},
            {"rename the design",
             [](TDesignDocument& d) {
                 // A name that is too long is cut and still accepted: 64 of the 70 characters
                 // remain.
                 QVERIFY(d.SetDesignName(std::string(70, 'n')));
                 QCOMPARE(kv::TextField(d.Record().designName), std::string(64, 'n'));
             },
             "Rename design"},
            {"change the author", [](TDesignDocument& d) { QVERIFY(d.SetDesignAuthor("Ann")); }, "Change author"},
            {"edit the notes", [](TDesignDocument& d) { QVERIFY(d.SetNotes("Two walls\r\nmore")); }, "Edit notes"},
            {"slide the scale",
             [](TDesignDocument& d) {
                 // The top of the slider stands for the largest scale.
                 QVERIFY(d.SetScalePosition(500));
                 QCOMPARE(d.Record().scale, 30.0);
             },
             "Change scale"},
            {"slide the ray count",
             [](TDesignDocument& d) {
                 // The bottom of the slider stands for 100 rays.
                 QVERIFY(d.SetRaysPosition(0));
                 QCOMPARE(d.Record().globalRays, 100);
             },
             "Change ray count"},
            {"change the options",
             [](TDesignDocument& d) {
                 // Starts from the current options and changes two of them. The scale and the ray
                 // count live in the same record and must come through unchanged; 2000 is the ray
                 // count of the sample design.
                 kelvara::TOptions options = d.Options();
                 options.maxTime = 12.5;
                 options.manualNormDb = -3.5;
                 const double scale = d.Record().scale;
                 QVERIFY(d.SetOptions(options));
                 QCOMPARE(d.Options(), options);
                 QCOMPARE(d.Record().maxTime, 12.5);
                 QCOMPARE(d.Record().scale, scale);
                 QCOMPARE(d.Record().globalRays, 2000);
             },
             "Change options"},
        };
        TDesignDocument document;
        for (const Operation& operation : operations) {
            // Replace also empties the history, which is why the count below can be expected to be
            // exactly 1 for each row.
            document.Replace(Fixture(), "fixture.kvd");
            QVERIFY2(Violation(document).isEmpty(), qPrintable(Violation(document)));
            const Snapshot before(document);
            operation.run(document);
            // A failed check inside the callback leaves just the callback. Without this test the
            // loop would go on and report a later, misleading failure; with it the message names
            // the operation.
            if (QTest::currentTestFailed()) {
                QFAIL(operation.name);
            }
            const Snapshot after(document);
            // An operation that reports success but changes nothing would pass the undo check
            // without proving anything, so a difference is required first.
            QVERIFY2(!(after == before), operation.name);
            QVERIFY2(Violation(document).isEmpty(), qPrintable(QString(operation.name) + ": " + Violation(document)));
            // Operations that touch several slots, such as a split or deleting a corner, still
            // have to be one step.
            QCOMPARE(document.History().count(), 1);
            QCOMPARE(document.History().undoText(), QString(operation.step));
            QVERIFY(document.IsModified());

            document.History().undo();
            // Undo must restore the slots, the counters, the list orders and the unsaved mark
            // together.
            QVERIFY2(Snapshot(document) == before, operation.name);
            QVERIFY2(!document.IsModified(), operation.name);
            document.History().redo();
            // Redo has to reach the same bytes as the first run, so it can't pick other slots or
            // lose a copied field.
            QVERIFY2(Snapshot(document) == after, operation.name);
            QVERIFY2(Violation(document).isEmpty(), operation.name);
        }
    }

    void refusedOperationsChangeNothing() {
        // Each callback returns true when the document accepted something it should have refused,
        // which lets one check below serve them all.
        const std::pair<const char*, std::function<bool(TDesignDocument&)>> refusals[] = {
            {"remove the air", [](TDesignDocument& d) { return d.RemoveMaterial(0); }},
            {"remove a material in use", [](TDesignDocument& d) { return d.RemoveMaterial(1); }},
            {"remove the default group", [](TDesignDocument& d) { return d.RemoveGroup(0); }},
            {"remove a group with emitters", [](TDesignDocument& d) { return d.RemoveGroup(1); }},
            {"rename the default group", [](TDesignDocument& d) { return d.RenameGroup(0, "Main"); }},
            {"take another group's name", [](TDesignDocument& d) { return d.RenameGroup(2, "STAGE"); }},
            {"add a group without a name", [](TDesignDocument& d) { return d.AddGroup("").has_value(); }},
            {"add a material with a name taken",
             [](TDesignDocument& d) { return d.AddMaterial(NamedMaterial(d, "concrete")).has_value(); }},
            {"rename the air",
             [](TDesignDocument& d) {
                 // A full copy of the air with another name: everything else matches the slot, so
                 // the name alone is the reason for the refusal.
                 kelvara::TMaterialProperties air = d.Record().materials[0];
                 kv::SetTextField(air.name, "Air");
                 return d.SetMaterial(0, air);
             }},
            {"name a material as the air",
             [](TDesignDocument& d) {
                 // Differs from the air's name in letter case alone, which counts as the same name
                 // and would otherwise give the design a second air.
                 kelvara::TMaterialProperties wood = d.Record().materials[2];
                 kv::SetTextField(wood.name, "** air **");
                 return d.SetMaterial(2, wood);
             }},
            {"give a wall a free material slot",
             [](TDesignDocument& d) {
                 // The third value is the material, and slot 5 is free in the fixture. Accepting
                 // it would leave the wall without a used material.
                 return d.SetWallProperties(0, {0, 0, 5, 0, 1.0, 0});
             }},
            {"put an emitter into a free group",
             [](TDesignDocument& d) {
                 // Group 7 is free. The other values are ordinary ones, so the group is what gets
                 // refused.
                 return d.SetEmitterProperties(0, {1000, 1, 1, 1.0, 7});
             }},
            {"join a vertex to itself",
             [](TDesignDocument& d) { return d.AddWall(6, 6, 1).outcome != TWallResult::Outcome::Refused; }},
            {"join two vertices again",
             [](TDesignDocument& d) {
                 // Wall 0 already joins these vertices, and they are given here in the opposite
                 // order. The answer must be that the wall exists, together with its slot, so the
                 // caller can find it.
                 const TWallResult wall = d.AddWall(1, 0, 1);
                 return wall.outcome != TWallResult::Outcome::Exists || wall.wall != 0;
             }},
            {"edit free table",
             [](TDesignDocument& d) {
                 // The first numbers are slots the fixture leaves free; the last two lie just
                 // outside the vertex table on either side. While each call refuses, the chain
                 // goes on to the next, so all of them are tried.
                 return d.MoveVertex(150, {1, 1}) || d.DeleteWall(149) || d.TurnEmitter(9, 1, 1) ||
                        d.SetGroupTicked(63, true) || d.DeleteVertex(-1) || d.DeleteVertex(KV_MAX_VERTICES);
             }},
            {"slide beyond the sliders",
             [](TDesignDocument& d) {
                 // The scale slider starts at 1 and the ray slider at 0, so these positions are
                 // one step below the first range and one step above the second.
                 return d.SetScalePosition(0) || d.SetRaysPosition(kelvara::kRaysSliderMax + 1);
             }},
            {"set what is already there",
             [](TDesignDocument& d) {
                 // Vertex 0 already stands at this point and the design already has this name. An
                 // equal value must not leave an empty step in the history or mark the design as
                 // changed.
                 return d.MoveVertex(0, {-5, -4}) || d.SetDesignName("Test room");
             }},
        };
        TDesignDocument document;
        for (const auto& [name, refuse] : refusals) {
            document.Replace(Fixture());
            const Snapshot before(document);
            QVERIFY2(!refuse(document), name);
            QVERIFY2(Snapshot(document) == before, name);
            // An unchanged record is not enough: a refused operation must leave no step behind
            // either.
            QVERIFY2(document.History().count() == 0, name);
        }
    }

    void fullSlotTablesAddNothingOrOnlyTheVertex() {
        TDesignRecord design = Fixture();
        // Fills the vertex table from the first free slot to the end, leaving emitter and wall
        // slots free, so that the vertex is what runs out.
        for (int slot = 7; slot < KV_MAX_VERTICES; ++slot) {
            kvtest::AddVertex(design, slot, 0.01 * slot, 4);
        }
        TDesignDocument document;
        document.Replace(design);
        QCOMPARE(document.AddEmitter({1, 1}).outcome, kelvara::TEmitterResult::Outcome::NoFreeVertex);
        // Without a vertex there is nothing for the wall to end at, so neither is added and the
        // vertex number is -1.
        QCOMPARE(document.AddWallToNewVertex(6, {1, 1}, 1).vertex, -1);
        QVERIFY(!document.AddVertex({1, 1}).has_value());
        QCOMPARE(document.History().count(), 0);

        design = Fixture();
        // Now the emitter table is full while vertex slots remain. Each emitter gets a vertex of
        // its own, from number 12 upwards, to keep the link between the two one to one.
        for (int slot = 2; slot < KV_MAX_EMITTERS; ++slot) {
            kvtest::AddVertex(design, 10 + slot, 0.3 * slot, 4.5);
            kvtest::AddEmitter(design, slot, 10 + slot);
        }
        // Writes walls directly into the record, from vertex 6 to the corners 0 to 3 in turn. Many
        // join the same pair, which AddWall would turn down as existing walls, but a full table
        // can be made this way with few vertices.
        for (int slot = 4; slot < KV_MAX_WALLS; ++slot) {
            kvtest::AddWall(design, slot, 6, slot % 4, 2);
        }
        document.Replace(design);
        QCOMPARE(document.AddEmitter({1, 1}).outcome, kelvara::TEmitterResult::Outcome::NoFreeEmitter);
        // An emitter needs a vertex and an emitter slot; when the second is missing, no lone
        // vertex may be left over.
        QCOMPARE(document.History().count(), 0);
        // Without a free wall slot the new vertex of a split or a chain stays on its own, one step each.
        const kelvara::TVertexAndWall split = document.SplitWall(1, {5, 1});
        QCOMPARE(split.wall.outcome, TWallResult::Outcome::NoFreeSlot);
        QCOMPARE(document.Record().vertices[split.vertex].used, 1);
        // The wall that was to be split still ends at vertex 2: it must not be shortened when
        // there is no slot for its other half.
        QCOMPARE(document.Record().walls[1].vertexB, 2);
        QCOMPARE(document.History().undoText(), QString("Add vertex"));
        const kelvara::TVertexAndWall chain = document.AddWallToNewVertex(6, {1, 1}, 1);
        QCOMPARE(chain.wall.outcome, TWallResult::Outcome::NoFreeSlot);
        // The vertex from the split keeps its slot, so the next one lands in a higher slot.
        QVERIFY(chain.vertex > split.vertex);
        // Two vertices added one after the other are separate steps, unlike typing or sliding,
        // which grow the step before them.
        QCOMPARE(document.History().count(), 2);
        QVERIFY2(Violation(document).isEmpty(), qPrintable(Violation(document)));
    }

    void typingAndSlidingAreOneStepUntilSaved() {
        kvtest::TempDir dir;
        TDesignDocument document;
        // Four names and then eleven slider positions make two steps in all: edits of the same
        // kind merge, and a change of kind starts a new step.
        for (const char* typed : {"H", "Ha", "Hal", "Hall"}) {
            document.SetDesignName(typed);
        }
        for (int position = 300; position <= 310; ++position) {
            document.SetScalePosition(position);
        }
        QCOMPARE(document.History().count(), 2);
        QCOMPARE(document.History().text(0), QString("Rename design"));
        document.History().undo();
        document.History().undo();
        // One undo takes back the whole word, not its last letter, and returns to the empty name
        // of a new design.
        QCOMPARE(document.Record().designName[0], '\0');
        QCOMPARE(document.ScalePosition(), 213);
        // Redoes the name alone. The scale step stays ahead in the history and can still be redone
        // at this point.
        document.History().redo();
        QCOMPARE(kv::TextField(document.Record().designName), std::string("Hall"));

        // A saved step stays as saved; typing on is a new step.
        QVERIFY(!document.Save(dir.File("hall.kvd")).has_value());
        // The rename drops the scale step that was waiting for redo and adds itself after the
        // saved one, so the count is again 1 + 1 = 2. Had it merged into the saved step, undo
        // could no longer return to what the file holds.
        document.SetDesignName("Halls");
        QCOMPARE(document.History().count(), 2);
        QVERIFY(document.IsModified());
        // Typed and erased again: no step at all.
        document.SetDesignAuthor("A");
        // The first letter opens a step of its own, and the return to the empty author removes it
        // again. The count falls back to 2 and the rename is once more the last step.
        document.SetDesignAuthor("");
        QCOMPARE(document.History().count(), 2);
        QCOMPARE(document.History().undoText(), QString("Rename design"));
    }

    void historyFollowsLoadingSavingAndNewDesigns() {
        kvtest::TempDir dir;
        TDesignDocument document;
        int replaced = 0;
        // Replaced tells listeners that the whole design was exchanged. Counting it shows that
        // edits, undo, saving and a failed load don't send it.
        connect(&document, &TDesignDocument::Replaced, [&replaced] { ++replaced; });
        document.AddVertex({1, 1});
        QVERIFY(document.IsModified());
        const std::string file = dir.File("room.kvd");
        QVERIFY(!document.Save(file).has_value());
        QVERIFY(!document.IsModified());
        QCOMPARE(document.FileName(), file);
        // Back to before the save is a change too.
        document.History().undo();
        // The saved mark belongs to a place in the history, not to the latest step, so moving away
        // from it in either direction counts as unsaved.
        QVERIFY(document.IsModified());
        document.History().redo();
        QVERIFY(!document.IsModified());

        // A failed save leaves the file name and the unsaved state.
        document.AddVertex({2, 2});
        // The folder doesn't exist, so the write has to fail. Taking over the new name would send
        // the next save to the wrong place.
        QVERIFY(document.Save(dir.File("no/such/folder/x.kvd")).has_value());
        QVERIFY(document.IsModified());
        QCOMPARE(document.FileName(), file);

        QVERIFY(document.Load(dir.File("missing.kvd")).has_value());
        // A failed load must leave the current design open, with its two steps and without any
        // signal.
        QCOMPARE(document.History().count(), 2);
        QCOMPARE(replaced, 0);
        QVERIFY(!document.Load(file).has_value());
        QCOMPARE(document.History().count(), 0);
        QVERIFY(!document.IsModified());
        QCOMPARE(replaced, 1);
        // The file was saved after the first vertex and before the second, so just the first comes
        // back.
        QVERIFY(document.Record().vertices[0].used && !document.Record().vertices[1].used);

        document.AddVertex({3, 3});
        document.NewDesign();
        QCOMPARE(document.History().count(), 0);
        // A new design must forget the old file name, or saving it could overwrite the design that
        // was open before.
        QVERIFY(document.FileName().empty());
        QVERIFY(!document.Record().vertices[0].used);

        // A document that goes with steps in its history announces nothing on the way.
        auto going = std::make_unique<TDesignDocument>();
        going->AddVertex({1, 1});
        int changes = 0;
        // Connected after the edit, so any change counted from here on can come from the
        // destruction alone. A listener called at that moment would be handed a document that is
        // half gone.
        connect(going.get(), &TDesignDocument::Changed, [&changes] { ++changes; });
        going.reset();
        QCOMPARE(changes, 0);
    }

    void addReusesTheLowestFreeSlotAndAppendsItsItem() {
        TDesignDocument document;
        for (const char* name : {"A", "B", "C", "D"}) {
            document.AddMaterial(NamedMaterial(document, name));  // table 2..5, after the plaster
        }
        // Frees the slot of B, between A in slot 2 and C in slot 4.
        QVERIFY(document.RemoveMaterial(3));
        const kelvara::TMaterialProperties added = *document.NewMaterial();
        QCOMPARE(added.sustain, 1.0);
        QCOMPARE(added.reflectionCone, M_PI / 4);
        QCOMPARE(added.bandGain[7], 1.0);
        QCOMPARE(added.colour, 0);
        QCOMPARE(document.AddMaterial(added), std::optional<int32_t>(3));
        // The slot and the place in the list are separate: the new material takes the freed slot 3
        // but stands at the end, after C in 4 and D in 5.
        QCOMPARE(document.MaterialOrder(), (std::vector<int32_t>{0, 1, 2, 4, 5, 3}));
        QCOMPARE(document.Materials().back(), (TNamedSlot{3, "unnamed1"}));
    }

    void addStopsAtTheSlotLimits() {
        TDesignDocument document;
        for (int i = 2; i < KV_MAX_MATERIALS; ++i) {  // after the air and the plaster
            // The proposed name is free each time, so no addition can fail on its name and the
            // number of slots is the one limit tested.
            QVERIFY(document.AddMaterial(*document.NewMaterial()).has_value());
        }
        QVERIFY(!document.NewMaterial().has_value());
        QCOMPARE(document.Materials().size(), size_t{KV_MAX_MATERIALS});
        for (int i = 1; i < KV_MAX_GROUPS; ++i) {
            QVERIFY(document.AddGroup(*document.NewGroupName()).has_value());
        }
        QVERIFY(!document.NewGroupName().has_value());
        // The name is unused, so the refusal comes from the full table.
        QVERIFY(!document.AddGroup("more").has_value());
        QCOMPARE(document.Groups().size(), size_t{KV_MAX_GROUPS});
    }

    void newItemsTakeTheFirstFreeUnnamedNumber() {
        TDesignDocument document;
        QCOMPARE(kv::TextField(document.NewMaterial()->name), std::string("unnamed1"));
        document.AddMaterial(NamedMaterial(document, "UNNAMED2"));
        // Number 2 is taken in capitals, but 1 is still free, so the proposal stays at unnamed1.
        // The next addition takes 1, and since case doesn't matter for 2 either, the first free
        // number is then 3.
        QCOMPARE(kv::TextField(document.NewMaterial()->name), std::string("unnamed1"));
        document.AddMaterial(NamedMaterial(document, "Unnamed1"));
        QCOMPARE(kv::TextField(document.NewMaterial()->name), std::string("unnamed3"));
        // Groups count on their own list.
        QCOMPARE(document.NewGroupName(), std::optional<std::string>("unnamed1"));
    }

    // The scale and the ray count are kept as they are and the sliders show the nearest of their steps.
    void scaleAndRaysStayExact_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("scalePosition");
        QTest::addColumn<int>("rays");
        QTest::addColumn<int>("raysPosition");
        // The ray positions fit a logarithmic slider that reads 100 at 0 and 500000 at 1000000.
        // For 10000 rays, ln(10000 / 100) / ln(500000 / 100) = 4.60517 / 8.51719 = 0.540691, which
        // gives position 540691.
        QTest::newRow("defaults") << 1.0 << 213 << 10000 << 540691;
        // The scale 6.5 lies above the value of step 340, which is 6.422, and is nearer to step
        // 341.
        QTest::newRow("between two steps") << 6.5 << 341 << 400000 << 973801;
        QTest::newRow("a step's own value") << 6.422 << 340 << 100 << 0;
        // Fifty rays are fewer than the slider can show, so it rests at its lowest position while
        // the record keeps 50.
        QTest::newRow("lowest") << 0.01 << 1 << 50 << 0;
        QTest::newRow("highest, as the field takes it") << 30.0 << 500 << 600000 << 1000000;
        QTest::newRow("no rays") << 15.0 << 420 << 0 << 0;
    }
    void scaleAndRaysStayExact() {
        QFETCH(double, scale);
        QFETCH(int, scalePosition);
        QFETCH(int, rays);
        QFETCH(int, raysPosition);
        TDesignRecord design;
        // Fills the whole record before two fields are replaced. Writing them directly lets in
        // values that no slider position stands for.
        kv::MakeNewDesign(design);
        design.scale = scale;
        design.globalRays = rays;
        TDesignDocument document;
        document.Replace(design);
        QCOMPARE(document.ScalePosition(), scalePosition);
        QCOMPARE(document.RaysPosition(), raysPosition);
        // Checked after both positions were asked for: showing a slider must not write the rounded
        // value back into the design.
        QCOMPARE(document.Record().scale, scale);
        QCOMPARE(document.Record().globalRays, rays);
    }

    // Opening a design and saving it without an edit writes the same bytes: every example, and designs whose
    // values lie between the sliders' steps or beyond their ends.
    void openingAndSavingWithoutAnEditChangesNoByte() {
        kvtest::TempDir dir(ScratchBase());
        std::vector<std::string> files;
        // The test needs the environment variable to point at the source tree, where the example
        // designs are.
        for (const auto& entry :
             std::filesystem::directory_iterator(qEnvironmentVariable("KV_SOURCE_DIR").toStdString() + "/examples")) {
            if (entry.path().extension() == ".kvd") {
                files.push_back(entry.path().string());
            }
        }
        // Guards against a wrong or nearly empty folder, with which the loop would pass after
        // comparing next to nothing.
        QVERIFY(files.size() >= 3);
        struct Edge {
            const char* name;
            std::function<void(TDesignRecord&)> set;
        };
        // Values that a slider can't hit exactly, such as 123457 rays, or that lie beyond its
        // ends, such as 50 and 600000. Any rounding on the way through the document would show as
        // a changed byte.
        const Edge edges[] = {
            {"rays 400000", [](TDesignRecord& d) { d.globalRays = 400000; }},
            {"rays 123457", [](TDesignRecord& d) { d.globalRays = 123457; }},
            {"rays 101", [](TDesignRecord& d) { d.globalRays = 101; }},
            {"rays 50", [](TDesignRecord& d) { d.globalRays = 50; }},
            {"rays 600000", [](TDesignRecord& d) { d.globalRays = 600000; }},
            {"scale 6.5", [](TDesignRecord& d) { d.scale = 6.5; }},
            {"scale 0.0123456", [](TDesignRecord& d) { d.scale = 0.0123456; }},
            {"scale 30", [](TDesignRecord& d) { d.scale = 30.0; }},
            {"window 55", [](TDesignRecord& d) { d.windowSize = 55; }},
        };
        for (const Edge& edge : edges) {
            TDesignRecord design = kvtest::SampleDesign();
            edge.set(design);
            const std::string file = dir.File(std::string(edge.name) + ".kvd");
            TErrorRecord error{};
            // Written by the engine and not by a document, so the reference bytes don't come from
            // the code being tested.
            KV_saveSetup(file.c_str(), &design, &error);
            QCOMPARE(error.failed, uint8_t{0});
            files.push_back(file);
        }
        for (const std::string& file : files) {
            // A fresh document for each file, so nothing left from the previous design can reach
            // the saved bytes.
            TDesignDocument document;
            QVERIFY2(!document.Load(file).has_value(), file.c_str());
            const std::string saved = dir.File("saved.kvd");
            QVERIFY(!document.Save(saved).has_value());
            QVERIFY2(FileBytes(saved) == FileBytes(file), file.c_str());
        }
    }

    void typedScaleIsStoredExactlyWithinItsRange() {
        TDesignDocument document;
        QVERIFY(document.SetScale(6.5));
        QCOMPARE(document.Record().scale, 6.5);
        QVERIFY(document.SetScale(0.3));
        QCOMPARE(document.Record().scale, 0.3);
        QCOMPARE(document.History().count(), 1);  // one step, like sliding
        // The first two lie just outside the range from 0.01 to 30. A NaN fails every ordered
        // comparison, so a check that merely asks whether the value is too small or too large
        // would let it through.
        for (const double refused : {0.0099, 30.000001, -1.0, std::nan("")}) {
            QVERIFY(!document.SetScale(refused));
        }
        // Both ends of the range belong to it.
        QVERIFY(document.SetScale(30.0));
        QVERIFY(document.SetScale(0.01));
        QCOMPARE(document.Record().scale, 0.01);
    }

    void everySliderPositionShowsItsValueAfterSavingAndLoading() {
        kvtest::TempDir dir(ScratchBase());
        TDesignDocument document;
        TDesignDocument loaded;
        // Goes through the whole slider with a save and a load at each position; a folder in
        // memory keeps this quick.
        for (int position = kelvara::kScaleSliderMin; position <= kelvara::kScaleSliderMax; ++position) {
            document.SetScalePosition(position);
            // Three decimals, as shown.
            QCOMPARE(QString::number(document.Record().scale, 'f', 3).toDouble(), document.Record().scale);
            // Compares the values and not the positions. After rounding to three decimals,
            // neighbouring positions can share a value, and the slider may then show another
            // position than the one set.
            QCOMPARE(kelvara::ScaleOfSliderPosition(document.ScalePosition()), document.Record().scale);
            QVERIFY(!document.Save(dir.File("scale.kvd")).has_value());
            QVERIFY(!loaded.Load(dir.File("scale.kvd")).has_value());
            QCOMPARE(loaded.Record().scale, document.Record().scale);
        }
        // Samples both ends of the ray slider, where a rounding error would show first. Whole ray
        // counts are coarser than the positions near 0, so here too the value is compared and not
        // the position.
        for (const int position : {0, 1, 2, 499999, 999999, kelvara::kRaysSliderMax}) {
            document.SetRaysPosition(position);
            QCOMPARE(kelvara::RaysOfSliderPosition(document.RaysPosition()), document.Record().globalRays);
        }
    }

    void loadRecountsUseCountsAndCutsTheNames() {
        kvtest::TempDir dir;
        TDesignRecord design = kvtest::SampleDesign();
        design.materials[1].useCount = 17;  // stale counts in the file
        design.groups[0].emitterCount = 0;
        std::memset(design.designAuthor, 'a', KV_TEXT_SIZE);  // no terminator: 65 characters
        TErrorRecord error{};
        // Saves through the engine, because a document would correct the counts and names before
        // they reached the file.
        KV_saveSetup(dir.File("d.kvd").c_str(), &design, &error);
        QCOMPARE(error.failed, uint8_t{0});

        TDesignDocument document;
        QVERIFY(!document.Load(dir.File("d.kvd")).has_value());
        // Counted again from the walls, which replaces the stale 17 by 4. The group's count
        // likewise goes from 0 to the one emitter it has.
        QCOMPARE(document.Record().materials[1].useCount, 4);
        QCOMPARE(document.Record().materials[0].useCount, 0);
        QCOMPARE(document.Record().groups[0].emitterCount, 1);
        // One of the 65 characters gives way to the terminator, so the field can be read as text.
        QCOMPARE(kv::TextField(document.Record().designAuthor), std::string(64, 'a'));
        QCOMPARE(document.FileName(), dir.File("d.kvd"));

        const std::optional<std::string> failure = document.Load(dir.File("missing.kvd"));
        QVERIFY(failure.has_value() && !failure->empty());
        // The failed load leaves the design that was read before it.
        QCOMPARE(std::string(document.Record().designName), std::string("Test room"));
    }

    void savedFileHoldsTheRecordWithUnusedSlotsZeroed() {
        kvtest::TempDir dir;
        TDesignDocument document;
        document.Replace(Fixture());
        document.SetGroupTicked(0, false);
        document.DeleteWall(2);
        // Gives Wood a colour that is easy to recognise just before the material is removed, so
        // its freed slot holds bytes that must stay in memory but must not reach the file.
        document.SetMaterial(2, [&] {
            kelvara::TMaterialProperties wood = document.Record().materials[2];
            wood.colour = 0x123456;
            return wood;
        }());
        document.RemoveMaterial(2);
        QVERIFY(!document.Save(dir.File("saved.kvd")).has_value());
        // The record in memory keeps the freed table' bytes, so undo restores them.
        QCOMPARE(document.Record().walls[2].vertexA, 2);
        QCOMPARE(document.Record().materials[2].colour, 0x123456);

        TDesignDocument loaded;
        QVERIFY(!loaded.Load(dir.File("saved.kvd")).has_value());
        // The file is expected to match the record in memory except for the freed slots, which it
        // holds as zeros.
        QVERIFY(SameRecord(loaded.Record(), *AsSaved(document.Record())));
        QCOMPARE(loaded.Record().groups[0].ticked, 0);
        QCOMPARE(loaded.Record().groups[1].ticked, 1);
        // The sample has four walls of Concrete and one was deleted.
        QCOMPARE(loaded.Record().materials[1].useCount, 3);
    }

    void notesAreCutTo4095Characters() {
        TDesignDocument document;
        document.SetNotes(std::string(5000, 'n'));
        // The bounded length keeps the check inside the field even if the terminator were missing.
        // The field needs its last character for that terminator.
        QCOMPARE(strnlen(document.Record().notes, KV_NOTES_SIZE), size_t{4095});
        document.SetNotes("short");
        QCOMPARE(std::string(document.Record().notes), std::string("short"));
        // The shorter text must also clear what the longer one left behind it, here the last n.
        // Otherwise two designs with the same notes could differ in their bytes.
        QCOMPARE(document.Record().notes[4094], '\0');
    }

    // A few thousand random operations, undos and redos: after each the rules hold, the file the document writes
    // loads back to the same record, and every undo returns to the state before the step it undoes.
    void randomEditingKeepsTheRulesAndTheFileFaithful() {
        kvtest::TempDir dir(ScratchBase());
        const std::string file = dir.File("random.kvd");
        TDesignDocument document;
        const QString example = qEnvironmentVariable("KV_SOURCE_DIR") + "/examples/concert-hall.kvd";
        QVERIFY(!document.Load(example.toStdString()).has_value());
        // The vector follows the history: its size is the number of steps plus one, and the
        // current index picks the state the document should be in.
        std::vector<Snapshot> states;  // states[i]: the document after i steps of the history
        states.emplace_back(document);
        // The fixed seed makes a failing run repeat, so the step number in a message leads back to
        // the same edit.
        std::mt19937 random(20240516);
        const auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
        // Points fall on whole millimetres of the coordinate unit, from 0 to 5.099 in both
        // directions.
        const auto point = [&] { return TWorldPoint{pick(5100) / 1000.0, pick(5100) / 1000.0}; };
        // Mostly used table, sometimes any slot or none.
        const auto slotOf = [&](const auto& table) {
            // One pick in ten runs from -1 to the last slot of the table, free slots included, to
            // provoke refusals. The others choose among the used slots, or give -1 when there are
            // none.
            const int count = static_cast<int>(std::size(table));
            if (pick(10) == 0) {
                return pick(count + 1) - 1;
            }
            std::vector<int> used;
            for (int slot = 0; slot < count; ++slot) {
                if (table[slot].used) {
                    used.push_back(slot);
                }
            }
            return used.empty() ? -1 : used[pick(static_cast<int>(used.size()))];
        };
        // Chosen to collide: the same word in two cases, the two reserved names, an empty name and
        // one that suits both tables. Additions and renames are therefore often refused.
        const char* names[] = {"Brick", "brick", "Glass", "Stage", "** AIR **", "** Default **", "", "Pit"};
        const auto name = [&] { return std::string(names[pick(static_cast<int>(std::size(names)))]); };
        TDesignRecord loadedBack;

        for (int step = 0; step < 3000; ++step) {
            // A reference to the live record, so the slots picked below are those in use at this
            // step.
            const TDesignRecord& design = document.Record();
            const int indexBefore = document.History().index();
            const int countBefore = document.History().count();
            // Kinds 0 to 21 are edits, 22 is undo and 23, the default case, is redo. The test for
            // new states further down relies on this order.
            const int kind = pick(24);
            switch (kind) {
                case 0:
                    document.AddVertex(point());
                    break;
                case 1:
                    // The two vertices are drawn independently and may be the same one, or -1; the
                    // document has to turn such walls down.
                    document.AddWall(slotOf(design.vertices), slotOf(design.vertices), slotOf(design.materials));
                    break;
                case 2:
                    document.AddWallToNewVertex(slotOf(design.vertices), point(), slotOf(design.materials));
                    break;
                case 3:
                    document.SplitWall(slotOf(design.walls), point());
                    break;
                case 4:
                    document.AddEmitter(point());
                    break;
                case 5:
                    document.MoveVertex(slotOf(design.vertices), point());
                    break;
                case 6:
                    document.TurnEmitter(slotOf(design.emitters), pick(628) / 100.0, 0.18 + pick(590) / 100.0);
                    break;
                case 7:
                    document.DeleteVertex(slotOf(design.vertices));
                    break;
                case 8:
                    document.DeleteWall(slotOf(design.walls));
                    break;
                case 9: {
                    const int wall = slotOf(design.walls);
                    document.SetWallProperties(wall, {uint8_t(pick(2)), uint8_t(pick(2)), slotOf(design.materials),
                                                      pick(8), pick(101) / 100.0, pick(5)});
                    break;
                }
                case 10:
                    document.SetEmitterProperties(slotOf(design.emitters),
                                                  {10 + pick(1000), uint8_t(pick(2)), uint8_t(pick(2)),
                                                   pick(101) / 100.0, slotOf(design.groups)});
                    break;
                case 11:
                    // Empty when the material table is full; the step then does nothing and the
                    // checks still run.
                    if (std::optional<kelvara::TMaterialProperties> material = document.NewMaterial()) {
                        if (pick(2) == 0) {
                            kv::SetTextField(material->name, name());
                        }
                        document.AddMaterial(*material);
                    }
                    break;
                case 12: {
                    const int slot = slotOf(design.materials);
                    // The slot is used as an index by the test itself here, so -1 has to be left
                    // out. Elsewhere it is passed on for the document to refuse.
                    if (slot >= 0) {
                        kelvara::TMaterialProperties material = design.materials[slot];
                        // Half of the edits keep the name, so that changes to the other fields get
                        // through and aren't lost to a refused name.
                        kv::SetTextField(material.name, pick(2) == 0 ? name() : kv::TextField(material.name));
                        material.sustain = pick(1001) / 1000.0;
                        material.colour = pick(0x1000000);
                        document.SetMaterial(slot, material);
                    }
                    break;
                }
                case 13:
                    document.RemoveMaterial(slotOf(design.materials));
                    break;
                case 14:
                    if (const std::optional<std::string> group = document.NewGroupName()) {
                        document.AddGroup(pick(2) == 0 ? name() : *group);
                    }
                    break;
                case 15:
                    document.RenameGroup(slotOf(design.groups), name());
                    break;
                case 16:
                    document.RemoveGroup(slotOf(design.groups));
                    break;
                case 17:
                    document.SetGroupTicked(slotOf(design.groups), pick(2) == 0);
                    break;
                case 18:
                    document.SetDesignName(name());
                    break;
                case 19:
                    // Gives 0 to 501, one beyond the slider at each end.
                    document.SetScalePosition(pick(502));
                    break;
                case 20:
                    document.SetRaysPosition(pick(kelvara::kRaysSliderMax + 1));
                    break;
                case 21: {
                    kelvara::TOptions options = document.Options();
                    options.density = pick(6);
                    options.panning = pick(1001) / 500.0 - 1.0;
                    document.SetOptions(options);
                    break;
                }
                case 22:
                    if (document.History().canUndo()) {
                        document.History().undo();
                        // After the undo the index has already gone down by one, so it points at
                        // the state from before the step.
                        QVERIFY2(Snapshot(document) == states[document.History().index()],
                                 qPrintable(QString("undo at step %1").arg(step)));
                    }
                    break;
                default:
                    if (document.History().canRedo()) {
                        document.History().redo();
                        QVERIFY2(Snapshot(document) == states[document.History().index()],
                                 qPrintable(QString("redo at step %1").arg(step)));
                    }
                    break;
            }
            // A new (or merged) step replaces the states that could have been redone.
            const int index = document.History().index();
            // An edit counts as accepted when the index, the number of steps or the content
            // changed. After three steps and one undo, for example, the index is 2; a new edit
            // makes it 3, the old state 3 is dropped and the new one takes its place. A refused
            // edit leaves the states for redo as they are.
            if (kind < 22 && (index != indexBefore || document.History().count() != countBefore ||
                              !(Snapshot(document) == states[indexBefore]))) {
                states.erase(states.begin() + index, states.end());
                states.emplace_back(document);
                // One state for each step and one for the start; if this broke, later undo checks
                // would compare with the wrong state.
                QCOMPARE(static_cast<int>(states.size()), document.History().count() + 1);
            }
            // Also covers refused edits, which must leave the document equal to the state already
            // stored for this index.
            QVERIFY2(Snapshot(document) == states[index], qPrintable(QString("step %1").arg(step)));
            const QString problem = Violation(document);
            QVERIFY2(problem.isEmpty(),
                     qPrintable(QString("step %1 (operation %2): %3").arg(step).arg(kind).arg(problem)));

            // Saving in each round also marks the current step as saved, so a following edit of
            // the same kind starts a step of its own.
            QVERIFY(!document.Save(file).has_value());
            TErrorRecord error{};
            // Reads the file back through the engine. Loading it into a document would recount
            // uses and cut names, and so could hide a wrong value in the file.
            KV_loadSetup(file.c_str(), &loadedBack, &error);
            QCOMPARE(error.failed, uint8_t{0});
            QVERIFY2(SameRecord(loadedBack, *AsSaved(document.Record())), qPrintable(QString("step %1").arg(step)));
        }
        // Makes sure that enough edits were accepted; a run made up mostly of refusals would prove
        // little.
        QVERIFY(document.History().count() > 1000);
    }

    void generationFollowsListOrderAndStopsAtTheFirstFailure() {
        kvtest::TempDir dir;
        TDesignRecord design = kvtest::QuickDesign(600, 0.05);
        AddGroup(design, 1, "A");
        AddGroup(design, 2, "B");
        AddGroup(design, 3, "C");
        TDesignDocument document;
        document.Replace(design);
        // List order A, C, B: B is removed and added again, into its old slot at the end of the list.
        QVERIFY(document.RemoveGroup(2));
        // The group returns to slot 2 but to the end of the list, so slot order and list order now
        // differ and the events below show which one the job follows. It comes back unticked and
        // has to be ticked again.
        QCOMPARE(document.AddGroup("B"), std::optional<int32_t>(2));
        document.SetGroupTicked(2, true);
        document.SetGroupTicked(0, false);  // the default group stays out
        // C cannot be written: a folder stands where its file would go.
        std::filesystem::create_directory(dir.File("out_C.wav"));

        Recorder recorder;
        kelvara::TGenerationJob failing(document, dir.File("out.wav"), kSettings);
        const kelvara::TGenerationResult failed = failing.Run(recorder);
        // A failure doesn't take back what was finished: A stays on disk and in the result, while
        // B, which comes after C, isn't started.
        QCOMPARE(failed.written, std::vector<std::string>{dir.File("out_A.wav")});
        QVERIFY(failed.failure.has_value());
        QCOMPARE(failed.failedGroup, std::string("C"));
        QCOMPARE(recorder.events, QStringList({"A #1", "A written", "C #2", "C failed"}));
        QVERIFY(!std::filesystem::exists(dir.File("out_B.wav")));
        // The base name belongs to the default group, which is unticked in this run.
        QVERIFY(!std::filesystem::exists(dir.File("out.wav")));

        // Removes the obstacle so the second run can write all four files, with the default group
        // ticked again.
        std::filesystem::remove(dir.File("out_C.wav"));
        document.SetGroupTicked(0, true);
        // The job takes its copy of the design when it is built, not when it runs. A is unticked
        // between the two and its file must still appear below.
        kelvara::TGenerationJob job(document, dir.File("out.wav"), kSettings);
        // The job rendered a copy: the design may change meanwhile.
        document.SetGroupTicked(1, false);
        const kelvara::TGenerationResult result = job.Run(recorder);
        QVERIFY(!result.failure && !result.cancelled);
        // The default group writes the base name itself.
        QCOMPARE(result.written.size(), size_t{4});
        for (const char* name : {"out.wav", "out_A.wav", "out_B.wav", "out_C.wav"}) {
            QVERIFY2(std::filesystem::exists(dir.File(name)), name);
        }
    }

    // Groups whose files would share a name ("a/b" and "a_b") fail the job before anything is written.
    void groupsOfOneFileNameAreRefused() {
        kvtest::TempDir dir;
        TDesignRecord design = kvtest::QuickDesign(100, 0.05);
        AddGroup(design, 1, "a/b");
        AddGroup(design, 2, "a_b");
        TDesignDocument document;
        document.Replace(design);
        Recorder recorder;
        kelvara::TGenerationJob job(document, dir.File("out.wav"), kSettings);
        const kelvara::TGenerationResult result = job.Run(recorder);
        // The slash can't stand in a file name and becomes an underscore, so both groups lead to
        // out_a_b.wav and the second would overwrite the first. The message names both groups and
        // the file, which tells the user what to rename.
        QCOMPARE(result.failure, std::optional<std::string>("Groups \"a/b\" and \"a_b\" would both write " +
                                                            dir.File("out_a_b.wav") + ": rename one of them"));
        QVERIFY(result.written.empty());
        // No group may start, which shows that the names are compared before any rendering.
        QVERIFY(recorder.events.isEmpty());
        QVERIFY(!std::filesystem::exists(dir.File("out.wav")));
    }

    // A cancel during the second of three groups stops the whole job: the first file stays, no later one is
    // written, and no later group starts.
    void cancelStopsTheWholeJob() {
        kvtest::TempDir dir;
        TDesignRecord design = kvtest::QuickDesign(3000, 0.05);
        AddGroup(design, 1, "B");
        AddGroup(design, 2, "C");
        // Places a free vertex by hand, used and with -1 for no emitter; AddEmitter then puts
        // emitter 1 of group B on it.
        design.vertices[10] = TVertexSlot{1, -1, 1.0, 0.5};
        kvtest::AddEmitter(design, 1, 10, 1);
        TDesignDocument document;
        document.Replace(design);
        kelvara::TGenerationJob job(document, dir.File("out.wav"), kSettings);
        QCOMPARE(job.Groups().size(), size_t{3});
        Recorder recorder;
        recorder.onProgress = [&](const kelvara::TGroupJob& group, int32_t position, int32_t maximum) {
            // The maximum is the ray count given to the design. A failed check leaves just this
            // callback, but QtTest still records the failure.
            QCOMPARE(maximum, 3000);
            // The index counts from zero, so 1 is the second group. Waiting for a position above 0
            // makes the cancel arrive once work on the group has begun, and it comes from within
            // the observer while Run is still going.
            if (group.index == 1 && position > 0) {
                job.Cancel();
            }
        };
        const kelvara::TGenerationResult result = job.Run(recorder);
        QVERIFY(result.cancelled);
        // A cancel is reported apart from a failure, so the caller needn't show an error for it.
        QVERIFY(!result.failure);
        QCOMPARE(result.written, std::vector<std::string>{dir.File("out.wav")});
        QCOMPARE(recorder.events, QStringList({"** Default ** #1", "** Default ** written", "B #2", "B cancelled"}));
        QVERIFY(std::filesystem::exists(dir.File("out.wav")));
        // The group that was interrupted must not leave a partial file under its final name.
        QVERIFY(!std::filesystem::exists(dir.File("out_B.wav")));
        QVERIFY(!std::filesystem::exists(dir.File("out_C.wav")));
    }
};

// Runs the tests without a window system, as the document needs none. The moc output is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(DesignDocumentTest)
#include "design_document_test.moc"
