/*
 * Keeps the error code and last line that the configuration readers share, and turns a negative
 * code into its Polish message and into the full error text that quotes the failing line.
 */
#include "config/ConfigError.h"

std::int32_t LastConfigError = 0;
QString LastConfigLine;

QString ConfigErrorMessage(std::int32_t code) {
    static const char* const kMessages[] = {
        "brak ustawień",
        "nieznane ustawienie",
        "brak dostępnego obwodu cyfrowego",
        "brak dostępnego obwodu analogowego",
        "błąd parametrów czasowych wejścia-wyjścia makroceli",
        "brak zasobów na parametr czasowy makroceli",
        "nieznana opcja makroceli",
        "parametr tekstowy poza zakresem",
        "brak zasowów tekstowych",
        "nieznana lokalizacja tekstu",
        "parametr bitowy poza zakresem",
        "wartość bitu poza zakresem",
        "parametr numeryczny poz zakresem",
        "brak zasobów numerycznych",
        "nieznana lokalizacja numeru",
        "parametr bajtowy poza zakresem",
        "wartość bajtu poza zakresem",
        "nierozpoznany parametr makroceli",
        "brak zasobów nodarixa",
        "dedykowany zasób jest już zajęty",
        "nieznana logika obwodu cyfrowego",
        "numer obwodu cyfrowego poza zakresem nodarix-a",
        "numer obwodu analogowego poza zakresem nodarix-a",
        "numer tekstu poza zakresem nodarix-a",
        "zmienna numeryczna poza zakresem nodarix-a",
        "uszkodzona wartość numeryczna",
        "uszkodzony parametr alokacji makroceli",
        "plik nie zawiera konfiguracji nodarix-a",
    };
    // The table holds one message per code, from -1 to -28 in enum order, and the static_assert
    // keeps its length in step with that range.
    constexpr std::int32_t count = static_cast<std::int32_t>(sizeof kMessages / sizeof kMessages[0]);
    static_assert(count == 28);
    // A code maps to index -code-1, so -1 gives the first message and -28 the last. Zero, positive
    // codes and codes below -28 give an empty string.
    if (code >= 0 || code < -count)
        return {};
    return QString::fromUtf8(kMessages[-code - 1]);
}

QString ConfigErrorText() {
    if (LastConfigError == 0)
        return {};
    if (LastConfigError == kErrNoConfiguration)
        return QStringLiteral("Błąd konfiguracji: ") + ConfigErrorMessage(LastConfigError) + QLatin1Char('.');
    QString line = LastConfigLine;
    // Section lines begin with a TAB, which would show as a gap inside the quotes, so all TABs are
    // dropped from the quoted line.
    line.remove(QLatin1Char('\t'));
    return QStringLiteral("Błąd konfiguracji: ") + ConfigErrorMessage(LastConfigError) +
           QStringLiteral(" \"") + line + QStringLiteral("\".");
}
