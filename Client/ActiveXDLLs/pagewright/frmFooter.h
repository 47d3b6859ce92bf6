#pragma once
// The page footer editor of the "Exam - Standard" configuration, and the
// footer procedures that the wizard's footer step uses as well.
#include <QDialog>
#include <optional>

#include "Connection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pagewright {

class RichTextEdit;

// True on failure.
bool bGetFooter(long docType, RichTextEdit& box);
// False when the text or the style could not be written (logged).
bool bPutFooter(long docType, RichTextEdit& box);
bool bGetFooterOptions(long docType, bool& print, bool& line, bool& everyPage);
// Writes the print flag and the flags given to the type's standard row; True on failure.
bool bPutFooterOptions(long docType, bool print, std::optional<bool> line = std::nullopt,
                       std::optional<bool> everyPage = std::nullopt);

class frmFooter : public QDialog {
    Q_OBJECT
public:
    explicit frmFooter(QWidget* parent = nullptr);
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
};

}  // namespace pagewright
