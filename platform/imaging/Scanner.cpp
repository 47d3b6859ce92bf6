/*
 * Finds scanners through SANE, keeps the user's scan settings and scans pages into a TIFF file.
 * SANE calls that touch a device are posted to one worker thread, while settings, message boxes
 * and the file writer stay on the caller's thread. A scan runs from effectiveScanOptions through
 * opening and setting up the device to one scanPage call per page, whose frames assemble turns
 * into an image for the writer. The file is committed only after the loop ends well; a cancel or a
 * failure while scanning aborts it. The lists of sources and modes are cached per device.
 */
#include "Scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>

#include "ScanDeviceDialog.h"
#include "imaging.h"
#include "settings.h"
#include "ui.h"

namespace imaging {

namespace {

// Both names together locate the stored scan options. storedScanOptions and storeScanOptions must
// use the same pair, and changing either one makes earlier choices unfindable.
const char* kStoreApp = "scrivmain.exe";
const char* kStoreSection = "ScrivVault";

// The thread every SANE call runs on, started on first use and never torn
// down before the process ends (SANE backends expect one caller thread).
class SaneThread {
public:
    static SaneThread& get()
    {
        // Allocated and not deleted, so no static destructor can run while the thread is still in
        // use; the post routine below does the shutdown instead.
        static SaneThread* t = new SaneThread;
        return *t;
    }

