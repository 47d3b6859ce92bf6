// The Provider Info tab: the rows of table Provider, one at a time.
//
// The rows are read into a list when the tab opens. A save or delete goes to
// the row by its ProviderID through the writable row of the database layer,
// after checking that nobody changed it since it was read; a new row takes the
// greatest ProviderID + 1 inside its insert's transaction.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Recordset.h"
#include "SQLData.h"
#include "TextRoom.h"
#include "UsrMgrModule.h"
#include "frmAdmin.h"
#include "ui.h"

using platform::db::Recordset;

namespace {
// The columns the tab reads and writes; Password and ForeignProviderID are never touched.
const QStringList kTextColumns = {"ProviderType", "FirstName", "LastName", "MiddleName", "Suffix",
                                  "Address1",     "Address2",  "Address3", "City",       "State",
                                  "ZipCode",      "Phone",     "Cellular", "FAX",        "Pager",
                                  "Modem",        "Email",     "LicenseNo", "LicenseState", "LicenseExpiration",
                                  "MCDIN",        "UPIN",      "NHLID",    "DEAID",      "TAXID"};

// Position of a column (small letters) in the select list: the key, the text columns, the scope.
int col(const QString& lowerName)
{
    // The map is built on the first call and kept. With the 25 text columns the key is at 0,
    // "providertype" at 1, "lastname" at 3, "taxid" at 25 and "scope" at 26. The numbers hold just
    // as long as selectList() names the columns in this same order.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        h.insert("providerid", 0);
        for (int i = 0; i < kTextColumns.size(); ++i)
            h.insert(kTextColumns.at(i).toLower(), i + 1);
        h.insert("scope", int(kTextColumns.size()) + 1);
        return h;
    }();
    // -1 for a name outside the list: toRow() skips such an entry, and a row asked for its value
    // at -1 answers with an empty one.
    return index.value(lowerName, -1);
}

// Brings a map from providerFromFields() into the shape of a row read from the database, so that
// later checks can compare the two position by position. The keys must be in small letters. A
// column the map lacks stays an invalid value, which sameValue() takes for empty.
ProviderRow toRow(const QVariantMap& map)
{
    ProviderRow row(int(kTextColumns.size()) + 2);
    for (auto it = map.begin(); it != map.end(); ++it) {
        const int i = col(it.key());
        if (i >= 0)
            row[i] = it.value();
    }
    return row;
}

// The one select list for reading, refreshing, updating and deleting. A column added here needs
// its place in col() too, or the values shown and compared shift against their names.
QString selectList()
{
    QStringList cols{"[ProviderID]"};
    for (const QString& c : kTextColumns)
        cols << "[" + c + "]";
    cols << "[Scope]";
    return cols.join(", ");
}

// Null becomes the empty text, so the boxes and the length check need no case of their own for it.
QString text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Room in the box for a value as long as the sample.
void roomFor(QLineEdit* box, const QString& sample) { box->setMinimumWidth(ui::lineEditWidthFor(box, sample)); }
void roomFor(QComboBox* box, const QString& sample) { box->setMinimumWidth(ui::comboBoxWidthFor(box, sample)); }

// Values compared as the database gives them back: Null and the empty text alike.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // A column that is Null in the table and an empty box are no difference, so an untouched empty
    // field neither counts as another workstation's change nor causes a write. Null against 0 does
    // differ, since 0 reads as "0".
    if (a.isNull() || b.isNull())
        return text(a).isEmpty() && text(b).isEmpty();
    // Compared as text because the types may differ: a row just saved holds what the form
    // supplied, a row read holds what the database returned, and 1 and "1" must count as equal.
    return a.toString() == b.toString();
}
}  // namespace

