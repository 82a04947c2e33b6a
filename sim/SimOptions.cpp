/*
 * Turns the simulator's command line into one SimOptions. parseSimOptions registers every option
 * of SimOptionSet with a QCommandLineParser, handles help and stray arguments, then runs five
 * readers in a fixed order, each validating its own group of options and filling its part of
 * SimOptions. The first error stops parsing and comes back as the message for exit status 2.
 * readVersionRecord builds the version record that readDiscovery then copies from and writes the
 * MAC into, so the discovery answer and the version query describe the same controller. putField
 * is the shared helper that writes bounded Latin-1 text into fixed-size records.
 */
#include "sim/SimOptions.h"

#include "sim/SimWire.h"

#include <QCommandLineParser>
#include <algorithm>

namespace sim {
namespace {

// A fixed-width text field of the version record: Latin-1, NUL-filled, refused when too long.
bool putField(QByteArray& record, int offset, int width, const QString& text, const QString& option,
              QString* error) {
    // A character up to U+00FF maps to exactly one Latin-1 byte, so after this check the text size
    // in characters equals its size in bytes. A character such as U+0142 would be lost by
    // toLatin1, so it is refused.
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() <= 0xFF; });
    // Example: "V4.1.3" is 6 characters and fits a width of 6; "V10.12.1" is 8 and is refused.
    if (!latin1 || text.size() > width) {
        *error =
            QStringLiteral("--%1 \"%2\": at most %3 single-byte characters").arg(option, text).arg(width);
        // The caller stops at the first false and passes the message on unchanged, so it must
        // already name the option.
        return false;
    }
    // The rest of the field is not written here; it keeps the NUL bytes the caller filled the
    // record with, which is what makes a short text NUL-padded.
    const QByteArray bytes = text.toLatin1();
    // Replacing exactly as many bytes as are inserted keeps the record's length unchanged.
    record.replace(offset, int(bytes.size()), bytes);
    return true;
}

// The text shown above the option list by --help. It describes exit statuses, faults, memory sizes
// and discovery, so it has to be kept in step with the code that implements them.
QString helpIntro() {
    return QStringLiteral(
        "Plays a Nodarix controller of either edition over TCP, for tests, demos and rehearsals without "
        "hardware.\n"
        "It answers the version, block read/write (QPA flash area, QPB settings and variables), settings "
        "write end,\nrestart, extension module and HTTP on/off exchanges from its own memory.\n\n"
        "On start it prints one line on stdout: \"nodarix-sim listening on ADDRESS:PORT\".\n"
        "Exit status: 0 after SIGINT/SIGTERM (state saved), 1 when it cannot listen, 2 for bad options,\n"
        "a bad seed image or a bad state file.\n\n"
        "Faults (--fault, one per run; modifiers may be added in the same or further --fault options,\n"
        "comma-separated):\n"
        "  silent            never answer (the client runs into its read time-out); nothing is stored\n"
        "  close-after=N     close the connection right after the Nth reply on it\n"
        "  wrong-address     block replies echo the address of a neighbouring block\n"
        "  wrong-length      replies carry one extra payload byte (length field agrees)\n"
        "  wrong-code        replies carry a wrong code (write end: 0xBC instead of 0xBE)\n"
        "  ack=N             extension module acknowledgement with result N (0 refused, 2 meaningless);\n"
        "                    the record is stored only when the result is 1\n"
        "  refuse            replies carry a refusal: extension module result 0, any other reply 0xFF\n"
        "                    in its argument byte\n"
        "  power-cut=N       store and answer N flash write blocks, then drop the connection at the next\n"
        "                    one without storing it; once per run, so a second upload completes\n"
        "  ignore-firmware   a restart after a firmware upload does not start the uploaded image: the old\n"
        "                    firmware keeps running and the version record keeps its version text\n"
        "  bad-settings-byte=N  every write that covers byte N (0..65535) of the settings image (QPA: 8192\n"
        "                    bytes at flash 0x600; QPB: the settings area) stores that byte inverted;\n"
        "                    the reply says nothing of it\n"
        "  fault-after=N     answer the first N exchanges correctly, fault every later one (counted since\n"
        "                    start, over all connections)\n"
        "  fault-code=HEX    fault (and count) only requests with this code, e.g. fault-code=0xA0\n"
        "  (fault-after and fault-code do not go with ignore-firmware and bad-settings-byte.)\n\n"
        "Memory: the flash area (524288 bytes; QPA settings at 0x600, QPA texts at 0x2900, flash uploads\n"
        "land there too), QPB settings (65536) and variables (16640), one extension module record per\n"
        "module, the HTTP flag. Everything starts zero-filled. Block addresses must be multiples of 256 "
        "inside\n"
        "the area; any other address makes the simulator close the connection without a reply.\n\n"
        "Discovery (--discovery): answers every discovery request on UDP port 7080, on all IPv4 addresses,\n"
        "with a 98-byte answer sent back to the asker only: version text, the first 4 characters of the\n"
        "build text, edition, serial number and language from the version record, flags 0, --mac, the\n"
        "netmask of the interface the request arrived on (255.255.255.0 when not known), gateway 0.0.0.0,\n"
        "--name, the number 0, the TCP port it listens on, the advertised address, name server 0.0.0.0.\n"
        "The advertised address is --advertise if given, else the --bind address, or, with --bind 0.0.0.0,\n"
        "the address of the interface the request arrived on. Since the simulator then answers anyone on\n"
        "the network, --discovery also needs --allow-non-loopback; run it inside a private network\n"
        "namespace.");
}

