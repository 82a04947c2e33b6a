/*
 * Runs the simulated controller over TCP on top of a SimMemory it does not own. Each accepted
 * socket becomes a Connection keyed by an id that is never reused. Both readyRead and bytesWritten
 * lead to processBuffer, which cuts requests out of the buffered bytes and drops those with a
 * wrong password hash. It then lets the fault plan replace or spoil the handling, writes the reply
 * and logs the exchange. Changes mark the memory dirty and are saved either at once or by a
 * single-shot timer; saveNow also runs on close, disconnect, restart and shutdown. A restart
 * request stops listening, aborts every socket, may boot an uploaded image and listens again after
 * restartMs.
 */
#include "sim/SimServer.h"

#include "sim/ExtRecordText.h"
#include "sim/SimBoot.h"
#include "sim/SimWire.h"

#include <QTcpSocket>
#include <cstdio>
#include <vector>

namespace sim {

namespace {

// Block writes save through the timer, which is not restarted by later writes: all writes made
// within 200 ms of the first unsaved one end up in a single save.
constexpr int kSaveDelayMs = 200;
// The largest request frame: a header and a 65535-byte payload.
constexpr qint64 kMaxRequestSize = kHeaderSize + 65535;
// A connection takes no further request while more reply bytes than this wait to be sent.
constexpr qint64 kMaxUnsentReplyBytes = 64 * 1024;
// Pause between attempts when listening again after a restart fails, for instance while the port
// is still taken.
constexpr int kRelistenRetryMs = 100;
constexpr int kRealizationOffset = 8; // in the version record; "QPB..." names that edition

// Reply codes whose payload starts with the echoed block address; only these are changed by the
// wrong-address fault.
bool isBlockReply(std::uint8_t code) {
    switch (code) {
    case kRepFlashRead:
    case kRepFlashWrite:
    case kRepQpbSettRead:
    case kRepQpbSettWrite:
    case kRepQpbVarsRead:
    case kRepQpbVarsWrite:
        return true;
    default:
        return false;
    }
}

} // namespace

// Both timers are single-shot, so each start gives exactly one relisten or one save. The lambdas
// capture this, which holds because the server and timers are members and die with the object.
SimServer::SimServer(SimMemory& memory, ServerConfig config) : m_memory(memory), m_config(std::move(config)) {
    m_server.setMaxPendingConnections(16);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { acceptPending(); });
    m_restartTimer.setSingleShot(true);
    QObject::connect(&m_restartTimer, &QTimer::timeout, [this] { relisten(); });
    m_saveTimer.setSingleShot(true);
    QObject::connect(&m_saveTimer, &QTimer::timeout, [this] { saveNow(); });
}

// Shutting down here aborts the sockets with their signals cut and saves what is still dirty,
// before the members go.
SimServer::~SimServer() {
    shutdown();
}

// m_port is taken from serverPort() rather than the argument, so port 0 records the port actually
// chosen. relisten() reuses this port and the stored address after a restart.
bool SimServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (!m_server.listen(address, port)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    m_address = address;
    m_port = m_server.serverPort();
    return true;
}

// Each line gets the program prefix and a newline, is written as UTF-8 and flushed, so a process
// reading stderr sees it at once.
void SimServer::log(const QString& line) const {
    const QByteArray bytes = (QStringLiteral("nodarix-sim: ") + line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void SimServer::logExchange(const Connection& c, const QString& line) const {
    if (m_config.logExchanges)
        log(QStringLiteral("[conn %1] %2").arg(c.id).arg(line));
}

// Drains every pending socket in one call. While a restart is under way, sockets that were already
// queued before the listener closed are aborted instead of served.
void SimServer::acceptPending() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_restarting) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Input waits in the system's buffers rather than in ours until a request is taken.
        socket->setReadBufferSize(kMaxRequestSize);
        // Connections live in the map under an increasing id; every slot looks the id up again, so
        // a signal that arrives after the entry was erased does nothing.
        auto c = std::make_unique<Connection>();
        c->id = m_nextId++;
        c->socket = socket;
        const quint64 id = c->id;
        m_connections[id] = std::move(c);
        // The socket is the context object, so these connections end when the socket is deleted.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { onReadyRead(id); });
        // Replies sent make room for the requests that wait.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, id] { onReadyRead(id); });
        // Queued: the socket may report its end from inside a call that is still using it.
        QObject::connect(
            socket, &QTcpSocket::disconnected, socket, [this, id] { onDisconnected(id); },
            Qt::QueuedConnection);
        logExchange(*m_connections[id], QStringLiteral("connected from %1:%2")
                                            .arg(socket->peerAddress().toString())
                                            .arg(socket->peerPort()));
        // Bytes that arrived before the signal connections were made are handled now, without
        // waiting for more input to raise readyRead.
        if (socket->bytesAvailable() > 0)
            onReadyRead(id);
    }
}

