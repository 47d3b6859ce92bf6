// Save-as exports: a fresh rendering, then a copy of what it wrote (or the
// control's own ".kzv" file) to the target, with the patient's folder and
// information file under the shared data folder.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextDocument>

#include "Globals.h"
#include "PreviewControl.h"
#include "document/CLoadedDoc.h"
#include "document/DocumentHost.h"
#include "document/VSViewModule.h"
#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "ui.h"
#include "wordproc.h"

using preview::PreviewControl;

namespace {
// A control of our own for documents that are not the main window's current one.
PreviewControl* scratchControl()
{
    static QPointer<PreviewControl> control;
    if (!control) {
        control = new PreviewControl();
        control->setObjectName("VSExport");
        connectVSViewEvents(control, "frmEditor");
    }
    return control;
}

CLoadedDoc* exportedDocument(CLoadedDoc* doc)
{
    if (doc)
        return doc;
    DocumentHost* host = documentHost();
    return host ? host->currentDocument() : nullptr;
}

bool isHostsDocument(CLoadedDoc* doc)
{
    DocumentHost* host = documentHost();
    return host && host->currentDocument() == doc && host->VS1();
}

// Renders unless onlyWhenOutOfDate and the main window's control holds this
// document's current output; the control that holds the result. Every control
// writes its own temporary files, so what the control holds is what is copied.
bool render(CLoadedDoc* doc, bool onlyWhenOutOfDate, PreviewControl** used)
{
    if (isHostsDocument(doc)) {
        *used = documentHost()->VS1();
        if (!onlyWhenOutOfDate || !QFileInfo::exists(tempHtmlPath(*used)))
            doc->setVSViewFilesUpdated(false);
        return documentHost()->CreateAndShowVSViewFiles();
    }
    // The scratch control serves every other document: always a fresh pass.
    *used = scratchControl();
    return RenderDocument(*used, *doc);
}

QString completed(const QString& given, const QString& ext, bool exactCase, const QString& folder,
                  const QString& key)
{
    if (given.isEmpty())
        return pathInsideFolder(folder, key + ext);
    const bool has = exactCase ? given.endsWith(ext) : given.toUpper().endsWith(ext.toUpper());
    return has ? given : given + ext;
}

// The practice's own places (the shared data folder and the program folder)
// keep a patient's files private; a place of the user's own, chosen in the
// Save dialog, gives them the user's usual mode.
bool inPracticePlace(const QString& path)
{
    // Where the links lead: a place of the user's that is a link into the
    // practice folder is the practice's.
    for (const QString& folder : {gSharedDir, gProgramDir})
        if (!folder.isEmpty() && !platform::settings::partInFolder(folder, path).isEmpty())
            return true;
    return false;
}

// The folder of a target: by the practice's rule in its places (never in a
// practice folder that does not hold the practice), else as the user's.
void makeTargetFolder(const QString& target)
{
    if (inPracticePlace(target))
        platform::settings::makePracticeFolder(gSharedDir, QFileInfo(target).absolutePath());
    else
        gMakePath(target);
}

// The patient's folder under "patientDocs", both the practice's alone.
void makePatientFolder(const QString& folder)
{
    platform::settings::makePracticeFolder(gSharedDir, gSharedDir + "/patientDocs");
    platform::settings::makePracticeFolder(gSharedDir, folder);
}

// The whole of `bytes` at the target, replacing what was there, or false
// with the file and the system's reason ("Not a directory", "No space left
// on device"), the earlier file kept and no part of this one left. Nothing
// goes into a practice folder that does not hold the practice (an empty
// mount point is this workstation's own disk): that folder is the reason.
bool writeOver(const QByteArray& bytes, const QString& target, QString* error)
{
    if (const QString away = platform::settings::practicePathRefusal(gSharedDir, target); !away.isEmpty()) {
        *error = away;
        return false;
    }
    makeTargetFolder(target);
    QString why;
    if (!platform::settings::writeWholeFile(target, bytes, inPracticePlace(target), &why)) {
        *error = "75 Path/File access error: " + (why.isEmpty() ? target : why);
        return false;
    }
    return true;
}

// What went wrong: handed to the caller, who says it in its own box, or
// said in the writer's box (`said`).
bool exportFailed(QString* failure, const QString& why, const QString& said = QString(), int style = ui::OKOnly)
{
    if (failure)
        *failure = why;
    else if (!said.isEmpty())
        ui::MsgBox(said, style);
    return false;
}

QString keyRefusal(const CLoadedDoc& doc)
{
    return "The document key \"" + doc.FileName() + "\" cannot be used as a file name in the patient's folder.";
}

// Why an export named `fileName` (empty: the patient's folder) cannot go
// where it would: into a practice folder that does not hold the practice.
// Asked before the document is laid out, so that nothing else is said first.
QString practiceAway(const QString& fileName)
{
    return platform::settings::practicePathRefusal(gSharedDir,
                                                   fileName.isEmpty() ? gSharedDir + "/patientDocs" : fileName);
}
}  // namespace

