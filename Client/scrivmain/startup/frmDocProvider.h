#pragma once
// "Authorizing Provider": which local provider authorizes the document being
// created. The choice goes into the document's provider record (setting its
// ProviderID loads the provider); nothing else is returned.
//
// The new-document commands show it modally when the practice has no local
// provider or more than one. With none, the user is told so and the caller's
// closeDocument hook is asked to close the new document again.
#include <QDialog>
#include <functional>

class CProvider;
class QComboBox;
class QLabel;
class QPushButton;

class frmDocProvider : public QDialog {
    Q_OBJECT
public:
    // documentProvider: the provider record of the document being created.
    // closeDocument: closes that document (the main window's close-document command).
    explicit frmDocProvider(CProvider* documentProvider, std::function<void()> closeDocument = {},
                            QWidget* parent = nullptr);

    // The provider step of a new document: with exactly one local provider
    // that one is taken without asking; otherwise the form is loaded and,
    // unless the load closed it, shown modally.
    static void choose(CProvider* documentProvider, std::function<void()> closeDocument = {},
                       QWidget* parent = nullptr);

    // False when the load found no local provider and closed the form.
    bool isLoaded() const { return !mClosed; }
    int exec() override;
    void reject() override;

    QLabel* lblInstructions = nullptr;
    QComboBox* cboProvider = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void Form_Load();
    void assignSelected();

    CProvider* mProvider = nullptr;
    std::function<void()> mCloseDocument;
    bool mClosed = false;
};