// Runs queued after the socket reports its end. The socket is deleted later because it may still
// be in use by the code that emitted the signal. Pending changes are saved so that a dropped
// client leaves its state on disk.
void SimServer::onDisconnected(quint64 id) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    logExchange(*it->second, QStringLiteral("disconnected"));
    it->second->socket->deleteLater();
    m_connections.erase(it);
    if (m_dirty)
        saveNow();
}

// The entry may already be gone, since bytesWritten and readyRead can fire after an abort.
void SimServer::onReadyRead(quint64 id) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    // Input on a connection that is closing is read and thrown away, so nothing more from it is
    // handled.
    if (c.closing) {
        c.socket->readAll();
        return;
    }
    processBuffer(c);
}

// Marked as closing at most once, so a close from a fault and a close from a refusal cannot run
// twice. disconnectFromHost lets already written reply bytes go out before the socket closes.
void SimServer::closeConnection(Connection& c) {
    if (c.closing)
        return;
    c.closing = true;
    c.buffer.clear();
    // What the connection stored is on disk before the client can see the connection end: a client
    // (or a test) that reacts to the close at once then finds the state it left behind.
    saveNow();
    c.socket->disconnectFromHost();
}

void SimServer::processBuffer(Connection& c) {
    // A controller answers one request at a time. While replies wait unsent above a small limit, no
    // further request is read: a client that sends without reading meets back-pressure from the
    // connection instead of growing this process by every reply it does not collect.
    while (!c.closing && c.socket->bytesToWrite() <= kMaxUnsentReplyBytes) {
        // Reads only as much as fills the buffer to one largest frame. For example, with 10 bytes
        // already buffered, at most kMaxRequestSize - 10 more are taken, and the rest waits in the
        // socket.
        c.buffer.append(c.socket->read(kMaxRequestSize - c.buffer.size()));
        // NeedMore leaves the partial frame in the buffer until the next readyRead or
        // bytesWritten.
        RequestCut cut = cutRequest(c.buffer);
        if (cut.kind == RequestCut::NeedMore)
            return;
        if (cut.kind == RequestCut::Bad) {
            // Anomalies are always reported, with or without --log.
            log(QStringLiteral("[conn %1] bad frame: %2; closing the connection").arg(c.id).arg(cut.bad));
            closeConnection(c);
            return;
        }
        const std::uint8_t code = cut.code;
        const std::uint32_t hash = cut.hash;
        const QByteArray payload = std::move(cut.payload);
        // Only the bytes of this frame are removed; any following frame stays for the next turn of
        // the loop.
        c.buffer.remove(0, cut.size);

        // A wrong hash gets no reply and is not counted in exchanges or against the fault plan.
        // The client therefore just sees silence.
        if (m_config.passwordHash && hash != *m_config.passwordHash) {
            logExchange(c, QStringLiteral("%1 %2 -> dropped: password hash %3 does not match")
                               .arg(hex2(code), requestName(code))
                               .arg(hash, 8, 16, QLatin1Char('0')));
            continue;
        }

        // exchanges counts the requests that passed the password check; the close-after fault
        // compares against it.
        ++c.exchanges;
        // faultApplies is asked once per accepted request, because each call advances the fault
        // counter.
        const bool faulty = faultApplies(code);
        std::optional<Result> instead = faulty ? faultInsteadOfRequest(c) : std::nullopt;
        Result r = instead ? *instead : handleRequest(code, payload);
        // Reply faults apply only to requests that were actually handled, never to a result a
        // fault produced instead.
        if (faulty && !instead)
            faultReply(c, code, r);
        // The extension record is stored only when the final reply, after any fault, carries
        // argument 1. Refuse, ack=0 and ack=2 therefore leave it unstored, as do faults that send
        // no reply.
        const bool storeExt = isExtRequest(code) && r.reply && r.reply->argument == 1;
        if (storeExt)
            storeExtRecord(code - kReqExtFirst, payload);

        // Silent, power-cut, close-after without a reply, restart and a refused address all leave
        // reply empty, so nothing is written.
        if (r.reply)
            c.socket->write(replyFrame(r.reply->code, r.reply->argument, r.reply->payload));

        QString line = QStringLiteral("[conn %1] %2 %3").arg(c.id).arg(hex2(code), requestName(code));
        // Extension requests carry a record rather than an address, so only the other requests
        // long enough to hold one get the address in their log line.
        if (payload.size() >= kAddressSize && !isExtRequest(code))
            line += QStringLiteral(" addr %1").arg(hex6(readBe24(payload, 0)));
        line += QStringLiteral(" -> ") + r.outcome;
        // A refused request points at a fault in the client: reported with or without --log.
        if (m_config.logExchanges || r.refused)
            log(line);
        if (storeExt && m_config.showExt)
            showExtRecord(code - kReqExtFirst, payload);

        // beginRestart aborts this connection too, so the loop must not touch it again.
        if (r.restart) {
            beginRestart();
            return;
        }
        // The reply, if any, was already queued above; closeConnection lets it go out before the
        // close.
        if (r.close) {
            closeConnection(c);
            return;
        }
    }
}

