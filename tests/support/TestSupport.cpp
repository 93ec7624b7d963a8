/*
 * Gives the tests their working directory, file reading and hashing, character building and
 * message matching. The run depth is one static integer: Counted in the header raises it while a
 * coroutine runs, and Running() only compares it with zero. A variable that is not set gives an
 * empty path, and a file that cannot be opened gives an empty result, so a caller cannot tell the
 * latter from an empty file by ReadAll alone.
 */
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>

namespace kesto::test {

ScopedWorkDir::ScopedWorkDir() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir() {
    // Leaves the folder first, since dir_ removes it when the members are destroyed after this
    // body.
    QDir::setCurrent(previous_);
}

QString ServersDir() {
    return qEnvironmentVariable("KESTO_TEST_SERVERS");
}

namespace detail {
int& RunDepth() {
    static int depth = 0;
    return depth;
}
}  // namespace detail

bool Running() {
    return detail::RunDepth() > 0;
}

QString SourceDir() {
    return qEnvironmentVariable("KESTO_SOURCE_DIR");
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

QByteArray AllFileBytes(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        all += ReadAll(it.next());
    }
    return all;
}

QString CodePoint(char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(c)));
}

QStringList FirstLines(const QStringList& messages) {
    QStringList heads;
    for (const QString& message : messages) {
        heads << message.section(QLatin1Char('\n'), 0, 0);
    }
    return heads;
}

bool MessageMatches(const QString& shown, const QString& expected) {
    QString pattern = QRegularExpression::escape(expected);
    // escape() has put a backslash before each brace.
    pattern.replace(QRegularExpression(QStringLiteral("\\\\\\{[a-z0-9]+\\\\\\}")),
                    QStringLiteral("\\d+"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(shown).hasMatch();
}

QByteArray Sha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

}  // namespace kesto::test
