#pragma once

// The program's own settings, kept in kesto.ini beside the hotlist (the working folder) in the
// format of SettingsFormat.h: what the window remembers (its size, the splitters, the columns,
// the last local folder, the quick-connect entries) and whatever else the program keeps for the
// user. Values are text; the typed readers fall back to the given default when a value is
// missing or cannot be read as that type.
//
// The file is read once, at the start, and written only when a value has changed since it was
// read or last written, always whole (a new file renamed over the old one, never through a
// link). A file that could not be read whole is copied to kesto.ini.bak before its first
// rewrite; one that could not be read at all is left alone (the settings then last for the run).
//
//     Settings settings;
//     if (QString note = settings.Load(); !note.isEmpty()) { show(note); }
//     const QSize size = settings.Size("Window/Size", QSize(800, 600));
//     settings.SetSize("Window/Size", QSize(900, 700));
//     if (QString note = settings.Save(); !note.isEmpty()) { show(note); }
//
// The settings the user chooses in the Options window have readers of their own, with their
// bounds, and a signal when the user changes them:
//
//     const int count = settings.TransfersAtOnce();
//     connect(&settings, &Settings::transfersAtOnceChanged, this, [](int count) { ... });

#include <QList>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>

namespace kesto {

inline constexpr char kSettingsFileName[] = "kesto.ini";

// How many files move at the same time, each on a connection of its own beyond the first.
inline constexpr char kTransfersAtOnceKey[] = "Transfers/AtOnce";

class Settings : public QObject {
    Q_OBJECT
  public:
    explicit Settings(QString fileName = QString::fromLatin1(kSettingsFileName),
                      QObject* parent = nullptr);

    // Reads the file, replacing what the settings held. A missing file holds nothing. Empty when
    // all went well; otherwise the message to show once (the file cannot be read, or some of
    // its lines are not settings and are left out).
    [[nodiscard]] QString Load();
    // Writes the file when a value changed since Load or the last Save; nothing otherwise.
    // Empty when all went well (or nothing was due); otherwise the message to show.
    [[nodiscard]] QString Save();
    // A value changed and is not written yet.
    [[nodiscard]] bool changed() const { return changed_; }

    [[nodiscard]] QString Text(const QString& key, const QString& fallback = QString()) const;
    void SetText(const QString& key, const QString& value);
    void Remove(const QString& key);
    [[nodiscard]] bool Contains(const QString& key) const { return values_.contains(key); }

    // Whole numbers within [min, max]; anything else gives the fallback.
    [[nodiscard]] int Number(const QString& key, int fallback, int min, int max) const;
    void SetNumber(const QString& key, int value);
    // "true" or "false".
    [[nodiscard]] bool Flag(const QString& key, bool fallback) const;
    void SetFlag(const QString& key, bool value);
    // "900x600", both at least 1.
    [[nodiscard]] QSize Size(const QString& key, const QSize& fallback) const;
    void SetSize(const QString& key, const QSize& value);
    // Numbers of 0 or more separated by ","; empty when any part is no such number.
    [[nodiscard]] QList<int> Numbers(const QString& key) const;
    void SetNumbers(const QString& key, const QList<int>& values);

    // "Transfers at once": 1 to 10, 1 when the file holds no such number.
    static constexpr int TransfersAtOnceMin = 1;
    static constexpr int TransfersAtOnceMax = 10;
    static constexpr int TransfersAtOnceDefault = 1;
    [[nodiscard]] int TransfersAtOnce() const;
    // A count beyond the bounds is taken as the nearest bound. When the count read changes,
    // transfersAtOnceChanged tells it.
    void SetTransfersAtOnce(int count);

    [[nodiscard]] const QMap<QString, QString>& values() const { return values_; }
    [[nodiscard]] const QString& fileName() const { return fileName_; }
    [[nodiscard]] QString backupFileName() const { return fileName_ + QStringLiteral(".bak"); }

  signals:
    void transfersAtOnceChanged(int count);

  private:
    QString fileName_;
    QMap<QString, QString> values_;
    bool changed_ = false;
    bool unreadable_ = false;     // the file exists but could not be read: never write it
    bool backupPending_ = false;  // lines left out: copy the file before the first rewrite
};

}  // namespace kesto
