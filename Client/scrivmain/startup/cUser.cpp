#include "startup/cUser.h"

#include "Globals.h"
#include "SQLData.h"
#include "editor/frmEditor.h"
#include <mainModule.h>  // the shared key/value procedures (Client/shared)
#include "startup/CKZVVars.h"
#include "ui.h"

namespace {
// LIKE pattern matching the text literally (escape character "\").
QString likeLiteral(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}
}  // namespace

void cUser::setPassword(const QString& value)
{
    if (value == mPassword)
        return;
    mPassword = value;
    mChanged << "Password";
}

void cUser::setSpecialty(const QString& value)
{
    if (value.isEmpty() || value == mSpecialty)
        return;
    mSpecialty = value;
    mChanged << "SPECIALTY";
    if (gMainWindow)
        gMainWindow->ChangedSpecialty();
}

void cUser::LoadUser(const QString& userName)
{
    mName = userName;
    platform::db::Connection* cn = gVars ? gVars->Connection().get() : nullptr;
    // The name is matched literally: a name holding "_" or "%" reads only its own rows.
    SQLData rs;
    if (cn && rs.SQL(cn, "select [Key],[Value] from UserDB Where ([Key] like ? ESCAPE '\\')", 0, 0,
                     {likeLiteral(userName) + "\\_%"})) {
        const int cut = userName.size() + 1;
        while (!rs.Eof()) {
            const QString key = rs.Data("Key").toString();
            const QString value = rs.Data("Value").toString();
            const QString pref = key.mid(cut);
            if (pref == "SPECIALTY") {
                mSpecialty = value;
                if (value == "INVALID_ACCOUNT") {
                    mSpecialty.clear();
                    ui::MsgBox("Invalid database permissions. Account may need to be re-administered at the server.",
                               ui::OKOnly);
                }
            }
            // Preferences this build does not hold yet are passed over.
            rs.NextRow();
        }
        rs.CloseRS();
    }
    mChanged.clear();
}

void cUser::SaveUser()
{
    for (const QString& entry : mChanged) {
        if (entry == "SPECIALTY")
            gSetValue("UserDB", mName + "_SPECIALTY", mSpecialty);
        // The password is never stored.
    }
    mChanged.clear();
}
