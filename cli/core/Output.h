#pragma once
// What a command says: messages on stderr, text on stdout, and under --json the one JSON document
// the command line prints at the end.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace cli {

// A text a controller sent, as it may be shown on a terminal: control characters (C0, DEL and C1,
// which a terminal takes for commands) become \xHH and a backslash becomes \\, so the text can
// neither move the cursor nor pass for another line, and stays unambiguous.
QString printableField(const QString& text);

// Prints a message on stderr (UTF-8, one line).
void printError(const QString& message);
// Prints text on stdout (UTF-8, as it stands) and flushes it. Under --json stdout is the JSON
// document's alone, and the text goes to stderr.
void printOut(const QString& text);

// Under --json: true, and setResult puts a field into the document printed at the end (with
// "command", "exit" and, when the exit status is not 0, "error": the last line said on stderr).
bool jsonOutput();
void setResult(const QString& key, const QJsonValue& value);
// Every field of an object, as setResult puts each.
void setResults(const QJsonObject& fields);

// Switches --json on for the rest of the process.
void startJsonOutput();
// Prints the --json document of a command that ended with this status (nothing without --json);
// returns the status.
int printResult(const QString& command, int status);

} // namespace cli
