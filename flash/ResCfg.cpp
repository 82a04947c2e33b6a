/*
 * Reads and writes the Res.txt slot list and builds the size labels that the windows show.
 * LoadResCfg reads the file with a size limit through ReadFileSafely and hands the bytes to
 * ReadResCfg, which sets slots from lines of the form "uK=" and "sK=". SaveResCfg writes all 16
 * lines back, but skips the write when the file already holds them. Paths are converted with the
 * local 8-bit encoding in both directions. KibLabel rounds a size up to whole KiB, and
 * SlotFileLabel joins that label with the file name.
 */
#include "flash/ResCfg.h"

#include "config/SafeFile.h"
#include "flash/TextLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Sixteen lines of paths, with room to spare; anything bigger is not a list this tool wrote.
constexpr qint64 kResCfgFileLimit = 1024 * 1024;

} // namespace

bool LoadResCfg(const QString& fileName, TResCfg& resCfg, QString* error) {
    // Clearing first leaves every slot empty when the read fails.
    resCfg = {};
    QByteArray text;
    QString why;
    if (ReadFileSafely(fileName, kResCfgFileLimit, text, why) != TFileReadError::None) {
        if (error)
            *error = why;
        return false;
    }
    ReadResCfg(text, resCfg);
    return true;
}

void ReadResCfg(QByteArrayView text, TResCfg& resCfg) {
    resCfg = {};
    flash::ForEachLine({text.constData(), static_cast<std::size_t>(text.size())},
                       [&](int, std::string_view line) {
                           // Example: "u3=C:\p.cgi" sets U_Cgi[2] to everything after '='; a later
                           // line for the same slot replaces it.
                           if (line.size() >= 3 && (line[0] == 'u' || line[0] == 's') && line[1] >= '1' &&
                               line[1] <= '8' && line[2] == '=') {
                               auto& paths = line[0] == 'u' ? resCfg.U_Cgi : resCfg.S_Gif;
                               const std::string_view path = line.substr(3);
                               paths[static_cast<std::size_t>(line[1] - '1')] =
                                   QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
                           }
                           return true;
                       });
}

bool SaveResCfg(const QString& fileName, const TResCfg& resCfg, QString* error) {
    QByteArray text;
    for (int k = 0; k < 8; ++k)
        text += "u" + QByteArray::number(k + 1) + "=" +
                resCfg.U_Cgi[static_cast<std::size_t>(k)].toLocal8Bit() + "\r\n";
    for (int k = 0; k < 8; ++k)
        text += "s" + QByteArray::number(k + 1) + "=" +
                resCfg.S_Gif[static_cast<std::size_t>(k)].toLocal8Bit() + "\r\n";
    // Each upload saves the list; one that holds these lines already is left alone, which spares the
    // UI thread a write and a wait for the disk.
    QByteArray current;
    QString why;
    // The limit is the new text's size, because a longer file can never match it and is simply
    // rewritten.
    if (ReadFileSafely(fileName, text.size(), current, why) == TFileReadError::None && current == text)
        return true;
    if (WriteFileSafely(fileName, text, why))
        return true;
    if (error)
        *error = why;
    return false;
}

QString ResCfgPath(const QString& startDirectory) {
    return QDir::toNativeSeparators(QDir(startDirectory).filePath(QStringLiteral("Res.txt")));
}

QString KibLabel(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("-");
    // Rounds up to whole KiB: 2048 gives 2 and 2049 gives 3.
    const qint64 kib = bytes % 1024 == 0 ? bytes / 1024 : bytes / 1024 + 1;
    return QString::number(kib) + QStringLiteral("kBi");
}

QString SlotFileLabel(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("-");
    QFile file;
    QString error;
    if (OpenFileSafely(path, file, error) != TFileReadError::None)
        return QStringLiteral("-");
    const QString size = KibLabel(file.size());
    // An empty file gives "-" here, so no file name follows it.
    if (size == QLatin1String("-"))
        return size;
    const QString label = size + QLatin1Char(' ') + QFileInfo(path).fileName();
    constexpr int kLabelWidth = 16;
    // The 16 characters include the size label and the blank, so a long name is cut short first.
    return label.size() > kLabelWidth ? label.left(kLabelWidth) + QStringLiteral("...") : label;
}
