#include "comm/TcpClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// How often a connect in progress looks at its time-out again.
constexpr qint64 kConnectSliceMs = 50;

// Connects a new descriptor to the address, or returns -1. Qt's blocking wait for a connection cannot
// be cut short and gives the attempt up when it times out, so the connect waits here, in slices, each
// against the time `left()` as it stands then: an owner that lowers the connect time-out (a pool
// released when its window closes) is heard within one slice, not after the whole time-out.
int connectDescriptor(const QHostAddress& address, quint16 port, const std::function<qint64()>& left) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, &bytes, sizeof in6.sin6_addr);
        in6.sin6_scope_id = static_cast<uint32_t>(address.scopeId().toUInt());
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        in4.sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof in4;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
    if (!connected && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    while (!connected) {
        const qint64 remaining = left();
        if (remaining <= 0) {
            ::close(fd);
            return -1;
        }
        pollfd attempt{fd, POLLOUT, 0};
        const int ready = ::poll(&attempt, 1, static_cast<int>(std::min(remaining, kConnectSliceMs)));
        if (ready < 0 && errno != EINTR) {
            ::close(fd);
            return -1;
        }
        connected = ready > 0;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A look-up of a host name by the system resolver on a thread of its own. The resolver cannot be
// interrupted and may wait far longer than any time-out (a name server that never answers), and a
// synchronous look-up inside the connect would hold the worker, and a closing window, all that
// time. The worker waits for the answer no longer than its connect time-out; a look-up it gave up
// on ends on its own whenever the resolver does, touching nothing but this shared record.
struct HostLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
    sockaddr_storage address{};

    static std::shared_ptr<HostLookup> start(const QByteArray& name) {
        auto lookup = std::make_shared<HostLookup>();
        std::thread([lookup, name] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            const bool ok = getaddrinfo(name.constData(), nullptr, &hints, &list) == 0;
            std::lock_guard locker(lookup->mutex);
            // Controllers speak IPv4; an IPv6 address is taken only when there is no other.
            for (const addrinfo* a = ok ? list : nullptr; a; a = a->ai_next) {
                if (a->ai_addrlen > sizeof(lookup->address) || (lookup->found && a->ai_family != AF_INET))
                    continue;
                std::memcpy(&lookup->address, a->ai_addr, a->ai_addrlen);
                lookup->found = true;
                if (a->ai_family == AF_INET)
                    break;
            }
            if (list)
                freeaddrinfo(list);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
        return lookup;
    }
};

TcpClient::TcpClient(const QString& host, quint16 port, const std::atomic<quint32>& connTimeout,
                     const std::atomic<quint32>& readTimeout)
    : host(host), port(port), connTimeout(connTimeout), readTimeout(readTimeout),
      socket(std::make_unique<QTcpSocket>()) {
    // Controllers are reached directly; a system proxy look-up could even query the network.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Small request/reply exchanges would otherwise stall on delayed acknowledgements.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

TcpClient::~TcpClient() {
    drop();
}

bool TcpClient::resolve(QHostAddress& address) {
    if (address.setAddress(host))
        return true;
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return false;
    // A look-up still running from an earlier attempt is waited for rather than doubled.
    bool running = false;
    if (lookup) {
        std::lock_guard locker(lookup->mutex);
        running = !lookup->finished;
    }
    if (!running)
        lookup = HostLookup::start(name);
    std::unique_lock locker(lookup->mutex);
    lookup->done.wait_for(locker, std::chrono::milliseconds(connTimeout.load()),
                          [this] { return lookup->finished; });
    if (!lookup->found)
        return false;
    address = QHostAddress(reinterpret_cast<const sockaddr*>(&lookup->address));
    return true;
}

bool TcpClient::connectToController() {
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    socket->abort();
    QElapsedTimer started;
    started.start();
    QHostAddress address;
    if (!resolve(address))
        return false;
    const int descriptor = connectDescriptor(
        address, port, [&] { return static_cast<qint64>(connTimeout.load()) - started.elapsed(); });
    if (descriptor < 0 || !socket->setSocketDescriptor(descriptor)) {
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool TcpClient::isOpen() {
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Lets the socket notice a close by the peer since the last exchange.
    socket->waitForReadyRead(0);
    return socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClient::drop() {
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return;
    socket->readAll();
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

int TcpClient::waitMs(const QDeadlineTimer& deadline) const {
    return static_cast<int>(std::min<qint64>(readTimeout.load(), deadline.remainingTime()));
}

bool TcpClient::send(const QByteArray& data, const QDeadlineTimer& deadline) {
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Bytes still unread here belong to no request of ours: the rest of a reply that came after its
    // exchange had given up, or anything a controller sent unasked. Read later, they would be taken
    // for the header of this request's reply, so they are discarded before every request.
    socket->readAll();
    if (socket->write(data) != data.size())
        return false;
    while (socket->bytesToWrite() > 0)
        if (deadline.hasExpired() || !socket->waitForBytesWritten(waitMs(deadline)))
            return false;
    return true;
}

bool TcpClient::readExact(int n, QByteArray& out, const QDeadlineTimer& deadline) {
    out.clear();
    while (out.size() < n) {
        if (socket->bytesAvailable() == 0 &&
            (deadline.hasExpired() || !socket->waitForReadyRead(waitMs(deadline))))
            return false;
        out.append(socket->read(n - out.size()));
    }
    return true;
}
