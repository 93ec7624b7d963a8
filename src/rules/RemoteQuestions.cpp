/*
 * Builds the wording of the confirmations asked before entries on the server are deleted, replaced
 * by a rename, or fetched as a file when they are links. EntriesToDelete narrows a selection
 * first, and DeleteQuestion words what it is given without filtering again. The functions hold no
 * state and ask nothing themselves; they return text or a decision for the caller.
 */
#include "rules/RemoteQuestions.h"

#include <QStringList>

#include "rules/ListingOrder.h"
#include "rules/LocalName.h"

namespace kesto {

namespace {

// How many names a question lists before it says how many more there are.
constexpr int kNamesShown = 10;

}  // namespace

QVector<ListingEntry> EntriesToDelete(const QVector<ListingEntry>& chosen) {
    QVector<ListingEntry> kept;
    for (const ListingEntry& e : chosen) {
        if (e.kind != EntryNone && e.name != QLatin1String("..")) {
            kept.append(e);
        }
    }
    return kept;
}

QString DeleteQuestion(const QVector<ListingEntry>& chosen,
                       const QVector<ListingEntry>& directories,
                       const QVector<ListingEntry>& files) {
    auto shownName = [&](const ListingEntry& e) { return DistinctName(e, directories, files); };
    if (chosen.size() == 1) {
        const ListingEntry& only = chosen.first();
        return only.kind == EntryDirectory
                   ? QStringLiteral(
                         "Delete the folder %1 on the server? Servers delete only empty folders.")
                         .arg(shownName(only))
                   : QStringLiteral("Delete %1 on the server?").arg(shownName(only));
    }
    QStringList names;
    for (int i = 0; i < chosen.size() && i < kNamesShown; ++i) {
        names << shownName(chosen.at(i));
    }
    // With 12 entries chosen, ten names are followed by "and 2 more", while the heading still
    // counts all 12.
    if (chosen.size() > kNamesShown) {
        names << QStringLiteral("and %1 more").arg(chosen.size() - kNamesShown);
    }
    return QStringLiteral("Delete these %1 entries on the server?\n%2")
        .arg(chosen.size())
        .arg(names.join(QLatin1Char('\n')));
}

bool NameListed(const QString& name, const QVector<ListingEntry>& directories,
                const QVector<ListingEntry>& files) {
    // Pointers let one loop visit both lists without copying them; names must match exactly, case
    // included.
    for (const QVector<ListingEntry>* list : {&directories, &files}) {
        for (const ListingEntry& e : *list) {
            if (e.name == name) {
                return true;
            }
        }
    }
    return false;
}

QString RenameOverQuestion(const QString& newName, const QString& shownName) {
    // Both names go in through one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("%1 already exists on the server. Rename %2 to %1 and replace it?")
        .arg(VisibleName(newName), shownName);
}

QString LinkAsFileQuestion(const ListingEntry& link, const QString& refusal) {
    const QString what = link.target.isEmpty()
                             ? VisibleName(link.name) + QStringLiteral(" is a link")
                             : QStringLiteral("%1 is a link (to %2)")
                                   .arg(VisibleName(link.name), VisibleName(link.target));
    // One arg call again: the names already inside the first text may hold a "%2", which must not
    // swallow the refusal.
    return QStringLiteral(
               "%1 that the server would not open as a folder.\nThe server answered: "
               "%2\nDownload it as a file instead?")
        .arg(what, refusal);
}

}  // namespace kesto
