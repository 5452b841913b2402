/*
 * Builds, recognises and prints 16-octet addresses; the canonical printer checks for the mapped
 * prefix and hands everything else to the IPv6 printer.
 */
#include "sorvane/schema/ip_addr.h"

#include <arpa/inet.h>

namespace sorvane {

Ipv6Addr ipv4_mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return Ipv6Addr{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

bool is_ipv4_mapped(const Ipv6Addr& addr) {
  for (int i = 0; i < 10; ++i) {
    if (addr[i] != 0) return false;
  }
  return addr[10] == 0xFF && addr[11] == 0xFF;
}

std::string format_ipv6(const Ipv6Addr& addr) {
  char buffer[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, addr.data(), buffer, sizeof buffer);
  return buffer;
}

std::string format_ip_canonical(const Ipv6Addr& addr) {
  if (!is_ipv4_mapped(addr)) return format_ipv6(addr);
  char buffer[INET_ADDRSTRLEN];
  // The IPv4 octets are the last four, at offsets 12 to 15, already in network order.
  inet_ntop(AF_INET, addr.data() + 12, buffer, sizeof buffer);
  return buffer;
}

}  // namespace sorvane
