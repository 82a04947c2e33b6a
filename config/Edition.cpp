#include "config/Edition.h"

#include "config/ConfigBackup.h"
#include "config/ConfigText.h"

const TEditionTraits kEditionTable[2] = {
    {kEditionQPA, "QPA", "qpa", "F101", sizeof(TNodarixQPAConfig), kBackupTextsFile, "texts", "text"},
    {kEditionQPB, "QPB", "qpb", "F405", sizeof(TNodarixQPBConfig), "vars.bin", "variables", "variables"},
};

std::optional<TEdition> EditionNamed(QStringView name) {
    for (const TEditionTraits& e : kEditionTable)
        if (name == QLatin1String(e.Name))
            return e.Edition;
    return std::nullopt;
}

std::optional<TEdition> EditionOption(QStringView option) {
    for (const TEditionTraits& e : kEditionTable)
        if (option == QLatin1String(e.Option))
            return e.Edition;
    return std::nullopt;
}

QStringList EditionNames() {
    QStringList names;
    for (const TEditionTraits& e : kEditionTable)
        names << QLatin1String(e.Name);
    return names;
}

QString TEditionRecords<kEditionQPA>::ToText(const QString& version, QChar pcb, const Config& config,
                                             bool OnlyConfigured, const Companion& companion) {
    return ConfigQPAToText(version, pcb, config, OnlyConfigured, companion);
}
bool TEditionRecords<kEditionQPA>::Read(QString& text, std::uint8_t& AutoPlace, bool KeepCurrent,
                                        TACircuitRemap& analog, TDCircuitRemap& digital, Companion& companion,
                                        Config& config) {
    return ReadConfigTextQPA(text, AutoPlace, KeepCurrent, analog, digital, companion, config);
}
ConfigTextLossReport TEditionRecords<kEditionQPA>::LossReport(const QString& version, QChar pcb,
                                                              const Config& config) {
    return ConfigQPATextLossReport(version, pcb, config);
}

QString TEditionRecords<kEditionQPB>::ToText(const QString& version, QChar pcb, const Config& config,
                                             bool OnlyConfigured, const Companion& companion) {
    return ConfigQPBToText(version, pcb, config, OnlyConfigured, companion);
}
bool TEditionRecords<kEditionQPB>::Read(QString& text, std::uint8_t& AutoPlace, bool KeepCurrent,
                                        TACircuitRemap& analog, TDCircuitRemap& digital, Companion& companion,
                                        Config& config) {
    return ReadConfigTextQPB(text, AutoPlace, KeepCurrent, analog, digital, companion, config);
}
ConfigTextLossReport TEditionRecords<kEditionQPB>::LossReport(const QString& version, QChar pcb,
                                                              const Config& config) {
    return ConfigQPBTextLossReport(version, pcb, config);
}
