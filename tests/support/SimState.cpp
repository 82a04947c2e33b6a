/*
 * Reads a saved simulator state in two ways. It parses the state file's tagged sections directly,
 * or it runs the simulator with --export and reads the file it writes.
 */
#include "tests/support/SimState.h"

#include "tests/support/SimProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

std::map<int, QByteArray> StoredExtRecords(const QString& stateFile) {
    // "NDXSIMST", a 32-bit version, then sections: 4-byte tag, 32-bit big-endian length, data.
    std::map<int, QByteArray> records;
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray b = file.readAll();
    if (!b.startsWith("NDXSIMST"))
        return records;
    // Sections start at offset 12, after the 8-byte magic and the 4-byte version. Each section
    // needs 8 header bytes.
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray tag = b.mid(at, 4);
        const quint32 length = qFromBigEndian<quint32>(b.constData() + at + 4);
        at += 8;
        // A length running past the end stops the parse, and the records found so far are kept.
        if (length > quint32(b.size() - at))
            break;
        // Only the tags EXT0 to EXT3 are kept, as keys 0 to 3. A repeated tag overwrites the
        // earlier one.
        if (tag.size() == 4 && tag.startsWith("EXT") && tag[3] >= '0' && tag[3] <= '3')
            records[tag[3] - '0'] = b.mid(at, length);
        at += length;
    }
    return records;
}

QByteArray ExportedImage(const QString& stateFile, const QString& kind) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("export.bin"));
    const auto run = SimProcess::run(
        {QStringLiteral("--state"), stateFile, QStringLiteral("--export"), kind + QLatin1Char('=') + out});
    // A failed export marks the test failed but still returns whatever file exists.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
