// The listing rules alone, without a server or a window: how long reading a LIST answer into
// entries and sorting them takes per entry, and how much memory the entries hold. The lines are
// written as vsftpd, pyftpdlib and proftpd write them (mostly files, some folders and links, names
// of many lengths, a few in UTF-8), so the figures are those of a real folder of that size.
//
//   kesto_listing_bench [--entries N ...] [--runs R] [--json]
//
// Prints, per size and for both ways of reading (the lines decoded into text first, as the engine
// reads a listing today, or straight from the bytes): µs per entry to read 64 KiB blocks into
// entries, µs per entry to read and sort them into the two lists (runs of 4096, merged, as the
// engine sorts them), the size of one entry, the heap each entry holds once read and sorted, and
// the peak resident memory per entry while reading and sorting. The fastest of R runs counts.

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rules/ListingLine.h"
#include "rules/ListingOrder.h"

using namespace kesto;

namespace {

// A fixed generator, so every run reads the same folder.
class Random {
  public:
    explicit Random(quint64 seed) : state_(seed) {}
    quint64 next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    int below(int n) { return int(next() % quint64(n)); }

  private:
    quint64 state_;
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWords[] = {"report", "IMG", "data",  "backup", "Notes", "invoice", "src",
                              "build",  "log", "photo", "README", "draft", "Final",   "archive"};
const char* const kExtensions[] = {".txt", ".jpg", ".pdf", ".tar.gz", ".c", ".csv", ".JPG", ""};
const char* const kUtf8[] = {"r\xc3\xa9sum\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                             "\xc3\xbc"
                             "ber",
                             "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5"};

template <typename... Args>
QByteArray Format(const char* format, Args... args) {
    char text[512];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return QByteArray(text, std::clamp(n, 0, int(sizeof text) - 1));
}

QByteArray Name(Random& r, int i) {
    QByteArray name(r.below(40) == 0 ? kUtf8[r.below(4)] : kWords[r.below(14)]);
    switch (r.below(4)) {
        case 0:
            name += '_' + QByteArray::number(20240000 + i);
            break;
        case 1:
            name += '-' + QByteArray::number(i);
            break;
        case 2:
            name += ' ' + QByteArray(kWords[r.below(14)]) + ' ' + QByteArray::number(i);
            break;
        default:
            name += QByteArray::number(i).rightJustified(6, '0');
    }
    return name + kExtensions[r.below(8)];
}

// One line as one of three servers writes it.
QByteArray Line(Random& r, int i) {
    const int what = r.below(100);
    const bool dir = what < 10;
    const bool link = what >= 98;
    const QByteArray perms = dir ? "drwxr-xr-x" : link ? "lrwxrwxrwx" : "-rw-r--r--";
    const qint64 size = dir ? 4096 : qint64(r.next() % (r.below(10) == 0 ? 5'000'000'000 : 90'000));
    const char* month = kMonths[r.below(12)];
    const int day = 1 + r.below(28);
    const bool recent = r.below(3) != 0;
    const QByteArray clock =
        recent ? Format("%02d:%02d", r.below(24), r.below(60)) : Format(" %d", 2000 + r.below(24));
    QByteArray name = Name(r, i);
    if (link) {
        name += " -> ../" + Name(r, i + 1);
    }
    const char* format;
    const char* owner;
    switch (i % 3) {
        case 0:  // vsftpd
            format = "%s %4d %-8s %-8s %8lld %s %2d %s ";
            owner = "0";
            break;
        case 1:  // pyftpdlib
            format = "%s %3d %-8s %-8s %8lld %s %02d %s ";
            owner = "ftp";
            break;
        default:  // proftpd
            format = "%s %3d %-8s %-8s %8lld %s %2d %s ";
            owner = "webadmin";
    }
    return Format(format, perms.constData(), dir ? 2 + r.below(9) : 1, owner, owner,
                  static_cast<long long>(size), month, day, clock.constData()) +
           name + "\r\n";
}

QByteArray Listing(int entries) {
    Random r(0x5eed + quint64(entries));
    QByteArray data;
    data.reserve(qsizetype(entries) * 72);
    data += "total " + QByteArray::number(entries * 4) + "\r\n";
    for (int i = 0; i < entries; ++i) {
        data += Line(r, i);
    }
    return data;
}

// Heap in use, large blocks (their own mappings) included.
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The resident set's peak since ResetPeak, in bytes (Linux: VmHWM, reset through clear_refs).
qint64 StatusKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    qint64 kib = 0;
    const size_t n = std::strlen(field);
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            kib = std::atoll(line + n + 1);
        }
    }
    if (f) {
        std::fclose(f);
    }
    return kib;
}
void ResetPeak() {
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct Lists {
    QVector<ListingEntry> directories;
    QVector<ListingEntry> files;
};

// How the bytes become entries: as the engine reads a listing today (lines decoded into text,
// then each read), or straight from the bytes (only names decoded).
enum class Path { Lines, Bytes };

// Bytes to entries, block by block (64 KiB, as they arrive); each entry goes to `sink`.
template <typename Sink>
void ReadEntries(const QByteArray& data, Path path, Sink&& sink) {
    ListingLineReader reader;
    QStringList lines;
    QList<NameEncoding> encodings;
    const QString systemType = QStringLiteral("UNIX");
    const ListingTimes times;
    ListingEntry entry;
    constexpr qsizetype kBlock = 64 * 1024;
    const auto interpret = [&] {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            InterpretListingLine(lines.at(i), encodings.at(i), systemType, times, entry);
            if (entry.kind != EntryNone) {
                sink(entry);
            }
        }
        lines.clear();
        encodings.clear();
    };
    const auto line = [&](QByteArrayView bytes) {
        InterpretListingBytes(bytes, systemType, times, entry);
        if (entry.kind != EntryNone) {
            sink(entry);
        }
    };
    for (qsizetype at = 0; at < data.size(); at += kBlock) {
        const QByteArrayView block =
            QByteArrayView(data).sliced(at, std::min(kBlock, data.size() - at));
        if (path == Path::Lines) {
            reader.feed(block, lines, &encodings);
            interpret();
        } else {
            reader.feedLines(block, line);
        }
    }
    if (path == Path::Lines) {
        reader.finish(lines, &encodings);
        interpret();
    } else {
        reader.finishLines(line);
    }
}

