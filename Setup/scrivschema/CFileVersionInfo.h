#pragma once
// The version information of one file, offered as text (the program's version
// check reads the main program's FileVersion through it).
//
// Our binaries carry a version record of our own (platform/fileversion) instead
// of a Windows version resource; this class turns that record into the same
// texts. Members are replaced only by what a refresh finds: nothing is cleared
// between files, so a file without a record leaves the earlier texts in place.
#include <QString>
#include <cstdint>

namespace fileversion {
struct VersionRecord;
}

class CFileVersionInfo {
public:
    // The fixed part of the version information, as the texts are built from it.
    struct FixedInfo {
        std::uint32_t structVersion = 0;
        std::uint32_t fileVersionMS = 0;
        std::uint32_t fileVersionLS = 0;
        std::uint32_t productVersionMS = 0;
        std::uint32_t productVersionLS = 0;
        std::uint32_t flags = 0;
        std::uint32_t os = 0;
        std::uint32_t type = 0;
        std::uint32_t subtype = 0;
    };

    // Resolves the name to a full path and refreshes; an empty name changes nothing.
    void setFullPathName(const QString& name);
    QString FullPathName() const { return mFullPathName; }
    bool Available() const { return mAvailable; }

    QString FileFlags() const { return mFileFlags; }
    QString FileOS() const { return mFileOS; }
    QString FileType() const { return mFileType; }
    QString FileSubType() const { return mFileSubType; }
    QString VerFile() const { return mVerFile; }
    QString VerProduct() const { return mVerProduct; }
    QString VerStructure() const { return mVerStructure; }

    QString CompanyName() const { return mCompanyName; }
    QString FileDescription() const { return mFileDescription; }
    // "5.00.0003" for a record's 5.0.0.3, the form the version check reads.
    QString FileVersion() const { return mFileVersion; }
    QString InternalName() const { return mInternalName; }
    QString Language() const { return mLanguage; }
    QString LegalCopyright() const { return mLegalCopyright; }
    QString LegalTrademarks() const { return mLegalTrademarks; }
    QString OriginalFilename() const { return mOriginalFilename; }
    QString ProductName() const { return mProductName; }
    QString ProductVersion() const { return mProductVersion; }

    // Reads the version information of FullPathName again.
    void Refresh();

    // The fixed part our record stands for (see the .cpp for what each field is).
    static FixedInfo fixedInfoOf(const fileversion::VersionRecord& record);
    // Sets the fixed-part texts from a fixed part.
    void applyFixedInfo(const FixedInfo& info);
    // "3.01.0002" from 3.1.0.2, "6.00.29002180" from 6.0.2900.2180.
    static QString versionText(std::uint32_t ms, std::uint32_t ls);

private:
    QString mFullPathName;
    bool mAvailable = false;
    QString mVerStructure;
    QString mVerFile;
    QString mVerProduct;
    QString mFileFlags;
    QString mFileOS;
    QString mFileType;
    QString mFileSubType;
    QString mLanguage;
    QString mCompanyName;
    QString mFileDescription;
    QString mFileVersion;
    QString mInternalName;
    QString mLegalCopyright;
    QString mLegalTrademarks;
    QString mOriginalFilename;
    QString mProductName;
    QString mProductVersion;
};
