// The column of controls beside the plan: the design's materials and emitter groups with their commands, its
// name, author and notes, the output file, the rays per emitter and the scale. Laid out by Qt's layouts and as
// wide as a few dozen characters of the window's font, so it follows the font and the screen's scale. It edits
// the document through its named operations and shows it again when it changes.
#pragma once

#include "dialogs/dialogs.h"
#include "document/design_document.h"
#include "platform/platform.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;

namespace kelvara {

class TControlPanel final : public QWidget {
    Q_OBJECT

  public:
    // All three must outlive the panel.
    TControlPanel(TDesignDocument& document, TDialogs& dialogs, TPlatform& platform, QWidget* parent = nullptr);

    // The slot of the material chosen for new walls, -1 when none is.
    int32_t CurrentMaterial() const;
    // The slot of the group selected in the list, -1 when none is.
    int32_t CurrentGroup() const;
    void SelectGroup(int32_t slot);
    // The output file typed or chosen, empty for none.
    QString OutputName() const;
    void SetOutputName(const QString& fileName);
    // Brings every control in line with the document.
    void ShowDocument();
    // What a design just shown starts with: the first material other than the air chosen for new walls, no group
    // selected, no output name.
    void ResetView();

  signals:
    // Another group (or none) was selected.
    void CurrentGroupChanged();

  protected:
    // Ctrl+Z and its kin in the name fields undo the design, not just the field.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A titled box with a list of slots and its Add, Edit and Remove buttons; `name` ("material", "group") names
    // the list and the buttons.
    struct TSlotList {
        QWidget* box;
        QListWidget* list;
        QPushButton* edit;
        QPushButton* remove;
    };
    TSlotList BuildSlotList(const char* title, const char* name, void (TControlPanel::*add)(),
                            void (TControlPanel::*edit)(), void (TControlPanel::*remove)());
    QWidget* BuildMaterials();
    QWidget* BuildGroups();
    QWidget* BuildDesignFields();
    QWidget* BuildRender();
    QWidget* BuildSliders();
    QPushButton* AddButton(const char* name, const char* text);
    QLabel* AddLabel(const char* name, const char* text, bool wrapped = false);

    void ShowLists();
    void ShowListButtons();
    void ShowScale();
    void OnScaleEdited();
    void OnNotesClicked();
    void OnAddMaterialClicked();
    void EditCurrentMaterial();
    void OnRemoveMaterialClicked();
    void OnGroupTicked(QListWidgetItem* item);
    void OnAddGroupClicked();
    void EditCurrentGroup();
    void OnRemoveGroupClicked();

    TDesignDocument& document_;
    TDialogs& dialogs_;
    TPlatform& platform_;
    QListWidget* materialList_ = nullptr;
    QPushButton* editMaterialButton_ = nullptr;
    QPushButton* removeMaterialButton_ = nullptr;
    QListWidget* groupList_ = nullptr;
    QPushButton* editGroupButton_ = nullptr;
    QPushButton* removeGroupButton_ = nullptr;
    QLineEdit* designNameEdit_ = nullptr;
    QLineEdit* authorEdit_ = nullptr;
    QLineEdit* outputNameEdit_ = nullptr;
    QSlider* raysSlider_ = nullptr;
    QLabel* raysValue_ = nullptr;
    QSlider* scaleSlider_ = nullptr;
    QLineEdit* scaleEdit_ = nullptr;
};

}  // namespace kelvara
