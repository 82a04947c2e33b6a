/*
 * Builds the UDP discovery request, parses answers into fourteen text fields, and runs scans.
 * TCommUdp listens on port 7080 from construction. Each ScanNodarixs clears the previous results,
 * closes the previous senders and broadcasts the request from one socket per own IPv4 address.
 * Datagrams from the listener and from every sender go through readPending into HandleDatagram. It
 * drops the returning broadcast by sender address, parses the answer and applies the entry and
 * controller bounds. It then appends to Nodarixs, entryFields and senders, which stay
 * index-parallel, and emits answerReceived with the new index.
 */
#include "comm/CommUdp.h"

#include "comm/Frame.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace udp {

namespace {

constexpr char kName[] = "NodaRix";
// Equals frame::kSignature[0], so it opens both the 16-byte outer header and the frame header that
// follows it at byte 16.
constexpr quint8 kMark = 0xD5;

quint8 byteAt(const QByteArray& data, int offset) {
    return static_cast<quint8>(data.at(offset));
}

// Each byte becomes the character of the same code, zero bytes included.
QString rawText(const QByteArray& payload, int offset, int size) {
    return QString::fromLatin1(payload.mid(offset, size));
}

QString dotted(const QByteArray& payload, int offset) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(byteAt(payload, offset))
        .arg(byteAt(payload, offset + 1))
        .arg(byteAt(payload, offset + 2))
        .arg(byteAt(payload, offset + 3));
}

QString littleEndian16(const QByteArray& payload, int offset) {
    return QString::number(byteAt(payload, offset) | byteAt(payload, offset + 1) << 8);
}

// Bit i set gives digit i, clear gives "_", lowest bit first: 0x05 gives "0_2_____".
QString bits(quint8 value) {
    QString text;
    for (int bit = 0; bit < 8; ++bit)
        text += (value & (1u << bit)) ? QChar(u'0' + bit) : QChar(u'_');
    return text;
}

// Six bytes as upper-case hex pairs joined by "-", e.g. 0x0A 0xFF ... gives "0A-FF-...".
QString mac(const QByteArray& payload, int offset) {
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(byteAt(payload, offset + i), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

// The 16-byte field ends at its first zero byte; with no zero byte all 16 bytes are kept.
QString name(const QByteArray& payload, int offset) {
    const QByteArray field = payload.mid(offset, 16);
    const int zero = field.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? field : field.left(zero));
}

} // namespace

// Outer header: mark at 0, name at 1 to 7, request number at 8 to 11, "tx" at 12 to 13, zeros at
// 14 to 15. The 16-byte frame follows with hash 0 and no payload, giving 32 bytes.
QByteArray DiscoveryRequest() {
    QByteArray request;
    request.append(static_cast<char>(kMark));
    request.append(kName, 7);
    request.append(4, '\0'); // request number 0
    request.append("tx", 2);
    request.append(2, '\0');
    request.append(frame::BuildRequest(kDiscoveryCode, 0));
    return request;
}

std::optional<QStringList> ParseDiscoveryAnswer(const QByteArray& datagram) {
    // Answers carry "rx" where requests carry "tx", so a request echoed back is rejected here as
    // well.
    if (datagram.size() < 32 || byteAt(datagram, 0) != kMark || datagram.mid(1, 7) != kName ||
        datagram.mid(12, 2) != "rx")
        return std::nullopt;
    // Frame length field (frame bytes 14 and 15), big-endian: 0x00 0x42 gives 66.
    const int payloadLength = byteAt(datagram, 30) << 8 | byteAt(datagram, 31);
    if (datagram.size() < 32 + payloadLength || byteAt(datagram, 16) != kMark)
        return std::nullopt;
    // Byte 28 is the frame's code byte. kAnswerSize is required because the fields below read
    // payload bytes up to offset 65.
    if (byteAt(datagram, 28) != kDiscoveryCode || datagram.size() < kAnswerSize)
        return std::nullopt;
    const QByteArray payload = datagram.mid(32, kAnswerPayloadSize);
    // List position is the field number: kFieldTcpPort (11) is the little-endian word at payload
    // 56, e.g. 0x98 0x1B gives "7064", and kFieldAddress (12) is the dotted address at 58.
    return QStringList{rawText(payload, 0, 6),  rawText(payload, 6, 4),      rawText(payload, 10, 3),
                       rawText(payload, 13, 8), rawText(payload, 21, 2),     bits(byteAt(payload, 23)),
                       mac(payload, 24),        dotted(payload, 30),         dotted(payload, 34),
                       name(payload, 38),       littleEndian16(payload, 54), littleEndian16(payload, 56),
                       dotted(payload, 58),     dotted(payload, 62)};
}

} // namespace udp

