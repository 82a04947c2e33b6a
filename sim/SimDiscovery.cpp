/*
 * Answers discovery requests as a simulated controller would. The constructor routes the socket's
 * readyRead to readPending, and after start binds the port, each datagram accepted by
 * isDiscoveryRequest gets one answer. That answer is built by discoveryAnswer with the address
 * chosen by addressingFor, and it goes back to the sender's address and port. When flood is set,
 * sendFlood follows it with answers from invented controllers, sent in timed batches.
 */
#include "sim/SimDiscovery.h"

#include "sim/SimWire.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t kMark = 0xD5;
constexpr char kName[] = "NodaRix";

// A text field of the answer: cut to its width, zero-filled.
void putText(QByteArray& payload, int offset, int width, const QByteArray& text) {
    // Only min(size, width) bytes are replaced, so short text leaves the rest of the field zero.
    // For example, "nodarix-sim" (11 bytes) in the 16-byte name field leaves 5 zero bytes.
    payload.replace(offset, int(std::min<qsizetype>(text.size(), width)), text.left(width));
}

// Most significant byte first: 0x0A000001 becomes 0A 00 00 01.
void putIPv4(QByteArray& payload, int offset, quint32 address) {
    for (int i = 0; i < 4; ++i)
        payload[offset + i] = char((address >> (24 - 8 * i)) & 0xFF);
}

void putLe16(QByteArray& payload, int offset, std::uint16_t value) {
    payload[offset] = char(value & 0xFF);
    payload[offset + 1] = char(value >> 8);
}

} // namespace

// The size check comes first, so every index read, up to 28, exists. Bytes 8..11, the request
// number, are not checked.
bool isDiscoveryRequest(const QByteArray& d) {
    return d.size() >= kDiscoveryRequestSize && std::uint8_t(d[0]) == kMark && d.mid(1, 7) == kName &&
           d.mid(12, 2) == "tx" && std::uint8_t(d[16]) == kMark && std::uint8_t(d[28]) == kDiscoveryCode;
}

QByteArray discoveryAnswer(const QByteArray& request, const DiscoveryIdentity& identity,
                           const DiscoveryAddressing& addressing) {
    QByteArray payload(kDiscoveryPayloadSize, '\0');
    putText(payload, 0, 6, identity.versionText);
    putText(payload, 6, 4, identity.realization);
    putText(payload, 10, 3, identity.edition);
    putText(payload, 13, 8, identity.serial);
    putText(payload, 21, 2, identity.language);
    // Byte 23 holds the flags, and bytes 24..29 the MAC address.
    payload[23] = char(identity.flags);
    for (int i = 0; i < 6; ++i)
        payload[24 + i] = char(identity.mac[size_t(i)]);
    putIPv4(payload, 30, addressing.netmask);
    putIPv4(payload, 34, 0); // no gateway
    putText(payload, 38, 16, identity.name);
    // Bytes 54..55 are written as zero, and the TCP port follows in little-endian order at 56..57.
    putLe16(payload, 54, 0);
    putLe16(payload, 56, identity.tcpPort);
    putIPv4(payload, 58, addressing.address);
    putIPv4(payload, 62, 0); // no name server

    QByteArray answer;
    // The 16-byte header: the mark, the 7-byte name, the request's bytes 8..11 echoed back, "rx",
    // and two zero bytes.
    answer.append(char(kMark)).append(kName, 7).append(request.mid(8, 4)).append("rx", 2).append(2, '\0');
    answer.append(replyFrame(kDiscoveryCode, 0, payload));
    return answer;
}

std::optional<std::array<std::uint8_t, 6>> parseMac(const QString& text) {
    // Either separator is accepted, and they may be mixed. Since each separator is one character,
    // the hex pairs always sit at positions 0, 3, 6, 9, 12 and 15.
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{2})([-:]([0-9A-Fa-f]{2})){5}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    std::array<std::uint8_t, 6> mac{};
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = std::uint8_t(text.mid(3 * i, 2).toUInt(nullptr, 16));
    return mac;
}