QString patientDocsFolder(const QString& patientID, QString* failure)
{
    const QString folder = pathInsideFolder(gSharedDir + "/patientDocs", patientID);
    if (folder.isEmpty())
        exportFailed(failure, "the patient ID \"" + patientID + "\" cannot be used as a folder name",
                     "The patient ID \"" + patientID + "\" cannot be used as a folder name.", ui::Exclamation);
    return folder;
}

bool bWritePatientInfoFile(const QString& patientFolder, const QString& patientID, const CLoadedDoc& doc)
{
    if (!platform::settings::practicePathRefusal(gSharedDir, patientFolder).isEmpty())
        return false;
    makePatientFolder(patientFolder);
    const QString info = pathInsideFolder(patientFolder, patientID + ".txt");
    if (info.isEmpty() || !QFileInfo(patientFolder).isDir())
        return false;
    if (QFileInfo::exists(info))
        return true;
    const QString text = "Patient Name: " + doc.LastName + ", " + doc.FirstName + "\r\n" + "Patient ID: " +
                         patientID + "\r\n" + generalDateTime() + "\r\n";
    // Whole or not at all: a file cut short would never be written again.
    return platform::settings::writeWholeFile(info, text.toUtf8(), true);
}

bool SaveAsTextFile(QString& fileName, CLoadedDoc* given, QString* failure)
{
    CLoadedDoc* doc = exportedDocument(given);
    if (!doc)
        return exportFailed(failure, "there is no document to export");
    if (const QString away = practiceAway(fileName); !away.isEmpty())
        return exportFailed(failure, away, "Error saving text file: " + away);
    setTextExportFlag(true);
    doc->setVSSaveToTextFile(true);
    PreviewControl* used = nullptr;
    if (!render(doc, false, &used))
        return exportFailed(failure, "the document could not be laid out");
    const QByteArray text = renderedText(used);
    if (text.isNull()) {
        if (!failure)
            vLogAdd("SaveAsTextFile", "target directory doesn't exist!", 2);
        return exportFailed(failure, "the layout wrote no text");
    }
    const QString folder = patientDocsFolder(doc->PatientID, failure);
    if (folder.isEmpty())
        return false;
    bWritePatientInfoFile(folder, doc->PatientID, *doc);
    const QString target = completed(fileName, ".txt", false, folder, doc->FileName());
    if (target.isEmpty())
        return exportFailed(failure, keyRefusal(*doc), keyRefusal(*doc), ui::Exclamation);
    fileName = target;
    QString error;
    if (!writeOver(text, target, &error)) {
        vErrorLog("Error in SaveAsTextFile: " + error);
        return exportFailed(failure, error, "Error saving text file: " + error);
    }
    return true;
}

bool SaveAsHTMLFile(const QString& fileName, CLoadedDoc* given, QString* failure)
{
    CLoadedDoc* doc = exportedDocument(given);
    if (!doc)
        return exportFailed(failure, "there is no document to export");
    if (const QString away = practiceAway(fileName); !away.isEmpty())
        return exportFailed(failure, away, "Error saving HTML file: " + away);
    PreviewControl* used = nullptr;
    if (!render(doc, true, &used))
        return exportFailed(failure, "the document could not be laid out");
    const QString folder = patientDocsFolder(doc->PatientID, failure);
    if (folder.isEmpty())
        return false;
    makePatientFolder(folder);
    bWritePatientInfoFile(folder, doc->PatientID, *doc);
    const QString target = completed(fileName, ".html", false, folder, doc->FileName());
    if (target.isEmpty())
        return exportFailed(failure, keyRefusal(*doc), keyRefusal(*doc), ui::Exclamation);
    QString error;
    if (!writeOver(used->htmlExport(), target, &error)) {
        // A copy that failed is reported, never passed off as saved.
        vErrorLog("Error in SaveAsHTMLFile: " + error);
        return exportFailed(failure, error, "Error saving HTML file: " + error);
    }
    return true;
}

