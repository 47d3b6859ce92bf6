#pragma once
// The record conflict dialog of a library install: the practice's row
// ("Current Database") above the library's ("New Library"), column by column,
// differing values highlighted, and three answers.
//
// Scripted runs (ui::isScripted) answer it from the script instead of showing
// it: one line, the caption of a button ("Use New Record", "Keep My Changes" or
// "Keep Original Data", "Keep Both"), followed by ";all" to tick "Perform the
// same action for all records", or "<Close>" to close the window. When the
// answers run out the window is closed, which keeps the practice's row.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// One library row beside one practice row with the same key: the practice's
// columns read as "<table>.<column>", the library's as "TEMP.<column>".
struct JoinedRow {
    QString table;  // the practice table's name as the install names it
    QStringList practiceColumns;
    QVector<QVariant> practiceValues;
    QStringList libraryColumns;
    QVector<QVariant> libraryValues;

    // A field by its qualified name, without regard to case; false when the row has none.
    bool field(const QString& qualifiedName, QVariant* value) const;
};

class frmConfirm : public QDialog {
    Q_OBJECT
public:
    explicit frmConfirm(QWidget* parent = nullptr);

    // Fills the dialog for the row, shows it modally and returns the answer:
    // 0 keep the practice's row, 1 overwrite it with the library's, 2 add the
    // library's beside it, -1 when the dialog could not be filled (errorText
    // says why; sameForAll is then left as it was).
    short AskUserToOverwrite(const QString& tableName, const JoinedRow& row, QString& errorText,
                             bool& sameForAll);

    // The filling steps, public for tests: caption, frame and button texts,
    // then the rows. False, with errorText, when the row lacks a shown column.
    bool fillFor(const QString& tableName, const JoinedRow& row, QString& errorText);
    void GetFields();
    void ShowObject(const JoinedRow& row);

    short answer() const { return mAnswer; }
    bool sameForAll() const { return mSameForAll; }
    QStringList shownColumns() const { return mColumns; }
    // The value control of a slot: 0..n the practice's, n+1..2n+1 the library's.
    QWidget* valueControl(int slot) const;
    QString valueText(int slot) const;
    bool isHighlighted(int slot) const;
    int valueControlCount() const { return mValueControls.size(); }

    // Controls, named as the form names them (arrays as name_index).
    QLabel* Label1 = nullptr;
    QPushButton* cmdAnswer[3] = {nullptr, nullptr, nullptr};
    QCheckBox* chkAlways = nullptr;
    QGroupBox* fraCurrentDB = nullptr;
    QGroupBox* fraNewLibrary = nullptr;
    QVector<QLabel*> lblItemLabel;
    QVector<QLabel*> lblItem;
    QVector<QPlainTextEdit*> txtItem;

    // Twips of the form's design, in pixels of this screen (15 twips a pixel).
    static int tw(int twips) { return twips / 15; }

public slots:
    void cmdAnswer_Click(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void Form_Resize();
    void vLayoutFieldLabels(int slot, int column, QGroupBox* frame, const QString& value);
    QString describeForTranscript() const;
    void answerFromScript();

    QString mTableName;
    QStringList mColumns;
    QStringList mCaptions;
    QVector<short> mTextBoxFlags;
    QVector<QWidget*> mValueControls;
    QVector<bool> mHighlighted;
    short mAnswer = 0;
    bool mSameForAll = false;
    QString mPressed;  // caption of the button that closed the window
    bool mInResize = false;
    int mValueLeft = tw(1500);  // left edge of the values, right of the widest caption
};

// Asks about one changed row: the dialog when windows can be shown (or the
// script in scripted runs); without a window system and a script the practice's
// row is kept (answer 0).
short askUserToOverwrite(const QString& tableName, const JoinedRow& row, QString& errorText, bool& sameForAll);
