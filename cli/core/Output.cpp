#include "cli/core/Output.h"

#include "cli/core/Command.h"

#include <QJsonDocument>
#include <cstdio>

namespace cli {

QString printableField(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            shown +=
                QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            shown += QLatin1String("\\\\");
        else
            shown += c;
    }
    return shown;
}

namespace {

struct JsonResult {
    bool on = false;
    QJsonObject fields;
    QString lastError;
};

JsonResult& jsonResult() {
    static JsonResult result;
    return result;
}

void writeTo(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool jsonOutput() {
    return jsonResult().on;
}

void setResult(const QString& key, const QJsonValue& value) {
    jsonResult().fields.insert(key, value);
}

void setResults(const QJsonObject& fields) {
    for (auto field = fields.begin(); field != fields.end(); ++field)
        setResult(field.key(), field.value());
}

void printError(const QString& message) {
    if (!message.trimmed().isEmpty())
        jsonResult().lastError = message.trimmed();
    const QByteArray text = (message + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

void printOut(const QString& text) {
    writeTo(jsonOutput() ? stderr : stdout, text.toUtf8());
}

void startJsonOutput() {
    jsonResult().on = true;
}

// The --json document of a command that ended with this status.
int printResult(const QString& command, int status) {
    JsonResult& result = jsonResult();
    if (!result.on)
        return status;
    QJsonObject document = result.fields;
    document.insert(QStringLiteral("command"), command);
    document.insert(QStringLiteral("exit"), status);
    if (status != kExitOk && !document.contains(QStringLiteral("error")))
        document.insert(QStringLiteral("error"), result.lastError.isEmpty()
                                                     ? QStringLiteral("exit status %1").arg(status)
                                                     : result.lastError);
    writeTo(stdout, QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n');
    return status;
}

} // namespace cli
