/*
 * Turns configuration text files into CR LF text, and lines back into file bytes.
 * DecodeConfigTextFile chooses the encoding: a byte-order mark's if there is one, else UTF-8 if
 * the bytes round-trip, else Windows-1250. It then gives every bare LF a CR. LoadConfigTextFile
 * adds ReadFileSafely's checks and a Polish error, and SaveConfigTextFile writes
 * ConfigTextFileBytes through WriteFileSafely.
 */
#include "config/ConfigTextFile.h"

#include "config/SafeFile.h"

#include <QStringDecoder>

namespace {

// Valid only when the bytes are exactly what the text encodes to: the decoder alone lets a cut-off
// last character through as a replacement character.
QString decode(QStringConverter::Encoding encoding, const QByteArray& bytes, bool marked, bool& valid) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    QStringEncoder encoder(encoding,
                           marked ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    // Re-encoding the decoded text, with a mark when the input had one, must give back the input
    // bytes exactly, so any sequence the decoder repaired or dropped makes the bytes invalid.
    valid = !decoder.hasError() && QByteArray(encoder.encode(text)) == bytes;
    return text;
}

// The older installers' code page. Qt reaches it through ICU; every byte maps to a character.
QString decodeWindows1250(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1250", QStringConverter::Flag::Stateless);
    // Without a usable windows-1250 decoder the bytes are read as Latin-1 instead, which also maps
    // each byte to one character.
    if (decoder.isValid())
        return decoder.decode(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

QStringList ConfigTextLines(const QString& text) {
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Splitting "a\r\nb\r\n" gives "a", "b" and an empty last item, which is dropped; an empty
    // text gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray ConfigTextFileBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

std::optional<QString> DecodeConfigTextFile(const QByteArray& bytes) {
    QString text;
    // A mark fixes the encoding: bytes that do not follow it are refused rather than tried in
    // another encoding.
    if (const auto marked = QStringConverter::encodingForData(bytes)) {
        bool valid = false;
        text = decode(*marked, bytes, true, valid);
        if (!valid)
            return std::nullopt;
    } else {
        bool valid = false;
        text = decode(QStringConverter::Utf8, bytes, false, valid);
        // Bytes that are not exact UTF-8, such as a Windows-1250 letter or a cut-off sequence, are
        // taken as Windows-1250.
        if (!valid)
            text = decodeWindows1250(bytes);
    }
    // A U+FEFF still at the start is dropped so that it does not become part of the first line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString normalised;
    // Leaves room for inserted CRs, about one per 32 characters, before the buffer has to grow.
    normalised.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only an LF with no CR before it gains one: "a\nb\r\nc" becomes "a\r\nb\r\nc", and a lone
        // CR is kept as it is.
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            normalised += QLatin1Char('\r');
        normalised += text.at(i);
    }
    return normalised;
}

TConfigTextLoad LoadConfigTextFile(const QString& path) {
    TConfigTextLoad load;
    QByteArray bytes;
    const TFileReadError read = ReadFileSafely(path, kConfigTextFileLimit, bytes, load.Error);
    if (read != TFileReadError::None) {
        // A refused file leaves CannotOpen false, with Error holding ReadFileSafely's reason.
        load.CannotOpen = read == TFileReadError::Missing || read == TFileReadError::Unreadable;
        return load;
    }
    load.Text = DecodeConfigTextFile(bytes);
    if (!load.Text) {
        // Decoding fails only when the bytes carry a mark, so the message names the mark's
        // encoding.
        const auto marked = QStringConverter::encodingForData(bytes);
        load.Error = QStringLiteral("%1: to nie jest poprawny tekst %2")
                         .arg(path, QLatin1String(QStringConverter::nameForEncoding(
                                        marked.value_or(QStringConverter::Utf8))));
    }
    return load;
}

bool SaveConfigTextFile(const QString& path, const QStringList& lines, QString& error, TFileAccess access) {
    return WriteFileSafely(path, ConfigTextFileBytes(lines), error, access);
}
