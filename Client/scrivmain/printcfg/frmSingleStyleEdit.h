#pragma once
// "Edit one style": name, description, font, colour, alignment and border of
// one style of one document type, previewed on a page of its own and saved
// into style_names and style_attr. The style is held as its style text (the
// selector line, one declaration a line, the closing line), which Save reads.
#include <QDialog>
#include <QMap>
#include <QVariant>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
namespace browser {
class Browser;
}

class frmSingleStyleEdit : public QDialog {
    Q_OBJECT
public:
    // The style being edited.
    struct StyleRecord {
        long ID = -1;
        QString name;
        QString type;
        QString userid;
    };
    // A style text read by the reading rules.
    struct StyleText {
        QString selectorName;
        QList<QPair<QString, QString>> declarations;
    };

    explicit frmSingleStyleEdit(QWidget* parent = nullptr);
    ~frmSingleStyleEdit() override;

    int DocType = 0;
    QString DisplayText() const { return mDisplayText; }
    void setDisplayText(const QString& text) { mDisplayText = text; }
    bool HeaderEdit() const { return mHeaderEdit; }
    void setHeaderEdit(bool value);
    void setNewStyle(bool value) { mNewStyle = value; }
    long StyleID() const { return mStyle.ID; }
    // A number loads that style; -1 prepares a new one.
    void setStyleID(long id);
    // Shows the window modally; true when something was changed.
    bool EditStyle();
    void StyleChanged();
    void WriteRefreshedStyle(const QString& type, const QString& name, const QString& declarations);
    void MatchTextColor(const QString& hex);
    void LoadColorCombo();
    void loadCombos(const QString& borderStyle, const QString& borderWidth, const QString& textAlign);
    void alignFrames();

    // Storage of the style (numbers, names, loading and saving its text).
    long GetNewStyleID();
    long GetNewStyleAttrID();
    QString GetNewStyleName();
    void GetStyleData(StyleRecord& style);
    // Writes the style from the style text in one transaction; false (nothing
    // written, the reason shown and logged) when it cannot.
    bool SaveStyle(StyleRecord& style, bool newStyle);
    bool DeleteStyleAttributes(long styleID);
    // The reading rules; false with the reason when a declaration line lacks ": ".
    static bool readStyleText(const QString& text, StyleText& out, QString* why = nullptr);

    // Handlers, public so that hosts and tests drive them as the user would.
    void cboColors_Click();
    void lblColor_Click();
    void cmdColor_Click();
    void cmdFont_Click();
    void cmdSave_Click();
    void cmdCancel_Click();
    void cmdRefresh_Click();
    void chkBorder_Click();
    void comboClick();

    bool changed() const { return mChanged; }
    // The style text with its CR LF line ends (the box keeps plain line feeds).
    QString styleText() const;
    StyleRecord& style() { return mStyle; }
    bool NewStyle() const { return mNewStyle; }

    QTabBar* TabStrip1 = nullptr;
    QGroupBox* fraStyle_0 = nullptr;
    QGroupBox* fraStyle_1 = nullptr;
    QPlainTextEdit* txtStyleText = nullptr;
    QLineEdit* txtStyleName = nullptr;
    QLineEdit* txtDescr = nullptr;
    QComboBox* cboColors = nullptr;
    QLabel* lblColor = nullptr;
    QPushButton* cmdColor = nullptr;
    QLabel* lblFont = nullptr;
    QLabel* lblFontSize = nullptr;
    QLabel* lblFontWeight = nullptr;
    QLabel* lblFontStyle = nullptr;
    QPushButton* cmdFont = nullptr;
    QComboBox* cboTextAlign = nullptr;
    QCheckBox* chkBorder = nullptr;
    QComboBox* cboBorderStyle = nullptr;
    QComboBox* cboBorderWidth = nullptr;
    QFrame* PBox1 = nullptr;
    browser::Browser* WebBrowser1 = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdCancel = nullptr;

signals:
    void SendMessage(const QString& message, const QString& when);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool systemAction() const;
    void setSystemAction(bool on);
    // The style text from the controls; the declarations on one line for the preview.
    QString rebuild();
    void rebuildAndRefresh();
    void MatchColor(const QString& hashHex);
    QString storedDeclarations() const;
    // refused names what another workstation changed since the style was
    // shown (nothing is then written).
    bool saveInTransaction(StyleRecord& style, bool newStyle, const StyleText& text, QString& why, bool& vanished,
                           QStringList& refused);

    StyleRecord mStyle;
    QString mDisplayText;
    bool mHeaderEdit = false;
    bool mNewStyle = false;
    bool mChanged = false;
    // The stored style as shown (name, description, each attribute's first
    // value by its name in lower case): a save writes only what changed here,
    // while the rows still hold these.
    bool mShownStored = false;
    QVariant mLoadedName, mLoadedDescr;
    QMap<QString, QString> mLoadedAttrs;
};
