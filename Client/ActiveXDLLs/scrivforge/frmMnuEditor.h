#pragma once
// The menu-text editor: the three menu levels of the template or insertable
// being edited, each an editable list of the texts the specialty already uses.
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "CustomizerEditors.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStringListModel;

class frmMnuEditor : public QDialog, public MenuStructureEditor {
    Q_OBJECT
public:
    explicit frmMnuEditor(QWidget* parent = nullptr);

    // Fills the window for the element and shows it modally; returns when it closes.
    void Startup(const platform::db::ConnectionPtr& connection, QObject* element, const QString& specialty,
                 const QString& tableName) override;
    void setSpecialty(const QString& text);
    void setType(const QString& text);
    void loadMenuCBOs();
    // Startup's filling and preselection without showing the window.
    void prepare(QObject* element, const QString& specialty, const QString& tableName);

    QComboBox* cboMenu[3];
    QLabel* lblSpecialty;
    QLabel* lblType;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QPushButton* cmdHelp;
    QStringList levelList(int level) const;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void txtMenu_Change(int level, const QString& text);
    QString elementLevel(int level) const;
    void setElementLevel(int level, const QString& text);
    void restoreLevels();

    QPointer<QObject> mElement;
    QString mTable;
    QString mSpecialty;
    QString mSavedLevels[3];
    QStringListModel* mModels[3];
    bool mLoading = false;
    bool mCancelled = false;
    bool mAccepted = false;
};
