/*
 * Maps each task status to a status text and to the way it ends a chain, using one table indexed
 * by TStatus. StatusText and ChainEndOf read that table only through StatusMeaning, which falls
 * back to a fixed row for values past the table.
 */
#include "workflows/TaskStatus.h"

#include "workflows/ChainPlan.h"

#include <array>

namespace {

constexpr char kCommErrorText[] = "Błąd: błąd komunikacji ze nodarix-em.";

// Indexed by TStatus.
constexpr std::array<TStatusMeaning, 7> kMeanings{{
    {"Brak zadania.", TChainEnd::TimeOut},                // statFree
    {"Oczekiwanie...", TChainEnd::TimeOut},               // statWait
    {"W toku...", TChainEnd::TimeOut},                    // statProgress
    {"Błąd: nodarix nie odpowiada.", TChainEnd::TimeOut}, // statResTimeOut
    {kCommErrorText, TChainEnd::Unknown},                 // statResUnkn
    {kCommErrorText, TChainEnd::Error},                   // statResErr
    {"OK.", TChainEnd::Done},                             // STATRESOK
}};
// Ties the table's size to the last status, so adding a status without adding a row fails to
// build.
static_assert(kMeanings.size() == STATRESOK + 1);

constexpr TStatusMeaning kOutOfRange{kCommErrorText, TChainEnd::TimeOut};

} // namespace

const TStatusMeaning& StatusMeaning(TStatus status) {
    const auto index = static_cast<std::size_t>(status);
    // Any index at or past the table's size reads kOutOfRange instead of indexing past the array.
    return index < kMeanings.size() ? kMeanings[index] : kOutOfRange;
}

QString StatusText(TStatus status) {
    return tr8(StatusMeaning(status).Text);
}

TChainEnd ChainEndOf(TStatus failure) {
    return StatusMeaning(failure).End;
}
