/*
 * Sits between a CUPS client and a scheduler on domain sockets and passes bytes both ways until a
 * chosen fault strikes. The constructor listens and starts one thread that accepts connections;
 * each connection gets a relay thread with its own link to the scheduler. The threads share the
 * stop flag, the struck flag and the list of relays, which the mutex guards. Loops wait at most 50
 * ms in poll, so they notice the stop flag soon after the destructor sets it.
 */
#include "cups/scheduler_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace test {

namespace {

// Gives a connected descriptor that the caller must close, or -1 on failure.
int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the closing NUL, so a path as long as the array is already too long.
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error. Otherwise SIGPIPE would end the
    // whole test process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // send may take fewer bytes than asked, so the loop goes on from the first byte not taken.
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the client's bytes so far hold an IPP request of the operation:
// after the end of an HTTP header, the IPP version (two bytes) and the
// operation code (two bytes), in a body sent whole or in chunks (the first
// chunk's size line before it).
bool carries_operation(std::string_view sent, int operation) {
  // IPP sends the operation code with its high byte first: Create-Job, 0x0005, is the bytes 00 05.
  const char code[2] = {static_cast<char>(operation >> 8), static_cast<char>(operation & 0xff)};
  // One connection can carry several requests, so every blank line that ends a header is tried,
  // not just the first.
  for (std::size_t at = sent.find("\r\n\r\n"); at != std::string_view::npos;
       at = sent.find("\r\n\r\n", at + 1)) {
    std::size_t body = at + 4;
    std::size_t digits = body;
    while (digits < sent.size() && is_hex(sent[digits])) ++digits;
    // With a chunked body "1f\r\n" stands before the IPP data, so body moves on by 4. In a body
    // sent whole the version byte is no hex digit, and body stays where it is.
    if (digits > body && sent.substr(digits, 2) == "\r\n") body = digits + 2;
    if (sent.size() >= body + 4 && sent[body + 2] == code[0] && sent[body + 3] == code[1]) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Throws when the socket cannot be made or bound. Once it returns, clients can connect, as the
// socket already listens.
SchedulerProxy::SchedulerProxy(const std::string& folder, const std::string& scheduler_socket,
                               ProxyFault fault, int withheld_operation)
    : socket_(folder + "/proxy.sock"),
      scheduler_socket_(scheduler_socket),
      fault_(fault),
      withheld_operation_(withheld_operation) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener_ < 0 || socket_.size() >= sizeof address.sun_path) {
    throw std::runtime_error("scheduler proxy: no socket");
  }
  std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
  ::unlink(socket_.c_str());
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error(std::string("scheduler proxy: ") + std::strerror(errno));
  }
  // Started last, because the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { accept_connections(); });
}

SchedulerProxy::~SchedulerProxy() {
  // The acceptor is joined before the relays are taken from the list, so no relay can be added
  // after the swap and be left unjoined.
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    relays.swap(relays_);
  }
  for (std::thread& relay : relays) relay.join();
  ::close(listener_);
  ::unlink(socket_.c_str());
}

void SchedulerProxy::accept_connections() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // A finished relay stays in the list until the destructor joins it.
    relays_.emplace_back([this, client] { relay(client); });
  }
}

// Relays one connection until either side closes, the fault drops it, or
// the proxy stops.
void SchedulerProxy::relay(int client) {
  // Without a scheduler the loop is skipped and the client just sees its connection close.
  const int scheduler = connect_to(scheduler_socket_);
  std::string sent;  // the client's bytes so far
  bool withholding = false;
  char buffer[65536];
  while (scheduler >= 0 && !stopping_) {
    // While answers are withheld, poll is not asked about data from the scheduler, so an answer
    // waits unread in the socket.
    pollfd ends[2] = {{client, POLLIN, 0}, {scheduler, withholding ? short{0} : short{POLLIN}, 0}};
    if (::poll(ends, 2, 50) <= 0) continue;
    if (ends[0].revents != 0) {
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      std::string_view bytes(buffer, static_cast<std::size_t>(got));
      sent.append(bytes);
      if (fault_ == ProxyFault::drop_document_end && sent.ends_with("\r\n0\r\n\r\n") &&
          sent.find("chunked") != std::string::npos) {
        send_all(scheduler, bytes.data(), bytes.size() - 5);  // all but "0\r\n\r\n"
        struck_ = true;
        break;
      }
      if (!send_all(scheduler, bytes.data(), bytes.size())) break;
      // Checked after the bytes have gone on, so the scheduler gets the request and acts on it
      // while the client waits for the answer. Later bytes from the client are still relayed.
      if (fault_ == ProxyFault::withhold_answer && !withholding &&
          carries_operation(sent, withheld_operation_)) {
        withholding = true;
        struck_ = true;
      }
    }
    if (ends[1].revents != 0) {
      const ssize_t got = ::read(scheduler, buffer, sizeof buffer);
      if (got <= 0 || !send_all(client, buffer, static_cast<std::size_t>(got))) break;
    }
  }
  if (scheduler >= 0) ::close(scheduler);
  ::close(client);
}

}  // namespace test
