#pragma once
// The delivery form as the main window reaches it: the factory that
// companionFactories().deliveryForm holds, and the menu's way to open it.
class QMenu;
class QWidget;

// Fills companionFactories().deliveryForm (main() calls it at start-up).
void registerDeliveryFormCompanion();
// Opens the Document Delivery window for the main window's current patient,
// creating it while none is open (gBatchFormCount 0), else showing it again.
void openDocumentDelivery(QWidget* owner);
