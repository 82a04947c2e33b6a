#pragma once
// What a task's status means to the one who started it: the text shown for it and how it ends a
// chain. The connection workers report statuses only; this is the one table that reads them.
#include "comm/Frame.h"

#include <QString>

// How a chain ended.
enum class TChainEnd {
    Done,
    TimeOut,      // statResTimeOut
    Unknown,      // statResUnkn
    Error,        // statResErr
    Unrecognised, // the controller is of neither edition
    Rejected,     // a configuration reader rejected the text
    NoImage,      // no language, or a flash image could not be built; nothing was sent
    Refused,      // the controller cannot be worked on (the update's check refused it)
    Failure,      // a local failure (a file that cannot be written)
    Mismatch,     // the controller does not hold what was written (another firmware version, other bytes)
};

// One row of the table.
struct TStatusMeaning {
    const char* Text; // UTF-8, as a window or the command-line tool shows it
    TChainEnd End;    // how a step ending in this status ends its chain
};

// The row of `status`; a value outside the enumeration reads as a communication error that ends
// its chain as a time-out.
const TStatusMeaning& StatusMeaning(TStatus status);

// The Polish text shown for a status.
QString StatusText(TStatus status);

// How a step ending in `failure` ends its chain.
TChainEnd ChainEndOf(TStatus failure);
