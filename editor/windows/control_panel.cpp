#include "windows/control_panel.h"

#include "canvas/canvas_editor.h"
#include "dialogs/field_values.h"
#include "document/slider_steps.h"
#include "windows/notes_window.h"

#include "kv/design_record.hpp"

#include <QBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace kelvara {
namespace {

// The panel's width in average characters of its font, and the lines its lists show.
constexpr int kPanelCharacters = 34;
constexpr int kListLines = 6;

// The slot of the selected item, -1 when none is selected.
int32_t SelectedSlot(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : selected.constFirst()->data(Qt::UserRole).toInt();
}

void SelectRow(QListWidget* list, int row) {
    list->setCurrentRow(row);
    if (row < 0) {
        list->clearSelection();
    }
}

void SelectSlot(QListWidget* list, int32_t slot) {
    int row = -1;
    for (int index = 0; index < list->count(); ++index) {
        if (list->item(index)->data(Qt::UserRole).toInt() == slot) {
            row = index;
        }
    }
    SelectRow(list, row);
}

// Makes `list` show `entries`, each item carrying its slot; the group list's items carry the ticks of `groups`.
// The items are rebuilt only when they stand for other slots: a tick arrives from inside its item's own signal.
void ShowSlotList(QListWidget* list, const std::vector<TNamedSlot>& entries, const TGroupSlot* groups) {
    const QSignalBlocker blocker(list);
    const int count = static_cast<int>(entries.size());
    bool same = list->count() == count;
    for (int row = 0; same && row < count; ++row) {
        same = list->item(row)->data(Qt::UserRole).toInt() == entries[row].slot;
    }
    if (!same) {
        const int32_t selected = SelectedSlot(list);
        list->clear();
        for (const TNamedSlot& entry : entries) {
            auto* item = new QListWidgetItem(list);
            item->setData(Qt::UserRole, entry.slot);
            if (groups != nullptr) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            }
        }
        SelectSlot(list, selected);
    }
    for (int row = 0; row < count; ++row) {
        QListWidgetItem* item = list->item(row);
        item->setText(ListedName(entries[row].name));
        if (groups != nullptr) {
            item->setCheckState(groups[entries[row].slot].ticked != 0 ? Qt::Checked : Qt::Unchecked);
        }
    }
}

bool IsUndoOrRedo(const QKeyEvent& key) {
    return key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo) ||
           key.keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

// A row of widgets, the stretch going to the one given 1.
QWidget* Row(std::initializer_list<std::pair<QWidget*, int>> widgets) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto& [widget, stretch] : widgets) {
        layout->addWidget(widget, stretch);
    }
    return row;
}

}  // namespace

TControlPanel::TControlPanel(TDesignDocument& document, TDialogs& dialogs, TPlatform& platform, QWidget* parent)
    : QWidget(parent), document_(document), dialogs_(dialogs), platform_(platform) {
    setObjectName("controls");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    for (QWidget* part : {BuildMaterials(), BuildGroups(), BuildDesignFields(), BuildRender(), BuildSliders()}) {
        column->addWidget(part);
    }
    column->addStretch(1);
    // Wide enough for every label and its button side by side.
    setFixedWidth(std::max(fontMetrics().averageCharWidth() * kPanelCharacters, column->minimumSize().width()));
}

QPushButton* TControlPanel::AddButton(const char* name, const char* text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    return button;
}

QLabel* TControlPanel::AddLabel(const char* name, const char* text, bool wrapped) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setWordWrap(wrapped);
    return label;
}

TControlPanel::TSlotList TControlPanel::BuildSlotList(const char* title, const char* name, void (TControlPanel::*add)(),
                                                      void (TControlPanel::*edit)(), void (TControlPanel::*remove)()) {
    const QString prefix = QString::fromLatin1(name);
    auto* box = new QGroupBox(title);
    box->setObjectName(prefix + "sBox");
    auto* rows = new QVBoxLayout(box);
    TSlotList built{box, new QListWidget(box), nullptr, nullptr};
    built.list->setObjectName(prefix + "List");
    built.list->setMaximumHeight(built.list->fontMetrics().lineSpacing() * kListLines);
    const QString capitalised = prefix.left(1).toUpper() + prefix.mid(1);
    auto* addButton = new QPushButton("Add", this);
    addButton->setObjectName("add" + capitalised + "Button");
    built.edit = new QPushButton("Edit", this);
    built.edit->setObjectName("edit" + capitalised + "Button");
    built.remove = new QPushButton("Remove", this);
    built.remove->setObjectName("remove" + capitalised + "Button");
    rows->addWidget(built.list);
    rows->addWidget(Row({{addButton, 1}, {built.edit, 1}, {built.remove, 1}}));
    connect(addButton, &QPushButton::clicked, this, add);
    connect(built.edit, &QPushButton::clicked, this, edit);
    connect(built.remove, &QPushButton::clicked, this, remove);
    // The selection, not the current item: focus alone moves the current item without selecting it.
    connect(built.list, &QListWidget::itemSelectionChanged, this, &TControlPanel::ShowListButtons);
    connect(built.list, &QListWidget::itemDoubleClicked, this, [this, list = built.list, edit] {
        if (SelectedSlot(list) >= 0) {
            (this->*edit)();
        }
    });
    return built;
}