SimDiscovery::SimDiscovery(DiscoveryIdentity identity_, QHostAddress tcpListen_)
    : identity(std::move(identity_)), tcpListen(std::move(tcpListen_)) {
    socket.setProxy(QNetworkProxy::NoProxy);
    // The socket is the connection's context, so the handler goes away together with the socket.
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] { readPending(); });
}

// On failure, the socket's error text is written to *error; on success, error is not touched.
bool SimDiscovery::start(quint16 port, QString* error) {
    // Shared, so that a tool scanning from the same computer can still bind its own listener.
    if (!socket.bind(QHostAddress::AnyIPv4, port,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *error = socket.errorString();
        return false;
    }
    return true;
}

DiscoveryAddressing SimDiscovery::addressingFor(const QHostAddress& sender, int interfaceIndex) const {
    DiscoveryAddressing addressing;
    // The advertised address wins, then a specific listen address. In both cases the netmask stays
    // at its default of 255.255.255.0.
    if (identity.advertised) {
        addressing.address = identity.advertised->toIPv4Address();
        return addressing;
    }
    const bool wildcard = tcpListen == QHostAddress::Any || tcpListen == QHostAddress::AnyIPv4;
    if (!wildcard) {
        addressing.address = tcpListen.toIPv4Address();
        return addressing;
    }
    // The interface the request arrived on: its address in the sender's subnet, else its first one.
    const QNetworkInterface arrival = QNetworkInterface::interfaceFromIndex(interfaceIndex);
    std::optional<QNetworkAddressEntry> chosen;
    for (const QNetworkAddressEntry& entry : arrival.addressEntries()) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!chosen || sender.isInSubnet(entry.ip(), entry.prefixLength()))
            chosen = entry;
        if (sender.isInSubnet(entry.ip(), entry.prefixLength()))
            break;
    }
    // With no IPv4 entry, or an unknown interface index, the answer advertises address 0.
    if (chosen) {
        addressing.address = chosen->ip().toIPv4Address();
        addressing.netmask = chosen->netmask().toIPv4Address();
    }
    return addressing;
}

void SimDiscovery::readPending() {
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram request = socket.receiveDatagram();
        if (!isDiscoveryRequest(request.data()))
            continue;
        // The sender is rebuilt from its IPv4 value, so the reply goes to a plain IPv4 address.
        const QHostAddress sender(request.senderAddress().toIPv4Address());
        // Only to the asker, never broadcast: the answer goes where the request came from.
        socket.writeDatagram(
            discoveryAnswer(request.data(), identity, addressingFor(sender, int(request.interfaceIndex()))),
            sender, quint16(request.senderPort()));
        // Each accepted request starts its own flood from invented controller 0.
        if (identity.flood > 0)
            sendFlood(request.data(), sender, quint16(request.senderPort()), 0);
    }
}

void SimDiscovery::sendFlood(const QByteArray& request, const QHostAddress& to, quint16 port, int from) {
    // Small batches a millisecond apart, so that the asker's socket buffer does not simply drop them.
    constexpr int kBatch = 32;
    // Batches of 32 per call: a flood of 70 sends 0..31, then 32..63, then 64..69, each batch 1 ms
    // after the previous one.
    const int until = std::min(identity.flood, from + kBatch);
    for (int i = from; i < until; ++i) {
        DiscoveryIdentity invented = identity;
        // Serials are "F" followed by seven digits: i = 0 gives "F0000001".
        invented.serial = QByteArray::number(i + 1).rightJustified(7, '0').prepend('F');
        invented.mac = {0x02, 0xFF, 0x00, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
        DiscoveryAddressing addressing;
        addressing.address = i == 0 ? QHostAddress(QHostAddress::LocalHost).toIPv4Address()
                                    : (10u << 24 | 214u << 16 | quint32(i / 250) << 8 | quint32(i % 250 + 1));
        socket.writeDatagram(discoveryAnswer(request, invented, addressing), to, port);
    }
    if (until < identity.flood)
        QTimer::singleShot(1, &socket,
                           [this, request, to, port, until] { sendFlood(request, to, port, until); });
}

} // namespace sim
