#pragma once
// A test-local SANE configuration: only the "test" backend, with the options
// given. SANE_CONFIG_DIR names it (no trailing colon: the machine's own
// configuration is never read); set before the first SANE call of the process.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <memory>

namespace sanetest {

struct Config {
    std::unique_ptr<QTemporaryDir> dir;
    bool ok = false;

    // Letter-size page area, grey, no delay: the values of test.conf that differ from these are passed.
    explicit Config(const QMap<QString, QString>& overrides = {}, int devices = 2)
    {
        dir = std::make_unique<QTemporaryDir>();
        QMap<QString, QString> v = {
            {"number_of_devices", QString::number(devices)},
            {"mode", "Gray"},
            {"depth", "8"},
            {"hand-scanner", "false"},
            {"three-pass", "false"},
            {"three-pass-order", "RGB"},
            {"resolution_min", "1.0"},
            {"resolution_max", "1200.0"},
            {"resolution_quant", "1.0"},
            {"resolution", "50.0"},
            {"test-picture", "\"Grid\""},
            {"invert-endianess", "false"},
            {"read-limit", "false"},
            {"read-limit-size", "1"},
            {"read-delay", "false"},
            {"read-delay-duration", "1000"},
            {"read-status-code", "\"Default\""},
            {"fuzzy-parameters", "false"},
            {"ppl-loss", "0"},
            {"non-blocking", "false"},
            {"select-fd", "false"},
            {"enable-test-options", "false"},
            {"geometry_min", "0.0"},
            {"geometry_max", "300.0"},
            {"geometry_quant", "1.0"},
            {"tl_x", "0.0"},
            {"tl_y", "0.0"},
            {"br_x", "20.0"},
            {"br_y", "25.0"},
        };
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            v[it.key()] = it.value();
        QFile dll(dir->filePath("dll.conf"));
        QFile conf(dir->filePath("test.conf"));
        if (!dll.open(QIODevice::WriteOnly) || !conf.open(QIODevice::WriteOnly))
            return;
        // No device at all is a configuration without the backend (the test
        // backend itself does not run with zero devices).
        if (devices > 0)
            dll.write("test\n");
        else
            v["number_of_devices"] = "1";
        // number_of_devices must come first: the other lines apply to every device.
        conf.write(("number_of_devices " + v.take("number_of_devices") + "\n").toUtf8());
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            conf.write((it.key() + " " + it.value() + "\n").toUtf8());
        qputenv("SANE_CONFIG_DIR", dir->path().toLocal8Bit());
        ok = true;
    }
};

}  // namespace sanetest
