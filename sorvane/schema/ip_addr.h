#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sorvane {

// An IP address as the engine holds it: 16 octets of an IPv6 address in
// network order; an IPv4 address a.b.c.d is held as ::ffff:a.b.c.d.
using Ipv6Addr = std::array<std::uint8_t, 16>;

Ipv6Addr ipv4_mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

// Ten zero octets, then FF FF.
bool is_ipv4_mapped(const Ipv6Addr& addr);

// The standard IPv6 text form (RFC 5952; IPv4-mapped addresses as
// ::ffff:a.b.c.d).
std::string format_ipv6(const Ipv6Addr& addr);

// The dotted IPv4 form for IPv4-mapped addresses, else the IPv6 form.
std::string format_ip_canonical(const Ipv6Addr& addr);

}  // namespace sorvane
