// Writes the seeds of net_connection_commands_fuzz into the folder given: records of a
// type byte, a length byte and an AMF0 payload, as a server sends them: the connect
// reply, results and errors for the waiting responders, server calls by name and path,
// onStatus, a type-17 message, a bad one; and the connect reply whose objectEncoding
// is a number far beyond 32 bits, which once overflowed its conversion.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& value, bool marker = true)
{
    Bytes out;
    if (marker)
        out.push_back(0x02);
    out.push_back(uint8_t(value.size() >> 8));
    out.push_back(uint8_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes number(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Bytes out{0x00};
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}

Bytes object(const std::vector<std::pair<std::string, Bytes>>& members)
{
    Bytes out{0x03};
    for (const auto& [name, value] : members) {
        const Bytes key = text(name, false);
        out.insert(out.end(), key.begin(), key.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    out.insert(out.end(), {0x00, 0x00, 0x09});
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes record(const Bytes& payload, uint8_t type = 0)
{
    Bytes out{type, uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

const Bytes kNull{0x05};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    const Bytes success = object({{"code", text("NetConnection.Connect.Success")}, {"objectEncoding", number(0)}});
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"connect", record(join({text("_result"), number(1), object({{"capabilities", number(31)}}), success}))},
        {"replies", join({record(join({text("_result"), number(2), kNull, number(1)})),
                          record(join({text("_error"), number(3), kNull,
                                       object({{"code", text("X")}, {"level", text("error")}})}))})},
        {"calls", join({record(join({text("m"), number(5), kNull, text("x")})),
                        record(join({text("a/b/c"), number(6), kNull})),
                        record(join({text("missing"), number(7), kNull}))})},
        {"status", record(join({text("onStatus"), number(0), kNull,
                                object({{"code", text("NetConnection.AddressChange.Notify")}})}))},
        {"amf3-and-bad", join({record(join({Bytes{0x00}, text("m"), number(0), kNull}), 1),
                               record(join({text("m"), number(0)}))})},
        {"huge-encoding",
         record(join({text("_result"), number(1), object({{"capabilities", number(31)}}),
                      object({{"code", text("NetConnection.Connect.Success")},
                              {"objectEncoding", number(6.05923e+265)}})}))},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ofstream(folder + "/stamp") << "written\n";
    return 0;
}
