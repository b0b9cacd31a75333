// A proxy in front of a test scheduler, on a domain socket of its own: the
// client's CUPS_SERVER points at it and every connection is relayed to the
// scheduler, byte for byte, until the proxy is told to fail in one of the
// ways a scheduler or its network fails. Threads of its own relay; the
// destructor closes every connection and joins them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

enum class ProxyFault {
  none,
  // The connection is dropped when its client sends the end of a chunked
  // request body (the zero-length last chunk of Send-Document): everything
  // before it reaches the scheduler, the end never does.
  drop_document_end,
  // The scheduler's answers on a connection stop coming once its client has
  // sent a request of the operation named (a Create-Job, a Send-Document):
  // the request goes through, its answer and everything after it are held.
  withhold_answer,
};

class SchedulerProxy {
 public:
  // Relays to the scheduler's socket; the proxy's own socket is in folder.
  // withheld_operation: the IPP operation code for withhold_answer
  // (IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT).
  SchedulerProxy(const std::string& folder, const std::string& scheduler_socket, ProxyFault fault,
                 int withheld_operation = 0);
  ~SchedulerProxy();
  SchedulerProxy(const SchedulerProxy&) = delete;
  SchedulerProxy& operator=(const SchedulerProxy&) = delete;

  const std::string& socket_path() const { return socket_; }  // the client's CUPS_SERVER
  // Whether the fault has struck on some connection.
  bool struck() const { return struck_; }

 private:
  void accept_connections();
  void relay(int client);

  std::string socket_;
  std::string scheduler_socket_;
  ProxyFault fault_;
  int withheld_operation_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> struck_{false};
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace test
