#pragma once
// The machine's own network addresses, for showing where devices on the local network reach
// the core's mixed port.
#include <optional>
#include <string>
#include <vector>

namespace client {

struct InterfaceAddress {
  std::string address;  // numeric text form, without a zone
  bool ipv6 = false;
  bool loopback = false;

  bool operator==(const InterfaceAddress&) const = default;
};

// Every IPv4 and IPv6 address of every interface, interface by interface in the order the
// system lists them. Fails with a runtime error when the system cannot list them.
std::vector<InterfaceAddress> listInterfaceAddresses();

// The address to offer to other devices: the first IPv4 address that is not a loopback one, else
// the first such IPv6 address; none when there is neither. A phone or laptop on the same
// network is far more likely to reach the machine's IPv4 address than a link-local IPv6 one.
std::optional<InterfaceAddress> pickLanAddress(const std::vector<InterfaceAddress>& addresses);

// "host:port", with an IPv6 host in brackets so that the port stays apart from it.
std::string hostPort(const std::string& host, bool ipv6, int port);

}  // namespace client