// Parses the command line; on failure returns the message for exit status 2.
// Every option of the simulator, as the help lists them.
struct SimOptionSet {
    // Options built with a fourth argument carry a default, so p.value returns it when the option
    // is not given. Options without a value name are plain flags that only isSet can test.
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help.")};
    const QCommandLineOption port{QStringLiteral("port"),
                                  QStringLiteral("TCP port (default 7080; 0 picks a free port)."),
                                  QStringLiteral("PORT"), QStringLiteral("7080")};
    const QCommandLineOption bind{QStringLiteral("bind"),
                                  QStringLiteral("Listen address (default 127.0.0.1)."),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")};
    const QCommandLineOption allowNonLoopback{
        QStringLiteral("allow-non-loopback"),
        QStringLiteral("Allow --bind to a non-loopback address (the simulator would pose as a controller "
                       "to anyone on that network).")};
    const QCommandLineOption edition{QStringLiteral("edition"),
                                     QStringLiteral("Controller edition QPA or QPB (default QPA)."),
                                     QStringLiteral("QPA|QPB"), QStringLiteral("QPA")};
    const QCommandLineOption versionText{
        QStringLiteral("version-text"),
        QStringLiteral("Firmware version text, at most 6 characters (default V4.1.3)."),
        QStringLiteral("TEXT"), QStringLiteral("V4.1.3")};
    const QCommandLineOption pcb{QStringLiteral("pcb"), QStringLiteral("Board version letter (default D)."),
                                 QStringLiteral("LETTER"), QStringLiteral("D")};
    const QCommandLineOption jumper{
        QStringLiteral("jumper"),
        QStringLiteral("Programming jumper fitted (Switch byte 'e'; otherwise 0).")};
    // Has no default on purpose: readVersionRecord checks isSet and derives the text from the
    // edition when the option is absent.
    const QCommandLineOption realization{
        QStringLiteral("realization"),
        QStringLiteral("Build text, at most 8 characters (default QPA1 or QPB1 by edition)."),
        QStringLiteral("TEXT")};
    const QCommandLineOption serial{
        QStringLiteral("serial"),
        QStringLiteral("Serial number text, at most 8 characters (default 00012345)."),
        QStringLiteral("TEXT"), QStringLiteral("00012345")};
    const QCommandLineOption language{QStringLiteral("language"),
                                      QStringLiteral("Controller language PL, EN or IT (default PL)."),
                                      QStringLiteral("PL|EN|IT"), QStringLiteral("PL")};
    const QCommandLineOption password{
        QStringLiteral("password"),
        QStringLiteral("Check the password hash of every request; requests with another hash are dropped "
                       "without a reply (the connection stays open). Without it every hash is accepted."),
        QStringLiteral("TEXT")};
    const QCommandLineOption state{
        QStringLiteral("state"),
        QStringLiteral("State file: loaded at start if it exists (a bad one is an error), created otherwise, "
                       "and saved atomically after changes."),
        QStringLiteral("FILE")};
    const QCommandLineOption seed{
        QStringLiteral("seed"),
        QStringLiteral(
            "Preload a raw image after loading the state (repeatable). KIND: qpa-settings (8192 bytes), "
            "qpa-texts (32768), qpb-settings (65536), qpb-vars (16640), flash (524288)."),
        QStringLiteral("KIND=FILE")};
    const QCommandLineOption fault{QStringLiteral("fault"), QStringLiteral("Inject a fault (see above)."),
                                   QStringLiteral("NAME[=N]")};
    const QCommandLineOption restartMs{
        QStringLiteral("restart-ms"),
        QStringLiteral("After a restart request, refuse connections for this long (default 3000)."),
        QStringLiteral("MS"), QStringLiteral("3000")};
    const QCommandLineOption log{
        QStringLiteral("log"),
        QStringLiteral("Print one line per exchange on stderr (code, address, outcome).")};
    const QCommandLineOption showExt{
        QStringLiteral("show-ext"),
        QStringLiteral("Print each extension module record on stderr as it arrives (and those already "
                       "stored, at start).")};
    const QCommandLineOption dumpExt{
        QStringLiteral("dump-ext"),
        QStringLiteral("Print the extension module records stored in --state on stdout and exit.")};
    const QCommandLineOption exportImage{
        QStringLiteral("export"),
        QStringLiteral(
            "Write an image from --state to a raw file and exit (repeatable); KIND as for --seed."),
        QStringLiteral("KIND=FILE")};
    const QCommandLineOption discovery{
        QStringLiteral("discovery"),
        QStringLiteral(
            "Answer discovery requests on UDP port 7080 (see above; needs --allow-non-loopback).")};
    const QCommandLineOption discoveryPort{
        QStringLiteral("discovery-port"),
        QStringLiteral("UDP port for --discovery (default 7080; 0 picks a free port, for tests)."),
        QStringLiteral("PORT"), QStringLiteral("7080")};
    const QCommandLineOption name{
        QStringLiteral("name"),
        QStringLiteral("Controller name in discovery answers, at most 16 characters "
                       "(default nodarix-sim)."),
        QStringLiteral("TEXT"), QStringLiteral("nodarix-sim")};
    const QCommandLineOption mac{
        QStringLiteral("mac"),
        QStringLiteral(
            "MAC address in discovery answers and the version record (default 02-00-00-00-00-01)."),
        QStringLiteral("XX-XX-XX-XX-XX-XX"), QStringLiteral("02-00-00-00-00-01")};
    const QCommandLineOption discoveryFlood{
        QStringLiteral("discovery-flood"),
        QStringLiteral("Fault for testing: after its own discovery answer, N answers of invented controllers "
                       "(the first advertising 127.0.0.1, the others 10.214.x.y), 0 to 100000 (default 0)."),
        QStringLiteral("N"), QStringLiteral("0")};
    // Has no default, so isSet tells whether an address was given. Otherwise the advertised
    // address is left to the discovery code.
    const QCommandLineOption advertise{
        QStringLiteral("advertise"),
        QStringLiteral("IPv4 address that discovery answers give (default: see above)."),
        QStringLiteral("ADDRESS")};
};

// --port, --bind and --allow-non-loopback.
std::optional<QString> readListening(const QCommandLineParser& p, const SimOptionSet& s, SimOptions& o) {
    // toUInt fails on signs and text, so "-1" and "abc" both leave ok false. 65536 parses but is
    // refused by the range check. 0 is allowed and means any free port.
    bool ok = false;
    const uint portValue = p.value(s.port).toUInt(&ok, 10);
    if (!ok || portValue > 65535)
        return QStringLiteral("--port \"%1\": expected a number from 0 to 65535").arg(p.value(s.port));
    o.port = quint16(portValue);

    QString bindText = p.value(s.bind);
    // setAddress only takes numeric addresses, so the one host name accepted is mapped to its IPv4
    // loopback by hand.
    if (bindText == QLatin1String("localhost"))
        bindText = QStringLiteral("127.0.0.1");
    // The error quotes the original argument, while the loopback error below quotes the mapped
    // text.
    if (!o.bind.setAddress(bindText))
        return QStringLiteral("--bind \"%1\": not an IP address").arg(p.value(s.bind));
    if (!o.bind.isLoopback() && !p.isSet(s.allowNonLoopback))
        return QStringLiteral(
                   "--bind %1: not a loopback address. The simulator answers anyone who reaches it "
                   "and would pose as a controller on a shared network; add --allow-non-loopback "
                   "if that is really wanted.")
            .arg(bindText);
    return std::nullopt;
}

// The version record the controller answers with: --edition, --version-text, --pcb, --jumper,
// --realization, --serial, --language.
std::optional<QString> readVersionRecord(const QCommandLineParser& p, const SimOptionSet& s, SimOptions& o) {
    // Uppercasing accepts "qpb" as well as "QPB", and the uppercase form is what gets stored in
    // the identity and used for the default build text.
    const QString editionText = p.value(s.edition).toUpper();
    if (editionText != QLatin1String("QPA") && editionText != QLatin1String("QPB"))
        return QStringLiteral("--edition \"%1\": expected QPA or QPB").arg(p.value(s.edition));
    const QString languageText = p.value(s.language).toUpper();
    if (languageText != QLatin1String("PL") && languageText != QLatin1String("EN") &&
        languageText != QLatin1String("IT"))
        return QStringLiteral("--language \"%1\": expected PL, EN or IT").arg(p.value(s.language));
    // Counts characters, not bytes; putField below then also insists the one character is Latin-1.
    if (p.value(s.pcb).size() != 1)
        return QStringLiteral("--pcb \"%1\": expected one letter").arg(p.value(s.pcb));

    // Version record: Version 6, PCB 1, Switch 1, Realization 8, Serial 8, Langue 2, FabSet 6, FabMac 6.
    QByteArray record(kVersionRecordSize, '\0');
    QString error;
    // With no --realization the build text defaults to the edition plus '1', for example "QPB1"
    // for --edition qpb.
    const QString realizationText =
        p.isSet(s.realization) ? p.value(s.realization) : editionText + QLatin1Char('1');
    // Offsets follow the layout above: version at 0, PCB at 6, Switch at 7, build text at 8,
    // serial at 16, language at 24. The FabSet bytes at 26 are left as NULs and the FabMac at 32
    // is filled later by readDiscovery. The chain stops at the first field that fails.
    if (!putField(record, 0, 6, p.value(s.versionText), QStringLiteral("version-text"), &error) ||
        !putField(record, 6, 1, p.value(s.pcb), QStringLiteral("pcb"), &error) ||
        !putField(record, 8, 8, realizationText, QStringLiteral("realization"), &error) ||
        !putField(record, 16, 8, p.value(s.serial), QStringLiteral("serial"), &error) ||
        !putField(record, 24, 2, languageText, QStringLiteral("language"), &error))
        return error;
    // Without --jumper the Switch byte stays NUL from the fill.
    if (p.isSet(s.jumper))
        record[7] = 'e';
    // readDiscovery runs after this and reads this record back, so the record has to be complete
    // here.
    o.server.versionRecord = record;
    o.identity.edition = editionText.toLatin1();
    return std::nullopt;
}

// The discovery answers: --discovery, --discovery-port, --name, --mac, --advertise, --discovery-flood.
std::optional<QString> readDiscovery(const QCommandLineParser& p, const SimOptionSet& s, SimOptions& o) {
    bool ok = false;
    // Read whether or not discovery is enabled, so a bad --discovery-port is reported even without
    // --discovery.
    o.discovery = p.isSet(s.discovery);
    const uint discoveryPortValue = p.value(s.discoveryPort).toUInt(&ok, 10);
    if (!ok || discoveryPortValue > 65535)
        return QStringLiteral("--discovery-port \"%1\": expected a number from 0 to 65535")
            .arg(p.value(s.discoveryPort));
    o.discoveryPort = quint16(discoveryPortValue);
    // Refused even when --bind is a loopback address, because the UDP answers go out on all IPv4
    // addresses regardless of the TCP bind.
    if (o.discovery && !p.isSet(s.allowNonLoopback))
        return QStringLiteral(
            "--discovery answers anyone on the network and would pose as a controller there; "
            "add --allow-non-loopback if that is really wanted");
    // The answer repeats the version record's fields, so it agrees with what the version query says.
    const QByteArray& record = o.server.versionRecord;
    // Slices of the stored record rather than the option values, so defaults and the padding NULs
    // come out exactly as the version query sends them.
    o.identity.versionText = record.mid(0, 6);
    // Only 4 bytes: the discovery answer carries the first 4 characters of the build text, for
    // example "QPA1" out of an 8-byte field.
    o.identity.realization = record.mid(8, 4);
    o.identity.serial = record.mid(16, 8);
    o.identity.language = record.mid(24, 2);
    QString error;
    // A separate 16-byte NUL-filled record, so the name is padded the same way as the version
    // record fields.
    QByteArray nameRecord(16, '\0');
    if (!putField(nameRecord, 0, 16, p.value(s.name), QStringLiteral("name"), &error))
        return error;
    o.identity.name = nameRecord;
    // Which separators and spellings parseMac accepts is decided there; here only failure versus
    // six bytes matters.
    const auto macBytes = parseMac(p.value(s.mac));
    if (!macBytes)
        return QStringLiteral("--mac \"%1\": expected six hexadecimal bytes such as 02-00-00-00-00-01")
            .arg(p.value(s.mac));
    o.identity.mac = *macBytes;
    // The version record's factory MAC is the same address, so that a version query and a discovery
    // answer agree on which controller this is.
    for (int i = 0; i < 6; ++i)
        o.server.versionRecord[32 + i] = static_cast<char>((*macBytes)[size_t(i)]);
    if (p.isSet(s.advertise)) {
        // A host name or an IPv6 address gives a non-IPv4 protocol here and is refused, since the
        // discovery answer only has room for an IPv4 address.
        const QHostAddress address(p.value(s.advertise));
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            return QStringLiteral("--advertise \"%1\": not an IPv4 address").arg(p.value(s.advertise));
        o.identity.advertised = address;
    }

    // An upper limit of 100000 bounds how many invented answers one request can trigger.
    const int flood = p.value(s.discoveryFlood).toInt(&ok, 10);
    if (!ok || flood < 0 || flood > 100000)
        return QStringLiteral("--discovery-flood \"%1\": expected a number from 0 to 100000")
            .arg(p.value(s.discoveryFlood));
    o.identity.flood = flood;
    return std::nullopt;
}

// How the server answers: --password, --fault, --restart-ms.
std::optional<QString> readServerBehaviour(const QCommandLineParser& p, const SimOptionSet& s,
                                           SimOptions& o) {
    bool ok = false;
    QString error;
    // The password is turned into a hash once here. With no --password the hash is left at its
    // default, which the help describes as accepting every hash.
    if (p.isSet(s.password))
        o.server.passwordHash = passwordHash(p.value(s.password));

    // Each --fault value is parsed into the same FaultPlan, so a fault and its modifiers may come
    // in one option or in several. The checks below can only run after all of them are read.
    for (const QString& f : p.values(s.fault)) {
        if (!o.server.faults.parse(f, &error))
            return QStringLiteral("--fault \"%1\": %2").arg(f, error);
    }
    // Example: --fault fault-after=9 alone is refused because there is nothing to count towards.
    if (o.server.faults.fault == Fault::None && (o.server.faults.after > 0 || o.server.faults.onlyCode >= 0))
        return QStringLiteral("--fault: fault-after and fault-code need a fault to go with them");
    // Example: --fault ignore-firmware,fault-code=0xA0 is refused, because those faults act on
    // memory or restart and do not count exchanges.
    if (!o.server.faults.onExchanges() && (o.server.faults.after > 0 || o.server.faults.onlyCode >= 0))
        return QStringLiteral(
                   "--fault: fault-after and fault-code count exchanges; %1 does not fault exchanges")
            .arg(faultName(o.server.faults.fault));

    const int restart = p.value(s.restartMs).toInt(&ok, 10);
    // Capped at 600000 ms, ten minutes, so a mistyped value cannot lock clients out for hours.
    if (!ok || restart < 0 || restart > 600000)
        return QStringLiteral("--restart-ms \"%1\": expected a number of milliseconds from 0 to 600000")
            .arg(p.value(s.restartMs));
    o.server.restartMs = restart;
    return std::nullopt;
}

// The images and the state file: --seed, --export, --state, --log, --show-ext, --dump-ext.
std::optional<QString> readImagesAndState(const QCommandLineParser& p, const SimOptionSet& s, SimOptions& o) {
    const auto kindAndFile = [](const QString& option, const QString& text,
                                std::vector<std::pair<SeedKind, QString>>& into) -> std::optional<QString> {
        // eq > 0 rejects a missing '=' (eq is -1) and an empty kind ("=x", eq is 0). eq + 1 >=
        // size rejects an empty file name: for "flash=", eq is 5 and the size is 6.
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        const auto kind = eq > 0 ? SimMemory::seedKindFromName(text.left(eq)) : std::nullopt;
        if (!kind || eq + 1 >= text.size())
            return QStringLiteral("--%1 \"%2\": expected KIND=FILE with KIND one of qpa-settings, qpa-texts, "
                                  "qpb-settings, qpb-vars, flash")
                .arg(option, text);
        // Entries keep command-line order and repeats are not merged, so two seeds of one kind are
        // both applied in turn.
        into.emplace_back(*kind, text.mid(eq + 1));
        return std::nullopt;
    };
    for (const QString& entry : p.values(s.seed)) {
        if (auto e = kindAndFile(QStringLiteral("seed"), entry, o.seeds))
            return e;
    }
    for (const QString& entry : p.values(s.exportImage)) {
        if (auto e = kindAndFile(QStringLiteral("export"), entry, o.exports))
            return e;
    }

    o.statePath = p.value(s.state);
    // The path is kept twice: once for loading and exporting at start, and once in the server
    // configuration for saving after changes.
    o.server.statePath = o.statePath;
    o.server.logExchanges = p.isSet(s.log);
    o.server.showExt = p.isSet(s.showExt);
    o.dumpExt = p.isSet(s.dumpExt);
    // Both act on a stored state and exit, so without a state file they would have nothing to
    // read.
    if ((o.dumpExt || !o.exports.empty()) && o.statePath.isEmpty())
        return QStringLiteral("--dump-ext and --export need --state FILE");
    return std::nullopt;
}

} // namespace

