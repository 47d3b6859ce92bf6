#pragma once
// The version record of our binaries, read back from the file on disk.
//
// Each deliverable carries a record embedded at build time (scriv_version_record
// in cmake/Scrivana.cmake): a start marker, "key=value" lines and an end marker.
// The reader scans the file in chunks for the marker, so a binary of tens of MB
// costs one sequential read at most, and checks that what follows really is a
// record before trusting it (the marker may also occur elsewhere, e.g. in data).
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>

namespace fileversion {

// "a.b.c.d" as four 16-bit numbers, most significant first.
using VersionNumbers = std::array<std::uint16_t, 4>;

// Parses "a.b.c.d" (one to four decimal parts; missing parts are 0, each part at
// most 65535). False and all zeros when the text is not of that form.
bool parseVersion(const QString& text, VersionNumbers& out);

// What kind of file the header says it is; the record itself does not say.
enum class FileKind { Unknown, Application, SharedLibrary, StaticLibrary };

enum class Status {
    Found,       // a complete record was read
    NoFile,      // the file does not exist or cannot be read
    NoRecord,    // the file holds no record
    Truncated,   // a start marker without a well-formed record after it
};

struct VersionRecord {
    Status status = Status::NoRecord;
    FileKind kind = FileKind::Unknown;
    VersionNumbers fileVersion{};     // from FileVersion
    VersionNumbers productVersion{};  // from ProductVersion
    // Every key of the record, as written (CompanyName, FileDescription,
    // FileVersion, InternalName, LegalCopyright, LegalTrademarks,
    // OriginalFilename, ProductName, ProductVersion, Language, ...).
    QMap<QString, QString> values;

    bool found() const { return status == Status::Found; }
    bool has(const QString& key) const { return values.contains(key); }
    QString value(const QString& key) const { return values.value(key); }

    QString companyName() const { return value("CompanyName"); }
    QString fileDescription() const { return value("FileDescription"); }
    QString fileVersionText() const { return value("FileVersion"); }
    QString internalName() const { return value("InternalName"); }
    QString legalCopyright() const { return value("LegalCopyright"); }
    QString legalTrademarks() const { return value("LegalTrademarks"); }
    QString originalFilename() const { return value("OriginalFilename"); }
    QString productName() const { return value("ProductName"); }
    QString productVersionText() const { return value("ProductVersion"); }
    QString language() const { return value("Language"); }
};

// Reads the first well-formed record of the file.
VersionRecord readFile(const QString& path);

// Parses the bytes between the start and the end marker; false when they are
// not key=value lines of text. Exposed for tests.
bool parseRecordBody(const QByteArray& body, QMap<QString, QString>& values);

// The running program's version (the App object's Major, Minor, Revision and
// FileDescription): revision is the fourth part of FileVersion. Read once from
// QCoreApplication::applicationFilePath() (or /proc/self/exe before there is an
// application object) and kept.
struct ProgramVersion {
    bool available = false;
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString fileDescription;
};
ProgramVersion programVersion();
// The same, for any file.
ProgramVersion programVersionOf(const QString& path);

}  // namespace fileversion