QWidget* TControlPanel::BuildMaterials() {
    const TSlotList built = BuildSlotList("Materials", "material", &TControlPanel::OnAddMaterialClicked,
                                          &TControlPanel::EditCurrentMaterial, &TControlPanel::OnRemoveMaterialClicked);
    materialList_ = built.list;
    materialList_->setToolTip("The material selected here is the one Draw Walls makes new walls of");
    materialList_->setStatusTip(materialList_->toolTip());
    editMaterialButton_ = built.edit;
    removeMaterialButton_ = built.remove;
    return built.box;
}

QWidget* TControlPanel::BuildGroups() {
    const TSlotList built = BuildSlotList("Emitter Groups", "group", &TControlPanel::OnAddGroupClicked,
                                          &TControlPanel::EditCurrentGroup, &TControlPanel::OnRemoveGroupClicked);
    groupList_ = built.list;
    groupList_->setToolTip("Render renders the ticked groups, each into a file of its own");
    groupList_->setStatusTip(groupList_->toolTip());
    editGroupButton_ = built.edit;
    removeGroupButton_ = built.remove;
    connect(groupList_, &QListWidget::itemSelectionChanged, this, &TControlPanel::CurrentGroupChanged);
    connect(groupList_, &QListWidget::itemChanged, this, &TControlPanel::OnGroupTicked);
    return built.box;
}

QWidget* TControlPanel::BuildDesignFields() {
    auto* part = new QWidget;
    auto* rows = new QVBoxLayout(part);
    rows->setContentsMargins(0, 0, 0, 0);
    QPushButton* notes = AddButton("notesButton", "Notes");
    rows->addWidget(Row({{AddLabel("designNameLabel", "Impulse design name:"), 1}, {notes, 0}}));
    designNameEdit_ = new QLineEdit(this);
    designNameEdit_->setObjectName("designNameEdit");
    rows->addWidget(designNameEdit_);
    rows->addWidget(AddLabel("authorLabel", "Impulse design author:"));
    authorEdit_ = new QLineEdit(this);
    authorEdit_->setObjectName("authorEdit");
    rows->addWidget(authorEdit_);
    for (QLineEdit* field : {designNameEdit_, authorEdit_}) {
        field->setMaxLength(KV_TEXT_SIZE - 1);
        field->installEventFilter(this);
    }
    connect(notes, &QPushButton::clicked, this, &TControlPanel::OnNotesClicked);
    connect(designNameEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { document_.SetDesignName(RecordBytes(text)); });
    connect(authorEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { document_.SetDesignAuthor(RecordBytes(text)); });
    return part;
}

QWidget* TControlPanel::BuildRender() {
    auto* part = new QWidget;
    auto* rows = new QVBoxLayout(part);
    rows->setContentsMargins(0, 0, 0, 0);
    QPushButton* reset = AddButton("resetOutputNameButton", "Reset");
    reset->setToolTip("Clear the name: the next render asks for one");
    rows->addWidget(Row({{AddLabel("outputNameLabel", "Output WAV filename:"), 1}, {reset, 0}}));
    outputNameEdit_ = new QLineEdit(this);
    outputNameEdit_->setObjectName("outputNameEdit");
    outputNameEdit_->setToolTip(
        "The impulse file Render writes for the ticked groups (group G goes to NAME_G.wav). "
        "A name without a folder is written to the design's folder; empty: Render asks");
    outputNameEdit_->setStatusTip(outputNameEdit_->toolTip());
    rows->addWidget(outputNameEdit_);
    connect(reset, &QPushButton::clicked, outputNameEdit_, &QLineEdit::clear);
    return part;
}