// Creates the boxes, sizes them, lays them out and connects the signals last, so that filling the
// combo boxes here does not yet count as a change by the operator.
void frmAdmin::buildProviderFrame()
{
    QWidget* tab = fraTab[4];
    fraProviderInfo = new QGroupBox("Provider Information", tab);
    fraProviderInfo->setObjectName("fraProviderInfo");
    QWidget* f = fraProviderInfo;
    auto line = [f](const char* name) {
        auto* e = new QLineEdit(f);
        e->setObjectName(name);
        return e;
    };
    auto masked = [f](const char* name, const QString& mask) {
        auto* e = new MaskedEdit(mask, f);
        e->setObjectName(name);
        return e;
    };
    cboProviderType = new QComboBox(f);
    cboProviderType->setObjectName("cboProviderType");
    // Editable, so that a type other than the four offered can be shown, typed and stored as it
    // is.
    cboProviderType->setEditable(true);
    cboProviderType->addItems({"DR", "PA", "TECH", "CLERK"});
    txtFirstName = line("txtFirstName");
    txtMiddleInitial = line("txtMiddleInitial");
    txtLastName = line("txtLastName");
    txtSuffix = line("txtSuffix");
    txtAddress = new QPlainTextEdit(f);
    txtAddress->setObjectName("txtAddress");
    txtCity = line("txtCity");
    mskState = masked("mskState", ">AA");
    txtZip = line("txtZip");
    mskPhoneNumber = masked("mskPhoneNumber", "(###) ###-####");
    mskCellPhoneNumber = masked("mskCellPhoneNumber", "(###) ###-####");
    mskFaxNumber = masked("mskFaxNumber", "(###) ###-####");
    mskPagerNumber = masked("mskPagerNumber", "(###) ###-####");
    mskModemNumber = masked("mskModemNumber", "(###) ###-####");
    txtEmailAddress = line("txtEmailAddress");
    txtLicNo = line("txtLicNo");
    mskLicenseState = masked("mskLicenseState", ">AA");
    mskLicenseExpirationDate = masked("mskLicenseExpirationDate", "##/##/####");
    txtMedicaidNo = line("txtMedicaidNo");
    txtMedicareNo = line("txtMedicareNo");
    txtNationalHealthLabsID = line("txtNationalHealthLabsID");
    txtDEAno = line("txtDEAno");
    txtTaxIDno = line("txtTaxIDno");
    cboScope = new QComboBox(f);
    cboScope->setObjectName("cboScope");
    // The order matters: the stored scope is the index plus 1, Local being 1 and Remote 2.
    // showProviderRow() and providerFromFields() both count on it.
    cboScope->addItems({"Local", "Remote"});

    // Each box has room for an ordinary value of its field; the boxes of a
    // column share the room of its widest.
    roomFor(cboProviderType, "Physician");
    roomFor(txtFirstName, "Alexandra");
    roomFor(txtMiddleInitial, "W.");
    roomFor(txtLastName, "Montgomery");
    roomFor(txtSuffix, "Jr., MD");
    roomFor(txtCity, "Jacksonville");
    roomFor(mskState, "WW");
    roomFor(txtZip, "62701-0000");
    // State and zip are short by nature: the city takes what the row has over.
    mskState->setFixedWidth(mskState->minimumWidth());
    txtZip->setFixedWidth(txtZip->minimumWidth());
    roomFor(txtEmailAddress, "amorgan@example.com");
    roomFor(txtLicNo, "IL-036-000000");
    // The address in its three lines, one per column: the boxes are locked
    // until Edit, so a line scrolled below would not be seen. The box keeps
    // its document's margin above and below the lines and scrolls once the
    // last line comes within a pixel of the lower one.
    const QFontMetrics fm(txtAddress->font());
    // For example, with a line spacing of 16, a document margin of 4 and a frame of 1 the height
    // is 3 * 16 + 2 * 4 + 1 + 2 * 1 = 59 pixels.
    txtAddress->setMinimumHeight(3 * fm.lineSpacing() + 2 * int(txtAddress->document()->documentMargin()) + 1 +
                                 2 * txtAddress->frameWidth());

    auto* grid = new QGridLayout(f);
    // The name in two lines: in one, the frame's width cut its captions.
    const std::initializer_list<std::pair<const char*, QWidget*>> nameLines[] = {
        {{"Type:", cboProviderType}, {"First Name:", txtFirstName}, {"Middle Initial:", txtMiddleInitial}},
        {{"Last Name:", txtLastName}, {"Suffix:", txtSuffix}}};
    // Counts the grid rows for both halves of the form. The two name lines take rows 0 and 1
    // across all four columns, so the halves below start at row 2.
    int row = 0;
    for (const auto& fields : nameLines) {
        auto* names = new QHBoxLayout;
        for (auto [label, w] : fields) {
            names->addWidget(new QLabel(label, f));
            names->addWidget(w, 1);
        }
        grid->addLayout(names, row++, 0, 1, 4);
    }
    auto* address = new QLabel("Address:", f);
    grid->addWidget(address, row, 0, Qt::AlignTop);
    grid->addWidget(txtAddress, row, 1, 2, 1);
    // The address box spans rows 2 and 3, beside two ordinary rows of the right half, so the city
    // line comes in row 4.
    row += 2;
    auto* csz = new QHBoxLayout;
    csz->addWidget(txtCity, 1);
    csz->addWidget(mskState);
    csz->addWidget(txtZip);
    grid->addWidget(new QLabel("City, State, Zip", f), row, 0);
    grid->addLayout(csz, row, 1);
    ++row;
    for (auto [label, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"Phone Number:", mskPhoneNumber}, {"Cellular Number:", mskCellPhoneNumber},
             {"Fax Number:", mskFaxNumber}, {"Pager Number:", mskPagerNumber}, {"Modem Number:", mskModemNumber},
             {"Email Address:", txtEmailAddress}}) {
        grid->addWidget(new QLabel(label, f), row, 0);
        grid->addWidget(w, row, 1);
        ++row;
    }
    // Back to the first row under the names for the right half. Its nine fields fill rows 2 to 10,
    // and the left half ends at row 10 as well, so `row` is 11 afterwards, the first free row of
    // both.
    row = 2;
    for (auto [label, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"State License No.:", txtLicNo}, {"License State:", mskLicenseState},
             {"License Exp:", mskLicenseExpirationDate}, {"Medicaid No.:", txtMedicaidNo},
             {"Medicare No.:", txtMedicareNo}, {"Nat. Health Labs ID:", txtNationalHealthLabsID},
             {"DEA No.:", txtDEAno}, {"Tax ID No.:", txtTaxIDno}, {"Scope:", cboScope}}) {
        grid->addWidget(new QLabel(label, f), row, 2);
        grid->addWidget(w, row, 3);
        ++row;
    }
    // Room the frame gets beyond its needs goes to the boxes; rows keep their height.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    // The empty row below the fields takes the spare height, which keeps the rows above it
    // together.
    grid->setRowStretch(row, 1);

    auto* controls = new QWidget(tab);
    controls->setObjectName("fraProviderControls");
    scrollProvider = new QScrollBar(Qt::Horizontal, controls);
    scrollProvider->setObjectName("scrollProvider");
    cmdProviderButton[0] = new QPushButton("Edit", controls);
    cmdProviderButton[1] = new QPushButton("Delete", controls);
    cmdProviderButton[2] = new QPushButton("New", controls);
    auto* bar = new QHBoxLayout(controls);
    bar->addWidget(scrollProvider, 1);
    // The order on the screen is New, Edit, Delete, while the indexes stay 0 for Edit, 1 for
    // Delete and 2 for New, as cmdProviderButton_Click() expects them.
    for (int i : {2, 0, 1}) {
        cmdProviderButton[i]->setObjectName(QString("cmdProviderButton%1").arg(i));
        bar->addWidget(cmdProviderButton[i]);
        connect(cmdProviderButton[i], &QPushButton::clicked, this, [this, i] { cmdProviderButton_Click(i); });
    }
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(fraProviderInfo, 1);
    layout->addWidget(controls);
    connect(scrollProvider, &QScrollBar::valueChanged, this, [this] { scrollProvider_Change(); });

    // This finds the masked boxes and the type box's inner edit too. The signal also comes when
    // the program fills a box, so whoever fills the form has to clear mProviderChanged afterwards.
    for (QLineEdit* e : fraProviderInfo->findChildren<QLineEdit*>())
        connect(e, &QLineEdit::textChanged, this, [this] { providerFieldChanged(); });
    connect(txtAddress, &QPlainTextEdit::textChanged, this, [this] { providerFieldChanged(); });
    connect(cboProviderType, &QComboBox::currentTextChanged, this, [this] { providerFieldChanged(); });
    connect(cboScope, &QComboBox::currentIndexChanged, this, [this] { providerFieldChanged(); });
    // `activated` comes from the operator's choice alone, unlike currentIndexChanged, which
    // showProviderRow() sets off as well. That is how a chosen scope is told from a displayed one.
    connect(cboScope, &QComboBox::activated, this, [this] { mScopeEdited = true; });
    // The tab starts locked. This needs the buttons and all the boxes to exist, hence its place at
    // the end.
    vSetProviderEditMode(false);
}

