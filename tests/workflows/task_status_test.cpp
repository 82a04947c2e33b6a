// The table that reads a task's status for the chains: its text and how it ends a chain.
#include "workflows/TaskStatus.h"

#include <gtest/gtest.h>

namespace {

// The one table of statuses: each end status has its text and its chain end, and a value outside
// the enumeration reads as a communication error instead of past the table's end.
struct StatusRow {
    TStatus status;
    const char* text;
    TChainEnd end;
};

class StatusTable : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusTable, TextAndChainEnd) {
    const StatusRow& row = GetParam();
    EXPECT_EQ(StatusText(row.status), QString::fromUtf8(row.text));
    EXPECT_EQ(ChainEndOf(row.status), row.end);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTable,
    ::testing::Values(
        StatusRow{statResTimeOut, "Błąd: nodarix nie odpowiada.", TChainEnd::TimeOut},
        StatusRow{statResUnkn, "Błąd: błąd komunikacji ze nodarix-em.", TChainEnd::Unknown},
        StatusRow{statResErr, "Błąd: błąd komunikacji ze nodarix-em.", TChainEnd::Error},
        StatusRow{STATRESOK, "OK.", TChainEnd::Done},
        StatusRow{statFree, "Brak zadania.", TChainEnd::TimeOut},
        StatusRow{static_cast<TStatus>(7), "Błąd: błąd komunikacji ze nodarix-em.", TChainEnd::TimeOut},
        StatusRow{static_cast<TStatus>(255), "Błąd: błąd komunikacji ze nodarix-em.", TChainEnd::TimeOut}));

} // namespace