QWidget* TControlPanel::BuildSliders() {
    auto* part = new QWidget;
    auto* rows = new QVBoxLayout(part);
    rows->setContentsMargins(0, 0, 0, 0);
    raysSlider_ = new QSlider(Qt::Horizontal, this);
    raysSlider_->setObjectName("raysSlider");
    raysSlider_->setRange(0, kRaysSliderMax);
    raysValue_ = AddLabel("raysValue", "");
    // Room for the largest count, so the slider does not jump as the number grows.
    raysValue_->setMinimumWidth(raysValue_->fontMetrics().horizontalAdvance("0000000"));
    rows->addWidget(Row({{AddLabel("raysLabel", "Rays per emitter:"), 0}, {raysSlider_, 1}, {raysValue_, 0}}));
    raysSlider_->setToolTip(
        "Rays each emitter sends out in a render, unless it has its own count: more rays, a "
        "smoother impulse and a longer render");
    raysSlider_->setStatusTip(raysSlider_->toolTip());
    scaleSlider_ = new QSlider(Qt::Horizontal, this);
    scaleSlider_->setObjectName("scaleSlider");
    scaleSlider_->setRange(kScaleSliderMin, kScaleSliderMax);
    // Takes any scale in range exactly; the slider follows as near as its steps go.
    scaleEdit_ = new QLineEdit(this);
    scaleEdit_->setObjectName("scaleEdit");
    scaleEdit_->setMaximumWidth(scaleEdit_->fontMetrics().horizontalAdvance("00.0000"));
    rows->addWidget(Row({{AddLabel("scaleLabel", "Scale (m per unit):"), 0}, {scaleSlider_, 1}, {scaleEdit_, 0}}));
    for (QWidget* scale : {static_cast<QWidget*>(scaleSlider_), static_cast<QWidget*>(scaleEdit_)}) {
        scale->setToolTip(QString("Metres per unit of the plan, %1: at 2 the same plan is a room twice as large")
                              .arg(RangeWords(kv::field::kScale)));
        scale->setStatusTip(scale->toolTip());
    }
    connect(raysSlider_, &QSlider::valueChanged, this, [this](int position) { document_.SetRaysPosition(position); });
    connect(scaleSlider_, &QSlider::valueChanged, this, [this](int position) { document_.SetScalePosition(position); });
    connect(scaleEdit_, &QLineEdit::editingFinished, this, &TControlPanel::OnScaleEdited);
    return part;
}

