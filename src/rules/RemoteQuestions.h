#pragma once

// The questions the remote commands put to the user, whatever the protocol: before entries are
// deleted, before a rename replaces an entry of the new name, and before a link that would not
// open as a folder is fetched as a file. Names are shown as the lists show them (DistinctName).

#include <QString>
#include <QVector>

#include "rules/ListingLine.h"

namespace kesto {

// What Delete acts on of the entries chosen: neither ".." nor an entry of no kind.
[[nodiscard]] QVector<ListingEntry> EntriesToDelete(const QVector<ListingEntry>& chosen);

// "Delete x on the server?", the folder's own warning, or the first names of many and how many
// more there are.
[[nodiscard]] QString DeleteQuestion(const QVector<ListingEntry>& chosen,
                                     const QVector<ListingEntry>& directories,
                                     const QVector<ListingEntry>& files);

// Whether the folder shown lists an entry of this name (a rename to it replaces that entry).
[[nodiscard]] bool NameListed(const QString& name, const QVector<ListingEntry>& directories,
                              const QVector<ListingEntry>& files);
[[nodiscard]] QString RenameOverQuestion(const QString& newName, const QString& shownName);

// A link the server would not open as a folder (the server's reason as shown text).
[[nodiscard]] QString LinkAsFileQuestion(const ListingEntry& link, const QString& refusal);

}  // namespace kesto
