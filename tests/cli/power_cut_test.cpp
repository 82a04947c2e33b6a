// A controller that loses power in the middle of a flash upload: the upload through the command line
// fails with the link's failure text and keeps only the blocks that arrived; a second upload to the
// same controller completes and leaves the whole image.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/SimState.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kFlashSize = 524288;
constexpr int kBlocksBeforeCut = 100;

// The flash area as the simulator's state file holds it. The simulator is stopped first: it saves its
// state as it stops, so the file holds everything the connection stored whenever the client saw it end.
QByteArray flashOf(SimProcess& sim, const QString& state) {
    EXPECT_EQ(sim.stop(), 0);
    return ExportedImage(state, QStringLiteral("flash"));
}

QStringList uploadTo(const SimProcess& sim, const QString& file) {
    return {"--host",    sim.host(), "--port",       QString::number(sim.port()),
            "--timeout", "1000",     "flash-upload", file};
}

TEST(PowerCut, TheUploadFailsKeepsTheBlocksReceivedAndASecondUploadCompletes) {
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    QByteArray image(kFlashSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + i / 256 + 1) & 0xFF);
    const QString file = put(dir, QStringLiteral("image.bin"), image);

    SimProcess cutSim({"--state", state, "--fault", QStringLiteral("power-cut=%1").arg(kBlocksBeforeCut)});
    ASSERT_TRUE(cutSim.started()) << cutSim.failure().toStdString();
    const CliRun cut = RunCli(uploadTo(cutSim, file));
    EXPECT_EQ(cut.exitCode, 3) << cut.err.toStdString();
    EXPECT_TRUE(cut.err.contains(QStringLiteral("Błąd: nodarix nie odpowiada."))) << cut.err.toStdString();
    const QByteArray kept = flashOf(cutSim, state);
    ASSERT_EQ(kept.size(), kFlashSize);
    const qsizetype received = qsizetype(kBlocksBeforeCut) * 256;
    EXPECT_EQ(kept.left(received), image.left(received));
    EXPECT_EQ(kept.mid(received), QByteArray(kFlashSize - received, '\0'));

    // The controller comes back with what its flash kept.
    SimProcess sim({"--state", state});
    ASSERT_TRUE(sim.started()) << sim.failure().toStdString();
    const CliRun again = RunCli(uploadTo(sim, file));
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(flashOf(sim, state) == image);
}

} // namespace
