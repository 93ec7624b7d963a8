/*
 * Keeps settings as key and text pairs in memory and moves them to and from one file. Load fills
 * the map and sets the flags that govern later writes; the typed setters all go through SetText,
 * which raises changed_ only for a real difference, and Save writes only while that flag is up.
 * The typed readers parse the text on each call, so a value they cannot use stays in the map as it
 * was.
 */
#include "sites/Settings.h"

#include <QFile>
#include <QStringList>
#include <utility>

#include "core/WorkFile.h"
#include "rules/SettingsFormat.h"

namespace kesto {

Settings::Settings(QString fileName, QObject* parent)
    : QObject(parent), fileName_(std::move(fileName)) {}

QString Settings::Load() {
    values_.clear();
    changed_ = false;
    unreadable_ = false;
    backupPending_ = false;
    QFile file(fileName_);
    if (!file.exists()) {
        return {};
    }
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? file.readAll() : QByteArray();
    // readAll can return part of the bytes when a read fails, so the error is checked even after a
    // good open; otherwise a cut-off file would pass as whole.
    if (!opened || file.error() != QFileDevice::NoError) {
        unreadable_ = true;
        return QStringLiteral(
                   "%1 cannot be read (%2). KESTO starts with its own settings and keeps "
                   "changes until it ends.")
            .arg(fileName_, file.errorString());
    }
    SettingsParseResult parsed = ParseSettings(bytes);
    values_ = std::move(parsed.values);
    if (parsed.problems.isEmpty()) {
        return {};
    }
    // The left-out lines are not in values_, so a rewrite would drop them from the file; this flag
    // carries that to Save.
    backupPending_ = true;
    QStringList lines;
    for (const SettingsProblem& p : std::as_const(parsed.problems)) {
        lines << QStringLiteral("line %1: %2").arg(p.line).arg(p.reason);
    }
    return QStringLiteral(
               "%1 holds lines that are not settings (%2); they are left out, and the file is "
               "kept as %3 before it is changed.")
        .arg(fileName_, lines.join(QStringLiteral("; ")), backupFileName());
}

QString Settings::Save() {
    if (!changed_) {
        return {};
    }
    const QString forNow = QStringLiteral("The settings are kept until KESTO ends: ");
    const QString notYet =
        ReadyForRewrite(fileName_, unreadable_, backupPending_, backupFileName());
    if (!notYet.isEmpty()) {
        return forNow + notYet;
    }
    const QString why = ReplaceWorkFile(fileName_, FormatSettings(values_));
    if (!why.isEmpty()) {
        return forNow + QStringLiteral("%1 cannot be written (%2).").arg(fileName_, why);
    }
    // Each failure return above leaves changed_ set, so a later Save tries again.
    changed_ = false;
    return {};
}

QString Settings::Text(const QString& key, const QString& fallback) const {
    return values_.value(key, fallback);
}

void Settings::SetText(const QString& key, const QString& value) {
    const auto found = values_.constFind(key);
    // A key not yet held is stored even when the value is empty, since Contains tells the two
    // apart.
    if (found != values_.cend() && *found == value) {
        return;
    }
    values_.insert(key, value);
    changed_ = true;
}

void Settings::Remove(const QString& key) {
    if (values_.remove(key) > 0) {
        changed_ = true;
    }
}

int Settings::Number(const QString& key, int fallback, int min, int max) const {
    bool ok = false;
    const int n = Text(key).toInt(&ok);
    // Out of range gives the fallback, not the nearest bound: with 1 to 10 and fallback 1, "12"
    // reads as 1. A missing key gives empty text, which toInt rejects.
    return ok && n >= min && n <= max ? n : fallback;
}

void Settings::SetNumber(const QString& key, int value) {
    SetText(key, QString::number(value));
}

bool Settings::Flag(const QString& key, bool fallback) const {
    const QString text = Text(key);
    if (text == QLatin1String("true")) {
        return true;
    }
    if (text == QLatin1String("false")) {
        return false;
    }
    return fallback;
}

void Settings::SetFlag(const QString& key, bool value) {
    SetText(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QSize Settings::Size(const QString& key, const QSize& fallback) const {
    const QStringList parts = Text(key).split(QLatin1Char('x'));
    // Empty text splits into one part and "1x2x3" into three, so both give the fallback.
    if (parts.size() != 2) {
        return fallback;
    }
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts[0].toInt(&okWidth);
    const int height = parts[1].toInt(&okHeight);
    return okWidth && okHeight && width > 0 && height > 0 ? QSize(width, height) : fallback;
}

void Settings::SetSize(const QString& key, const QSize& value) {
    SetText(key, QStringLiteral("%1x%2").arg(value.width()).arg(value.height()));
}

QList<int> Settings::Numbers(const QString& key) const {
    QList<int> numbers;
    const QString text = Text(key);
    if (text.isEmpty()) {
        return numbers;
    }
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        // One bad part discards the whole list: "3,,4" gives an empty list, not 3 and 4, so later
        // numbers never shift position.
        if (!ok || n < 0) {
            return {};
        }
        numbers.append(n);
    }
    return numbers;
}

void Settings::SetNumbers(const QString& key, const QList<int>& values) {
    QStringList parts;
    for (const int n : values) {
        parts << QString::number(n);
    }
    SetText(key, parts.join(QLatin1Char(',')));
}

int Settings::TransfersAtOnce() const {
    return Number(QString::fromLatin1(kTransfersAtOnceKey), TransfersAtOnceDefault,
                  TransfersAtOnceMin, TransfersAtOnceMax);
}

void Settings::SetTransfersAtOnce(int count) {
    const int before = TransfersAtOnce();
    const int now = qBound(TransfersAtOnceMin, count, TransfersAtOnceMax);
    SetNumber(QString::fromLatin1(kTransfersAtOnceKey), now);
    // Both counts are as read, not as stored: a file holding 12 reads as 1, so setting 1 rewrites
    // the text yet emits nothing, while setting 15 stores and emits 10.
    if (now != before) {
        emit transfersAtOnceChanged(now);
    }
}

}  // namespace kesto
