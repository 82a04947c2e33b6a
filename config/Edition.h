#pragma once
// The two controller editions, QPA and QPB, and what differs between them: their names, records,
// files and flash variant stand here once, and every choice between the editions is made here, so
// that the rest of the program reads the edition's traits instead of asking which edition it is.
#include "config/Records.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <type_traits>

// Edition index: 0 QPA, 1 QPB, -1 neither (also the index of the windows' edition box).
enum TEdition : int { kEditionNone = -1, kEditionQPA = 0, kEditionQPB = 1 };

struct TEditionTraits {
    TEdition Edition;
    const char* Name;         // "QPA": in version records, "#version=" lines and backups
    const char* Option;       // "qpa": the command line's --edition value
    const char* FlashVariant; // "F101": the flash image its controllers run
    int SettingsBytes;        // the size of its settings record
    // The record held beside the settings record: the raw image's file in a backup folder, what it
    // holds (plural, for messages) and its name as a kind of image ("QPA text").
    const char* CompanionFile;
    const char* CompanionContents;
    const char* CompanionImage;
};

// The editions in index order.
extern const TEditionTraits kEditionTable[2];

// Whether an index names an edition (QPA or QPB).
inline bool IsEdition(int edition) {
    return edition == kEditionQPA || edition == kEditionQPB;
}
// The traits of an edition; anything but QPB reads as QPA, so callers settle "neither" first.
inline const TEditionTraits& EditionTraits(int edition) {
    return kEditionTable[edition == kEditionQPB ? 1 : 0];
}
// The edition a name ("QPA"), or a command line value ("qpa"), stands for.
std::optional<TEdition> EditionNamed(QStringView name);
std::optional<TEdition> EditionOption(QStringView option);
// The editions' names in index order: "QPA", "QPB".
QStringList EditionNames();

// An edition's records and the configuration text's writer, reader and loss check for them
// (config/ConfigText.h defines it for both editions).
template <TEdition E> struct TEditionRecords;

// The edition whose settings record a type is.
template <class Config>
inline constexpr TEdition kEditionOf = std::is_same_v<Config, TNodarixQPBConfig> ? kEditionQPB : kEditionQPA;

// Calls f with the edition's TEditionRecords (anything but QPB as QPA, as EditionTraits does): the one
// place where code that depends on the records' types chooses between the editions.
// (Records is a parameter only so that the records are looked up where the call is compiled.)
template <class F, template <TEdition> class Records = TEditionRecords>
decltype(auto) WithEditionRecords(int edition, F&& f) {
    if (edition == kEditionQPB)
        return f(Records<kEditionQPB>{});
    return f(Records<kEditionQPA>{});
}
