#pragma once
// How the test support makes and copies the template installations of a test
// run (see TemplateCache). Tests take TestInstallation as it is; only the test
// support itself uses these.
#include <QMap>
#include <QString>
#include <memory>

#include "TemplateCache.h"
#include "TestInstallation.h"

namespace testinst {

// The text that keys the template of these options: every option and every
// input of the build (the built resources' files, what it reads of this
// process and, on a server, the server itself).
QString templateKey(const Options&);
// An installation built afresh in `base` whose folder (and server database and
// roles) outlive the object: a template.
std::unique_ptr<TestInstallation> makeTemplate(const Options&, const QString& base);
// A copy of the template in a new temporary folder.
std::unique_ptr<TestInstallation> copyTemplate(const Options&, const TemplateCache::Entry&);
// What its copies need to know of a template.
void recordTemplate(const TestInstallation&, QMap<QString, QString>& values);

}  // namespace testinst