    template <class F>
    void runBlocking(F&& f)
    {
        // The caller sleeps until f has returned, so f may capture locals by reference. It must
        // not be called from the worker itself: the worker would wait for its own queue and hang.
        QMetaObject::invokeMethod(mContext, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    // Runs f on the worker while the caller's events go on; returns when f has.
    template <class F>
    void runWhileWaiting(F&& f)
    {
        // f and done are captured by reference from this stack frame, so the function must not
        // return before done is set. The atomic store after f also makes what f wrote visible to
        // the caller.
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(
            mContext,
            [&] {
                f();
                done = true;
            },
            Qt::QueuedConnection);
        // The caller's events are processed here, not in an event loop of
        // this wait's own: such a loop returns at once once the program has
        // been told to end, and the wait would return while f still works
        // on what it was given. The poll wakes the sleep to look again.
        QTimer poll;
        poll.start(5);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    bool initialised = false;
    SANE_Int versionCode = 0;

private:
    SaneThread()
    {
        mThread = new QThread;
        mThread->setObjectName("sane");
        mContext = new QObject;
        mContext->moveToThread(mThread);
        mThread->start();
        // Runs when the application object is destroyed. sane_exit goes through the worker like
        // the other calls, and only then is the thread stopped. A later runBlocking would find
        // nobody handling its queue and would not return.
        qAddPostRoutine([] {
            SaneThread& t = get();
            t.runBlocking([&t] {
                if (t.initialised)
                    sane_exit();
                t.initialised = false;
            });
            t.mThread->quit();
            t.mThread->wait();
        });
    }
    QThread* mThread = nullptr;
    QObject* mContext = nullptr;
};

// On the worker thread only.
bool ensureInit()
{
    SaneThread& t = SaneThread::get();
    if (!t.initialised) {
        // A failed start leaves initialised false, so the next call tries again.
        if (sane_init(&t.versionCode, nullptr) != SANE_STATUS_GOOD)
            return false;
        t.initialised = true;
    }
    return true;
}

int findOption(SANE_Handle h, const char* name)
{
    // Option 0 of a SANE device holds the number of options, itself included. With a count of 12
    // the loop looks at 1 to 11. Group headings may have no name, hence the null check.
    SANE_Int count = 0;
    if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d && d->name && std::strcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

QStringList stringList(SANE_Handle h, const char* name)
{
    QStringList out;
    const int i = findOption(h, name);
    if (i < 0)
        return out;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    // Gives an empty list when the option is missing or is not limited to a list of strings. SANE
    // ends the list with a null pointer.
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
            out << QString::fromUtf8(*s);
    return out;
}

bool setString(SANE_Handle h, const char* name, const QString& value)
{
    const int i = findOption(h, name);
    if (i < 0)
        return false;
    // Setting one option can make another inactive or read-only, so the descriptor is looked at
    // afresh before each set.
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
        return false;
    QByteArray v = value.toUtf8();
    // SANE may access d->size bytes of the buffer, so it is padded with zeros to at least that
    // size and has room for the terminator. "ADF" with a size of 20 gives 20 bytes; with a size of
    // 3 it gives 4.
    v.resize(qMax<qsizetype>(v.size() + 1, d->size), '\0');
    return sane_control_option(h, i, SANE_ACTION_SET_VALUE, v.data(), nullptr) == SANE_STATUS_GOOD;
}

bool setNumber(SANE_Handle h, const char* name, double value)
{
    const int i = findOption(h, name);
    if (i < 0)
        return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
        return false;
    // SANE fixed-point numbers carry 16 fraction bits, so 200 dpi is passed as 13107200. An
    // integer option gets plain 200, with any fraction cut off.
    SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(value);
    return sane_control_option(h, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
}

double getNumber(SANE_Handle h, const char* name)
{
    const int i = findOption(h, name);
    if (i < 0)
        return 0;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    SANE_Word w = 0;
    // SANE writes d->size bytes into the buffer, so an option holding more than one word must be
    // refused here: it would write past w. The result 0 stands for "not known".
    if (d->size != sizeof(SANE_Word) || sane_control_option(h, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : w;
}

// The entry of list that names the wanted mode, whatever the backend calls it.
QString matchMode(const QStringList& list, const QString& wanted)
{
    // The backend's own spelling is returned, since that is what must be set. Direct matches come
    // first, then the aliases in order: for "Color" and a list of "Gray" and "RGB" the result is
    // "RGB". No match gives a null string.
    for (const QString& m : list)
        if (m.compare(wanted, Qt::CaseInsensitive) == 0)
            return m;
    QStringList aliases;
    if (wanted.compare("Gray", Qt::CaseInsensitive) == 0)
        aliases = {"Grey", "Grayscale", "Greyscale"};
    else if (wanted.compare("Color", Qt::CaseInsensitive) == 0)
        aliases = {"Colour", "RGB"};
    else if (wanted.compare("Lineart", Qt::CaseInsensitive) == 0)
        aliases = {"Binary", "Black & White", "Halftone"};
    for (const QString& a : aliases)
        for (const QString& m : list)
            if (m.compare(a, Qt::CaseInsensitive) == 0)
                return m;
    return QString();
}

// One pass of the scanner: a whole grey or RGB page, or a single colour of a three-pass page.
struct Frame {
    SANE_Parameters p{};
    QByteArray data;
};

// One page's image from its frames; null when the frames make none.
QImage assemble(const QList<Frame>& frames)
{
    if (frames.isEmpty())
        return QImage();
    // SANE reports -1 lines when the height is not known in advance. The height then follows from
    // the data: 51200 bytes at 256 per line make 200 lines.
    auto linesOf = [](const Frame& f) {
        return f.p.lines >= 0 ? f.p.lines
                              : (f.p.bytes_per_line > 0 ? static_cast<int>(f.data.size() / f.p.bytes_per_line) : 0);
    };
    const Frame& f0 = frames.first();
    const int w = f0.p.pixels_per_line;
    const int h = linesOf(f0);
    if (w <= 0 || h <= 0 || f0.p.bytes_per_line <= 0)
        return QImage();
    const int bpl = f0.p.bytes_per_line;
    // A sample of channel data at x on line y, scaled to 8 bits.
    auto sample8 = [](const Frame& f, int x, int y, int channel, int channels) -> uchar {
        // Lines are bytes_per_line apart, which may be more than the pixels need. One-bit samples
        // start at the highest bit: sample 10 is in byte 1 under mask 0x20. Sixteen-bit samples
        // are in the machine's byte order and keep their upper half, so 0xABCD becomes 0xAB.
        const uchar* line = reinterpret_cast<const uchar*>(f.data.constData()) + static_cast<qsizetype>(y) * f.p.bytes_per_line;
        const int depth = f.p.depth;
        const int idx = x * channels + channel;
        if (depth == 1)
            return (line[idx / 8] & (0x80 >> (idx % 8))) ? 0 : 255;
        if (depth == 16) {
            quint16 v;
            std::memcpy(&v, line + 2 * idx, 2);
            return static_cast<uchar>(v >> 8);
        }
        return line[idx];
    };
    // A page that broke off early has fewer bytes than its parameters promise; this check keeps
    // the copies below from reading past the data.
    auto enough = [&](const Frame& f, int lines) {
        return f.data.size() >= static_cast<qsizetype>(lines) * f.p.bytes_per_line;
    };
    if (f0.p.format == SANE_FRAME_GRAY && frames.size() == 1) {
        if (!enough(f0, h))
            return QImage();
        if (f0.p.depth == 1) {
            QImage img(w, h, QImage::Format_Mono);
            img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // SANE: a set bit is black
            // Copied line by line because the two strides differ: 1654 pixels need 207 bytes,
            // while QImage pads each line to a multiple of four, here 208.
            for (int y = 0; y < h; ++y)
                std::memcpy(img.scanLine(y), f0.data.constData() + static_cast<qsizetype>(y) * bpl, (w + 7) / 8);
            return img;
        }
        // Sixteen-bit grey is kept in full, as QImage and SANE both hold it in the machine's byte
        // order.
        QImage img(w, h, f0.p.depth == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
        const int bytes = w * (f0.p.depth == 16 ? 2 : 1);
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), f0.data.constData() + static_cast<qsizetype>(y) * bpl, bytes);
        return img;
    }
    QImage img(w, h, QImage::Format_RGB888);
    if (f0.p.format == SANE_FRAME_RGB) {
        if (!enough(f0, h))
            return QImage();
        for (int y = 0; y < h; ++y) {
            uchar* out = img.scanLine(y);
            if (f0.p.depth == 8) {
                std::memcpy(out, f0.data.constData() + static_cast<qsizetype>(y) * bpl, 3 * w);
                continue;
            }
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = sample8(f0, x, y, c, 3);
        }
        return img;
    }
    // Three passes, one colour each.
    const Frame* planes[3] = {nullptr, nullptr, nullptr};
    // The passes may come in any order; each is filed by its colour. Frames of another format are
    // left out.
    for (const Frame& f : frames) {
        if (f.p.format == SANE_FRAME_RED)
            planes[0] = &f;
        else if (f.p.format == SANE_FRAME_GREEN)
            planes[1] = &f;
        else if (f.p.format == SANE_FRAME_BLUE)
            planes[2] = &f;
    }
    // The height comes from the first frame, so each pass must have the same width and enough data
    // for that height. A missing colour makes the whole page null.
    for (const Frame* f : planes)
        if (!f || f->p.pixels_per_line != w || !enough(*f, h))
            return QImage();
    for (int y = 0; y < h; ++y) {
        uchar* out = img.scanLine(y);
        // In a one-bit colour pass a set bit means full intensity, but sample8 gives 0 for it, so
        // the value is turned round.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = planes[c]->p.depth == 1 ? 255 - sample8(*planes[c], x, y, 0, 1)
                                                         : sample8(*planes[c], x, y, 0, 1);
    }
    return img;
}

// Reads one page (all its frames). On the worker thread.
SANE_Status scanPage(SANE_Handle h, std::atomic<bool>& cancel, QImage& image)
{
    QList<Frame> frames;
    QByteArray buf(64 * 1024, '\0');
    for (;;) {
        // Each sane_start begins one frame, so a three-pass page comes here three times. An empty
        // feeder shows up here as SANE_STATUS_NO_DOCS, which scanToFile uses to end a batch.
        SANE_Status st = sane_start(h);
        if (st != SANE_STATUS_GOOD)
            return st;
        Frame f;
        // Asked after sane_start, since SANE gives only an estimate of the parameters before it.
        st = sane_get_parameters(h, &f.p);
        if (st != SANE_STATUS_GOOD)
            return st;
        if (f.p.lines > 0 && f.p.bytes_per_line > 0)
            f.data.reserve(static_cast<qsizetype>(f.p.lines) * f.p.bytes_per_line);
        for (;;) {
            // The flag is looked at between reads, so a cancel takes effect once the current
            // sane_read, of at most 64 KB, has returned.
            if (cancel) {
                sane_cancel(h);
                return SANE_STATUS_CANCELLED;
            }
            SANE_Int len = 0;
            st = sane_read(h, reinterpret_cast<SANE_Byte*>(buf.data()), static_cast<SANE_Int>(buf.size()), &len);
            if (st == SANE_STATUS_EOF)
                break;
            if (st != SANE_STATUS_GOOD)
                return st;
            // A read may deliver less than the buffer holds; only len bytes are valid.
            f.data.append(buf.constData(), len);
        }
        const bool last = f.p.last_frame;
        frames << f;
        if (last)
            break;
    }
    image = assemble(frames);
    // Frames that cannot be put together count as an input error even though SANE itself reported
    // none.
    return image.isNull() ? SANE_STATUS_IO_ERROR : SANE_STATUS_GOOD;
}

QList<ScanDevice> listDevices(bool* ok)
{
    QList<ScanDevice> out;
    *ok = false;
    SaneThread::get().runBlocking([&] {
        if (!ensureInit())
            return;
        const SANE_Device** list = nullptr;
        // SANE_TRUE limits the search to scanners attached to this machine. The list belongs to
        // SANE, so its strings are copied while still on the worker.
        if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD)
            return;
        *ok = true;
        for (int i = 0; list && list[i]; ++i)
            out << ScanDevice{QString::fromUtf8(list[i]->name), QString::fromUtf8(list[i]->vendor),
                              QString::fromUtf8(list[i]->model), QString::fromUtf8(list[i]->type)};
    });
    return out;
}

// This cache and modeCache have no lock. They are read and filled outside the worker's functions,
// so their callers must stay on one thread.
QHash<QString, QStringList>& sourceCache()
{
    static QHash<QString, QStringList> c;
    return c;
}
QHash<QString, QStringList>& modeCache()
{
    static QHash<QString, QStringList> c;
    return c;
}

void readDeviceLists(const QString& device)
{
    // Checking one cache is enough, as both are filled together below.
    if (sourceCache().contains(device))
        return;
    QStringList sources, modes;
    SaneThread::get().runBlocking([&] {
        if (!ensureInit())
            return;
        SANE_Handle h = nullptr;
        if (sane_open(device.toUtf8().constData(), &h) != SANE_STATUS_GOOD)
            return;
        sources = stringList(h, SANE_NAME_SCAN_SOURCE);
        modes = stringList(h, SANE_NAME_SCAN_MODE);
        sane_close(h);
    });
    // Empty lists are stored too, so a device is opened for its lists at most once in a process.
    sourceCache().insert(device, sources);
    modeCache().insert(device, modes);
}

void failureBox(const QString& text) { ui::MsgBox(text, ui::Critical, "Scanner"); }

}  // namespace

QString saneVersion()
{
    QString v;
    SaneThread& t = SaneThread::get();
    t.runBlocking([&] {
        if (ensureInit())
            v = QString("%1.%2.%3")
                    .arg(SANE_VERSION_MAJOR(t.versionCode))
                    .arg(SANE_VERSION_MINOR(t.versionCode))
                    .arg(SANE_VERSION_BUILD(t.versionCode));
    });
    return v;
}

QString saneStatusText(int status)
{
    return QString::fromUtf8(sane_strstatus(static_cast<SANE_Status>(status)));
}

QList<ScanDevice> scanDevices(QString* error)
{
    bool ok = false;
    const auto list = listDevices(&ok);
    // Having no scanner is not an error: the list is then empty and error stays untouched.
    if (!ok && error)
        *error = "SANE could not be started";
    return list;
}

bool scannerAvailable() { return !scanDevices().isEmpty(); }

QStringList scanSources(const QString& device)
{
    readDeviceLists(device);
    return sourceCache().value(device);
}

QStringList scanModes(const QString& device)
{
    readDeviceLists(device);
    return modeCache().value(device);
}

bool isFeederSource(const QString& source)
{
    // Matches "ADF Duplex" and "Automatic Document Feeder" but not "Flatbed". The answer decides
    // both the default source and whether scanToFile asks for each further page.
    return source.contains("ADF", Qt::CaseInsensitive) || source.contains("Feeder", Qt::CaseInsensitive);
}

ScanOptions storedScanOptions()
{
    ScanOptions o;
    o.device = GetSetting(kStoreApp, kStoreSection, "ScanDevice");
    o.source = GetSetting(kStoreApp, kStoreSection, "ScanSource");
    bool ok = false;
    const int r = GetSetting(kStoreApp, kStoreSection, "ScanResolution", "200").toInt(&ok);
    // Text that is not a number, zero and negative values all give 200.
    o.resolution = ok && r > 0 ? r : 200;
    o.mode = GetSetting(kStoreApp, kStoreSection, "ScanMode", "Gray");
    return o;
}

void storeScanOptions(const ScanOptions& o)
{
    SaveSetting(kStoreApp, kStoreSection, "ScanDevice", o.device);
    SaveSetting(kStoreApp, kStoreSection, "ScanSource", o.source);
    SaveSetting(kStoreApp, kStoreSection, "ScanResolution", QString::number(o.resolution));
    SaveSetting(kStoreApp, kStoreSection, "ScanMode", o.mode);
}

ScanOptions effectiveScanOptions()
{
    ScanOptions o = storedScanOptions();
    const auto devices = scanDevices();
    bool known = false;
    for (const ScanDevice& d : devices)
        known = known || d.name == o.device;
    // When the stored scanner is not attached, the first one found takes its place. Its source is
    // dropped because it belonged to the other device. The stored settings themselves are not
    // changed.
    if (!known) {
        o.device = devices.isEmpty() ? QString() : devices.first().name;
        o.source.clear();
    }
    if (!o.device.isEmpty()) {
        const QStringList sources = scanSources(o.device);
        // A source the device does not offer is replaced by its first feeder. Without a feeder it
        // stays empty, and scanToFile then leaves the device's own setting alone.
        if (!sources.contains(o.source)) {
            o.source.clear();
            for (const QString& s : sources)
                if (o.source.isEmpty() && isFeederSource(s))
                    o.source = s;
        }
    }
    return o;
}

bool selectScanner(QWidget* parent)
{
    ScanOptions o = effectiveScanOptions();
    if (!ScanDeviceDialog::choose(o, parent))
        return false;
    storeScanOptions(o);
    return true;
}

// Returns a status that is also put into the result, since each exit goes through finish. Failures
// show a message box, a cancel does not. A page count below 1 is taken as 1.
int scanToFile(const QString& path, int pages, bool append, QWidget* parent, ScanResult* resultOut)
{
    ScanResult result;
    auto finish = [&](int status) {
        result.status = status;
        if (resultOut)
            *resultOut = result;
        return status;
    };
    pages = qMax(1, pages);
    const ScanOptions o = effectiveScanOptions();
    if (o.device.isEmpty()) {
        result.message = "no scanner was found";
        failureBox("No scanner was found.");
        return finish(ScanIoError);
    }
    if (!append && QFileInfo::exists(path)) {
        result.message = "the file already exists";
        failureBox("Cannot scan into " + path + ": the file already exists.");
        return finish(ScanIoError);
    }
    // Appending rewrites the file: its pages are read into memory before the writer is opened,
    // then written first, ahead of the scanned ones.
    QList<Page> existing;
    if (append && QFileInfo::exists(path)) {
        QString why;
        if (!readAllPages(path, existing, &why)) {
            result.message = why;
            failureBox("Cannot add pages to " + path + ": " + why);
            return finish(ScanIoError);
        }
    }
    TiffWriter writer(path);
    if (!writer.isOpen()) {
        result.message = writer.error();
        failureBox("Cannot write " + path + ": " + writer.error());
        return finish(ScanIoError);
    }
    for (const Page& p : existing) {
        if (!writer.addPage(p)) {
            result.message = writer.error();
            failureBox("Cannot write " + path + ": " + writer.error());
            return finish(ScanIoError);
        }
    }

    SaneThread& worker = SaneThread::get();
    SANE_Handle handle = nullptr;
    SANE_Status st = SANE_STATUS_GOOD;
    bool feeder = false;
    double dpi = o.resolution;
    worker.runBlocking([&] {
        if (!ensureInit()) {
            st = SANE_STATUS_IO_ERROR;
            return;
        }
        st = sane_open(o.device.toUtf8().constData(), &handle);
        if (st != SANE_STATUS_GOOD)
            return;
        // The order matters, as a source or mode can change which other options are active.
        // Results are ignored: a device without an option scans with what it has.
        if (!o.source.isEmpty())
            setString(handle, SANE_NAME_SCAN_SOURCE, o.source);
        const QString mode = matchMode(stringList(handle, SANE_NAME_SCAN_MODE), o.mode);
        if (!mode.isEmpty()) {
            setString(handle, SANE_NAME_SCAN_MODE, mode);
        } else if (o.mode.compare("Lineart", Qt::CaseInsensitive) == 0) {
            // Devices without a line-art mode give black and white as grey of one bit.
            const QString grey = matchMode(stringList(handle, SANE_NAME_SCAN_MODE), "Gray");
            if (!grey.isEmpty())
                setString(handle, SANE_NAME_SCAN_MODE, grey);
            setNumber(handle, SANE_NAME_BIT_DEPTH, 1);
        }
        setNumber(handle, SANE_NAME_SCAN_RESOLUTION, o.resolution);
        // The device may settle on another resolution than asked. If 240 was asked and 300 is set,
        // the pages are marked 300 dpi and keep their true size. An unreadable value leaves the
        // requested one.
        const double got = getNumber(handle, SANE_NAME_SCAN_RESOLUTION);
        if (got > 0)
            dpi = got;
        // Asks which source is really in effect, not which was requested. A device without this
        // option counts as having no feeder. The extra byte keeps the text terminated.
        const int si = findOption(handle, SANE_NAME_SCAN_SOURCE);
        if (si >= 0) {
            QByteArray v(sane_get_option_descriptor(handle, si)->size + 1, '\0');
            if (sane_control_option(handle, si, SANE_ACTION_GET_VALUE, v.data(), nullptr) == SANE_STATUS_GOOD)
                feeder = isFeederSource(QString::fromUtf8(v.constData()));
        }
    });
    auto closeDevice = [&] {
        worker.runBlocking([&] {
            if (handle) {
                // Ends the batch, which scanPage leaves open after a good page so that the feeder
                // can go on. A handle still null after a failed open is skipped.
                sane_cancel(handle);
                sane_close(handle);
            }
            handle = nullptr;
        });
    };
    if (st != SANE_STATUS_GOOD) {
        closeDevice();
        writer.abort();
        result.message = saneStatusText(st);
        failureBox("The scanner " + o.device + " cannot be used: " + saneStatusText(st) + ".");
        return finish(st);
    }

    // Set by the dialog on this thread and read by scanPage on the worker, hence atomic.
    std::atomic<bool> cancel{false};
    QProgressDialog progress(QString("Scanning page 1 of %1...").arg(pages), "Cancel", 0, pages, parent);
    progress.setObjectName("scanProgress");
    progress.setWindowTitle("Scanning");
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // Without these two calls the dialog would reset and hide itself when the value reaches the
    // page count.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QObject::connect(&progress, &QProgressDialog::canceled, [&] { cancel = true; });
    // Cancelled some other way than by its button (Escape, the close box).
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (progress.wasCanceled())
            cancel = true;
    });
    watch.start();
    progress.setValue(0);
    progress.show();

    int scanned = 0;
    SANE_Status ended = SANE_STATUS_GOOD;
    for (int n = 1; n <= pages; ++n) {
        // Without a feeder the user has to change the sheet before each page after the first. The
        // progress dialog is application modal, so it is hidden while the question is up. Refusing
        // drops the pages already scanned as well.
        if (n > 1 && !feeder) {
            progress.hide();
            const int answer = ui::MsgBox(QString("Place page %1 of %2 on the scanner glass, then press OK.").arg(n).arg(pages),
                                          ui::OKCancel + ui::Information, "Scanner");
            if (answer != ui::OK) {
                ended = SANE_STATUS_CANCELLED;
                break;
            }
            progress.show();
        }
        progress.setLabelText(QString("Scanning page %1 of %2...").arg(n).arg(pages));
        QImage image;
        SANE_Status pageStatus = SANE_STATUS_GOOD;
        // Events go on during the scan, so the Cancel button and the watch timer work. The
        // captured locals stay valid because the call returns only when the page is done.
        worker.runWhileWaiting([&] { pageStatus = scanPage(handle, cancel, image); });
        // Checked before pageStatus, so a cancel counts even if the page was finished just then.
        if (cancel) {
            ended = SANE_STATUS_CANCELLED;
            break;
        }
        // With 10 pages asked and 4 in the feeder, the fifth start finds no paper and a file of 4
        // pages is written. On the first page the same status is a failure, handled below.
        if (pageStatus == SANE_STATUS_NO_DOCS && n > 1) {
            break;  // the feeder ran out: the pages scanned make the file
        }
        if (pageStatus != SANE_STATUS_GOOD) {
            ended = pageStatus;
            break;
        }
        Page page;
        page.image = image;
        page.xdpi = page.ydpi = dpi;
        if (!writer.addPage(page)) {
            ended = SANE_STATUS_IO_ERROR;
            result.message = writer.error();
            break;
        }
        ++scanned;
        progress.setValue(n);
    }
    // Reached from each way out of the loop, so the device is released before the file is finished
    // or a message box waits for the user.
    closeDevice();
    progress.hide();
    result.pagesScanned = scanned;
    if (ended == SANE_STATUS_CANCELLED) {
        writer.abort();
        result.cancelled = true;
        result.pagesScanned = 0;
        return finish(SANE_STATUS_CANCELLED);
    }
    if (ended != SANE_STATUS_GOOD) {
        writer.abort();
        result.pagesScanned = 0;
        // A writer error has already left its own text here, which says more than the SANE status.
        if (result.message.isEmpty())
            result.message = saneStatusText(ended);
        failureBox("Scanning failed: " + result.message + ".");
        return finish(ended);
    }
    // The scanned pages count only once this succeeds; otherwise the result reports 0 pages.
    if (!writer.commit(append)) {
        result.pagesScanned = 0;
        result.message = writer.error();
        failureBox("Cannot write " + path + ": " + writer.error());
        return finish(SANE_STATUS_IO_ERROR);
    }
    return finish(SANE_STATUS_GOOD);
}

}  // namespace imaging
