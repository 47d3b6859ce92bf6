#pragma once
// The patients tab's search bar: the field lists, the filter of one or two
// criteria, and WriteTreeview, which empties the tree and fills it with the
// matching live patients (at most 250, each collapsed with its placeholder).
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <array>

class frmEditor;
class PatientsTab;
class PatientsTree;
class QWidget;

class PatientSearch : public QObject {
    Q_OBJECT
public:
    PatientSearch(frmEditor& w, PatientsTab& tab, PatientsTree& tree);

    static constexpr int kShownPatients = 250;

    // A built filter: SQL text with "?" marks and the values they bind.
    struct Filter {
        QString result = "Success";  // or the document search's message
        QString where;
        QVariantList params;
        QString docFilter;           // " AND Documents.ReferenceID in (...)" or empty
        QVariantList docParams;
    };

    bool WriteTreeview();
    void LoadCboFields();
    void vSearchFrameLayout();
    QString vResetSearchCriterion() const { return "*"; }
    bool vResetSearchControls() const;
    bool szGetSearchValue();
    QString szGetCriterionText() const;
    Filter szBuildPatientWhere();

    // The document filter of the last document-text search (the subtree appends it).
    QString mDocTextFilter;
    QVariantList mDocTextParams;
    QWidget* mFocusAfterSearch = nullptr;

    // The LIKE pattern of a value box ("*" a wildcard, a prefix otherwise).
    static QString likePattern(const QString& value);

private:
    void cboFields_Click(int i);
    void cmdAddRemoveCriteria_Click(int i);
    void cmdSearch_Click(int i);
    bool shown(int i) const;
    void showOnly(const QString& text, int kind, const QString& id);
    frmEditor& w;
    PatientsTab& tab;
    PatientsTree& tree;
    bool mRemembered = false;
    // The patient fields shown as dates (in lower case), as the field lists were filled.
    QSet<QString> mDateFields;
    // Field translations read for the running search (empty between searches).
    QHash<QString, QString> mTranslations;
    std::array<QString, 2> mLastSearchText, mLastSearchField, mLastSearchConnector;
    std::array<bool, 2> mLastSearchShown{true, false};
};
