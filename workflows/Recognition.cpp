/*
 * Turns a controller's version record into what the workflows show, compare and store: edition,
 * flash variant, language index, version, serial and MAC texts, and a backup's identity.
 * TRecognitionChain has a single step: Start queues the version read into the caller's record, and
 * when it succeeds versionRead shows the version, decides the edition, emits recognised and
 * finishes Unrecognised or Done.
 */
#include "workflows/Recognition.h"

#include "config/TextCodec.h"
#include "workflows/ChainPlan.h"

#include <QCoreApplication>

const char* const kUnrecognisedText = "Błąd: nierozpoznana wersja nodarix-a.";
const char* const kVersionReadText = "Odczyt numeru wersji Nodarix-a ...";
const char* const kVersionOkText = "Wersja OK.";

namespace {

QString realizationText(const TNodarixVersion& version) {
    return EncodeField(version.Realization, static_cast<int>(sizeof version.Realization));
}

} // namespace

// The whole fixed-size field is compared, trailing zero bytes included, so only a prefix can
// match. Table entries are tried in order, and the first whose name starts the field wins.
TEdition EditionOf(const TNodarixVersion& version) {
    const QByteArray realization(version.Realization, sizeof version.Realization);
    for (const TEditionTraits& e : kEditionTable)
        if (realization.startsWith(e.Name))
            return e.Edition;
    return kEditionNone;
}

// IsEdition guards EditionTraits, so kEditionNone or any other index that is not an edition gives
// an empty text.
QString FlashVariant(int edition) {
    return IsEdition(edition) ? QLatin1String(EditionTraits(edition).FlashVariant) : QString();
}

QStringList LanguageNames() {
    return {QStringLiteral("PL"), QStringLiteral("EN"), QStringLiteral("IT")};
}

// Langue is taken at its full size, zero bytes included, and must equal a box entry exactly;
// anything else gives -1.
int LanguageIndex(const TNodarixVersion& version) {
    return static_cast<int>(
        LanguageNames().indexOf(QString::fromLatin1(version.Langue, sizeof version.Langue)));
}

// Each byte gives two upper-case hexadecimal digits, zero-padded: bytes 0x0A and 0xFF give
// "0A-FF".
QString MacText(const TNodarixVersion& version) {
    QStringList pairs;
    for (const std::uint8_t byte : version.FabMac)
        pairs << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char('-'));
}

QString SerialText(const TNodarixVersion& version) {
    return FieldText(version.Serial, sizeof version.Serial);
}

TBackupIdentity BackupIdentityOf(const TNodarixVersion& version, const QString& host, quint16 port) {
    // An unrecognised edition keeps the Realization field's own text, so the backup still names
    // what the controller reported.
    const TEdition edition = EditionOf(version);
    return TBackupIdentity{
        .Serial = SerialText(version),
        .Mac = MacText(version),
        .Edition = edition == kEditionNone ? FieldText(version.Realization, sizeof version.Realization)
                                           : EditionNames().at(edition),
        .Version = FieldText(version.Version, sizeof version.Version),
        .Controller = QStringLiteral("%1:%2").arg(host).arg(port),
        .Time = QDateTime::currentDateTimeUtc(),
        .Tool = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                            QLatin1String(NODARIX_TOOL_VERSION)),
    };
}

QString VersionText(const TNodarixVersion& version) {
    return EncodeField(version.Version, static_cast<int>(sizeof version.Version));
}

TRecognitionChain::TRecognitionChain(TNodarixVersion& NodarixVersion, QObject* parent)
    : TChain(parent), VersionStep(AddStep()), NodarixVersion(NodarixVersion) {
    connect(VersionStep, &TTaskStep::succeeded, this, &TRecognitionChain::versionRead);
}

void TRecognitionChain::Start(const TLinkTarget& target) {
    VersionStep->StartRead(target, &TCommTask::AddTaskVersion, NodarixVersion);
    emit status(tr8(kVersionReadText));
    emit progressPosition(0);
}

void TRecognitionChain::versionRead() {
    emit status(tr8(kVersionOkText));
    emit status(VersionText(NodarixVersion) + QLatin1Char(' ') + realizationText(NodarixVersion));
    const TEdition edition = EditionOf(NodarixVersion);
    if (edition == kEditionNone)
        emit status(tr8(kUnrecognisedText));
    // An unrecognised edition still reaches recognised; only the chain's end differs.
    emit recognised(edition);
    Finish(edition == kEditionNone ? TChainEnd::Unrecognised : TChainEnd::Done);
}