// Fills o in place; on success either o.help is set, or all the other fields are. On failure o may
// be partly filled and should not be used.
std::optional<QString> parseSimOptions(const QStringList& arguments, SimOptions& o) {
    QCommandLineParser p;
    p.setApplicationDescription(helpIntro());
    // A single dash before a word is read as a long option, so "-port 7080" means the same as
    // "--port 7080" rather than a bundle of one-letter flags.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const SimOptionSet s;
    p.addOptions({s.help,      s.port,          s.bind,        s.allowNonLoopback, s.edition,  s.versionText,
                  s.pcb,       s.jumper,        s.realization, s.serial,           s.language, s.password,
                  s.state,     s.seed,          s.fault,       s.restartMs,        s.log,      s.showExt,
                  s.dumpExt,   s.exportImage,   s.discovery,   s.discoveryPort,    s.name,     s.mac,
                  s.advertise, s.discoveryFlood});

    // Unknown options and options missing their value fail here, before help is checked.
    if (!p.parse(arguments))
        return p.errorText();
    // Help is checked before any value is validated, so --help together with a bad --port still
    // prints the help.
    if (p.isSet(s.help)) {
        o.help = p.helpText();
        return std::nullopt;
    }
    // The simulator takes no positional arguments; only the first stray one is named.
    if (!p.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first());
    // Each part in the order its errors are reported.
    for (auto read :
         {readListening, readVersionRecord, readDiscovery, readServerBehaviour, readImagesAndState})
        if (auto error = read(p, s, o))
            return error;
    // Readers run in array order. readDiscovery must follow readVersionRecord because it reads the
    // version record and writes the MAC into it.
    return std::nullopt;
}

} // namespace sim
