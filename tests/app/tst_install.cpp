// What `make install` puts where: the stripped program, the desktop entry that starts it in its
// data folder, and the icon in every size a desktop asks for. Installed from this build into a
// temporary prefix, as `cmake --install --strip` does.

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names of an ELF file's symbol table and debug sections sit in its section-name table;
// a stripped program has neither.
bool HasSymbols(const QByteArray& elf) {
    return elf.contains(QByteArray(".symtab\0", 8)) || elf.contains(".debug_info");
}

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void programIsStripped();
    void desktopEntryStartsInDataFolder();
    void iconsInEverySize_data();
    void iconsInEverySize();
    void scalableIcon();

  private:
    QTemporaryDir prefix_;
    QString path(const QString& relative) const { return prefix_.filePath(relative); }
};

void TestInstall::initTestCase() {
    QVERIFY(prefix_.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(KESTO_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(KESTO_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix_.path(), QStringLiteral("--strip")});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void TestInstall::programIsStripped() {
    const QFileInfo program(path(QStringLiteral("bin/kesto")));
    QVERIFY(program.isExecutable());
    // The built program has what the installed one lost, so the check can tell them apart.
    QVERIFY(HasSymbols(Read(QStringLiteral(KESTO_BINARY))));
    QVERIFY(!HasSymbols(Read(program.filePath())));
}

void TestInstall::desktopEntryStartsInDataFolder() {
    QSettings entry(path(QStringLiteral("share/applications/kesto.desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("kesto"));
    const QStringList exec =
        entry.value(QStringLiteral("Exec")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(exec.value(0), QStringLiteral("kesto"));
    QVERIFY(exec.contains(QStringLiteral("--desktop")));

    // The installed program takes the entry's options (its version shows instead of a window).
    QProcess kesto;
    kesto.start(path(QStringLiteral("bin/kesto")), exec.mid(1) << QStringLiteral("--version"));
    QVERIFY(kesto.waitForFinished(60000));
    QCOMPARE(kesto.exitCode(), 0);
    QVERIFY(kesto.readAllStandardOutput().startsWith("KESTO "));
}

void TestInstall::iconsInEverySize_data() {
    QTest::addColumn<int>("size");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QTest::addRow("%dx%d", size, size) << size;
    }
}

void TestInstall::iconsInEverySize() {
    QFETCH(int, size);
    QImageReader icon(path(QStringLiteral("share/icons/hicolor/%1x%1/apps/kesto.png").arg(size)));
    QCOMPARE(icon.format(), QByteArray("png"));
    QCOMPARE(icon.size(), QSize(size, size));
    const QImage image = icon.read();
    QVERIFY(image.hasAlphaChannel());
    QVERIFY(image.pixelColor(0, 0).alpha() == 0);  // a clear corner, not a square tile
}

void TestInstall::scalableIcon() {
    const QByteArray svg =
        Read(path(QStringLiteral("share/icons/hicolor/scalable/apps/kesto.svg")));
    QVERIFY(svg.contains("<svg") && svg.contains("viewBox=\"0 0 32 32\""));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
