/*
 * Holds the two editions' traits in index order and looks an edition up by its name or its
 * command-line value.
 */
#include "config/Edition.h"

#include "config/ConfigBackup.h"

const TEditionTraits kEditionTable[2] = {
    {kEditionQPA, "QPA", "qpa", "F101", sizeof(TNodarixQPAConfig), kBackupTextsFile, "texts", "text"},
    {kEditionQPB, "QPB", "qpb", "F405", sizeof(TNodarixQPBConfig), "vars.bin", "variables", "variables"},
};

// This is an exact, case-sensitive match over the table, so "qpa" matches only as an Option and
// never as a Name.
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