// Takes typing and filling by the program alike; vShowProvider() resets the flag once the form is
// filled.
void frmAdmin::providerFieldChanged() { mProviderChanged = true; }

// Reads the whole table anew and shows the first row. Any entry not saved is dropped without a
// question, so a caller that wants to keep it has to ask through bConfirmUnsavedProvider() first.
void frmAdmin::PrepareProviderTab()
{
    mProviders.clear();
    mProviderPos = -1;
    Recordset rs;
    QString error;
    // Without a connection nothing is opened and `error` stays empty; the message below then
    // supplies its own words.
    const bool opened =
        gConnection && rs.open(*gConnection, gConnection->translate("SELECT " + selectList() + " FROM [Provider]"),
                               {}, Recordset::ForwardOnly, &error);
    if (opened) {
        const int n = rs.fieldCount();
        for (; !rs.eof(); rs.moveNext()) {
            // The values are copied out, since the recordset moves forward only and is gone when
            // this method ends.
            ProviderRow row(n);
            for (int i = 0; i < n; ++i)
                row[i] = rs.value(i);
            mProviders << row;
        }
        // The loop also ends when reading breaks off halfway, so the reason is fetched here and
        // the state checked below.
        error = rs.brokenError();
    }
    // A list read in part is treated like none at all: shown as it is, it would pass for the
    // complete table.
    if (!opened || rs.broken()) {
        // A busy server or a lost connection is said in its own words. The
        // tab then shows no provider as if none were on file and offers
        // nothing; choosing the tab again reads again.
        platform::db::Connection* cn = gConnection.get();
        // True means the helper has already told the operator, so the general message is left out
        // and there is just one box.
        if (!bServerUnavailableTold(cn, error))
            ui::MsgBox("PrepareProviderTab Error: -2147467259:" + (cn ? error : QString("no connection")));
        mProviders.clear();
        mNewProvider = false;
        // This has to come before the buttons are switched off below, because leaving edit mode
        // switches New on.
        vSetProviderEditMode(false);
        // Setting the range can move the bar's value, and scrollProvider_Change() would take that
        // for the operator scrolling to another provider.
        mIgnoreScroll = true;
        scrollProvider->setMaximum(1);
        scrollProvider->setEnabled(false);
        mIgnoreScroll = false;
        showProviderRow(ProviderRow());
        for (QPushButton* b : cmdProviderButton)
            b->setEnabled(false);
        // Emptying the boxes has just set the flag; left on, it would raise the question about
        // unsaved entries for a form nobody touched.
        mProviderChanged = false;
        return;
    }
    mProviderPos = mProviders.isEmpty() ? -1 : 0;
    mNewProvider = false;
    // Edit mode goes off before the row is shown: vShowProvider() rereads the row and sets Edit
    // and Delete just when nothing is being edited.
    vSetProviderEditMode(false);
    vShowProvider();
}

