// The desktop entry offers the editor for every kind of file the import
// opens: each name pattern of the file choosers maps, by the desktop's own
// type database, to a type its MimeType line lists.
#include <gtest/gtest.h>

#include <QFile>
#include <QMimeDatabase>
#include <QStringList>

#include "import/SoundImport.h"

TEST(DesktopEntry, MimeTypeCoversEveryImportedPattern) {
    QFile entry(QStringLiteral(SONOLITH_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList listed;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("MimeType=")))
            listed = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    ASSERT_FALSE(listed.isEmpty());
    for (const char* type : {"audio/flac", "audio/x-aiff", "audio/ogg", "audio/x-wav"})
        EXPECT_TRUE(listed.contains(QString::fromUtf8(type))) << type;

    const QMimeDatabase db;
    for (const QString& pattern : QString::fromUtf8(sl::ImportPatterns()).split(QLatin1Char(' '))) {
        const QMimeType type = db.mimeTypeForFile(QStringLiteral("x") + pattern.mid(1), QMimeDatabase::MatchExtension);
        if (type.isDefault()) continue;  // a pattern the database does not know
        QStringList names = type.aliases();
        names << type.name();
        bool found = false;
        for (const QString& n : names) found = found || listed.contains(n);
        EXPECT_TRUE(found) << pattern.toStdString() << " is " << type.name().toStdString();
    }
}