struct Figures {
    double readUs = 1e9;
    double wholeUs = 1e9;
    double heapPerEntry = 0;
    double residentPerEntry = 0;
    double peakPerEntry = 0;
    double longestStepMs = 0;
    qsizetype entries = 0;
};

Figures Measure(int count, int runs, Path path) {
    const QByteArray data = Listing(count);
    Figures f;
    for (int run = 0; run < runs; ++run) {
        // Reading alone.
        qsizetype n = 0;
        QElapsedTimer clock;
        clock.start();
        ReadEntries(data, path, [&n](ListingEntry&) { ++n; });
        f.readUs = std::min(f.readUs, double(clock.nsecsElapsed()) / 1e3 / double(n));

        // Reading into the two lists, sorted in runs as the engine sorts them.
        const size_t before = HeapInUse();
        ResetPeak();
        const qint64 rssBefore = StatusKiB("VmRSS:");
        clock.restart();
        EntrySorter directories;
        EntrySorter files;
        int inRun = 0;
        ReadEntries(data, path, [&](ListingEntry& e) {
            if (e.kind == EntryDirectory || e.kind == EntryLink) {
                e.size = 0;
                directories.Add(e);
            } else {
                files.Add(e);
            }
            if (++inRun == 4096) {
                directories.EndRun();
                files.EndRun();
                inRun = 0;
            }
        });
        // As the engine ends a listing: the last runs, the merges one at a time (the window gets
        // its events between them), then the lists taken.
        directories.EndRun();
        files.EndRun();
        QElapsedTimer step;
        double longest = 0;
        const auto timed = [&](auto&& work) {
            step.start();
            const auto more = work();
            longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
            return more;
        };
        while (timed([&] { return directories.Step() || files.Step(); })) {
        }
        Lists lists;
        timed([&] {
            lists = {directories.Take(), files.Take()};
            return true;
        });
        f.longestStepMs = std::max(f.longestStepMs, longest);
        f.wholeUs = std::min(f.wholeUs, double(clock.nsecsElapsed()) / 1e3 / double(n));
        const qint64 peak = (StatusKiB("VmHWM:") - rssBefore) * 1024;
        f.entries = lists.directories.size() + lists.files.size();
        f.heapPerEntry = double(HeapInUse() - before) / double(n);
        // What the lists hold in memory (a list's room to grow that was never used is not).
        malloc_trim(0);
        f.residentPerEntry = double((StatusKiB("VmRSS:") - rssBefore) * 1024) / double(n);
        f.peakPerEntry = std::max(f.peakPerEntry, double(peak) / double(n));
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    int runs = 3;
    bool json = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--entries" && i + 1 < args.size()) {
            sizes << args[++i].toInt();
        } else if (args[i] == u"--runs" && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == u"--json") {
            json = true;
        } else if (args[i] == u"--help") {
            std::printf("usage: %s [--entries N ...] [--runs R] [--json]\n", argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "usage: %s [--entries N ...] [--runs R] [--json]\n", argv[0]);
            return 2;
        }
    }
    if (sizes.isEmpty()) {
        sizes = {100'000, 1'000'000};
    }
    std::printf("sizeof(ListingEntry) %zu bytes\n", sizeof(ListingEntry));
    {
        // How many of the lines the quick reading answers.
        const QByteArray sample = Listing(10'000);
        ListingLineReader reader;
        const ListingTimes times;
        int lines = 0;
        int quick = 0;
        const auto count = [&](QByteArrayView line) {
            ListingEntry e;
            ++lines;
            quick += InterpretCommonLongListing(line, times, e) ? 1 : 0;
        };
        reader.feedLines(sample, count);
        reader.finishLines(count);
        std::printf("lines the quick reading answers: %d of %d\n", quick, lines);
    }
    std::printf("%6s %10s %14s %16s %14s %14s %18s %16s\n", "path", "entries", "read us/entry",
                "read+sort us/e", "heap B/entry", "held RSS B/e", "peak RSS B/entry",
                "longest step ms");
    QJsonObject all;
    for (const Path path : {Path::Lines, Path::Bytes}) {
        const QString name =
            path == Path::Lines ? QStringLiteral("lines") : QStringLiteral("bytes");
        for (const int n : sizes) {
            const Figures f = Measure(n, runs, path);
            std::printf("%6s %10lld %14.3f %16.3f %14.1f %14.1f %18.1f %16.1f\n", qPrintable(name),
                        static_cast<long long>(f.entries), f.readUs, f.wholeUs, f.heapPerEntry,
                        f.residentPerEntry, f.peakPerEntry, f.longestStepMs);
            all.insert(name + u'-' + QString::number(n),
                       QJsonObject{{"entries", double(f.entries)},
                                   {"read_us_per_entry", f.readUs},
                                   {"read_and_sort_us_per_entry", f.wholeUs},
                                   {"heap_bytes_per_entry", f.heapPerEntry},
                                   {"resident_bytes_per_entry", f.residentPerEntry},
                                   {"peak_bytes_per_entry", f.peakPerEntry},
                                   {"longest_step_ms", f.longestStepMs},
                                   {"entry_size", double(sizeof(ListingEntry))}});
        }
    }
    if (json) {
        std::printf("%s\n", QJsonDocument(all).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