// Fills the form from one row; an empty row blanks it. The pairs of box and column must match
// those in providerFromFields(), or a save would move values between columns.
void frmAdmin::showProviderRow(const ProviderRow& row)
{
    // A position outside the row gives an invalid value and so the empty text, which is why an
    // empty ProviderRow can be passed to blank the form.
    auto v = [&row](const char* column) { return text(row.value(col(QString(column).toLower()))); };
    cboProviderType->setCurrentText(v("ProviderType"));
    txtFirstName->setText(v("FirstName"));
    txtMiddleInitial->setText(v("MiddleName"));
    txtLastName->setText(v("LastName"));
    txtSuffix->setText(v("Suffix"));
    txtCity->setText(v("City"));
    // The masked boxes are filled through setStoredValue() and read through storedValue(), so that
    // the form deals in the column's value rather than in the text with its mask.
    mskState->setStoredValue(v("State"));
    txtZip->setText(v("ZipCode"));
    mskPhoneNumber->setStoredValue(v("Phone"));
    mskCellPhoneNumber->setStoredValue(v("Cellular"));
    mskFaxNumber->setStoredValue(v("FAX"));
    mskPagerNumber->setStoredValue(v("Pager"));
    mskModemNumber->setStoredValue(v("Modem"));
    txtEmailAddress->setText(v("Email"));
    txtLicNo->setText(v("LicenseNo"));
    mskLicenseState->setStoredValue(v("LicenseState"));
    mskLicenseExpirationDate->setStoredValue(v("LicenseExpiration"));
    txtMedicaidNo->setText(v("MCDIN"));
    // The Medicare number is kept in column UPIN and the Medicaid number above in MCDIN;
    // providerFromFields() uses the same pairs.
    txtMedicareNo->setText(v("UPIN"));
    txtNationalHealthLabsID->setText(v("NHLID"));
    txtDEAno->setText(v("DEAID"));
    txtTaxIDno->setText(v("TAXID"));
    // Empty lines are kept, so that each line returns to its own column: "12 Main St", "" and
    // "Bldg 3" come back as Address1, Address2 and Address3. An empty row gives an empty box
    // instead of two line breaks.
    txtAddress->setPlainText(row.isEmpty() ? QString()
                                           : v("Address1") + "\n" + v("Address2") + "\n" + v("Address3"));
    // The cursor goes to the start so that the first address line is in view.
    QTextCursor c = txtAddress->textCursor();
    c.movePosition(QTextCursor::Start);
    txtAddress->setTextCursor(c);
    // Kept as read, because the combo box cannot show each value the column may hold;
    // providerFromFields() writes this one back while the operator has chosen none.
    mStoredScope = row.value(col("scope"));
    // Null or empty counts as 0 and shows no entry. A stored 2 selects index 1, Remote; a stored 7
    // selects nothing.
    const int scope = text(mStoredScope).isEmpty() ? 0 : mStoredScope.toInt();
    // A scope outside the list shows no entry and is kept unless chosen anew.
    cboScope->setCurrentIndex(scope == 1 || scope == 2 ? scope - 1 : -1);
    // The scope shown is now the stored one, whatever was chosen for the row before.
    mScopeEdited = false;
}

