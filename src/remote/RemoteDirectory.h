#pragma once

// Moving through the remote tree: the directory change, the path from PWD, the listing over a
// passive data connection into FTPDATA.TMP, and the two remote lists rebuilt from it.
//
// Both remote lists keep their items in alphabetical order without regard to case. A whole
// listing is sorted once and inserted in one go (a directory may hold a hundred thousand
// entries); a single later item goes to its place by binary search. An item whose text does not
// give back its whole name (a name longer than the 20-character field, trailing blanks) keeps
// the name in its data (NameRole) and shows it as its tooltip; readers use the data first.

#include <QString>
#include <QtGlobal>

class QListWidget;
class QListWidgetItem;

namespace kesto {

class Engine;

class RemoteDirectory {
  public:
    // The whole remote name, where the item's text does not give it back.
    static constexpr int NameRole = Qt::UserRole;

    explicit RemoteDirectory(Engine& engine);

    // ".." goes to the parent (CDUP), "" stays (no command), anything else is sent with CWD.
    // Then PWD, PASV, LIST, and the lists rebuilt from the listing.
    void ChangeRemoteDirectory(const QString& dir);
    // Adds one entry's item to RemoteHostDirectory (kind 1) or RemoteHostFiles (kind 2), at its
    // sorted place; other kinds add nothing.
    void ShowListingEntry(const QString& name, int kind, qint64 size);
    // RemoteHostDirectory's double click: the throughput labels, the change to the current
    // item's directory, the progress group hidden. Refused while another operation runs.
    void DirectoryDoubleClicked();

    // The remote names and size an item of the remote lists stands for.
    [[nodiscard]] static QString FileNameOf(const QListWidgetItem& item);
    [[nodiscard]] static qint64 FileSizeOf(const QListWidgetItem& item);
    [[nodiscard]] static QString DirectoryNameOf(const QListWidgetItem& item);

  private:
    // Streams FTPDATA.TMP line by line into the two lists.
    void showListing();

    Engine& e_;
};

// Inserts an item into a list kept in case-insensitive order, at its place by binary search.
void InsertSorted(QListWidget& list, QListWidgetItem* item);

}  // namespace kesto