namespace {

QList<QHostAddress> ownIPv4Addresses() {
    QList<QHostAddress> own;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            own << address;
    return own;
}

QStringList texts(const QList<QHostAddress>& addresses) {
    QStringList list;
    for (const QHostAddress& address : addresses)
        list << address.toString();
    return list;
}

std::unique_ptr<QUdpSocket> makeSocket() {
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

// The listener and the senders share port 7080, so all bind with address reuse.
constexpr auto kBindMode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

} // namespace

TCommUdp::TCommUdp(QObject* parent) : QObject(parent), IdUDPServer(makeSocket()) {
    connect(IdUDPServer.get(), &QUdpSocket::readyRead, this, [this] { readPending(*IdUDPServer); });
    // A port that is taken leaves the listener inactive: the scan then finds nothing.
    IdUDPServer->bind(QHostAddress::AnyIPv4, udp::kDiscoveryPort, kBindMode);
    ownAddressTexts = texts(ownIPv4Addresses());
}

TCommUdp::~TCommUdp() = default;

void TCommUdp::ScanNodarixs() {
    Nodarixs.clear();
    entryFields.clear();
    senders.clear();
    controllers.clear();
    dropped = 0;
    // The previous scan's senders may be delivering a datagram right now (a scan started from an
    // answer's signal): closed at once, released once that delivery has returned.
    for (auto& previous : IdUDPClient) {
        previous->close();
        previous.release()->deleteLater();
    }
    IdUDPClient.clear();
    const QByteArray request = udp::DiscoveryRequest();
    const QList<QHostAddress> own = ownIPv4Addresses();
    ownAddressTexts = texts(own);
    for (const QHostAddress& address : own) {
        // An address from which the broadcast cannot leave is skipped.
        auto sender = makeSocket();
        if (!sender->bind(address, udp::kDiscoveryPort, kBindMode))
            continue;
        QUdpSocket& socket = *sender;
        // The reference stays valid after the move below, because only the owning pointer moves
        // into IdUDPClient, not the socket.
        connect(&socket, &QUdpSocket::readyRead, this, [this, &socket] { readPending(socket); });
        socket.writeDatagram(request, QHostAddress::Broadcast, udp::kDiscoveryPort);
        IdUDPClient.push_back(std::move(sender));
    }
}

QString TCommUdp::ScanSender(qint32 Index) const {
    // senders is index-parallel to Nodarixs, so ScanCount bounds it.
    return Index >= 0 && Index < ScanCount() ? senders.at(Index) : QString();
}

qint32 TCommUdp::ScanCount() const {
    return static_cast<qint32>(Nodarixs.size());
}

QString TCommUdp::GetScanParam(qint32 Index, qint32 Param) const {
    if (Index < 0 || Index >= ScanCount() || Param < 0)
        return {};
    // entryFields holds the unjoined fields, so a ";" inside a name cannot shift later fields.
    const QStringList& fields = entryFields[static_cast<size_t>(Index)];
    return Param < fields.size() ? fields.at(Param) : QString();
}

void TCommUdp::HandleDatagram(const QByteArray& datagram, const QHostAddress& sender) {
    // Our own broadcast comes back to the listener; it is dropped by its sender address.
    if (ownAddressTexts.contains(QHostAddress(sender.toIPv4Address()).toString()))
        return;
    auto fields = udp::ParseDiscoveryAnswer(datagram);
    if (!fields)
        return;
    const QString controller =
        fields->at(udp::kFieldAddress) + QLatin1Char(':') + fields->at(udp::kFieldTcpPort);
    const bool known = controllers.contains(controller);
    // With 512 distinct controllers listed, a new controller is counted as dropped, but a known
    // one is still appended until 1024 entries.
    if (ScanCount() >= kMaxEntries || (!known && controllers.size() >= kMaxControllers)) {
        ++dropped;
        return;
    }
    controllers.insert(controller);
    // Stored as dotted IPv4 text, the same form ownAddressTexts is compared against.
    senders << QHostAddress(sender.toIPv4Address()).toString();
    Nodarixs << fields->join(QLatin1Char(';'));
    entryFields.push_back(std::move(*fields));
    emit answerReceived(ScanCount() - 1);
}

void TCommUdp::readPending(QUdpSocket& socket) {
    // Drains every pending datagram, so several queued behind one readyRead are all handled.
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        HandleDatagram(datagram.data(), datagram.senderAddress());
    }
}