// Each pass reads the current row by its ProviderID. It ends when a row is found, when reading
// fails or when the list has run empty, so on return mProviderPos is a valid position or -1.
void frmAdmin::refreshProviderRow()
{
    while (gConnection && mProviderPos >= 0 && mProviderPos < mProviders.size()) {
        Recordset rs;
        QString error;
        if (!rs.open(*gConnection,
                     gConnection->translate("SELECT " + selectList() + " FROM [Provider] WHERE [ProviderID] = ?"),
                     {mProviders.at(mProviderPos).value(0)}, Recordset::ForwardOnly, &error))
            return;
        if (rs.eof()) {
            mProviders.removeAt(mProviderPos);
            // If the last of three rows is gone, position 2 lies past the remaining two and
            // becomes 1. With no row left it becomes -1, which ends the loop.
            if (mProviderPos >= mProviders.size())
                mProviderPos = int(mProviders.size()) - 1;
            // The row that moved into this position may be deleted as well, so it is read in its
            // turn.
            continue;
        }
        ProviderRow row(rs.fieldCount());
        for (int i = 0; i < rs.fieldCount(); ++i)
            row[i] = rs.value(i);
        // Besides being shown, this copy is what updateProvider() and deleteProvider() later
        // compare the table with.
        mProviders[mProviderPos] = row;
        return;
    }
}

// Brings the scroll bar, the boxes and the buttons into line with mProviderPos. Callers set the
// position, mNewProvider and the edit mode first, since all three decide what happens here.
void frmAdmin::vShowProvider()
{
    // Shown as stored now, never as the tab read it: after a save refused
    // for another workstation's change, Cancel shows that change, and the
    // next save compares with it.
    if (!mProviderEditing && !mNewProvider)
        refreshProviderRow();
    // Worked out after the refresh, which may have removed rows and moved the position.
    const bool current = mProviderPos >= 0 && mProviderPos < mProviders.size();
    // The range and value set below would otherwise come back through scrollProvider_Change() as a
    // move by the operator.
    mIgnoreScroll = true;
    scrollProvider->setMinimum(1);
    // The bar counts from 1 and the list from 0. An empty list still gets the range 1 to 1, so the
    // maximum does not fall below the minimum.
    scrollProvider->setMaximum(std::max<int>(1, mProviders.size()));
    if (current)
        scrollProvider->setValue(mProviderPos + 1);
    // With fewer than two rows there is nowhere to scroll, and a new provider has no place in the
    // list until it is saved.
    scrollProvider->setEnabled(mProviders.size() >= 2 && !mNewProvider);
    mIgnoreScroll = false;
    showProviderRow(current ? mProviders.at(mProviderPos) : ProviderRow());
    // While editing, these two buttons are Save and Cancel and must stay usable even without a
    // current row, as for a new provider.
    if (!mProviderEditing) {
        cmdProviderButton[0]->setEnabled(current);
        cmdProviderButton[1]->setEnabled(current);
    }
    // Comes last, because filling the boxes has set the flag.
    mProviderChanged = false;
}

// Switches the form between reading and editing. The captions set here are also what
// cmdProviderButton_Click() goes by, so a caption changed here has to be changed there.
void frmAdmin::vSetProviderEditMode(bool editing)
{
    mProviderEditing = editing;
    cmdProviderButton[0]->setText(editing ? "Save" : "Edit");
    cmdProviderButton[1]->setText(editing ? "Cancel" : "Delete");
    cmdProviderButton[2]->setEnabled(!editing);
    // With an empty table Edit and Delete are off; once New is clicked they serve as Save and
    // Cancel and have to be switched on. On the way back vShowProvider() decides about them.
    if (editing) {
        cmdProviderButton[0]->setEnabled(true);
        cmdProviderButton[1]->setEnabled(true);
    }
    const QPalette::ColorRole role = QPalette::Base;
    for (QWidget* w : fraProviderInfo->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
            if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
                continue;  // the combo box's own edit follows the combo box
            w->setEnabled(editing);
            QPalette p = w->palette();
            // A locked box takes the window's colour as its background, so that it does not look
            // ready for typing.
            p.setColor(role, editing ? palette().color(QPalette::Base) : palette().color(QPalette::Window));
            w->setPalette(p);
        }
    }
}

