#pragma once
// One specialty library as the library console knows it: the four values typed
// or read from the console's settings list.
#include <QString>

class CKZVLibrary {
public:
    QString Specialty;
    QString Industry;
    QString StubName;
    float Version = 0;
    int MetaNumber = 0;
    QString DBName;  // kept, not used by the console

    // All of specialty, stub name and industry given, and a version other than 0.
    bool IsValidLibrary() const
    {
        return !Specialty.isEmpty() && !StubName.isEmpty() && !Industry.isEmpty() && Version != 0;
    }
    // The version as the settings list keeps it: shortest decimal form ("1", "1.5").
    QString versionText() const { return QString::number(double(Version), 'g', 7); }
};
