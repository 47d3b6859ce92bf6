#pragma once
// The letterhead editor of the current user's Exam letterhead, and its procedures.
#include <QDialog>
#include <memory>

#include "Connection.h"

class CCfgSettingA;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pagewright {

class RichTextEdit;

// The per-user key of the type's letterhead in UserDB ("<user>_ExamHeader").
QString szLetterheadKey(long docType);
// The five-line sample shown to a user who has no letterhead, as a start.
QString szSampleLetterhead();
// True on failure (also when the user has none).
bool bGetLetterhead(long docType, RichTextEdit& box);
// True on failure.
bool bPutLetterhead(long docType, RichTextEdit& box);
// into, when given, takes the configuration read.
bool bGetHeaderOptions(long docType, bool& print, bool& pageOneOnly, CCfgSettingA* into = nullptr);
// Writes the letterhead switches that differ from those loaded (into loaded,
// the record the editor loaded when it opened, else at the save), each only
// while the row still holds the loaded value; another workstation's change
// is said in one box. True on failure.
bool bPutHeaderOptions(long docType, bool print, bool everyPage, CCfgSettingA* loaded = nullptr);
// Selects the text of line n (from 0), without its line end; False when there is no such line.
bool bRTBSelectLine(RichTextEdit& box, long n);

class frmLetterhead : public QDialog {
    Q_OBJECT
public:
    explicit frmLetterhead(QWidget* parent = nullptr);
    ~frmLetterhead() override;
    void setConnection(const platform::db::ConnectionPtr& cn) { mConnection = cn; }
    // False when the letterhead could not be read (the lost or busy server
    // said): the editor is then not opened.
    bool Form_Load();
    bool changed() const { return mChanged; }
    long selectedLine() const { return mSelectedLine; }

    QLabel* lblLetterhead = nullptr;
    RichTextEdit* rtbLetterhead = nullptr;
    QRadioButton* optHeaderAll[2] = {};
    QLabel* lblAlign = nullptr;
    QComboBox* cboAlign = nullptr;
    QPushButton* cmdEditStyle = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void markChanged();
    void setStyleTools(bool on);
    void setAlignFromSelection();
    void onMouseUp();
    void onEditStyle();
    void onSave();

    platform::db::ConnectionPtr mConnection;
    bool mChanged = false;
    long mSelectedLine = -1;
    bool mLoaded = false;
    // The configuration as the editor loaded it: a save writes over it only
    // what changed here.
    std::unique_ptr<CCfgSettingA> mCfg;
};

}  // namespace pagewright