// Reads the form into a map keyed by column names in small letters, the form that col() and
// updateProvider() look up. It holds no ProviderID: the caller adds that.
QVariantMap frmAdmin::providerFromFields() const
{
    QVariantMap row;
    row["providertype"] = cboProviderType->currentText();
    row["firstname"] = txtFirstName->text();
    row["lastname"] = txtLastName->text();
    row["middlename"] = txtMiddleInitial->text();
    row["suffix"] = txtSuffix->text();
    // With fewer than three lines typed, the missing ones come out as empty text.
    const QStringList lines = txtAddress->toPlainText().split('\n');
    row["address1"] = lines.value(0);
    row["address2"] = lines.value(1);
    row["address3"] = lines.value(2);
    row["city"] = txtCity->text();
    row["state"] = mskState->storedValue();
    row["zipcode"] = txtZip->text();
    row["phone"] = mskPhoneNumber->storedValue();
    row["cellular"] = mskCellPhoneNumber->storedValue();
    row["fax"] = mskFaxNumber->storedValue();
    row["pager"] = mskPagerNumber->storedValue();
    row["modem"] = mskModemNumber->storedValue();
    row["email"] = txtEmailAddress->text();
    row["licenseno"] = txtLicNo->text();
    row["licensestate"] = mskLicenseState->storedValue();
    row["licenseexpiration"] = mskLicenseExpirationDate->storedValue();
    row["mcdin"] = txtMedicaidNo->text();
    row["upin"] = txtMedicareNo->text();
    row["nhlid"] = txtNationalHealthLabsID->text();
    row["deaid"] = txtDEAno->text();
    row["taxid"] = txtTaxIDno->text();
    // A new row or a chosen entry stores the index plus 1, so Remote gives 2. Otherwise the stored
    // scope goes back, so that a value the box cannot show survives a save of other fields; Null
    // is passed on as 0.
    if (mNewProvider || mScopeEdited)
        row["scope"] = cboScope->currentIndex() + 1;
    else
        row["scope"] = mStoredScope.isNull() ? QVariant(0) : mStoredScope;
    return row;
}

// Refuses the first value that is longer than its column and names it by the caption on the form.
// It uses gConnection unchecked, so vSaveProvider() tests the connection before calling it.
bool frmAdmin::checkProviderLengths()
{
    const QList<std::pair<const char*, const char*>> labels = {
        {"ProviderType", "Type"},       {"FirstName", "First Name"},    {"MiddleName", "Middle Initial"},
        {"LastName", "Last Name"},      {"Suffix", "Suffix"},           {"Address1", "Address"},
        {"Address2", "Address"},        {"Address3", "Address"},        {"City", "City"},
        {"State", "State"},             {"ZipCode", "Zip"},             {"Phone", "Phone Number"},
        {"Cellular", "Cellular Number"}, {"FAX", "Fax Number"},         {"Pager", "Pager Number"},
        {"Modem", "Modem Number"},      {"Email", "Email Address"},     {"LicenseNo", "State License No."},
        {"LicenseState", "License State"}, {"LicenseExpiration", "License Exp"}, {"MCDIN", "Medicaid No."},
        {"UPIN", "Medicare No."},       {"NHLID", "Nat. Health Labs ID"}, {"DEAID", "DEA No."},
        {"TAXID", "Tax ID No."}};
    QHash<QString, int> sizes;
    // The limits come from the table itself, so no column size is repeated in this code.
    for (const platform::db::ColumnInfo& c : gConnection->columnInfo("Provider"))
        sizes.insert(c.name.toLower(), c.size);
    const QVariantMap row = providerFromFields();
    for (const auto& [column, label] : labels) {
        // A column without a reported size gives 0 and is not limited. With a size of 20, a text
        // of 20 characters passes and one of 21 is refused.
        const int size = sizes.value(QString(column).toLower());
        if (size > 0 && text(row.value(QString(column).toLower())).size() > size) {
            ui::MsgBox(QString(label) + " is too long (at most " + QString::number(size) + " characters).");
            return false;
        }
    }
    return true;
}

// Adds the row and, on success, puts its new key into `row` under "providerid", where toRow()
// picks it up for the list.
bool frmAdmin::insertProvider(QVariantMap& row, QString* error)
{
    QStringList cols{"[ProviderID]"}, marks{"?"};
    for (const QString& c : kTextColumns) {
        cols << "[" + c + "]";
        marks << "?";
    }
    cols << "[Scope]";
    marks << "?";
    const QString sql = "INSERT INTO [Provider] (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")";
    // Two workstations may take the same number: the loser takes the next one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A transaction that cannot begin ends the attempts at once; failures after this point are
        // rolled back and tried again, up to five times in all.
        if (!gConnection->beginTransaction()) {
            *error = gConnection->lastError();
            return false;
        }
        bool ok = false;
        const QVariant max = gConnection->scalar("SELECT Max([ProviderID]) AS MaxID FROM [Provider]", {}, &ok);
        if (ok) {
            // An empty table gives Null and so the number 1; with 41 as the greatest number the
            // new row gets 42.
            const qlonglong id = (max.isNull() ? 0 : max.toLongLong()) + 1;
            QVariantList values{id};
            // The values follow the order of the columns in the statement: key, text columns,
            // scope. Empty fields are stored as empty text, not as Null.
            for (const QString& c : kTextColumns)
                values << text(row.value(c.toLower()));
            values << row.value("scope").toInt();
            if (gConnection->execute(sql, values) && gConnection->commitTransaction()) {
                row["providerid"] = id;
                return true;
            }
        }
        *error = gConnection->lastError();
        // The error was read before this, so that the step that failed is reported. The rollback
        // clears the way for the next attempt, which reads the greatest number anew.
        gConnection->rollbackTransaction();
    }
    return false;
}

