#pragma once
// The template installations of one test run. Building an installation
// (generation of the database, accounts with slow password hashes) is most of
// a database test's time, so a run builds each distinct kind of installation
// once, in a folder of its own in the run's cache folder, and every test copies
// that tree. test.sh makes the cache folder (SCRIVANA_TESTINST_CACHE) and
// removes it at the end of the run; without it every test builds afresh.
//
// A template is found by the digest of its key text; the key must name every
// input of the build (options, the fingerprint of the files it copies or
// reads), so that a changed input makes a new template instead of using a
// stale one. Test processes run in parallel: a template is built under a lock
// file, and is used only once its record is written.
#include <QMap>
#include <QString>
#include <functional>

namespace testinst {

class TemplateCache {
public:
    // The run's cache folder; empty when there is none.
    static QString folder();

    // One line per file below `dir` (relative path, size, modification time),
    // sorted: changes when a file is added, removed, rewritten or touched.
    static QString treeFingerprint(const QString& dir);
    // The same for a single file.
    static QString fileFingerprint(const QString& path);

    struct Entry {
        QString base;                    // the template's folder, to be copied
        QMap<QString, QString> values;   // what the build recorded about it
    };
    // Fills `out` with the template of the key, building it first when there
    // is none: `build` makes the installation in the (empty) folder it is
    // given and records what copies need to know in `values`.
    using Builder = std::function<bool(const QString& base, QMap<QString, QString>& values, QString* error)>;
    static bool obtain(const QString& kind, const QString& keyText, const Builder& build, Entry* out,
                       QString* error);

    // Copies the tree at `from` into the folder `to` (which may exist), each
    // file and folder with its permissions (the machine settings are private).
    static bool copyTree(const QString& from, const QString& to, QString* error);
};

}  // namespace testinst
