#pragma once
// Recognition of a controller: its version record names the edition (QPA or QPB), the edition the
// flash variant, and its language the web pages' language.
#include "comm/Frame.h"
#include "config/ConfigBackup.h"
#include "config/Edition.h"
#include "workflows/Chain.h"

#include <QStringList>

// The edition the version record names. Only the start of Realization counts, case-sensitively.
TEdition EditionOf(const TNodarixVersion& version);
// The edition's flash variant ("F101" for QPA, "F405" for QPB), "" for none.
QString FlashVariant(int edition);

// The entries of the language box, in order, and the one the controller's Langue names (-1: none).
QStringList LanguageNames();
int LanguageIndex(const TNodarixVersion& version);

// The controller's version text (EncodeField of the 6-byte Version field).
QString VersionText(const TNodarixVersion& version);
// The controller's serial number: the Serial field up to its first zero byte, one character a byte.
QString SerialText(const TNodarixVersion& version);

// The version record's MAC address as six hexadecimal pairs joined by "-".
QString MacText(const TNodarixVersion& version);
// Whose a backup is: the controller's version record and where it was read, now, by this program.
TBackupIdentity BackupIdentityOf(const TNodarixVersion& version, const QString& host, quint16 port);

extern const char* const kUnrecognisedText; // "Błąd: nierozpoznana wersja nodarix-a."

// Version task, then the edition; fills the given record. Emits recognised before finished.
class TRecognitionChain : public TChain {
    Q_OBJECT
public:
    explicit TRecognitionChain(TNodarixVersion& NodarixVersion, QObject* parent = nullptr);

    void Start(const TLinkTarget& target);
    TTaskStep* const VersionStep;

signals:
    // The edition decided from the answer (kEditionNone included), before the chain's end.
    void recognised(int edition);

private:
    void versionRead();
    TNodarixVersion& NodarixVersion;
};

// The status texts of a version task, in order, as every chain starting with one shows them.
extern const char* const kVersionReadText; // "Odczyt numeru wersji Nodarix-a ..."
extern const char* const kVersionOkText;   // "Wersja OK."