// Writes the form's values to the current row if it still equals the copy in the list.
// mProviderPos must be a valid position, which vSaveProvider() checks; the list itself is left for
// the caller to bring up to date.
bool frmAdmin::updateProvider(const QVariantMap& row, QString* error)
{
    const ProviderRow& read = mProviders.at(mProviderPos);
    Recordset rs;
    if (!rs.open(*gConnection, gConnection->translate("SELECT " + selectList() + " FROM [Provider] WHERE [ProviderID] = ?"),
                 {read.value(0)}, Recordset::Dynamic, error))
        return false;
    // No row under this key any more: the entries stay in the form, and Cancel leads through
    // vShowProvider(), which drops the row from the list.
    if (rs.eof()) {
        *error = "the provider was deleted on another workstation.  Cancel takes it from the list.";
        return false;
    }
    // Changed by someone else since the tab read it: their change is not overwritten.
    for (int i = 0; i < rs.fieldCount(); ++i) {
        // Both sides come from the same select list, so equal positions mean equal columns.
        if (!sameValue(rs.value(i), read.value(i))) {
            *error = "the provider was changed on another workstation.  Cancel shows what is stored now; your "
                     "changes can then be made to it.";
            return false;
        }
    }
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const QString name = rs.fieldName(i).toLower();
        // The key is not rewritten, and a column the form does not supply keeps its value.
        if (name == "providerid" || !row.contains(name))
            continue;
        const QVariant value = row.value(name);
        // Fields that are already equal are not set, so just the columns the operator really
        // changed are pending.
        if (!sameValue(rs.value(i), value) && !rs.setValue(i, value, error))
            return false;
    }
    // Saving without a change succeeds without a write.
    return !rs.hasPendingChange() || rs.update(error);
}

// Checks the entries, stores them and updates the list. It leaves edit mode and mNewProvider as
// they are: the callers end them after a success, and after a failure the form keeps what was
// typed.
bool frmAdmin::vSaveProvider()
{
    if (!gConnection)
        return false;
    // A row without type and name could not be told apart from an empty one
    // wherever providers are offered for choice.
    if (cboProviderType->currentText().trimmed().isEmpty() && txtFirstName->text().trimmed().isEmpty() &&
        txtLastName->text().trimmed().isEmpty()) {
        ui::MsgBox("Please enter a type or a name (first or last) for this provider.");
        cboProviderType->setFocus();
        return false;
    }
    if (!checkProviderLengths())
        return false;
    QVariantMap row = providerFromFields();
    QString error;
    bool ok = false;
    if (mNewProvider) {
        ok = insertProvider(row, &error);
        if (ok) {
            // The new row joins the end of the list and becomes the current one, so the following
            // vShowProvider() finds it by the key insertProvider() put into `row`.
            mProviders << toRow(row);
            mProviderPos = mProviders.size() - 1;
        }
    } else if (mProviderPos >= 0 && mProviderPos < mProviders.size()) {
        ok = updateProvider(row, &error);
        if (ok) {
            // The map from the form has no key. Without this the copy in the list would lose its
            // ProviderID, and the next refresh, save or delete would not find the row.
            row["providerid"] = mProviders.at(mProviderPos).value(0);
            mProviders[mProviderPos] = toRow(row);
        }
    }
    if (!ok) {
        vTellChangeFailed("Unable to save this provider: " + error);
        return false;
    }
    return true;
}

// True means the caller may leave the current row: nothing was changed, the changes were saved, or
// the operator gave them up. False means stay.
bool frmAdmin::bConfirmUnsavedProvider()
{
    if (!mProviderChanged)
        return true;
    switch (ui::MsgBox("This Provider information has not been saved.  Do you wish to save?", ui::YesNoCancel)) {
    case ui::Yes:
        if (!vSaveProvider())
            return false;  // stays with what was typed
        mProviderChanged = false;
        return true;
    // The entries are still in the boxes here; the scroll bar and New go on to vShowProvider(),
    // which overwrites them and clears the flag.
    case ui::No:
        return true;
    default:
        return false;
    }
}

