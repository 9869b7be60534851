// ip_address_fuzz's seed corpus: the printed forms of addresses of every kind the printer
// distinguishes, and a few host names, one file each.
#include "net/http/IpAddress.h"

#include <fstream>
#include <string>
#include <utility>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const std::pair<const char*, const char*> addresses[] = {
        {"loopback", "::1"},           {"unspecified", "::"},         {"mapped", "::ffff:192.0.2.1"},
        {"compatible", "::192.0.2.1"}, {"full", "2001:db8::1"},       {"linklocal", "fe80::1"},
        {"ipv4", "192.0.2.1"},         {"private", "172.31.255.255"}, {"zeros", "010.000.000.001"},
    };
    for (const auto& [name, text] : addresses) {
        vello::IpAddress address;
        if (!address.parse(text, false))
            return 1;
        std::ofstream(dir + "/" + name, std::ios::binary) << address.toText();
    }
    for (const char* host : {"example.test", "a.b.example.test", "[fe80::1]"}) {
        std::string name = host;
        for (char& c : name) {
            if (c == '[' || c == ']' || c == ':')
                c = '_';
        }
        std::ofstream(dir + "/host_" + name, std::ios::binary) << host;
    }
    return 0;
}