// A block address outside the area (or not on a block boundary) closes the connection unanswered.
SimServer::Result SimServer::refusedAddress(Area area, std::uint32_t address) const {
    // Carries no reply, so the client sees its connection end without an answer.
    Result r;
    r.outcome =
        QStringLiteral("refused: address %1 is not a block inside the %2-byte area; connection closed")
            .arg(hex6(address))
            .arg(m_memory.area(area).size());
    r.close = true;
    r.refused = true;
    return r;
}

// An unaligned address is refused without reading. Otherwise readBlock decides whether the block
// lies inside the area. The reply echoes the request's address bytes followed by the block.
SimServer::Result SimServer::handleBlockRead(Area area, std::uint8_t replyCode, const QByteArray& payload) {
    Result r;
    const std::uint32_t address = readBe24(payload, 0);
    const auto block = (address % kBlockSize == 0) ? m_memory.readBlock(area, address) : std::nullopt;
    if (!block)
        return refusedAddress(area, address);
    r.reply = Reply{replyCode, 0, payload.left(kAddressSize) + *block};
    r.outcome = QStringLiteral("%1 ok").arg(hex2(replyCode));
    return r;
}

// The reply echoes only the address. The write is refused when the address is not on a block
// boundary or when writeBlock rejects the block.
SimServer::Result SimServer::handleBlockWrite(Area area, std::uint8_t replyCode, const QByteArray& payload) {
    Result r;
    const std::uint32_t address = readBe24(payload, 0);
    QByteArray block = payload.mid(kAddressSize);
    // Runs before the address check, so the stored block carries the inverted byte. A refused
    // write discards both the block and the note.
    const QString spoiled = spoilSettingsByte(area, address, block);
    if (address % kBlockSize != 0 || !m_memory.writeBlock(area, address, block))
        return refusedAddress(area, address);
    // Block 0 is where every flash image begins; settings and texts lie further up.
    if (area == Area::Flash && address == 0)
        m_imageUploaded = true;
    // A flash upload sends many blocks, so the save waits for the timer; the write end saves at
    // once.
    markChanged(false);
    r.reply = Reply{replyCode, 0, payload.left(kAddressSize)};
    r.outcome = QStringLiteral("%1 ok, stored").arg(hex2(replyCode)) + spoiled;
    return r;
}