// Deletes the current row if it still equals the copy in the list, with the check and the delete
// in one transaction. The caller takes the row out of the list after success, so `read` stays
// valid throughout.
bool frmAdmin::deleteProvider(QString* error)
{
    const ProviderRow& read = mProviders.at(mProviderPos);
    if (!gConnection->beginTransaction()) {
        *error = gConnection->lastError();
        return false;
    }
    Recordset rs;
    bool ok = rs.open(*gConnection,
                      gConnection->translate("SELECT " + selectList() + " FROM [Provider] WHERE [ProviderID] = ?"),
                      {read.value(0)}, Recordset::Static, error);
    if (ok && rs.eof()) {
        ok = false;
        *error = "the provider was deleted on another workstation.";
    }
    // The first difference clears `ok`, which ends the loop and keeps the DELETE below from
    // running.
    for (int i = 0; ok && i < rs.fieldCount(); ++i) {
        if (!sameValue(rs.value(i), read.value(i))) {
            ok = false;
            *error = "the provider was changed on another workstation.  What is stored now is shown.";
        }
    }
    // The check is finished, so the recordset is closed before the same connection deletes the
    // row.
    rs.close();
    long n = 0;
    // Exactly one row must go: a count of 0 means that nothing was deleted and is handled as a
    // failure.
    if (ok && !(gConnection->execute("DELETE FROM [Provider] WHERE [ProviderID] = ?", {read.value(0)}, &n) &&
                n == 1)) {
        ok = false;
        *error = gConnection->lastError();
    }
    if (ok && gConnection->commitTransaction())
        return true;
    if (ok)
        *error = gConnection->lastError();
    // Reached by each failure after the transaction began, a failed commit included, so none is
    // left open on the shared connection.
    gConnection->rollbackTransaction();
    return false;
}

void frmAdmin::cmdProviderButton_Click(int index)
{
    // The first two buttons have two roles each, and the caption tells which one applies now: Edit
    // or Save, Delete or Cancel.
    const QString caption = cmdProviderButton[index]->text();
    if (index == 0 && caption == "Edit") {
        vSetProviderEditMode(true);
    } else if (index == 0 && caption == "Save") {
        if (!vSaveProvider())
            return;  // stays in Editing with the typed values
        // Both states are ended before the row is shown, so that vShowProvider() reads the saved
        // row back from the table.
        mNewProvider = false;
        vSetProviderEditMode(false);
        vShowProvider();
    } else if (index == 1 && caption == "Delete") {
        // The second button, Cancel, is the default, so Enter pressed by habit deletes nothing.
        if (ui::MsgBox("Are you sure that you want to delete this provider?", ui::OKCancel + ui::DefaultButton2) != ui::OK)
            return;
        if (mProviderPos < 0 || mProviderPos >= mProviders.size())
            return;
        QString error;
        if (!deleteProvider(&error)) {
            vTellChangeFailed("Unable to delete this provider: " + error);
            // What is stored now is shown, and is what a second Delete deletes.
            vShowProvider();
            return;
        }
        mProviders.removeAt(mProviderPos);
        // After a delete the first provider of the list is shown, or an empty form when none is
        // left.
        mProviderPos = mProviders.isEmpty() ? -1 : 0;
        vShowProvider();
    } else if (index == 1 && caption == "Cancel") {
        // A new provider that is given up returns to the row shown before New was clicked, or to
        // -1 if there was none. Cancel discards the entries without a question.
        if (mNewProvider)
            mProviderPos = mProviderPosBeforeNew;
        mNewProvider = false;
        vSetProviderEditMode(false);
        vShowProvider();
    } else if (index == 2) {
        if (!bConfirmUnsavedProvider())
            return;
        // Remembered for Cancel, since the position is set to -1 next.
        mProviderPosBeforeNew = mProviderPos;
        // No current row makes vShowProvider() show an empty form.
        mProviderPos = -1;
        vSetProviderEditMode(true);
        // Set before the form is shown: it keeps the scroll bar off, and a save then inserts
        // instead of updating.
        mNewProvider = true;
        vShowProvider();
        scrollProvider->setEnabled(false);
        // The empty row has left the scope without an entry, so Local is selected after it; saved
        // like this, the scope is 1.
        cboScope->setCurrentIndex(0);
    }
}

// The bar has already moved when this runs, while mProviderPos still names the row on the form.
// The question and a save therefore concern the old row, and the new position is taken over
// afterwards.
void frmAdmin::scrollProvider_Change()
{
    if (mIgnoreScroll)
        return;
    if (bConfirmUnsavedProvider()) {
        // Bar value 3 is list position 2.
        mProviderPos = scrollProvider->value() - 1;
        mNewProvider = false;
        vSetProviderEditMode(false);
        vShowProvider();
    } else {
        // The operator stays, so the bar goes back: from row 1 (bar 2) dragged to 4 it returns to
        // 2. The flag keeps this move from asking the question a second time.
        mIgnoreScroll = true;
        scrollProvider->setValue(mProviderPos + 1);
        mIgnoreScroll = false;
    }
    cmdProviderButton[0]->setFocus();
}
