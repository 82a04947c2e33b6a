// "nodarix-cli config import": the text of raw NDC/NDT files, refused sizes and missing input.
#include "config/ConfigText.h"
#include "tests/config/RawImportFiles.h"
#include "tests/support/CliProcess.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// RawImportFiles supplies ndc() and ndt(), the raw file bytes. import() prefixes the subcommand to
// the arguments, and out() is the output path inside the temporary directory.
class ConfigImportCli : public RawImportFiles {
protected:
    CliRun import(const QStringList& args) const {
        return RunCli(QStringList{QStringLiteral("config"), QStringLiteral("import")} + args);
    }
    QString out() const { return dir.filePath(QStringLiteral("out.ndrx")); }
};

// The expected text is ImportedQPAText over the same bytes viewed as the raw structures, so the
// CLI must produce exactly what the library produces.
TEST_F(ConfigImportCli, WritesTheTextOfBothImports) {
    const CliRun r = import({"--ndc", put("c.ndc", ndc()), "--ndt", put("t.ndt", ndt()), "-o", out()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QFile f(out());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_EQ(text, ImportedQPAText(*reinterpret_cast<const TNodarixQPAConfig*>(ndc().constData()), false,
                                    *reinterpret_cast<const TNodarixQPAText*>(ndt().constData())));
}

// The NDT file is cut to 32767 bytes. The size error goes to stdout with exit 2, and no output
// file is written.
TEST_F(ConfigImportCli, RefusesAWrongSizeAndWritesNothing) {
    const CliRun r =
        import({"--ndc", put("c.ndc", ndc()), "--ndt", put("t.ndt", ndt().left(32767)), "-o", out()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, QStringLiteral("Błąd: niewłaściwy rozmiar pliku.\n"));
    EXPECT_FALSE(QFile::exists(out()));
}

// A missing input file gives exit 1 with a message naming it and no output; a missing --ndc or a
// missing -o gives exit 2.
TEST_F(ConfigImportCli, MissingFileAndMissingOptions) {
    const CliRun missing = import({"--ndc", dir.filePath(QStringLiteral("brak.ndc")), "-o", out()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.contains(QStringLiteral("brak.ndc")));
    EXPECT_FALSE(QFile::exists(out()));
    EXPECT_EQ(import({"-o", out()}).exitCode, 2);
    EXPECT_EQ(import({"--ndc", put("c.ndc", ndc())}).exitCode, 2);
}

} // namespace
