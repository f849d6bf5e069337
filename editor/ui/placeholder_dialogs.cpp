#include "ui/placeholder_dialogs.h"

#include "ui/messages.h"

namespace kelvara {
namespace {

void NotAvailable() {
    TMessages::Current().Show(nullptr, "This dialog is not available yet.", "Kelvara", TMessages::Icon::Information);
}

}  // namespace

void TPlaceholderDialogs::EditWall(TDesignRecord&, int32_t) { NotAvailable(); }
void TPlaceholderDialogs::EditEmitter(TDesignRecord&, int32_t) { NotAvailable(); }
void TPlaceholderDialogs::EditGroup(TDesignRecord&, int32_t) { NotAvailable(); }
void TPlaceholderDialogs::EditMaterial(TDesignRecord&, int32_t) { NotAvailable(); }
void TPlaceholderDialogs::EditOptions(TDesignRecord&) { NotAvailable(); }

}  // namespace kelvara
