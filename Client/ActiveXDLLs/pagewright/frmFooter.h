#pragma once
// The page footer editor of the "Exam - Standard" configuration, and the
// footer procedures that the wizard's footer step uses as well.
#include <QDialog>
#include <memory>
#include <optional>

#include "Connection.h"

class CCfgSettingA;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pagewright {

class RichTextEdit;

// True on failure.
bool bGetFooter(long docType, RichTextEdit& box);
// False when the text or the style could not be written (logged; another
// workstation's change of the text said). The text is written only when it
// differs from the one loaded (into loaded, the record the editor loaded when
// it opened, else at the save), and only while the row still holds that one.
bool bPutFooter(long docType, RichTextEdit& box, CCfgSettingA* loaded = nullptr);
// into, when given, takes the configuration read.
bool bGetFooterOptions(long docType, bool& print, bool& line, bool& everyPage, CCfgSettingA* into = nullptr);
// Writes the print flag and the flags given to the type's standard row, each
// that differs from the one loaded (as bPutFooter); True on failure.
bool bPutFooterOptions(long docType, bool print, std::optional<bool> line = std::nullopt,
                       std::optional<bool> everyPage = std::nullopt, CCfgSettingA* loaded = nullptr);

class frmFooter : public QDialog {
    Q_OBJECT
public:
    explicit frmFooter(QWidget* parent = nullptr);
    ~frmFooter() override;
    void setConnection(const platform::db::ConnectionPtr& cn) { mConnection = cn; }
    // False when the footer could not be read (the lost or busy server said):
    // the editor is then not opened.
    bool Form_Load();
    bool changed() const { return mChanged; }

    QLabel* lblFooter = nullptr;
    RichTextEdit* rtbFooter = nullptr;
    QRadioButton* optFooterAll[2] = {};
    QLabel* lblFooterAlignment = nullptr;
    QComboBox* cboAlign = nullptr;
    QCheckBox* chkDivider = nullptr;
    QPushButton* cmdEditStyle = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void markChanged();
    void markUnchanged();
    void setStyleTools(bool on);
    void setAlignFromSelection();
    void onMouseUp();
    void onEditStyle();
    void onSave();

    platform::db::ConnectionPtr mConnection;
    bool mChanged = false;
    bool mStyleTools = false;
    bool mEveryPage = false;
    bool mLoaded = false;
    // The configuration as the editor loaded it: a save writes over it only
    // what changed here.
    std::unique_ptr<CCfgSettingA> mCfg;
};

}  // namespace pagewright
