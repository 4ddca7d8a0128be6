/*
 * Walks the linked list that getifaddrs returns and turns its IPv4 and IPv6 entries into text
 * addresses with family and loopback flags. The vector keeps the list's order, and pickLanAddress
 * relies on that order when several addresses would do. hostPort takes the family from its caller
 * and does not parse the host.
 */
#include "client/services/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace client {

std::vector<InterfaceAddress> listInterfaceAddresses() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) {
    throw std::runtime_error(std::string("cannot list the network interfaces: ") + std::strerror(errno));
  }
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* it = raw; it; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr, and the family is read through it next.
    if (!it->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    InterfaceAddress entry;
    if (it->ifa_addr->sa_family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
      entry.loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) continue;
      entry.ipv6 = true;
      entry.loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    } else {
      continue;
    }
    entry.loopback = entry.loopback || (it->ifa_flags & IFF_LOOPBACK) != 0;
    entry.address = text;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<InterfaceAddress> pickLanAddress(const std::vector<InterfaceAddress>& addresses) {
  const InterfaceAddress* firstV6 = nullptr;
  for (const auto& a : addresses) {
    if (a.loopback) continue;
    if (!a.ipv6) return a;
    // Only remembered, since an IPv4 address later in the list still wins.
    if (!firstV6) firstV6 = &a;
  }
  if (firstV6) return *firstV6;
  return std::nullopt;
}

std::string hostPort(const std::string& host, bool ipv6, int port) {
  std::string text = ipv6 ? "[" + host + "]" : host;
  return text + ":" + std::to_string(port);
}

}  // namespace client