bool TControlPanel::eventFilter(QObject* watched, QEvent* event) {
    // A field that claims the keys keeps them from the window's shortcuts; refusing the claim lets the
    // shortcuts run.
    if (event->type() == QEvent::ShortcutOverride && IsUndoOrRedo(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

int32_t TControlPanel::CurrentMaterial() const { return SelectedSlot(materialList_); }

int32_t TControlPanel::CurrentGroup() const { return SelectedSlot(groupList_); }

void TControlPanel::SelectGroup(int32_t slot) { SelectSlot(groupList_, slot); }

QString TControlPanel::OutputName() const { return outputNameEdit_->text(); }

void TControlPanel::SetOutputName(const QString& fileName) { outputNameEdit_->setText(fileName); }

void TControlPanel::ResetView() {
    outputNameEdit_->clear();
    ShowLists();
    // New walls take the first material other than the air, or the air when it is the only one.
    const std::vector<TNamedSlot> materials = document_.Materials();
    const auto firstWall = std::find_if(materials.begin(), materials.end(), [](const TNamedSlot& material) {
        return RecordText(material.name) != KV_AIR_MATERIAL_NAME;
    });
    SelectRow(materialList_, materials.empty()
                                 ? -1
                                 : static_cast<int>(firstWall == materials.end() ? 0 : firstWall - materials.begin()));
    SelectRow(groupList_, -1);
}

void TControlPanel::ShowDocument() {
    const TDesignRecord& design = document_.Record();
    // Only what differs, so the cursor of a field being typed in and a slider being dragged stay put.
    for (const auto& [field, text] : {std::pair{designNameEdit_, RecordText(design.designName)},
                                      std::pair{authorEdit_, RecordText(design.designAuthor)}}) {
        if (field->text() != text) {
            field->setText(text);
        }
    }
    ShowScale();
    {
        const QSignalBlocker raysBlocker(raysSlider_);
        if (RaysOfSliderPosition(raysSlider_->value()) != design.globalRays) {
            raysSlider_->setValue(document_.RaysPosition());
        }
    }
    raysValue_->setText(QString::asprintf("%d", design.globalRays));
    ShowLists();
}

void TControlPanel::ShowScale() {
    const double scale = document_.Record().scale;
    // The slider moves only when its own value is not the scale, so a slider being dragged stays put.
    if (ScaleOfSliderPosition(scaleSlider_->value()) != scale) {
        const QSignalBlocker blocker(scaleSlider_);
        scaleSlider_->setValue(ScaleSliderPosition(scale));
    }
    if (TypedNumber(scaleEdit_->text()) != scale) {
        scaleEdit_->setText(GeneralText(scale));
    }
}

void TControlPanel::OnScaleEdited() {
    const std::optional<double> typed = TypedNumber(scaleEdit_->text());
    if (typed && document_.SetScale(*typed)) {
        return;
    }
    if (typed == double{document_.Record().scale}) {  // a copy: the record is packed
        return;                                       // unchanged
    }
    // The field shows the scale again first: the message takes the focus, which ends the editing once more.
    ShowScale();
    platform_.Show(this, "Invalid scale value specified! Scale must be a number " + RangeWords(kv::field::kScale) + ".",
                   "Error", TPlatform::Icon::Error);
}

void TControlPanel::ShowLists() {
    ShowSlotList(materialList_, document_.Materials(), nullptr);
    ShowSlotList(groupList_, document_.Groups(), document_.Record().groups);
    ShowListButtons();
}

void TControlPanel::ShowListButtons() {
    editMaterialButton_->setEnabled(CurrentMaterial() >= 0);
    removeMaterialButton_->setEnabled(document_.CanRemoveMaterial(CurrentMaterial()));
    editGroupButton_->setEnabled(CurrentGroup() >= 0);
    removeGroupButton_->setEnabled(document_.CanRemoveGroup(CurrentGroup()));
}

void TControlPanel::OnNotesClicked() {
    TNotesWindow notes(window(), designNameEdit_->text(), RecordText(document_.Record().notes));
    if (notes.exec() == QDialog::Accepted) {
        document_.SetNotes(RecordBytes(notes.Text()));
    }
}

// Material list

void TControlPanel::OnAddMaterialClicked() {
    const std::optional<TMaterialProperties> material = document_.NewMaterial();
    if (!material) {
        platform_.Error(window(), kTooManyMaterials);
        return;
    }
    // Cancel adds nothing.
    const std::optional<TMaterialProperties> edited =
        dialogs_.EditMaterial(*material, document_.OtherMaterialNames(-1));
    if (!edited) {
        return;
    }
    if (const std::optional<int32_t> slot = document_.AddMaterial(*edited)) {
        SelectSlot(materialList_, *slot);
    }
}

void TControlPanel::EditCurrentMaterial() {
    const int32_t slot = CurrentMaterial();
    if (const std::optional<TMaterialProperties> edited =
            dialogs_.EditMaterial(document_.Record().materials[slot], document_.OtherMaterialNames(slot))) {
        document_.SetMaterial(slot, *edited);
    }
}

void TControlPanel::OnRemoveMaterialClicked() {
    const int row = materialList_->currentRow();
    if (document_.RemoveMaterial(CurrentMaterial())) {
        // The item that now has the removed one's place, or the last one.
        SelectRow(materialList_, std::min(row, materialList_->count() - 1));
    }
}

// Group list

void TControlPanel::OnGroupTicked(QListWidgetItem* item) {
    document_.SetGroupTicked(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
}

void TControlPanel::OnAddGroupClicked() {
    const std::optional<std::string> name = document_.NewGroupName();
    if (!name) {
        platform_.Error(window(), kTooManyGroups);
        return;
    }
    const std::optional<std::string> edited = dialogs_.EditGroup(*name, document_.OtherGroupNames(-1));
    if (!edited) {
        return;
    }
    if (const std::optional<int32_t> slot = document_.AddGroup(*edited)) {
        SelectSlot(groupList_, *slot);
    }
}

void TControlPanel::EditCurrentGroup() {
    const int32_t slot = CurrentGroup();
    const std::string name = kv::TextField(document_.Record().groups[slot].name);
    if (const std::optional<std::string> edited = dialogs_.EditGroup(name, document_.OtherGroupNames(slot))) {
        document_.RenameGroup(slot, *edited);
    }
}

void TControlPanel::OnRemoveGroupClicked() {
    const int row = groupList_->currentRow();
    if (document_.RemoveGroup(CurrentGroup())) {
        SelectRow(groupList_, std::min(row, groupList_->count() - 1));
    }
}

}  // namespace kelvara
