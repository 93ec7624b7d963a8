#include "remote/RemoteDirectory.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "remote/ListingLine.h"
#include "session/Engine.h"

namespace kesto {

namespace {

const QByteArray kChanged("250 ");
const QByteArray kOkay("200 ");
const QByteArray kNoRights("550 ");
const QByteArray kPath("257 ");
const QByteArray kListDone("226 ");

// The lists' order: alphabetical without regard to case (by the case-folded texts); texts equal
// but for case keep a fixed order among themselves, so a binary search finds one place for each.
bool ItemLess(const QString& aFolded, const QString& a, const QString& bFolded, const QString& b) {
    const int folded = QString::compare(aFolded, bFolded, Qt::CaseSensitive);
    if (folded != 0) {
        return folded < 0;
    }
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// An entry as it is shown: the item text and, where the text does not give the name back, the
// whole name for the item's data.
struct ShownEntry {
    QString text;
    QString folded;  // the sort key
    QString name;
    bool keepName = false;
};

ShownEntry ShownForm(const QString& name, int kind, qint64 size) {
    ShownEntry shown;
    if (kind == EntryDirectory) {
        shown.text = DirectoryItemText(name);
        shown.keepName = ReadBackDirectoryItem(shown.text) != name;
    } else {
        shown.text = FileItemText(name, size);
        shown.keepName = ReadBackFileItem(shown.text).name != name;
    }
    if (shown.keepName) {
        shown.name = name;
    }
    shown.folded = shown.text.toCaseFolded();
    return shown;
}

void KeepName(QListWidgetItem* item, const QString& name) {
    item->setData(RemoteDirectory::NameRole, name);
    // A tooltip takes a text that looks like markup for rich text: such a name is escaped, so a
    // server's name is always shown as it stands, blanks included.
    item->setToolTip(
        Qt::mightBeRichText(name)
            ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(name.toHtmlEscaped())
            : name);
}

// Fills an empty list with the entries, sorted once and appended in that order.
void FillSorted(QListWidget& list, std::vector<ShownEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const ShownEntry& a, const ShownEntry& b) {
        return ItemLess(a.folded, a.text, b.folded, b.text);
    });
    // The list must not sort on its own: its sort is case-sensitive and item by item. Items get
    // their data before they join the list, so no change is announced for them afterwards.
    list.setSortingEnabled(false);
    const int first = list.count();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* item = new QListWidgetItem(entries[i].text);
        if (entries[i].keepName) {
            KeepName(item, entries[i].name);
        }
        list.insertItem(first + int(i), item);
    }
}

// The path of a "257 " line: the text between its first two double quotes; a line without two
// quotes gives all of its text after the code.
QString PathOf(const QByteArray& line) {
    const qsizetype open = line.indexOf('"');
    const qsizetype close = open >= 0 ? line.indexOf('"', open + 1) : -1;
    if (close < 0) {
        return QString::fromUtf8(line.mid(4)).trimmed();
    }
    return QString::fromUtf8(line.mid(open + 1, close - open - 1));
}

}  // namespace

