/*
 * Serves a scripted controller on a background thread; the constructor returns only once that
 * thread listens on a free loopback port. The thread takes one connection at a time, cuts its byte
 * stream into frames by the length in each 16-byte header, records each under the mutex, waits at
 * the optional gate and sends the handler's reply. Test-thread calls read the record under the
 * same mutex, and the destructor raises stopping and joins the thread. FakeMemory is one handler,
 * serving block reads and writes from three byte arrays.
 */
#include "tests/support/FakeController.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>

FakeController::FakeController(Handler h) : handler(std::move(h)) {
    std::mutex readyMutex;
    std::condition_variable ready;
    bool listening = false;
    thread = std::thread([&] {
        QTcpServer server;
        // No proxy, so an application-wide proxy setting cannot apply to the listening socket.
        server.setProxy(QNetworkProxy::NoProxy);
        // Port 0 lets the system pick a free port, read back just below.
        server.listen(QHostAddress::LocalHost, 0);
        {
            // Notified under the lock: the constructor cannot return (and destroy `ready`) before.
            std::lock_guard lock(readyMutex);
            listenPort = server.serverPort();
            listening = true;
            ready.notify_all();
        }
        // Both waits time out every 20 ms so a raised stopping flag is seen promptly.
        while (!stopping.load()) {
            if (!server.waitForNewConnection(20))
                continue;
            // Connections are served one after another; a second client waits in the pending queue
            // until this one ends.
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            connections.fetch_add(1);
            QByteArray buffer;
            bool open = true;
            while (open && !stopping.load()) {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    break;
                if (!socket->waitForReadyRead(20)) {
                    if (socket->state() != QAbstractSocket::ConnectedState)
                        break;
                    continue;
                }
                buffer.append(socket->readAll());
                // Bytes 14 and 15 hold the payload length, high byte first: 0x01, 0x03 gives 259,
                // so the frame is 275 bytes; a partial frame stays in the buffer for the next
                // read.
                while (buffer.size() >= 16) {
                    const int length = (quint8(buffer[14]) << 8) | quint8(buffer[15]);
                    if (buffer.size() < 16 + length)
                        break;
                    const QByteArray request = buffer.left(16 + length);
                    buffer.remove(0, 16 + length);
                    int index;
                    {
                        std::unique_lock lock(mutex);
                        index = static_cast<int>(received.size());
                        received.append(request);
                        // Notifying before the wait lets waitForRequests see a request held at the
                        // gate; request k, counted from 0, passes once allowed exceeds k, at once
                        // when not gated, or on stopping.
                        changed.notify_all();
                        changed.wait(lock, [&] { return !gated || allowed > index || stopping.load(); });
                    }
                    const Reply reply = handler(request);
                    // A trickled reply is written one byte at a time and stops part way if
                    // stopping is raised.
                    if (reply.byteIntervalMs > 0) {
                        for (qsizetype i = 0; i < reply.bytes.size() && !stopping.load(); ++i) {
                            socket->write(reply.bytes.mid(i, 1));
                            socket->waitForBytesWritten(1000);
                            std::this_thread::sleep_for(std::chrono::milliseconds(reply.byteIntervalMs));
                        }
                    } else if (!reply.bytes.isEmpty()) {
                        socket->write(reply.bytes);
                        socket->waitForBytesWritten(1000);
                    }
                    // closeAfter ends the connection even when no bytes were sent, and frames
                    // still in the buffer are dropped with it.
                    if (reply.closeAfter) {
                        socket->disconnectFromHost();
                        open = false;
                        break;
                    }
                }
            }
            socket->abort();
        }
    });
    std::unique_lock lock(readyMutex);
    ready.wait(lock, [&] { return listening; });
}

// Raising stopping under the mutex and notifying wakes a thread held at the gate; the polling
// loops see the flag within their 20 ms timeouts.
FakeController::~FakeController() {
    {
        std::lock_guard lock(mutex);
        stopping.store(true);
        changed.notify_all();
    }
    thread.join();
}

QList<QByteArray> FakeController::requests() const {
    std::lock_guard lock(mutex);
    // A list of its own rather than a shared copy: the serving thread appends to the list it keeps,
    // and an implicitly shared list would be moved from under the reader.
    QList<QByteArray> copy;
    copy.reserve(received.size());
    for (const QByteArray& r : received)
        copy.append(r);
    return copy;
}

int FakeController::requestCount() const {
    std::lock_guard lock(mutex);
    return static_cast<int>(received.size());
}

