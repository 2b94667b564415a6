// A local socket for a child process of ours: it connects, is sent a byte when there is work,
// and reads the end of the stream when we are gone, however we end.
#include "pkg_core/platform/real_platform.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace duvo {

#ifdef _WIN32

// Windows names its pipes otherwise; a child there looks for its work as it can.
std::unique_ptr<LocalLink> RealPlatform::listenAt(const std::string&) { return nullptr; }

#else

namespace {

bool closeOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool nonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The user a connected peer runs as, where the system tells.
bool peerIsThisUser(int fd) {
#if defined(__linux__)
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return false;
  return uid == ::geteuid();
#endif
}

class PosixLink : public LocalLink {
 public:
  PosixLink(int listening, std::string path) : _listening(listening), _path(std::move(path)) {}
  ~PosixLink() override {
    if (_peer >= 0) ::close(_peer);
    _stopListening();
  }

  bool connected() override {
    if (_peer >= 0) return true;
    if (_listening < 0) return false;
    for (;;) {
      const int peer = ::accept(_listening, nullptr, nullptr);
      if (peer < 0) return false;  // none yet (or the socket failed): asked again later
      if (!closeOnExec(peer) || !peerIsThisUser(peer)) {
        ::close(peer);  // another user's: turned away, and the child still awaited
        continue;
      }
#ifdef SO_NOSIGPIPE
      const int on = 1;
      ::setsockopt(peer, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
      _peer = peer;
      // The child is in: nobody else is let in, and the socket file goes.
      _stopListening();
      return true;
    }
  }

  bool send(std::string_view bytes) override {
    if (!connected()) return false;
    while (!bytes.empty()) {
#ifdef MSG_NOSIGNAL
      const ssize_t n = ::send(_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#else
      const ssize_t n = ::send(_peer, bytes.data(), bytes.size(), 0);
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int _listening;
  int _peer = -1;
  std::string _path;

  void _stopListening() {
    if (_listening < 0) return;
    ::close(_listening);
    _listening = -1;
    ::unlink(_path.c_str());
  }
};

}  // namespace

std::unique_ptr<LocalLink> RealPlatform::listenAt(const std::string& path) {
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return nullptr;
  // Only this user may connect: the socket file is made without access for others (the
  // mode of an unbound socket is the file's where the system honours it, and set after).
  ::fchmod(fd, 0600);
  if (!closeOnExec(fd) || !nonBlocking(fd) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;  // the name is taken (by a stale socket or someone else): no link
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::make_unique<PosixLink>(fd, path);
}

#endif

}  // namespace duvo
