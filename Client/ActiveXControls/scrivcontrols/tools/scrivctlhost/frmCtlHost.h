#pragma once
// The control library's host program: a date control, mover buttons and a
// function-button panel on one window, each with its design settings kept in
// the per-user settings (section "scrivctlhost"), a list of the events they
// raise, a small property sheet to change their settings, and a button that
// opens the date control's test form. Its "NIP" button opens the NIP page.
#include <QPointer>
#include <QWidget>

#include "PropertyBag.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class Form1;
class frmNipHost;
class axdate;
class funcPanel;
class movebtn;

class frmCtlHost : public QWidget {
    Q_OBJECT
public:
    static const QString kApplication;  // "Scrivana"
    static const QString kSection;      // "scrivctlhost"

    explicit frmCtlHost(QWidget* parent = nullptr);
    ~frmCtlHost() override;

protected:
    // Values typed into a page and not saved (the NIP panel's) are asked
    // about first.
    void closeEvent(QCloseEvent* event) override;

public:

    // The stored design settings of one control ("axdate1", "movebtn1", "funcPanel1").
    static PropertyBag storedBag(const QString& control);
    static bool hasStoredBag(const QString& control);

    // Sets a property of a control by its name, as the property sheet does.
    bool setControlProperty(const QString& control, const QString& property, const QString& value);

    axdate* axdate1 = nullptr;
    movebtn* movebtn1 = nullptr;
    funcPanel* funcPanel1 = nullptr;
    QListWidget* lstEvents = nullptr;
    QComboBox* cboControl = nullptr;
    QComboBox* cboProperty = nullptr;
    QLineEdit* txtValue = nullptr;
    QPushButton* cmdSet = nullptr;
    QPushButton* cmdForm1 = nullptr;
    QPointer<Form1> form1;
    QPushButton* cmdNipPage = nullptr;
    frmNipHost* nipPage = nullptr;  // the "NIP" page, a window of its own

private:
    QWidget* control(const QString& name) const;
    void logEvent(const QString& text);
    void store(const QString& control);
    void fillProperties();

    bool mLoading = false;
};
