#pragma once
// The patients tab's page, as a plain stand-in until the patients tab is
// built: two search criteria, the record buttons, the patients tree with each
// patient's documents and the macro frame. Search box 0 lists the patients
// whose last name starts with its text ("*" all); a document node carries its
// key and picture number (5/6 exam, 3/4 correspondence, 7/8 prescription,
// the lower number when final).
#include <QWidget>
#include <array>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class PatientsPage : public QWidget {
    Q_OBJECT
public:
    explicit PatientsPage(QWidget* parent = nullptr);

    // The key and picture number of a node.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int PictureRole = Qt::UserRole + 1;

    // Runs the search of criterion 0 and refills the tree; the condition it
    // ran is returned (empty when none ran).
    QString WriteTreeview(bool all);
    void LoadCboFields();
    // True when every enabled search box is empty.
    bool vResetSearchControls() const;
    void vSearchFrameLayout();
    // Nodes in tree order, counted from 1.
    QTreeWidgetItem* nodeAt(int index) const;
    int indexOf(QTreeWidgetItem* node) const;
    QTreeWidgetItem* nodeByKey(const QString& key) const;
    static int picture(QTreeWidgetItem* node);
    static QString key(QTreeWidgetItem* node);

    std::array<QFrame*, 2> fraSrchCtrl{};
    std::array<QLabel*, 2> lblSearchby{};
    std::array<QComboBox*, 2> cboFields{};
    std::array<QLineEdit*, 2> txtSearchVal{};
    std::array<QPushButton*, 2> cmdSearch{};
    QComboBox* cboCriteriaMethod = nullptr;
    QFrame* fraRecCtrl = nullptr;
    QPushButton* cmdAddPatient = nullptr;
    QPushButton* cmdRefMgr = nullptr;
    QPushButton* cmdNewExam = nullptr;
    QPushButton* cmdLetter = nullptr;
    QPushButton* cmdPrescription = nullptr;
    QPushButton* cmdNewNip = nullptr;
    QPushButton* cmdNewAttachment = nullptr;
    QFrame* fraTreeview = nullptr;
    QTreeWidget* treeViewP = nullptr;
    // The macro buttons' frame (the macro player puts it on this page).
    QWidget* fraMacros = nullptr;

signals:
    // A node was selected (its index, key and the patient it belongs to).
    void nodeSelected(int index, const QString& key, const QString& patientID);
    void nodeActivated(const QString& key);
    void newDocumentRequested(int docType);
};
