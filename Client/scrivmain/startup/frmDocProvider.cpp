#include "startup/frmDocProvider.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "CProvider.h"
#include "Globals.h"
#include "startup/cUser.h"
#include "ui.h"
#include "ProgramEnd.h"

frmDocProvider::frmDocProvider(CProvider* documentProvider, std::function<void()> closeDocument, QWidget* parent)
    : QDialog(parent), mProvider(documentProvider), mCloseDocument(std::move(closeDocument))
{
    setObjectName("frmDocProvider");
    setWindowTitle("Authorizing Provider");
    setModal(true);

    lblInstructions = new QLabel("This document is authorized by:", this);
    lblInstructions->setObjectName("lblInstructions");
    cboProvider = new QComboBox(this);
    cboProvider->setObjectName("cboProvider");
    cboProvider->setMinimumContentsLength(30);
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInstructions);
    layout->addWidget(cboProvider);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &frmDocProvider::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDocProvider::cmdCancel_Click);

    Form_Load();
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

void frmDocProvider::choose(CProvider* documentProvider, std::function<void()> closeDocument, QWidget* parent)
{
    if (!documentProvider)
        return;
    if (documentProvider->count() == 1) {
        documentProvider->Default();
        if (!documentProvider->ProviderID().toString().isEmpty())
            return;
        // The one provider could not be read (said): the document is not
        // written without one.
        if (closeDocument)
            closeDocument();
        return;
    }
    frmDocProvider form(documentProvider, std::move(closeDocument), parent);
    form.exec();
}

void frmDocProvider::Form_Load()
{
    adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->geometry();
        move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    }

    const QStringList providers = mProvider ? mProvider->list(QString()) : QStringList{QString("NONE")};
    cboProvider->clear();
    if (!providers.isEmpty() && providers.first() != "NONE") {
        const int n = static_cast<int>(providers.size() - 1) / 2;  // display text and key per provider, then one empty
        for (int k = 0; k < n; ++k)
            cboProvider->addItem(providers[2 * k], QVariant::fromValue<qlonglong>(providers[2 * k + 1].toLongLong()));
        cboProvider->setCurrentIndex(0);
        return;
    }
    // The providers could not be read (the failure was said): no claim that
    // there are none. The new document goes as it would without a provider,
    // and the next one reads them again.
    if (providers.isEmpty()) {
        if (mCloseDocument)
            mCloseDocument();
        mClosed = true;
        QDialog::reject();
        return;
    }

    const QString user = gCurrentUser ? gCurrentUser->Name() : QString();
    ui::MsgBox(QString("Either Providers have yet to be defined on your system,") + "or user [" + user +
                   "] is not authorized to create " + "documents.  Run the User Manager application to add " +
                   "Providers or modify User permissions.",
               ui::OKOnly + ui::Exclamation, "Document Creation Failure");
    if (mCloseDocument)
        mCloseDocument();
    mClosed = true;
    QDialog::reject();
}

int frmDocProvider::exec()
{
    if (mClosed)
        return QDialog::Rejected;
    return QDialog::exec();
}

void frmDocProvider::assignSelected()
{
    const int i = cboProvider->currentIndex();
    if (!mProvider || i < 0)
        return;
    mProvider->setProviderID(QVariant::fromValue<qlonglong>(cboProvider->itemData(i).toLongLong()));
}

void frmDocProvider::cmdOK_Click()
{
    assignSelected();
    mClosed = true;
    accept();
}

// Cancelling also assigns the provider shown: a document is never left
// without the provider who authorizes it.
void frmDocProvider::cmdCancel_Click()
{
    assignSelected();
    mClosed = true;
    QDialog::reject();
}

// Escape and the title bar's close act as Cancel.
void frmDocProvider::reject()
{
    if (mClosed) {
        QDialog::reject();
        return;
    }
    cmdCancel_Click();
}
