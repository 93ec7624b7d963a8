#include "support/EngineFixture.h"

#include <QFile>
#include <QLocale>
#include <ctime>

#include "rules/ListingOrder.h"
#include "rules/ProgressMath.h"

namespace kesto::test {

namespace {

QStringList ItemTexts(const QVector<ListingEntry>& entries) {
    QStringList out;
    for (const ListingEntry& e : entries) {
        out << EntryItemText(e);
    }
    return out;
}

// Fresh figures give the starting display. Otherwise the elapsed time is whole seconds since the
// start, such as 4 for a start at 100 and a clock at 104, or 0 before the start. The clock is read
// on each call, so two captions read in different seconds may differ.
ProgressValues ValuesOf(const TransferFigures& f) {
    if (f.fresh) {
        return StartingProgressValues(f.currentFile, f.fileCount);
    }
    const qint64 elapsed = f.started ? qint64(std::time(nullptr)) - f.startSeconds : 0;
    return ComputeProgressValues(f.bytesDone, f.bytesTotal, elapsed, f.currentFile, f.fileCount);
}

}  // namespace

void RecordingView::ShowStatus(const QString& text) {
    StatusBox = text;
    // Only repeats in a row are dropped: A, A, B, A is recorded as A, B, A. The initial "Idle" is
    // not in the trail unless the engine reports it.
    if (statusTrail.isEmpty() || statusTrail.last() != text) {
        statusTrail << text;
    }
}

void RecordingView::ShowProgress(const TransferFigures& f) {
    figures = f;
    anyFigures = true;
    if (onProgress) {
        onProgress(f);
    }
    const QString counter = QStringLiteral("%1 of %2").arg(f.currentFile).arg(f.fileCount);
    if (counterTrail.isEmpty() || counterTrail.last() != counter) {
        counterTrail << counter;
    }
}

void RecordingView::SetProgressVisible(ProgressShow show) {
    progressShown = show;
}

QStringList RecordingView::RemoteDirectoryItems() const {
    return ItemTexts(listing.directories);
}

QStringList RecordingView::RemoteFileItems() const {
    return ItemTexts(listing.files);
}

// The result follows the listing's order, not that of the names, and names not listed are left out
// silently.
QVector<ListingEntry> RecordingView::RemoteFilesNamed(const QStringList& names) const {
    QVector<ListingEntry> chosen;
    for (const ListingEntry& e : listing.files) {
        if (names.contains(e.name)) {
            chosen.append(e);
        }
    }
    return chosen;
}

// The first match wins; an unknown name gives a default entry, which ReadFile below passes on to
// the engine.
ListingEntry RecordingView::RemoteFile(const QString& name) const {
    for (const ListingEntry& e : listing.files) {
        if (e.name == name) {
            return e;
        }
    }
    return {};
}

ListingEntry RecordingView::RemoteFolder(const QString& name) const {
    for (const ListingEntry& e : listing.directories) {
        if (e.name == name) {
            return e;
        }
    }
    return {};
}

QString RecordingView::PercentLabel() const {
    return FormatPercentValue(ValuesOf(figures).percent);
}

QString RecordingView::Throughput() const {
    const QLocale locale;
    return FormatThroughput(ValuesOf(figures).throughput, locale.groupSeparator(),
                            locale.decimalPoint());
}

QString RecordingView::TimeRemaining() const {
    return FormatTimeRemaining(ValuesOf(figures).timeRemaining);
}

QString RecordingView::CurrentFileNumber() const {
    return QString::number(ValuesOf(figures).currentFile);
}

QString RecordingView::TotalFileNumber() const {
    return QString::number(ValuesOf(figures).fileCount);
}

qint64 RecordingView::BarTwips() const {
    return ValuesOf(figures).barWidthTwips;
}

EngineFixture::EngineFixture(int waitTimeoutMs)
    : engine(std::make_unique<Engine>(session, view)),
      conn(engine->connection.state),
      messages(view.messages),
      questions(view.questions),
      answerYes(view.answerYes),
      viewed(view.viewed),
      statusTrail(view.statusTrail) {
    localPath = workDir.path();
    conn.WaitTimeoutMs = waitTimeoutMs;
    (void)engine->StartLog();
}

EngineFixture::~EngineFixture() {
    // The engine goes first, while the session and view it was given still exist.
    engine.reset();
}

void RecordingView::ShowQueueItems(const QVector<TransferItem>& items) {
    for (const TransferItem& item : items) {
        const auto was = queue.constFind(item.id);
        running -= was != queue.constEnd() && was->state == TransferItem::Running ? 1 : 0;
        running += item.state == TransferItem::Running ? 1 : 0;
        queue.insert(item.id, item);
    }
    mostRunning = std::max(mostRunning, running);
}

int RecordingView::QueueItems(TransferItem::State state) const {
    int n = 0;
    for (const TransferItem& item : queue) {
        n += item.state == state ? 1 : 0;
    }
    return n;
}

bool EngineFixture::Login(const QString& host, const QString& user, const QString& password) {
    conn.SiteHost = host;
    conn.SiteUser = user;
    conn.SitePassword = password;
    return Run(engine->connection.login.ConnectAndLogin());
}

void EngineFixture::Transfer(std::uint16_t direction, const QStringList& names) {
    session.TransferDirection = direction;
    if (direction == DirectionDownload) {
        Run(engine->batch.TransferSelectedFiles(view.RemoteFilesNamed(names), {}, localPath));
    } else {
        Run(engine->batch.TransferSelectedFiles({}, names, localPath));
    }
}

void EngineFixture::ReadFile(const QString& name) {
    Run(engine->connection.textRead.ReadFile(view.RemoteFile(name)));
}

QByteArray PartialBytes(const QString& partialPath) {
    const std::optional<KeptPartial> partial = ReadPartial(partialPath);
    return partial ? ReadAll(partialPath).left(partial->bytes) : QByteArray();
}

std::optional<PartialNote> PartialFactsOf(const QString& partialPath) {
    const std::optional<KeptPartial> partial = ReadPartial(partialPath);
    return partial ? std::optional<PartialNote>(partial->note) : std::nullopt;
}

bool WritePartial(const QString& partialPath, const QByteArray& bytes, const PartialNote& note) {
    QFile f(partialPath);
    const QByteArray all = bytes + PartialFacts(note);
    return f.open(QIODevice::WriteOnly) && f.write(all) == all.size() && f.flush();
}

}  // namespace kesto::test
