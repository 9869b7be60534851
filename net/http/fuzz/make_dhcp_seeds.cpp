// The DHCP fuzz targets' seed corpus, written by our own serialiser: the discovery
// request, ACK replies of both accepted vendor classes carrying records, a reply padded
// after its end, an offer, the bare header, and record texts alone. One file each.
#include "net/http/DhcpMsg.h"

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace vello;

namespace {

std::vector<uint8_t> reply(std::string_view vendorClass, uint8_t type, std::string_view text, int pads = 0)
{
    DhcpMsg message(DhcpMsg::kOpReply);
    message.clearOptions();
    message.addOption(DhcpOption::withText(DhcpOption::kVendorClass, vendorClass));
    message.addOption(DhcpOption::withByte(DhcpOption::kMessageType, type));
    message.addOption(DhcpOption::withText(DhcpOption::kVendorSpecific, text));
    message.addOption(std::make_unique<DhcpOption>());
    for (int i = 0; i < pads; ++i)
        message.addOption(std::make_unique<DhcpOption>(DhcpOption::kPad, 0, nullptr));
    return message.serialize();
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const std::string_view sent = DhcpMsg::kVendorClassSent;
    const std::string_view other = DhcpMsg::kVendorClassesAccepted[1];

    DhcpMsg request(DhcpMsg::kOpRequest);
    request.addOption(DhcpOption::withByte(DhcpOption::kMessageType, DhcpMsg::kTypeInform));
    request.addOption(DhcpOption::withByte(DhcpOption::kParameterRequestList, DhcpOption::kVendorSpecific));
    request.addOption(
        DhcpOption::withText(DhcpOption::kVendorSpecific, "tag=vpadreq;timestamp=1234;zone=3;uri=rtmp://h/app"));
    write(dir + "/request", request.serialize());

    write(dir + "/ack", reply(sent, DhcpMsg::kTypeAck, "tag=vpadresp;proxyinfo=10.0.0.5:1935;affinity=2"));
    write(dir + "/ack_other_class",
          reply(other, DhcpMsg::kTypeAck, "tag=vpadresp;proxyinfo=proxy.example.test:8080;timestamp=5;wait=300"));
    write(dir + "/ack_user_data", reply(sent, DhcpMsg::kTypeAck, "tag=vpadresp;zone=a;proxyinfo=:1;k=v=w;;x"));
    write(dir + "/ack_padded", reply(sent, DhcpMsg::kTypeAck, "tag=vpadresp;proxyinfo=h:1", 3));
    write(dir + "/offer", reply(sent, DhcpMsg::kTypeOffer, "tag=vpadresp;proxyinfo=h:1"));
    DhcpMsg bare(DhcpMsg::kOpReply);
    bare.clearOptions();
    write(dir + "/header", bare.serialize());

    const std::string record = "proxyinfo=10.0.0.5:1935;timestamp=-5;wait=3;affinity=2;name=value";
    write(dir + "/record", std::vector<uint8_t>(record.begin(), record.end()));
    return 0;
}
