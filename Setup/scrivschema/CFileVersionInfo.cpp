#include "CFileVersionInfo.h"

#include <QDir>
#include <QFileInfo>

#include "fileversion.h"

namespace {

QString padded(std::uint32_t n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

std::uint32_t hi(std::uint32_t v) { return v >> 16; }
std::uint32_t lo(std::uint32_t v) { return v & 0xffffu; }

std::uint32_t join(std::uint16_t high, std::uint16_t low) { return (std::uint32_t(high) << 16) | low; }

}  // namespace

QString CFileVersionInfo::versionText(std::uint32_t ms, std::uint32_t ls)
{
    // The halves are taken as unsigned: a part above 32767 is a valid version
    // number, not a negative one.
    QString text = QString::number(hi(ms)) + "." + padded(lo(ms), 2) + ".";
    if (hi(ls) > 0)
        text += padded(hi(ls), 2) + padded(lo(ls), 2);
    else
        text += padded(lo(ls), 4);
    return text;
}

CFileVersionInfo::FixedInfo CFileVersionInfo::fixedInfoOf(const fileversion::VersionRecord& record)
{
    // Our record has versions but no flags, target system or file type fields.
    // What it stands for:
    // - structure version 1.0: the record's one format so far;
    // - flags none: our builds are neither debug, pre-release, patched,
    //   private nor special builds, so FileFlags is "";
    // - target system 0 (unknown): none of the listed systems is ours, so
    //   FileOS says "Unknown" rather than claiming a Windows code;
    // - type from the file's own header: a program 1 ("Application"), a shared
    //   library 2 ("DLL"), a static library 7 ("Lib"), else 0 ("Unknown");
    //   never a driver or a font, so FileSubType keeps its value;
    // - subtype 0.
    FixedInfo f;
    f.structVersion = join(1, 0);
    f.fileVersionMS = join(record.fileVersion[0], record.fileVersion[1]);
    f.fileVersionLS = join(record.fileVersion[2], record.fileVersion[3]);
    f.productVersionMS = join(record.productVersion[0], record.productVersion[1]);
    f.productVersionLS = join(record.productVersion[2], record.productVersion[3]);
    switch (record.kind) {
    case fileversion::FileKind::Application: f.type = 1; break;
    case fileversion::FileKind::SharedLibrary: f.type = 2; break;
    case fileversion::FileKind::StaticLibrary: f.type = 7; break;
    case fileversion::FileKind::Unknown: f.type = 0; break;
    }
    return f;
}

void CFileVersionInfo::applyFixedInfo(const FixedInfo& f)
{
    mVerStructure = QString::number(hi(f.structVersion)) + "." + QString::number(lo(f.structVersion));
    mVerFile = versionText(f.fileVersionMS, f.fileVersionLS);
    mVerProduct = versionText(f.productVersionMS, f.productVersionLS);

    static const char* const flagWords[] = {"Debug ", "PreRel ", "Patched ", "Private ", "Info ", "Special "};
    QString flags;
    for (int bit = 0; bit < 6; ++bit)
        if (f.flags & (1u << bit))
            flags += QLatin1String(flagWords[bit]);
    mFileFlags = flags.trimmed();

    switch (f.os) {
    case 0x00010001: mFileOS = "DOS-Win16"; break;
    case 0x00010004: mFileOS = "DOS-Win32"; break;
    case 0x00020002: mFileOS = "OS/2-16 PM-16"; break;
    case 0x00030003: mFileOS = "OS/2-16 PM-32"; break;
    case 0x00040004: mFileOS = "NT-Win32"; break;
    default: mFileOS = "Unknown"; break;
    }

    switch (f.type) {
    case 1: mFileType = "Application"; break;
    case 2: mFileType = "DLL"; break;
    case 3: mFileType = "Driver"; break;
    case 4: mFileType = "Font"; break;
    case 5: mFileType = "VxD"; break;
    case 7: mFileType = "Lib"; break;
    default: mFileType = "Unknown"; break;
    }

    if (f.type == 3) {
        static const char* const drivers[] = {"Unknown",     "Printer drv", "Keyboard drv", "Language drv",
                                              "Display drv", "Mouse drv",   "Network drv",  "System drv",
                                              "Installable", "Sound drv",   "Comm drv"};
        if (f.subtype <= 10)
            mFileSubType = drivers[f.subtype];
    } else if (f.type == 4) {
        static const char* const fonts[] = {nullptr, "Raster Font", "Vector Font", "TrueType Font"};
        if (f.subtype >= 1 && f.subtype <= 3)
            mFileSubType = fonts[f.subtype];
    }
}

void CFileVersionInfo::setFullPathName(const QString& name)
{
    if (name.isEmpty())
        return;
    mFullPathName = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    Refresh();
}

void CFileVersionInfo::Refresh()
{
    const fileversion::VersionRecord rec = fileversion::readFile(mFullPathName);
    if (!rec.found()) {
        mAvailable = false;
        return;
    }
    mAvailable = true;
    applyFixedInfo(fixedInfoOf(rec));

    // The record names its language itself; a value that is missing or empty
    // leaves the member as it was.
    const auto take = [&rec](const char* key, QString& member) {
        const QString v = rec.value(QLatin1String(key));
        if (!v.isEmpty())
            member = v;
    };
    take("Language", mLanguage);
    take("CompanyName", mCompanyName);
    take("FileDescription", mFileDescription);
    // The program's version check reads FileVersion by character position in
    // the form "3.01.0002" (major, two-digit minor, build), which is how the
    // version texts of this program have always been written. Our record keeps
    // "a.b.c.d"; a well-formed one is given in that form, anything else as it stands.
    const auto takeVersion = [&rec](const char* key, QString& member) {
        const QString v = rec.value(QLatin1String(key));
        fileversion::VersionNumbers n;
        if (fileversion::parseVersion(v, n))
            member = versionText(join(n[0], n[1]), join(n[2], n[3]));
        else if (!v.isEmpty())
            member = v;
    };
    takeVersion("FileVersion", mFileVersion);
    take("InternalName", mInternalName);
    take("LegalCopyright", mLegalCopyright);
    take("LegalTrademarks", mLegalTrademarks);
    take("OriginalFilename", mOriginalFilename);
    take("ProductName", mProductName);
    takeVersion("ProductVersion", mProductVersion);
}