QString SimServer::spoilSettingsByte(Area area, std::uint32_t address, QByteArray& block) const {
    const FaultPlan& plan = m_config.faults;
    if (plan.fault != Fault::BadSettingsByte)
        return {};
    // Three bytes of the version record decide the edition. For QPB the byte sits at plan.value in
    // the QPB settings area; otherwise it sits in flash at kQpaSettingsAddress + plan.value.
    const bool qpb = m_config.versionRecord.mid(kRealizationOffset, 3) == "QPB";
    const Area settingsArea = qpb ? Area::QpbSettings : Area::Flash;
    const std::uint32_t target =
        std::uint32_t(plan.value) + (qpb ? 0u : std::uint32_t(SimMemory::kQpaSettingsAddress));
    // The target must fall within [address, address + block size). Any other block is stored
    // unchanged, and the note stays empty.
    if (area != settingsArea || target < address || target >= address + std::uint32_t(block.size()))
        return {};
    const qsizetype at = qsizetype(target - address);
    // Bitwise inversion always changes the byte, for example 0x5A is stored as 0xA5.
    block[at] = char(~block[at]);
    return QStringLiteral("; fault bad-settings-byte=%1: stored 0x%2")
        .arg(plan.value)
        .arg(hex2(std::uint8_t(block[at])));
}

// Dispatches on the request code. Block requests go to the shared read and write handlers with
// their area and reply code, and the remaining controls are answered here.
SimServer::Result SimServer::handleRequest(std::uint8_t code, const QByteArray& payload) {
    Result r;
    switch (code) {
    case kReqVersion:
        r.reply = Reply{kRepVersion, 0, m_config.versionRecord};
        r.outcome = QStringLiteral("0xBA ok");
        return r;
    case kReqQpaReadStart:
        r.reply = Reply{kRepQpaReadStart, 0, {}};
        r.outcome = QStringLiteral("0xBF ok");
        return r;
    case kReqFlashRead:
        return handleBlockRead(Area::Flash, kRepFlashRead, payload);
    case kReqFlashWrite:
        return handleBlockWrite(Area::Flash, kRepFlashWrite, payload);
    case kReqQpbSettRead:
        return handleBlockRead(Area::QpbSettings, kRepQpbSettRead, payload);
    case kReqQpbSettWrite:
        return handleBlockWrite(Area::QpbSettings, kRepQpbSettWrite, payload);
    case kReqQpbVarsRead:
        return handleBlockRead(Area::QpbVars, kRepQpbVarsRead, payload);
    case kReqQpbVarsWrite:
        return handleBlockWrite(Area::QpbVars, kRepQpbVarsWrite, payload);
    // The end of a write sequence saves at once. saveNow also stops the delayed save, so the
    // blocks written before it are saved in the same write.
    case kReqWriteEnd:
        markChanged(true);
        r.reply = Reply{kRepWriteEnd, 0, {}};
        r.outcome = QStringLiteral("0xBE ok, settings written");
        return r;
    // No reply is set: the client sees its connection aborted by beginRestart.
    case kReqRestart:
        r.restart = true;
        r.outcome = QStringLiteral("restarting, refusing connections for %1 ms").arg(m_config.restartMs);
        return r;
    case kReqHttpOn:
    // The HTTP switch is stored in memory and saved at once.
    case kReqHttpOff: {
        const bool on = code == kReqHttpOn;
        m_memory.setHttpOn(on);
        markChanged(true);
        r.reply = Reply{std::uint8_t(on ? kRepHttpOn : kRepHttpOff), 0, {}};
        r.outcome = QStringLiteral("%1 ok, HTTP server %2").arg(hex2(r.reply->code), on ? "on" : "off");
        return r;
    }
    default:
        break;
    }
    // Only extension module requests remain: processBuffer() lets no other code through. The record
    // is stored by the caller once the answer is known, so that a refused record is never kept.
    r.reply = Reply{kRepAck, 1, {}};
    r.outcome = QStringLiteral("0x08 ack 1, record stored");
    return r;
}

// module is the request code minus kReqExtFirst, as computed by the caller.
void SimServer::storeExtRecord(int module, const QByteArray& record) {
    m_memory.setExtRecord(module, record);
    markChanged(true);
}

