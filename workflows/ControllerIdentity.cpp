/*
 * Tells whether the controller answering now is the one a check read earlier. It lists, in Polish,
 * which identifying fields of the two version records differ, and builds the status text and a
 * display name of a controller.
 */
#include "workflows/ControllerIdentity.h"

#include "workflows/ChainPlan.h"
#include "workflows/Recognition.h"

#include <cstring>

namespace {

const char* const kOtherControllerText =
    "Błąd: pod tym adresem odpowiada inny Nodarix niż sprawdzony (różni się: %1).";

// memcmp compares all N bytes, so bytes after a string's terminator also count as a difference.
template <std::size_t N> bool sameBytes(const char (&a)[N], const char (&b)[N]) {
    return std::memcmp(a, b, N) == 0;
}

template <std::size_t N> bool sameBytes(const std::uint8_t (&a)[N], const std::uint8_t (&b)[N]) {
    return std::memcmp(a, b, N) == 0;
}

} // namespace

QStringList ControllerDifferences(const TNodarixVersion& checked, const TNodarixVersion& now,
                                  TJumperCheck jumper) {
    QStringList differences;
    // The order of the checks fixes the order of the names in the joined status text.
    if (!sameBytes(checked.Serial, now.Serial))
        differences << QStringLiteral("numer seryjny");
    if (!sameBytes(checked.FabMac, now.FabMac))
        differences << QStringLiteral("adres MAC");
    if (EditionOf(checked) != EditionOf(now))
        differences << QStringLiteral("wykonanie");
    if (VersionText(checked) != VersionText(now))
        differences << QStringLiteral("wersja");
    // The jumper is compared only when the caller asks for it; otherwise a changed Switch is not
    // listed.
    if (jumper == TJumperCheck::Compared && checked.Switch != now.Switch)
        differences << QStringLiteral("zwora");
    return differences;
}

QString OtherControllerText(const QStringList& differences) {
    return tr8(kOtherControllerText).arg(differences.join(QStringLiteral(", ")));
}

// An edition of kEditionNone is shown as "?". Any other edition is looked up by index in
// EditionNames(), and the serial is turned into text with FieldText.
QString ControllerName(const TNodarixVersion& version) {
    const int edition = EditionOf(version);
    const QString editionText = edition == kEditionNone ? QStringLiteral("?") : EditionNames().at(edition);
    return QStringLiteral("%1 %2, nr %3")
        .arg(editionText, VersionText(version), FieldText(version.Serial, sizeof version.Serial));
}
