#pragma once

// Drag and drop between the lists: remote files (or a remote folder) dragged onto the local file
// list or onto a folder of the local tree are downloaded there; local files dragged onto a
// remote list, from the local lists or from the desktop's file manager (text/uri-list), are
// uploaded into the remote folder shown, and a local folder is uploaded with everything under
// it. Each drop starts the command the menus start, once the drag has ended.

#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "rules/ListingLine.h"

class QDropEvent;
class QWidget;

namespace kesto {

class LocalFolderModel;
struct MainControls;

// What a drag out of a remote list carries: the entries themselves (names in their own bytes).
// It never leaves the program: another program sees a type it does not know.
class RemoteEntriesMime : public QMimeData {
    Q_OBJECT
  public:
    static constexpr char Type[] = "application/x-kesto-remote-entries";

    explicit RemoteEntriesMime(QVector<ListingEntry> entries);
    [[nodiscard]] const QVector<ListingEntry>& entries() const { return entries_; }

  private:
    QVector<ListingEntry> entries_;
};

class ListDrops : public QObject {
    Q_OBJECT
  public:
    ListDrops(MainControls& ui, LocalFolderModel& folders, QObject* parent = nullptr);

  signals:
    // Remote files into a local folder.
    void downloadDropped(const QVector<kesto::ListingEntry>& files, const QString& localFolder);
    // A remote folder, with everything under it, into a local folder.
    void folderDownloadDropped(const kesto::ListingEntry& folder, const QString& localFolder);
    // Local files of one folder into the remote folder shown (one signal per local folder).
    void uploadDropped(const QStringList& names, const QString& localFolder);
    // A local folder, with everything under it, into the remote folder shown.
    void folderUploadDropped(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether the drop would be taken where it is: remote entries onto the local side, local
    // files onto the remote side.
    [[nodiscard]] bool accepts(QObject* target, const QMimeData* mime) const;
    void drop(QObject* target, const QDropEvent* event);

    MainControls& ui_;
    LocalFolderModel& folders_;
};

}  // namespace kesto