bool SaveAsBMP(QString& fileName, CLoadedDoc* given, QString* failure)
{
    CLoadedDoc* doc = exportedDocument(given);
    if (!doc)
        return exportFailed(failure, "there is no document to export");
    if (const QString away = practiceAway(fileName); !away.isEmpty())
        return exportFailed(failure, away, "Error saving file: 75 " + away);
    doc->setVSSaveToTextFile(true);
    PreviewControl* used = nullptr;
    if (!render(doc, false, &used))
        return exportFailed(failure, "the document could not be laid out");
    const QString folder = patientDocsFolder(doc->PatientID, failure);
    if (folder.isEmpty())
        return false;
    bWritePatientInfoFile(folder, doc->PatientID, *doc);
    const QString target = completed(fileName, ".kzv", false, folder, doc->FileName());
    if (target.isEmpty())
        return exportFailed(failure, keyRefusal(*doc), keyRefusal(*doc), ui::Exclamation);
    if (!fileName.isEmpty())
        fileName = target;
    QString error = platform::settings::practicePathRefusal(gSharedDir, target);
    if (!error.isEmpty()) {
        vErrorLog("Error in SaveAsBMP: 75 " + error);
        return exportFailed(failure, error, "Error saving file: 75 " + error);
    }
    makeTargetFolder(target);
    if (!used || !used->saveDoc(target, &error)) {
        vErrorLog("Error in SaveAsBMP: 75 " + error);
        return exportFailed(failure, "75 " + error, "Error saving file: 75 " + error);
    }
    // Written in a private folder, narrowed before anyone else can reach it.
    if (inPracticePlace(target))
        platform::settings::keepPrivate(target);
    return true;
}

bool SaveAsWordDoc(const QString& fileName, CLoadedDoc* given, const QString& htmlSource, QString* failure)
{
    CLoadedDoc* doc = exportedDocument(given);
    if (const QString away = practiceAway(fileName); !away.isEmpty())
        return exportFailed(failure, away, "Error saving Word Document :" + away);
    QByteArray rendered;
    if (htmlSource.isEmpty()) {
        if (!doc)
            return exportFailed(failure, "there is no document to export");
        // Always a fresh rendering, so that the copy is this document's.
        setWordDocFlag(true);
        doc->setVSViewFilesUpdated(false);
        PreviewControl* used = nullptr;
        const bool ok = render(doc, false, &used);
        setWordDocFlag(false);
        rendered = renderedWordDoc(used);
        if (!ok || rendered.isNull()) {
            if (failure) {
                vErrorLog("Error in VSViewModule.SaveAsWordDoc: unable to create Word document!");
                return exportFailed(failure, "unable to create Word document!");
            }
            vLogAdd("SaveAsWordDoc", "unable to create Word document!", 2);
            return false;
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString target = fileName;
    if (doc) {
        const QString folder = patientDocsFolder(doc->PatientID, failure);
        if (folder.isEmpty()) {
            QApplication::restoreOverrideCursor();
            return false;
        }
        makePatientFolder(folder);
        bWritePatientInfoFile(folder, doc->PatientID, *doc);
        target = completed(fileName, ".doc", true, folder, doc->FileName());
    } else if (!target.endsWith(".doc")) {
        target += ".doc";
    }
    QString error;
    bool ok = !target.isEmpty();
    if (!ok)
        error = keyRefusal(*doc);
    if (ok && !htmlSource.isEmpty()) {
        // Delivery hands an HTML file of its own to be converted.
        QFile in(htmlSource);
        ok = in.open(QIODevice::ReadOnly);
        if (ok) {
            QTextDocument td;
            td.setHtml(QString::fromUtf8(in.readAll()));
            ok = writeOver(wordproc::rtfFromTextDocument(td), target, &error);
        } else {
            error = "75 Path/File access error: " + htmlSource;
        }
    } else if (ok) {
        ok = writeOver(rendered, target, &error);
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        vErrorLog("Error in VSViewModule.SaveAsWordDoc: " + error);
        return exportFailed(failure, error, "Error saving Word Document :" + error);
    }
    return true;
}