// Written without the log prefix, since it is a description of the record rather than a log line.
void SimServer::showExtRecord(int module, const QByteArray& record) const {
    const QByteArray text = describeExtRecord(module, record).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// Returns false without counting when there is no fault, the plan does not act on exchanges, or
// the code filter does not match. The after threshold therefore counts only matching exchanges.
// For example, with after=9 the tenth matching exchange is hit, and so is every later one.
bool SimServer::faultApplies(std::uint8_t requestCode) {
    const FaultPlan& plan = m_config.faults;
    if (plan.fault == Fault::None || !plan.onExchanges() ||
        (plan.onlyCode >= 0 && plan.onlyCode != requestCode))
        return false;
    if (plan.fault == Fault::PowerCut) {
        // Counts flash write blocks only; the cut comes once, so that the next upload completes.
        if (requestCode != kReqFlashWrite || m_powerCut ||
            ++m_faultCounter <= quint64(plan.after) + quint64(plan.value))
            return false;
        m_powerCut = true;
        return true;
    }
    ++m_faultCounter;
    return m_faultCounter > quint64(plan.after);
}

// Silent answers nothing but keeps the connection, and power-cut drops the connection unanswered.
// Close-after closes unanswered any request whose count is above the value. With close-after=0,
// the very first request (exchanges 1) is closed without a reply. Other faults return nullopt, and
// the request is handled normally.
std::optional<SimServer::Result> SimServer::faultInsteadOfRequest(const Connection& c) const {
    const FaultPlan& plan = m_config.faults;
    Result r;
    if (plan.fault == Fault::Silent) {
        r.outcome = QStringLiteral("fault silent: request ignored, no reply");
        return r;
    }
    if (plan.fault == Fault::PowerCut) {
        r.outcome =
            QStringLiteral("fault power-cut=%1: block not stored, connection dropped").arg(plan.value);
        r.close = true;
        return r;
    }
    if (plan.fault == Fault::CloseAfter && c.exchanges > plan.value) {
        r.outcome =
            QStringLiteral("fault close-after=%1: request ignored, connection closed").arg(plan.value);
        r.close = true;
        return r;
    }
    return std::nullopt;
}

void SimServer::faultReply(const Connection& c, std::uint8_t requestCode, Result& r) const {
    const FaultPlan& plan = m_config.faults;
    const bool isExt = isExtRequest(requestCode);
    switch (plan.fault) {
    case Fault::None:
    case Fault::Silent:
    case Fault::PowerCut:
    case Fault::IgnoreFirmware:
    case Fault::BadSettingsByte:
        break;
    case Fault::CloseAfter:
        // Only when the count equals the value is the reply still sent before the close. For
        // example, with close-after=2 the second request is answered and then closed. With value 0
        // this never matches, because exchanges is at least 1 here.
        if (c.exchanges == plan.value) {
            r.outcome += QStringLiteral("; fault close-after=%1: connection closed").arg(plan.value);
            r.close = true;
        }
        break;
    case Fault::WrongAddress:
        if (r.reply && isBlockReply(r.reply->code) && r.reply->payload.size() >= kAddressSize) {
            const std::uint32_t address = readBe24(r.reply->payload, 0);
            // Echoes the neighbouring block: one block lower, or one block higher when the address
            // is below kBlockSize. Address 0 therefore echoes kBlockSize, so the echo always
            // differs.
            const std::uint32_t other = address >= kBlockSize ? address - kBlockSize : address + kBlockSize;
            QByteArray echo;
            appendBe24(echo, other);
            r.reply->payload.replace(0, kAddressSize, echo);
            r.outcome += QStringLiteral("; fault wrong-address: echo %1").arg(hex6(other));
        }
        break;
    case Fault::WrongLength:
        if (r.reply) {
            // One zero byte is appended, so the payload is one byte longer than the reply should
            // be.
            r.reply->payload.append('\0');
            r.outcome +=
                QStringLiteral("; fault wrong-length: %1 payload bytes").arg(r.reply->payload.size());
        }
        break;
    case Fault::WrongCode:
        if (r.reply) {
            // The write end gets the code a naive client would expect (request + 0x10).
            r.reply->code = r.reply->code == kRepWriteEnd ? std::uint8_t(kReqWriteEnd + 0x10)
                                                          : std::uint8_t(r.reply->code ^ 0x01);
            r.outcome += QStringLiteral("; fault wrong-code: %1").arg(hex2(r.reply->code));
        }
        break;
    case Fault::Refuse:
        if (r.reply) {
            // Extension replies get 0 instead of 1, so their record is not stored; every other
            // reply gets 0xFF.
            r.reply->argument = isExt ? 0 : 0xFF;
            r.outcome += QStringLiteral("; fault refuse: argument %1").arg(r.reply->argument);
        }
        break;
    case Fault::Ack:
        if (isExt && r.reply) {
            // The outcome is replaced rather than extended. Only ack=1 would still store the
            // record.
            r.reply->argument = std::uint8_t(plan.value);
            r.outcome = QStringLiteral("0x08 ack %1 (fault)").arg(plan.value);
        }
        break;
    }
}

void SimServer::beginRestart() {
    log(QStringLiteral("restart requested: dropping connections and refusing new ones for %1 ms")
            .arg(m_config.restartMs));
    m_restarting = true;
    // Stop listening before dropping anyone: a client that sees its connection end must not get
    // through again before the restart has begun.
    m_server.close();
    // Every connection is marked as closing first, so any input its socket still reports is
    // discarded; the aborts follow in a second pass.
    std::vector<QTcpSocket*> sockets;
    for (auto& [id, c] : m_connections) {
        c->closing = true;
        sockets.push_back(c->socket);
    }
    // abort drops any unsent reply. The queued disconnected signal later removes each entry.
    for (QTcpSocket* s : sockets)
        s->abort();
    // The flag is cleared either way, so a restart without a new upload boots nothing.
    if (m_imageUploaded) {
        m_imageUploaded = false;
        if (m_config.faults.fault == Fault::IgnoreFirmware)
            log(QStringLiteral("boot: fault ignore-firmware: the uploaded image is not started; still "
                               "running firmware %1")
                    .arg(QString::fromLatin1(m_config.versionRecord.left(6)).remove(QChar(0))));
        else
            log(bootUploadedImage(m_memory.area(Area::Flash), m_config.versionRecord));
    }
    saveNow();
    m_restartTimer.start(m_config.restartMs);
}

// Listens on the address and port of the first listen. m_restarting stays set until this succeeds,
// so acceptPending keeps refusing until then.
void SimServer::relisten() {
    if (m_server.listen(m_address, m_port)) {
        m_restarting = false;
        log(QStringLiteral("restart done: accepting connections again on port %1").arg(m_port));
        return;
    }
    log(QStringLiteral("restart: cannot listen on port %1 again (%2); retrying")
            .arg(m_port)
            .arg(m_server.errorString()));
    m_restartTimer.start(kRelistenRetryMs);
}

// Without a state path there is nothing to save, and the memory is not marked dirty.
void SimServer::markChanged(bool saveAtOnce) {
    if (m_config.statePath.isEmpty())
        return;
    m_dirty = true;
    if (saveAtOnce)
        saveNow();
    else if (!m_saveTimer.isActive())
        m_saveTimer.start(kSaveDelayMs);
}

// Stops the timer first, so a save that was due does not run a second time. It returns true when
// nothing is dirty. After a failed save the memory stays dirty, so a later call tries again.
bool SimServer::saveNow() {
    m_saveTimer.stop();
    if (!m_dirty || m_config.statePath.isEmpty())
        return true;
    QString error;
    if (!m_memory.save(m_config.statePath, &error)) {
        log(QStringLiteral("cannot save state file %1: %2").arg(m_config.statePath, error));
        return false;
    }
    m_dirty = false;
    return true;
}

// Signals are cut before the aborts, so no slot of this server runs for sockets being dropped.
// Pending changes are saved last.
void SimServer::shutdown() {
    m_restartTimer.stop();
    for (auto& [id, c] : m_connections) {
        QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
        c->socket->abort();
    }
    m_connections.clear();
    m_server.close();
    saveNow();
}

} // namespace sim