void InsertSorted(QListWidget& list, QListWidgetItem* item) {
    const QString text = item->text();
    const QString folded = text.toCaseFolded();
    int low = 0;
    int high = list.count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const QString other = list.item(mid)->text();
        if (ItemLess(folded, text, other.toCaseFolded(), other)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    list.setSortingEnabled(false);
    list.insertItem(low, item);
}

RemoteDirectory::RemoteDirectory(Engine& engine) : e_(engine) {}

QString RemoteDirectory::FileNameOf(const QListWidgetItem& item) {
    const QVariant whole = item.data(NameRole);
    return whole.isValid() ? whole.toString() : ReadBackFileItem(item.text()).name;
}

qint64 RemoteDirectory::FileSizeOf(const QListWidgetItem& item) {
    return ReadBackFileItem(item.text()).size;
}

QString RemoteDirectory::DirectoryNameOf(const QListWidgetItem& item) {
    const QVariant whole = item.data(NameRole);
    return whole.isValid() ? whole.toString() : ReadBackDirectoryItem(item.text());
}

void RemoteDirectory::ShowListingEntry(const QString& name, int kind, qint64 size) {
    if (kind != EntryDirectory && kind != EntryFile) {
        return;
    }
    const ShownEntry shown = ShownForm(name, kind, size);
    auto* item = new QListWidgetItem(shown.text);
    if (shown.keepName) {
        KeepName(item, shown.name);
    }
    InsertSorted(kind == EntryDirectory ? *e_.ui.RemoteHostDirectory : *e_.ui.RemoteHostFiles,
                 item);
}

void RemoteDirectory::ChangeRemoteDirectory(const QString& dir) {
    Session& s = e_.session;
    e_.SetStatus(QStringLiteral("Changing Directory on Remote System"));

    QString command;
    if (dir == QLatin1String("..")) {
        command = QStringLiteral("CDUP");
    } else if (!dir.isEmpty()) {
        command = QStringLiteral("CWD ") + dir;
    }
    if (command.isEmpty()) {
        s.Reply.set(kChanged);
    } else {
        s.Reply.clear();
        // A name that cannot be sent has been reported already.
        if (!e_.control.SendCommand(command)) {
            return;
        }
        if (e_.control.WaitForReply({kChanged, kOkay, kNoRights}) == WaitResult::Aborted) {
            return;
        }
    }

    qsizetype at = s.Reply.findCode(kChanged);
    if (at < 0) {
        at = s.Reply.findCode(kOkay);
    }
    if (at < 0) {
        at = s.Reply.findCode(kNoRights);
    }
    if (at < 0) {
        e_.ShowMessage(QStringLiteral("Error changing directories..."));
        return;
    }
    if (s.Reply.text().mid(at, 3).toInt() == 550) {
        e_.ShowMessage(QStringLiteral("No rights to that directory!"));
        return;
    }
    e_.ui.RemoteHostDirectory->clear();
    e_.ui.RemoteHostFiles->clear();

    if (e_.control.Exchange(QStringLiteral("PWD"), {kPath}) == WaitResult::Aborted) {
        return;
    }
    if (!s.Reply.hasCode(kPath)) {
        e_.ShowMessage(QStringLiteral("Error getting current directory!"));
        e_.EndSession();
        return;
    }
    e_.ui.CurrentDirectoryBox->setText(PathOf(s.Reply.lineWithCode(kPath)));

    const int generation = s.SessionGeneration;
    if (!e_.data.OpenPassive()) {
        return;
    }
    if (!e_.data.PrepareReceive()) {
        e_.data.FinishTransfer();
        return;
    }
    PumpOnce();
    if (s.SessionGeneration != generation || s.Quitting) {
        return;
    }

    // From here on a failure only leaves the lists as far as the listing got.
    s.TransferStart = QDateTime::currentDateTime();
    s.ExpectedSize = 0;
    if (!e_.control.SendCommand(QStringLiteral("LIST"))) {
        e_.data.FinishTransfer();
        return;
    }
    const WaitResult listed = e_.data.WaitReceiveEnd(kListDone);
    e_.data.FinishTransfer();
    if (listed == WaitResult::Aborted) {
        return;
    }

    e_.SetStatus(QStringLiteral("Interpretting Directory Structure"));
    showListing();
    if (e_.ui.CurrentDirectoryBox->text() != QLatin1String("/")) {
        InsertSorted(*e_.ui.RemoteHostDirectory, new QListWidgetItem(QStringLiteral("..")));
    }
    PumpOnce();
    if (s.SessionGeneration != generation || s.Quitting) {
        return;
    }
    e_.SetStatus(QStringLiteral("Idle"));
}

void RemoteDirectory::showListing() {
    QFile file(e_.session.DataFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString systemType = e_.session.SystemType;
    std::vector<ShownEntry> directories;
    std::vector<ShownEntry> files;
    auto interpret = [&](QStringList& lines) {
        ListingEntry entry;
        for (const QString& line : std::as_const(lines)) {
            InterpretListingLine(line, systemType, entry);
            if (entry.kind == EntryDirectory) {
                directories.push_back(ShownForm(entry.name, EntryDirectory, 0));
            } else if (entry.kind == EntryFile) {
                files.push_back(ShownForm(entry.name, EntryFile, entry.size));
            }
        }
        lines.clear();
    };
    // Block by block: only the entries stay in memory, never the whole listing text.
    ListingLineReader reader;
    QStringList lines;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = file.read(block.data(), block.size())) > 0) {
        reader.feed(QByteArrayView(block.constData(), n), lines);
        interpret(lines);
    }
    reader.finish(lines);
    interpret(lines);
    FillSorted(*e_.ui.RemoteHostDirectory, directories);
    FillSorted(*e_.ui.RemoteHostFiles, files);
}

void RemoteDirectory::DirectoryDoubleClicked() {
    OperationScope operation(e_);
    if (!operation.started()) {
        return;
    }
    const QListWidgetItem* item = e_.ui.RemoteHostDirectory->currentItem();
    if (!item) {
        return;
    }
    const QString dir = DirectoryNameOf(*item);
    e_.progress.ShowThroughputOnly();
    ChangeRemoteDirectory(dir);
    e_.progress.SetProgressVisible(2);
}

}  // namespace kesto
