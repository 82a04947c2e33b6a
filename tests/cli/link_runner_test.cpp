// The link runner's reading of a poll, without a controller: a task the pool does not know is the
// command's own fault, never a silent controller.
#include "cli/core/LinkRunner.h"
#include "workflows/TaskStatus.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
QStringList printed;
} // namespace

// The runner reports through printError; here it is collected instead of going to stderr.
void cli::printError(const QString& message) { printed.append(message); }

TEST(LinkRunner, UnknownTaskIsAnInternalErrorNotATimeOut) {
    cli::GlobalOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = 1;
    options.timeoutMs = 300;
    printed.clear();
    // The pool is asked for a task it never handed out; nothing is queued, nothing is sent.
    const TStatus status = cli::runTask(options, [](TCommTask&) { return 42; }, nullptr, {});
    EXPECT_EQ(status, statFree);
    EXPECT_EQ(cli::finish(status), cli::kExitFailure);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().contains(QStringLiteral("internal error"))) << printed.first().toStdString();
    EXPECT_NE(printed.first(), StatusText(statResTimeOut));
}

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
