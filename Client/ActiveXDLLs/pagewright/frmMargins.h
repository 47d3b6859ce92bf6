#pragma once
// The margins editor of one type's standard print configuration, beside an
// empty page drawn with the margins on the paper the configuration prints on.
#include <QDialog>
#include <QMarginsF>
#include <memory>

#include "Connection.h"

class CCfgSettingA;
class QLabel;
class QLineEdit;
class QPushButton;

namespace preview {
class PreviewControl;
}

namespace pagewright {

// True on failure; missing, Null or negative margins come back as 1440.
bool bGetPageMargins(long docType, short& top, short& bottom, short& left, short& right);
// Writes the margins that differ from those of the type's standard
// configuration as loaded (into loaded, the record its editor loaded when it
// opened, else at the save), each only while the row still holds the loaded
// value; another workstation's change is said in one box. True on failure.
bool bPutPageMargins(long docType, float top, float bottom, float left, float right, CCfgSettingA* loaded = nullptr);
// Twips of a margin box's text: its leading number times 1440, halves to even.
long lMarginTwips(const QString& text);

class frmMargins : public QDialog {
    Q_OBJECT
public:
    explicit frmMargins(QWidget* parent = nullptr);
    ~frmMargins() override;
    void setConnection(const platform::db::ConnectionPtr& cn) { mConnection = cn; }
    void setDocumentType(long type) { mDocumentType = type; }
    // False when the margins could not be read (the lost or busy server
    // said): the editor is then not opened.
    bool Form_Load();
    bool changed() const { return mChanged; }
    short marginTop() const { return mTop; }
    short marginBottom() const { return mBottom; }
    short marginLeft() const { return mLeft; }
    short marginRight() const { return mRight; }

    QLabel* lblPageMargins = nullptr;
    preview::PreviewControl* VSPrinter1 = nullptr;
    QLabel* lblPaper = nullptr;
    QLineEdit* txtMarginTop = nullptr;
    QLineEdit* txtMarginLeft = nullptr;
    QLineEdit* txtMarginRight = nullptr;
    QLineEdit* txtMarginBottom = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choosePaper();
    void onMarginChanged(QLineEdit* box);
    void drawPage();
    void markChanged(bool on);
    void onSave();

    platform::db::ConnectionPtr mConnection;
    long mDocumentType = 1;
    short mTop = 1440, mBottom = 1440, mLeft = 1440, mRight = 1440;
    // The margins as shown at the opening (or the last save), and the
    // configuration as loaded then: a save writes only the margins changed.
    short mShown[4] = {1440, 1440, 1440, 1440};
    std::unique_ptr<CCfgSettingA> mCfg;
    bool mChanged = false;
    bool mLoaded = false;
    QString mPrinter;
    // The printer's non-printable edge, twips (left, top, right, bottom).
    QMarginsF mUnprintable;
};

}  // namespace pagewright