bool FakeController::waitForRequests(int n, int timeoutMs) const {
    std::unique_lock lock(mutex);
    // The predicate form returns whether the count was reached, so a request arriving just as time
    // runs out still counts.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received.size() >= n; });
}

// The gate is tested as each request arrives, so requests already past it are not held.
void FakeController::enableGate() {
    std::lock_guard lock(mutex);
    gated = true;
}

void FakeController::allow(int count) {
    std::lock_guard lock(mutex);
    // Permissions add up: allow(3) lets three more requests through.
    allowed += count;
    changed.notify_all();
}

QByteArray FakeController::frameWithLength(quint8 code, quint8 argument, int lengthField,
                                           const QByteArray& payload) {
    // Header: three fixed bytes, four zero bytes, 0xF0, four 0xFF bytes, then code at 12, argument
    // at 13 and length at 14 and 15, high byte first, 16 bytes in all; only the low 16 bits of
    // lengthField are kept.
    QByteArray out;
    out.append(char(0xD5)).append(char(0x80)).append(char(0x0D));
    out.append(4, '\0');
    out.append(char(0xF0)).append(4, char(0xFF));
    out.append(char(code)).append(char(argument));
    out.append(char((lengthField >> 8) & 0xFF)).append(char(lengthField & 0xFF));
    out.append(payload);
    return out;
}

QByteArray FakeController::frame(quint8 code, quint8 argument, const QByteArray& payload) {
    return frameWithLength(code, argument, static_cast<int>(payload.size()), payload);
}

quint8 RequestCode(const QByteArray& request) {
    // Code at byte 12; a request of 12 bytes or fewer gives 0.
    return request.size() > 12 ? quint8(request[12]) : 0;
}

quint32 RequestAddress(const QByteArray& request) {
    if (request.size() < 19)
        return 0xFFFFFFFF;
    // Three address bytes, high first: 00 06 00 gives 0x600; a request shorter than 19 bytes gives
    // 0xFFFFFFFF.
    return (quint32(quint8(request[16])) << 16) | (quint32(quint8(request[17])) << 8) | quint8(request[18]);
}

FakeController::Reply FakeMemory::answer(const QByteArray& request) {
    const quint8 code = RequestCode(request);
    const QByteArray address = request.mid(16, 3);
    // The 0xFFFFFFFF of a short request lies past the end of every array here, so the bounds
    // checks below close the connection for it.
    const qsizetype at = RequestAddress(request);
    const auto blockRead = [&](const QByteArray& memory) -> FakeController::Reply {
        // A block that would run past the end gets no reply and a closed connection; flash holds 1
        // << 19 = 524288 bytes, so its last block starts at 0x7FF00.
        if (at + 256 > memory.size())
            return {{}, true};
        return {FakeController::frame(code + 0x10, 0, address + memory.mid(at, 256)), false};
    };
    const auto blockWrite = [&](QByteArray& memory) -> FakeController::Reply {
        // A write must be exactly 16 + 3 + 256 = 275 bytes; its 256 data bytes start at offset 19.
        if (at + 256 > memory.size() || request.size() != 16 + 259)
            return {{}, true};
        memory.replace(at, 256, request.mid(19, 256));
        return {FakeController::frame(code + 0x10, 0, address), false};
    };
    switch (code) {
    case 0xAA: {
        QByteArray version(38, '\0');
        version.replace(0, 6, "V4.1.3");
        version[6] = 'D';
        version.replace(8, 4, "QPB1");
        version.replace(16, 6, "123456");
        version.replace(24, 2, "PL");
        return {FakeController::frame(0xBA, 0, version), false};
    }
    case 0xAF:
        return {FakeController::frame(0xBF, 0, {}), false};
    case 0xA0:
        return blockRead(flash);
    case 0xA1:
        return blockWrite(flash);
    case 0xA6:
        return blockRead(qpbSettings);
    case 0xA7:
        return blockWrite(qpbSettings);
    case 0xA8:
        return blockRead(qpbVars);
    case 0xA9:
        return blockWrite(qpbVars);
    case 0xAC:
        // 0xAC is answered with 0xBE, not with code + 0x10.
        return {FakeController::frame(0xBE, 0, {}), false};
    case 0xAD:
        return {{}, true};
    case 0xE0:
    case 0xE1:
        return {FakeController::frame(code + 0x10, 0, {}), false};
    default:
        // Codes 0x20 to 0x23 are acknowledged with code 0x08 and argument 1, whatever their
        // payload; every other code closes the connection unanswered.
        if (code >= 0x20 && code <= 0x23)
            return {FakeController::frame(0x08, 1, {}), false};
        return {{}, true};
    }
}
